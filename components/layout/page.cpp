/*
 * Builds a full-size flex column of top bar, middle row and bottom bar, with the side column and
 * the page sharing the row. Only the row and the page column are told here to grow, so they take
 * the space that the bars and the side leave.
 */
#include "components/layout/page.h"

#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::layout::page {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

Div AppShell::render(ivra::Window&, ivra::App& app) &&
{
    auto const& palette = app.global<theme::Theme>().palette;
    auto main = std::move(m_main).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::fraction(0);
        // Without a zero minimum a flex item does not shrink below its content, and a wide page
        // would push past the window's edge.
        s.min_size.width = Length::pixels(0);
    });
    auto middle = div()
                      .style([](StyleRefinement& s) {
                          s.display = ivra::Display::Flex;
                          s.flex_direction = ivra::FlexDirection::Row;
                          s.flex_grow = 1;
                          s.flex_shrink = 1;
                          s.flex_basis = Length::fraction(0);
                          // The same for height: a tall page cannot stretch the row and push the
                          // bottom bar out.
                          s.min_size.height = Length::pixels(0);
                      })
                      .child(std::move(m_side))
                      .child(ivra::ElementBox::make(std::move(main)));
    return div()
        .style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.size = { Length::fraction(1), Length::fraction(1) };
        })
        .bg(palette.bg)
        .text_color(palette.fg)
        .child(std::move(m_top))
        .child(ivra::ElementBox::make(std::move(middle)))
        .child(std::move(m_bottom));
}

}

#pragma once

// A window's worth of the library at work, for the steady-frame test and the frame benchmark: the
// page shell (top bar, side column, status bar) around a scroll area of a thousand rows, each an
// icon, a label cut with an ellipsis where it is too wide and a number in tabular figures. Beside
// it the same tree of plain framework containers, the benchmark's reference: no scroll bars,
// shadows, icon checks, cut labels or theme lookups beyond the colours.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "components/layout/page.h"
#include "components/layout/scroll.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "components/typography/format.h"
#include "components/typography/tabular.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/elements/svg.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::testing {

inline constexpr int SHELL_ROWS = 1000;

// The rows' texts, made once: a frame builds its tree from them without formatting anything.
struct RowTexts {
    std::vector<ivra::SharedString> labels;
    std::vector<ivra::SharedString> numbers;

    RowTexts()
    {
        for (int i = 0; i < SHELL_ROWS; ++i) {
            labels.emplace_back(fmt::format("Sheet row {}", i + 1));
            numbers.emplace_back(typography::format::format_number(2, U',', U'.', double(i) * 1234.5));
        }
    }
    static RowTexts const& get()
    {
        static RowTexts const texts;
        return texts;
    }
};

inline ivra::elements::div::Div shell_row_box()
{
    return ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::pixels(8), ivra::DefiniteLength::pixels(8) };
        s.padding.left = s.padding.right = ivra::DefiniteLength::pixels(8);
        s.size.height = ivra::Length::pixels(28);
        s.flex_shrink = 0;
    });
}

inline ivra::elements::div::Div shell_label(ivra::SharedString text)
{
    return ivra::elements::div::div().style([](ivra::StyleRefinement& s) { s.flex_grow = 1; }).child(ivra::ElementBox::make(ivra::elements::text::Text { std::move(text) }));
}

inline ivra::ElementBox shell_bar(float height, ivra::Hsla background, ivra::SharedString text)
{
    return ivra::ElementBox::make(ivra::elements::div::div()
                                      .style([&](ivra::StyleRefinement& s) {
                                          s.size.height = ivra::Length::pixels(height);
                                          s.flex_shrink = 0;
                                      })
                                      .bg(background)
                                      .child(ivra::ElementBox::make(ivra::elements::text::Text { std::move(text) })));
}

inline ivra::ElementBox shell_side(ivra::Hsla background)
{
    return ivra::ElementBox::make(ivra::elements::div::div()
                                      .style([](ivra::StyleRefinement& s) {
                                          s.size.width = ivra::Length::pixels(200);
                                          s.flex_shrink = 0;
                                      })
                                      .bg(background));
}

// The window's root: the whole viewport, in the theme's interface font.
inline ivra::elements::div::Div window_root(ivra::App& app)
{
    auto const& font = app.global<theme::Theme>().ui_font;
    return ivra::elements::div::div().style([&](ivra::StyleRefinement& s) {
        s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
        s.text().font_family = font;
    });
}

// The library's tree: `AppShell`, `ScrollArea` with its bars and shadows, `Icon`, `Ellipsis`,
// tabular figures.
inline ivra::ElementBox shell_of_rows(ivra::elements::div::ScrollHandle const& handle, ivra::App& app)
{
    auto const& palette = app.global<theme::Theme>().palette;
    auto const& texts = RowTexts::get();
    auto area = layout::scroll::ScrollArea(ivra::ElementId::name(ivra::SharedString::from_static("rows"))).handle(handle).vertical_only().shadows().style([](ivra::StyleRefinement& s) {
        s.flex_grow = 1;
        s.min_size.height = ivra::Length::pixels(0);
    });
    for (int i = 0; i < SHELL_ROWS; ++i)
        area = std::move(area).child(ivra::ElementBox::make(shell_row_box()
                                                                .child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind::Table).size(2).color(palette.fg_muted)))
                                                                .child(ivra::ElementBox::make(ivra::elements::div::div()
                                                                                                  .style([](ivra::StyleRefinement& s) {
                                                                                                      s.flex_grow = 1;
                                                                                                      s.min_size.width = ivra::Length::pixels(0);
                                                                                                  })
                                                                                                  .child(ivra::into_element(typography::fit::Ellipsis(texts.labels[std::size_t(i)])))))
                                                                .child(ivra::ElementBox::make(typography::tabular_figures(ivra::elements::div::div().child(
                                                                    ivra::ElementBox::make(ivra::elements::text::Text { texts.numbers[std::size_t(i)] })))))));
    auto shell = layout::page::AppShell(shell_bar(32, palette.surface, ivra::SharedString::from_static("Book 1")), shell_side(palette.sunken),
        shell_bar(24, palette.surface, ivra::SharedString::from_static("Ready")))
                     .child(ivra::into_element(std::move(area)));
    return ivra::into_element(std::move(shell));
}

// The same tree of plain framework containers.
inline ivra::ElementBox plain_shell_of_rows(ivra::elements::div::ScrollHandle const& handle, ivra::App& app)
{
    auto const& palette = app.global<theme::Theme>().palette;
    auto const& texts = RowTexts::get();
    auto list = ivra::elements::div::div().id(ivra::ElementId::name(ivra::SharedString::from_static("rows"))).track_scroll(handle).style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.overflow_y = ivra::Overflow::Scroll;
        s.flex_grow = 1;
        s.min_size.height = ivra::Length::pixels(0);
    });
    static auto const tnum = std::make_shared<std::vector<ivra::FontFeature> const>(std::vector<ivra::FontFeature> { ivra::FontFeature { { 't', 'n', 'u', 'm' }, 1 } });
    for (int i = 0; i < SHELL_ROWS; ++i) {
        auto number = ivra::elements::div::div()
                          .style([](ivra::StyleRefinement& s) { s.text().font_features = tnum; })
                          .child(ivra::ElementBox::make(ivra::elements::text::Text { texts.numbers[std::size_t(i)] }));
        list = std::move(list).child(ivra::ElementBox::make(shell_row_box()
                                                                .child(ivra::ElementBox::make(ivra::elements::svg::svg()
                                                                                                  .path(ivra::SharedString::from_static("icons/table.svg"))
                                                                                                  .size(ivra::Length::pixels(16), ivra::Length::pixels(16))
                                                                                                  .text_color(palette.fg_muted)))
                                                                .child(ivra::ElementBox::make(shell_label(texts.labels[std::size_t(i)])))
                                                                .child(ivra::ElementBox::make(std::move(number)))));
    }
    auto main = ivra::elements::div::div()
                    .style([](ivra::StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Column;
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        s.flex_basis = ivra::Length::fraction(0);
                        s.min_size.width = ivra::Length::pixels(0);
                    })
                    .child(ivra::ElementBox::make(std::move(list)));
    auto middle = ivra::elements::div::div()
                      .style([](ivra::StyleRefinement& s) {
                          s.display = ivra::Display::Flex;
                          s.flex_direction = ivra::FlexDirection::Row;
                          s.flex_grow = 1;
                          s.flex_shrink = 1;
                          s.flex_basis = ivra::Length::fraction(0);
                          s.min_size.height = ivra::Length::pixels(0);
                      })
                      .child(shell_side(palette.sunken))
                      .child(ivra::ElementBox::make(std::move(main)));
    return ivra::ElementBox::make(ivra::elements::div::div()
                                      .style([](ivra::StyleRefinement& s) {
                                          s.display = ivra::Display::Flex;
                                          s.flex_direction = ivra::FlexDirection::Column;
                                          s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
                                      })
                                      .bg(palette.bg)
                                      .text_color(palette.fg)
                                      .child(shell_bar(32, palette.surface, ivra::SharedString::from_static("Book 1")))
                                      .child(ivra::ElementBox::make(std::move(middle)))
                                      .child(shell_bar(24, palette.surface, ivra::SharedString::from_static("Ready"))));
}

}

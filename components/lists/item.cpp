/*
 * Turns the settings stored in a ListItem into the div of one list row, with its colours, scales
 * and density read from the app's global theme. The row is a horizontal flex box, so the order in
 * which children are added is their order on screen: leading element, text column, trailing
 * element. The column stacks the label and the optional description and detail, each built by
 * `line`. Whether the row reacts to the pointer is settled once, before the row is built, from its
 * callback and its disabled flag.
 */
#include "components/lists/item.h"

#include <algorithm>

#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::lists::item {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// A line of the text column: cut with an ellipsis at the column's width, so a long text never
// widens the row.
Div line(ivra::SharedString text, float font_px, ivra::Hsla color, theme::Theme const& theme)
{
    return div()
        .text_color(color)
        .style([&](StyleRefinement& s) {
            // Lets the line become narrower than its text; without it the text could hold the
            // width open and the ellipsis would have nothing to cut.
            s.min_size.width = Length::pixels(0);
            // Sizes are given in pixels at 16 to the rem and turned into rems, so they follow the
            // window's rem size: 13 gives 0.8125 rem before the text scale.
            s.text().font_size = AbsoluteLength::rems(font_px / 16 * theme.text_scale);
            s.text().line_height = DefiniteLength::fraction(1.4f);
        })
        .child(ivra::ElementBox::make(typography::fit::Ellipsis(std::move(text))));
}

}

float min_height_rems(std::uint8_t density)
{
    float const heights[] = { 1.75f, 2.0f, 2.25f };
    // A density above 2 counts as roomy instead of reading past the table.
    return heights[std::min<std::uint8_t>(density, 2)];
}

Div ListItem::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    float min_height = min_height_rems(theme.density);
    // A row without a callback, or a disabled one, gets no pointing hand, no hover colour and no
    // listener.
    bool clickable = m_on_click && !m_disabled;

    auto row = div()
                   .id(m_id)
                   .role(ivra::a11y::Role::ListItem)
                   .a11y_label(m_label)
                   .a11y_selected(m_selected)
                   .style([&](StyleRefinement& s) {
                       s.display = ivra::Display::Flex;
                       s.flex_direction = ivra::FlexDirection::Row;
                       s.align_items = ivra::AlignItems::Center;
                       s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
                       s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
                       s.padding.top = s.padding.bottom = DefiniteLength::rems(0.375f);
                       s.min_size.height = Length::rems(min_height);
                       // 0.375 rem at a radius scale of 1; a scale of 0 gives square corners.
                       float radius = 6.0f / 16 * theme.radius_scale;
                       s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(radius));
                       // Always laid out, so the cursor's ring never moves the row.
                       s.extras().border_widths = ivra::Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
                       s.extras().border_color = m_cursor ? palette.focus : ivra::Hsla::transparent_black();
                       if (m_selected)
                           s.background = ivra::Background::solid_color(palette.active);
                       // Applies to the row as a whole, so the leading and trailing elements fade
                       // along with the text.
                       if (m_disabled)
                           s.opacity = 0.5f;
                   });
    // Each step below changes the row in place: building a new row from the old one at each step
    // moved the whole container once more for every row of every frame.
    if (m_description)
        std::move(row).a11y_description(*m_description);
    // Passed on as given; SelectableList hands in i + 1, so the first of 20 rows is announced as 1
    // of 20.
    if (m_position)
        std::move(row).a11y_position_in_set(m_position->first).a11y_size_of_set(m_position->second);
    if (clickable) {
        std::move(row).cursor(ivra::CursorStyle::PointingHand);
        // A selected row keeps its active background under the pointer, which the hover colour
        // would otherwise replace.
        if (!m_selected) {
            // Copied into the closure, which the row keeps after this call, while `palette` is
            // only a reference into the theme.
            ivra::Hsla hover = palette.hover;
            std::move(row).hover([hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); });
        }
        // The host's callback is already the shared form the element keeps: wrapping it would
        // cost every row of every frame two allocations more.
        row.interactivity().reactions().click_listeners.push_back(m_on_click);
    }

    // Neither grows nor shrinks, so a long label gives way and not the element in front of it. The
    // element is moved out of the item.
    if (m_leading)
        std::move(row).child(div()
                                 .style([](StyleRefinement& s) {
                                     s.flex_grow = 0;
                                     s.flex_shrink = 0;
                                 })
                                 .child(std::move(*m_leading)));

    // Indexed by the tone from 0 to 3; a higher one falls back to the disabled colour.
    ivra::Hsla const tones[] = { palette.fg, palette.fg_muted, palette.fg_subtle, palette.fg_disabled };
    auto label = line(m_label, 13, tones[std::min<std::uint8_t>(m_tone, 3)], theme);
    if (m_strong || m_strikethrough)
        std::move(label).style([&](StyleRefinement& s) {
            if (m_strong)
                s.text().font_weight = 600.0f;
            if (m_strikethrough)
                s.text().strikethrough = ivra::StrikethroughStyle { std::nullopt, ivra::px(1) };
        });
    auto column = div()
                      .style([](StyleRefinement& s) {
                          s.display = ivra::Display::Flex;
                          s.flex_direction = ivra::FlexDirection::Column;
                          s.flex_grow = 1;
                          s.flex_shrink = 1;
                          // A basis of zero with a growth of 1 makes the column's width the room
                          // left in the row, whatever the length of its texts. Together with the
                          // minimum of zero below, this gives the lines a fixed width to be cut
                          // at.
                          s.flex_basis = Length::fraction(0);
                          s.min_size.width = Length::pixels(0);
                      })
                      .child(std::move(label));
    if (m_description)
        std::move(column).child(line(*m_description, 12, palette.fg_muted, theme));
    // Does not depend on the description: a row may have a detail alone, which then sits right
    // under the label.
    if (m_detail)
        std::move(column).child(line(*m_detail, 12, palette.fg_subtle, theme));
    std::move(row).child(std::move(column));

    if (m_trailing)
        std::move(row).child(div()
                                 .text_color(palette.fg_subtle)
                                 .style([&](StyleRefinement& s) {
                                     s.flex_grow = 0;
                                     s.flex_shrink = 0;
                                     // Size and colour are set on the wrapper, so text inside the
                                     // trailing element takes them unless it sets its own.
                                     s.text().font_size = AbsoluteLength::rems(12.0f / 16 * theme.text_scale);
                                 })
                                 .child(std::move(*m_trailing)));
    return row;
}

}

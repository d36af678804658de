/*
 * Lays out labelled controls in two forms: titled sections that fold, and a plain list of
 * descriptions. A PropertyGrid collects sections and rows while it is built, and its render moves
 * the controls out into elements, one header and one collapsible block per section. The fold state
 * is held outside the grid, in an entity found by an id made from the grid's id and the section's
 * title, which lets it outlast the grid object. A DescriptionList keeps nothing between draws.
 * Both take their colours and text scale from the global theme.
 */
#include "components/data_display/records.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "components/layout/collapse.h"
#include "components/layout/seeded.h"
#include "components/primitives/disclosure.h"
#include "components/theme/theme.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::data_display::records {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::data_display::records";

// Height in rem by density; a density above 2 gets the tallest row instead of reading past the
// table.
float row_height(theme::Theme const& theme)
{
    float const heights[] = { 1.5f, 1.75f, 2.0f };
    return heights[std::min<std::uint8_t>(theme.density, 2)];
}

// Builds an id under the parent from a pattern with one placeholder: "fold-{}" and "Size" give
// "fold-Size". The pattern arrives as an argument, so it needs fmt::runtime and is checked only
// when it runs. Sections of one grid need different titles, because equal titles give equal ids
// and so the same fold state.
ElementId child(ElementId const& parent, std::string_view pattern, SharedString const& title)
{
    return ElementId::named_child(parent, SharedString(fmt::format(fmt::runtime(pattern), title.view())));
}

Div property_row(PropertyRow row, theme::Theme const& theme)
{
    return div()
        .style([&](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            // The label holds 6.5 rem and the control wants at least 8.5, so a row without 15 rem
            // plus gap and padding puts the control on a line of its own.
            s.flex_wrap = ivra::FlexWrap::Wrap;
            s.align_items = ivra::AlignItems::Center;
            s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.25f) };
            // A minimum and not a fixed height, so that a wrapped row or a tall control can
            // stretch it.
            s.min_size.height = Length::rems(row_height(theme));
            s.padding.top = s.padding.bottom = DefiniteLength::rems(0.125f);
            s.padding.left = DefiniteLength::rems(1.5f);
            s.padding.right = DefiniteLength::rems(0.5f);
        })
        .child(div()
                   .text_color(theme.palette.fg_muted)
                   .style([](StyleRefinement& s) {
                       s.flex_grow = 0;
                       s.flex_shrink = 0;
                       s.size.width = Length::rems(6.5f);
                   })
                   .child(ivra::elements::text::Text { std::move(row.label) }))
        .child(div()
                   .style([](StyleRefinement& s) {
                       s.flex_grow = 1;
                       s.flex_shrink = 1;
                       // Starting from zero width, the control's share comes from the free space
                       // and not from the size of its content.
                       s.flex_basis = Length::fraction(0);
                       s.min_size.width = Length::rems(8.5f);
                   })
                   .child(std::move(row.control)));
}

}

PropertyGrid&& PropertyGrid::add(SharedString label, ivra::ElementBox control) &&
{
    // Calling back() on an empty vector is undefined, so a row added before the first section
    // stops the program with a message instead.
    if (m_sections.empty())
        base::fatal("a property grid's rows follow a section");
    m_sections.back().rows.push_back(PropertyRow { std::move(label), std::move(control) });
    return std::move(*this);
}

Div PropertyGrid::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto grid = div().id(m_id).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.text().font_size = AbsoluteLength::rems(12.0f / 16 * theme.text_scale);
    });
    bool first = true;
    for (auto& section : m_sections) {
        // The section's own folded flag is just the seed for the first draw; after that the stored
        // value is used, and passing another flag changes nothing.
        auto fold = layout::seeded::Seeded<bool>::use(window, child(m_id, "fold-{}", section.title), app, section.folded);
        // Read once per draw, so that the header's handler, the chevron and the rows all work from
        // the same value.
        bool folded = app.read(fold).value;
        auto header = div()
                          .id(child(m_id, "group-{}", section.title))
                          .cursor(ivra::CursorStyle::PointingHand)
                          .text_color(palette.fg)
                          .hover([hover = palette.hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); })
                          .active([active = palette.active](StyleRefinement& s) { s.background = ivra::Background::solid_color(active); })
                          .style([&](StyleRefinement& s) {
                              s.display = ivra::Display::Flex;
                              s.flex_direction = ivra::FlexDirection::Row;
                              s.align_items = ivra::AlignItems::Center;
                              s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
                              s.size.height = Length::rems(row_height(theme));
                              s.padding.left = s.padding.right = DefiniteLength::rems(0.5f);
                              s.text().font_weight = 600.0f;
                          })
                          .on_click([fold, folded, title = section.title](ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App& app) {
                              // From what was drawn, so two clicks before a frame do not cancel out.
                              app.update_entity(fold, [&](layout::seeded::Seeded<bool>& state, auto& cx) {
                                  state.value = !folded;
                                  cx.notify();
                              });
                              // Here folded is still the state before the click, so true means the
                              // section has just been opened.
                              LOG_INFO(LOG_TARGET, "property grid: {} {}", title, folded ? "opened" : "folded");
                          })
                          .child(ivra::into_element(primitives::disclosure::Disclosure(child(m_id, "chevron-{}", section.title), !folded)))
                          .child(ivra::elements::text::Text { section.title });
        auto rows = div().style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.padding.bottom = DefiniteLength::rems(0.25f);
        });
        // Labels and controls are moved out of the section here, which is why render can be called
        // only on an expiring grid.
        for (auto& row : section.rows)
            rows = Div(std::move(rows).child(property_row(std::move(row), theme)));
        auto box = div().child(std::move(header)).child(ivra::into_element(layout::collapse::Collapsible(child(m_id, "rows-{}", section.title), !folded).child(ivra::ElementBox::make(std::move(rows)))));
        // The line goes on top of each section but the first, so it appears only between sections:
        // three sections get two lines.
        if (!first)
            box = Div(std::move(box).style([&](StyleRefinement& s) {
                s.extras().border_widths.top = AbsoluteLength::pixels(1);
                s.extras().border_color = palette.border;
            }));
        first = false;
        grid = Div(std::move(grid).child(std::move(box)));
    }
    return grid;
}

Div DescriptionList::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto list = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
    });
    // Guards the subtraction: with no rows, size() - 1 would wrap round to the largest size_t.
    std::size_t last = m_rows.empty() ? 0 : m_rows.size() - 1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        auto& row = m_rows[i];
        // Must come before the label is moved into its text element below. A keyed row is named by
        // label and key together, so "Width" with key "w" becomes "Width: w", and a caller looking
        // for it needs both. Other rows are named by position: the third is "description-2", and a
        // row inserted ahead of it shifts that name.
        SharedString name = row.key ? SharedString(fmt::format("{}: {}", row.label.view(), row.key->view())) : SharedString(fmt::format("description-{}", i));
        bool stacked = m_stacked;
        // The last row gets no line: of three rows, those at 0 and 1 have one.
        bool divider = m_dividers && i < last;
        auto label = div().text_color(palette.fg_muted).child(ivra::elements::text::Text { std::move(row.label) });
        label = Div(std::move(label).style([&](StyleRefinement& s) {
            // A stacked label only gets smaller text; the early return leaves out the fixed 10 rem
            // column that lines up the values when side by side.
            if (stacked) {
                s.text().font_size = AbsoluteLength::rems(12.0f / 16 * theme.text_scale);
                return;
            }
            s.flex_grow = 0;
            s.flex_shrink = 0;
            s.size.width = Length::rems(10);
        }));
        auto value = div()
                         .text_color(palette.fg)
                         .style([&](StyleRefinement& s) {
                             s.display = ivra::Display::Flex;
                             s.flex_grow = 1;
                             s.flex_basis = Length::fraction(0);
                             // Side by side, a value that cannot get 5 rem next to the label wraps
                             // below it. Stacked, it already has its own line, and the zero
                             // minimum lets it shrink with the list.
                             s.min_size.width = stacked ? Length::pixels(0) : Length::rems(5);
                         })
                         .child(std::move(row.control));
        auto box = div()
                       .id(ElementId::name(std::move(name)))
                       .style([&](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.padding.top = s.padding.bottom = DefiniteLength::rems(0.5f);
                           if (stacked) {
                               s.flex_direction = ivra::FlexDirection::Column;
                               s.gap = { DefiniteLength::rems(0.125f), DefiniteLength::rems(0.125f) };
                           } else {
                               s.flex_direction = ivra::FlexDirection::Row;
                               s.flex_wrap = ivra::FlexWrap::Wrap;
                               s.align_items = ivra::AlignItems::FlexEnd;
                               s.gap = { DefiniteLength::rems(1), DefiniteLength::rems(0.125f) };
                           }
                           // Width and colour are set together and only when wanted, so rows
                           // without a divider keep their border style untouched.
                           if (divider) {
                               s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
                               s.extras().border_color = palette.border;
                           }
                       })
                       .child(std::move(label))
                       .child(std::move(value));
        list = Div(std::move(list).child(std::move(box)));
    }
    return list;
}

}

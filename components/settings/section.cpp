/*
 * Builds a settings page from three kinds of one-use builder: the layout, its titled sections and
 * their rows. Each render() is rvalue-qualified and moves the stored elements into the new tree.
 * The layout never changes the open section itself: a pick travels from the list through
 * open_first() to the owner's function, and the owner passes the new id when it next builds a
 * layout. Narrow widths are handled by flex wrapping against minimum widths, not by measuring the
 * window.
 */
#include "components/settings/section.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "components/lists/select.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::settings::section {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// Later keys are ignored: a pick of "editing" and "general" opens "editing". With a null on_select
// the pick is still logged, but nobody is told.
void open_first(std::vector<SharedString> const& keys, OpenFn const& on_select, ivra::Window& window, ivra::App& app)
{
    if (keys.empty())
        return;
    LOG_INFO(LOG_TARGET, "settings: open {}", keys.front());
    if (on_select)
        (*on_select)(keys.front(), window, app);
}

SettingsLayout::SettingsLayout(ElementId id, std::vector<SectionEntry> sections, std::optional<SharedString> open, OpenFn on_select)
    : m_id(std::move(id))
    , m_sections(std::move(sections))
    , m_open(std::move(open))
    , m_on_select(std::move(on_select))
{
    // An unknown id is dropped here, so render() can pass m_open to the list knowing that a
    // section carries it. An absent id is a normal state and logs nothing.
    if (m_open && std::none_of(m_sections.begin(), m_sections.end(), [&](SectionEntry const& s) { return s.id == *m_open; })) {
        LOG_ERROR(LOG_TARGET, "settings layout: no section {}; none open", *m_open);
        m_open.reset();
    }
}

Div SettingsLayout::render(ivra::Window&, ivra::App&) &&
{
    // The lambda holds its own copy of the shared on_select pointer, because the layout is
    // consumed by render() while the callback serves later picks.
    auto list = lists::select::SelectableList(ElementId::named_child(m_id, SharedString::from_static("sections")))
                    .on_change(std::make_shared<std::function<void(std::vector<SharedString> const&, ivra::Window&, ivra::App&)> const>(
                        [on_select = m_on_select](std::vector<SharedString> const& keys, ivra::Window& window, ivra::App& app) { open_first(keys, on_select, window, app); }));
    if (m_open)
        list = lists::select::SelectableList(std::move(list).selected({ *m_open }));
    // The list key is the bare section id, the same value that m_open is matched against and that
    // open_first() hands to the owner. The "section-" prefix goes only into the item's element id.
    for (auto const& section : m_sections)
        list = lists::select::SelectableList(std::move(list).item(section.id,
            lists::item::ListItem(ElementId::name(SharedString(fmt::format("section-{}", section.id.view()))), section.label).leading(ivra::into_element(primitives::icon::Icon(section.icon)))));
    // Both panes start from a zero basis and share the width equally, with a floor of 10rem. They
    // need 10 + 1.5 + 10 = 21.5rem to stay side by side, which is 344px at 16px per rem; below
    // that the second wraps. At 600px the list stops at its 12.5rem cap (200px) and the content
    // takes the other 376px.
    auto pane = [](float max_width) {
        return div().style([max_width](StyleRefinement& s) {
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.flex_basis = Length::fraction(0);
            s.min_size.width = Length::rems(10);
            // Zero means no cap; the content pane uses it to take the width the list leaves.
            if (max_width > 0)
                s.extras().max_size.width = Length::rems(max_width);
        });
    };
    auto content = pane(0);
    for (auto& element : m_content)
        content = Div(std::move(content).child(std::move(element)));
    return div()
        .id(m_id)
        .style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.flex_wrap = ivra::FlexWrap::Wrap;
            // Each pane keeps its own height and starts at the top, so a short list is not
            // stretched to match long content.
            s.align_items = ivra::AlignItems::FlexStart;
            s.gap = { DefiniteLength::rems(1.5f), DefiniteLength::rems(1.5f) };
        })
        .child(pane(12.5f).child(ivra::into_element(std::move(list))))
        .child(std::move(content));
}

Div SettingsSection::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    // The rows sit in a column of their own, so the section's 0.25rem gap separates title,
    // description and the group of rows, but does not come between rows.
    auto rows = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.padding.top = DefiniteLength::rems(0.5f);
    });
    for (auto& row : m_rows)
        rows = Div(std::move(rows).child(std::move(row)));
    auto section = div()
                       .style([](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.flex_direction = ivra::FlexDirection::Column;
                           s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
                       })
                       .child(div().style([](StyleRefinement& s) { s.text().font_weight = 600.0f; }).child(ivra::elements::text::Text { m_title }));
    // Without a description no child is added, so no empty line or extra gap appears.
    if (m_description)
        section = Div(std::move(section).child(div()
                                                   .text_color(theme.palette.fg_muted)
                                                   .style([&](StyleRefinement& s) { s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale); })
                                                   .child(ivra::elements::text::Text { *m_description })));
    return std::move(section).child(std::move(rows));
}

Div SettingsRow::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto text = div()
                    .style([&](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Column;
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        // With a zero basis, long text does not force a wrap by itself: the line
                        // breaks once the 10rem floor, the gap and the control's width exceed the
                        // row. With a 120px control and 16px per rem that is 280px plus the gap,
                        // so a 400px row stays on one line and a 200px row wraps.
                        s.flex_basis = Length::fraction(0);
                        s.min_size.width = Length::rems(10);
                    })
                    .child(div().style([&](StyleRefinement& s) { s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale); }).child(ivra::elements::text::Text { m_title }));
    if (m_description)
        text = Div(std::move(text).child(div()
                                             .text_color(theme.palette.fg_muted)
                                             .style([&](StyleRefinement& s) { s.text().font_size = AbsoluteLength::rems(0.6875f * theme.text_scale); })
                                             .child(ivra::elements::text::Text { *m_description })));
    // The id is derived from the title, so it changes with the title, and rows with equal titles
    // get equal ids. This is also why the title is copied into its text element above and not
    // moved.
    return div()
        .id(ElementId::name(SharedString(fmt::format("settings-row-{}", m_title.view()))))
        .style([&](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.flex_wrap = ivra::FlexWrap::Wrap;
            s.align_items = ivra::AlignItems::Center;
            s.justify_content = ivra::JustifyContent::SpaceBetween;
            s.gap = { DefiniteLength::rems(1), DefiniteLength::rems(0.5f) };
            s.padding.top = s.padding.bottom = DefiniteLength::rems(0.75f);
            s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
            s.extras().border_color = theme.palette.border;
        })
        .child(std::move(text))
        .child(div()
                   .style([](StyleRefinement& s) {
                       // The control keeps its natural width while the text grows and pushes it to
                       // the right edge. The full-width cap keeps a wide control inside the row
                       // after it wraps.
                       s.flex_grow = 0;
                       s.flex_shrink = 0;
                       s.min_size.width = Length::pixels(0);
                       s.extras().max_size.width = Length::fraction(1);
                   })
                   .child(std::move(m_control)));
}

}

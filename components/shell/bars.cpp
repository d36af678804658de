/*
 * Renders a window's status bar and the items placed in it. StatusBarItem::render() turns optional
 * parts into one box; the caller hands such boxes to StatusBar, whose render() packs them into a
 * leading and a trailing group. Both consume their object and move the stored elements out, so
 * each object renders once. Heights, font sizes and corner radii come from the global theme.
 */
#include "components/shell/bars.h"

#include "components/primitives/icon.h"
#include "components/primitives/tooltip.h"
#include "components/shell/frame.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "framework/app/app.h"
#include "framework/element/component.h"

namespace ulvo_ivra_component::shell::bars {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// Any density above 1 counts as roomy, so an unexpected value still gives a size: the bar is
// 1.25rem high at 0, 1.5rem at 1 and 1.75rem from 2 on.
float by_density(std::uint8_t density, float compact, float normal, float roomy)
{
    return density == 0 ? compact : density == 1 ? normal
                                                 : roomy;
}

// A side of the bar: it takes the bar's height and clips what does not fit, so a crowded side
// never runs into the other one.
Div side(std::vector<ElementBox>& items, bool trailing)
{
    auto group = div().style([trailing](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::rems(0.125f), DefiniteLength::rems(0.125f) };
        s.size.height = Length::fraction(1);
        // A flex item's automatic minimum can be as wide as its content. Zero lets the group
        // shrink below that, and the hidden overflow then cuts what still does not fit.
        s.min_size.width = Length::pixels(0);
        s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
        s.flex_shrink = 1;
        // Packing towards the end also decides what is lost when space runs out: the trailing
        // group overflows at its inner edge, so its last items stay visible longest.
        if (trailing)
            s.justify_content = ivra::JustifyContent::FlexEnd;
    });
    for (auto& item : items)
        group = std::move(group).child(std::move(item));
    return group;
}

}

ElementBox StatusBar::render(ivra::Window& window, ivra::App& app) &&
{
    // The bar fills the window's bottom corners.
    float corner = frame::content_corner_radius(window, app);
    auto const& theme = app.global<theme::Theme>();
    auto const& p = theme.palette;
    float height = by_density(theme.density, 1.25f, 1.5f, 1.75f);
    auto bar = std::move(m_base).bg(p.bg).text_color(p.fg_muted).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        // Neither growing nor shrinking keeps the bar at its density height when a column parent
        // has too much or too little room.
        s.flex_grow = 0;
        s.flex_shrink = 0;
        s.flex_basis = Length::auto_();
        s.align_items = ivra::AlignItems::Center;
        s.justify_content = ivra::JustifyContent::SpaceBetween;
        s.size.height = Length::rems(height);
        s.padding.left = s.padding.right = DefiniteLength::rems(0.25f);
        s.extras().border_widths.top = AbsoluteLength::pixels(1);
        s.extras().border_color = p.border;
        s.text().font_size = AbsoluteLength::rems(0.6875f * theme.text_scale);
        s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        // The radii are set only for a positive corner, so at 0 those of the caller's base
        // container stay as they were.
        if (corner > 0)
            s.extras().corner_radii.bottom_left = s.extras().corner_radii.bottom_right = AbsoluteLength::pixels(corner);
    });
    return ElementBox::make(std::move(bar).child(side(m_start, false)).child(side(m_end, true)));
}

// An item with nothing but custom content has no name here, and render() then sets no label for
// it.
std::optional<SharedString> StatusBarItem::accessible_name() const
{
    if (m_label)
        return m_label;
    if (m_tooltip)
        return m_tooltip;
    if (m_icon)
        return SharedString::from_static(primitives::icon::name(*m_icon));
    return std::nullopt;
}

ElementBox StatusBarItem::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& p = theme.palette;
    // Taken before the parts are used: label and tooltip are moved out below, and a moved-from
    // optional still counts as set, so a later call could return an emptied string.
    auto name = accessible_name();
    auto item = div().id(m_id).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        // Shrinking with a zero minimum lets a crowded bar narrow its items before the group
        // starts to clip them.
        s.flex_shrink = 1;
        s.min_size.width = Length::pixels(0);
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
        s.size.height = Length::fraction(1);
        s.padding.left = s.padding.right = DefiniteLength::rems(0.375f);
        s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(0.25f * theme.radius_scale));
    });
    // Child order is display order: custom content, then icon, then label.
    if (m_content)
        item = std::move(item).child(std::move(*m_content));
    if (m_icon)
        item = std::move(item).child(ElementBox::make(primitives::icon::Icon(*m_icon).size(0).color(p.fg_muted).render(window, app)));
    if (m_label) {
        item = std::move(item).child(div()
                                         .style([](StyleRefinement& s) {
                                             s.display = ivra::Display::Flex;
                                             // Lets the box become narrower than its text, which
                                             // gives the ellipsis a reduced width to fit into.
                                             s.min_size.width = Length::pixels(0);
                                         })
                                         .child(ivra::into_element(typography::fit::Ellipsis(std::move(*m_label)))));
    }
    if (m_tooltip)
        item = std::move(item).tooltip(primitives::tooltip::text(std::move(*m_tooltip)));
    // Role, pointer cursor, hover colour and accessible label are all tied to the handler, so an
    // item without one stays passive even if it has a tooltip. Only the shared pointer is tested,
    // so it must point to a callable function.
    if (m_on_click) {
        // Copied by value so that the hover closure keeps no reference into the theme.
        auto hover = p.hover;
        item = std::move(item)
                   .role(ivra::a11y::Role::Button)
                   .cursor(ivra::CursorStyle::PointingHand)
                   .hover([hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); })
                   .on_click([handler = m_on_click](ivra::elements::div::ClickEvent const& event, ivra::Window& window, ivra::App& app) { (*handler)(event, window, app); });
        if (name)
            item = std::move(item).a11y_label(std::move(*name));
    }
    return ElementBox::make(std::move(item));
}

}

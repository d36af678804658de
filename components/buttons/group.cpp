/*
 * Builds a toggle's element tree for one frame and mixes a translucent colour onto a background.
 * Rendering uses up the button: a styled root gains its icon, label and tooltip, then control
 * splits. A disabled or callback-less toggle leaves through press::unavailable, while a live one
 * gains focus, hover, press and click handling. The click hands the owner the opposite of the
 * state that was drawn, and the element looks the same until the owner renders again.
 */
#include "components/buttons/group.h"

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "components/buttons/press.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/primitives/tooltip.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::buttons::group {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::buttons::group";

using ivra::StyleRefinement;
using ivra::elements::div::Div;
using ivra::elements::div::div;

}

Div ToggleButton::render(ivra::Window& window, ivra::App& app) &&
{
    // A tooltip alone does not satisfy this: without a label or icon the button would be an empty
    // box.
    if (!m_item.label && !m_item.icon)
        base::fatal(fmt::format("toggle {} needs a label or an icon", m_item.key));
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto metrics = control_metrics(m_size, theme.density);
    auto text = m_pressed ? palette.fg : palette.fg_muted;
    bool has_label = m_item.label.has_value();
    float radius = press::corner_rems(app);
    // The text scale reaches the font and not the box: Medium gives 13 / 16 = 0.8125 rem at a
    // scale of 1, in an unchanged height.
    float font = rems(metrics.font_size * theme.text_scale);
    bool pressed = m_pressed;
    auto root = div()
                    .id(m_id)
                    .role(ivra::a11y::Role::Button)
                    .a11y_label(m_item.label ? *m_item.label : m_item.tooltip ? *m_item.tooltip
                                                                              : m_item.key)
                    .a11y_toggled(pressed ? ivra::a11y::Toggled::On : ivra::a11y::Toggled::Off)
                    .style([&](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_grow = 0;
                        s.flex_shrink = 0;
                        s.flex_basis = ivra::Length::auto_();
                        s.align_items = ivra::AlignItems::Center;
                        s.justify_content = ivra::JustifyContent::Center;
                        s.gap = { ivra::DefiniteLength::rems(0.375f), ivra::DefiniteLength::rems(0.375f) };
                        // The height is fixed but the width is only a minimum, so an icon alone
                        // gives a square (28 px, 1.75 rem, for Medium at Normal density) and a
                        // label widens it. Padding is left out without a label to keep that
                        // square.
                        auto side = ivra::Length::rems(rems(metrics.height));
                        s.size.height = side;
                        s.min_size.width = side;
                        if (has_label) {
                            s.padding.left = ivra::DefiniteLength::rems(rems(metrics.padding));
                            s.padding.right = ivra::DefiniteLength::rems(rems(metrics.padding));
                        }
                        auto& e = s.extras();
                        e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(radius));
                        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
                        // The invisible border holds its pixel from the start; focus merely
                        // recolours it, so the content does not shift.
                        e.border_color = ivra::Hsla::transparent_black();
                        auto& t = s.text();
                        t.font_size = ivra::AbsoluteLength::rems(font);
                        t.font_weight = 500;
                        t.color = text;
                        if (pressed)
                            s.background = ivra::Background::solid_color(palette.active);
                    });
    if (m_item.icon)
        root = Div(std::move(root).child(primitives::icon::Icon(*m_item.icon).size(metrics.icon_step).color(text).render(window, app)));
    if (m_item.label)
        root = Div(std::move(root).child(ivra::elements::text::Text { *m_item.label }));
    if (m_item.tooltip)
        root = Div(std::move(root).tooltip(primitives::tooltip::text(*m_item.tooltip)));

    // Leaving here, after the content and before the handlers, keeps the tooltip and label but
    // gives the element no focus handle, hover or click.
    if (m_disabled || !m_on_toggle)
        return press::unavailable(std::move(root), app);

    auto focus = primitives::focus::element_focus_handle(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("focus")), true, window, app);
    // Copies, so that the style closures below hold plain colours and no reference into the theme.
    auto hover = palette.hover;
    auto focus_colour = palette.focus;
    root = Div(std::move(root).track_focus(focus).cursor(ivra::CursorStyle::PointingHand).focus([focus_colour](StyleRefinement& s) { s.extras().border_color = focus_colour; }));
    // A hover fill would cover the active fill that marks the toggle as pressed.
    if (!pressed)
        root = Div(std::move(root).hover([hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); }));
    root = press::keep_press(std::move(root));
    // The closure captures copies because the button is consumed by this call. The reported value
    // is fixed at render: a toggle drawn released reports true for every click until it is
    // rendered again.
    return Div(std::move(root).on_click([callback = m_on_toggle, key = m_item.key, pressed](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
        LOG_INFO(LOG_TARGET, "toggle {}: {}", key, !pressed);
        (*callback)(!pressed, window, app);
    }));
}

// Only the colour's alpha weighs the mix; the background's own alpha is not read, so it counts as
// opaque. The mixing is done in RGB: a red of 1 at alpha 0.25 over a red of 0 gives 0.25.
ivra::Hsla flatten_over(ivra::Hsla color, ivra::Hsla background)
{
    auto top = color.to_rgba();
    auto base = background.to_rgba();
    float a = top.a;
    auto flat = ivra::rgb_to_hsl(top.r * a + base.r * (1 - a), top.g * a + base.g * (1 - a), top.b * a + base.b * (1 - a));
    return flat.with_alpha(1);
}

}

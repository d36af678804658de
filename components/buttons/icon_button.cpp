/*
 * Turns an icon button into one frame's square element, using the button up. Variant colours and
 * size metrics come from the theme, the root gets its icon and tooltip, and a disabled button then
 * leaves through press::unavailable. Otherwise the optional focus handle, the pointer states and
 * the optional click follow. Unlike a toggle, a button without a callback keeps its enabled look.
 */
#include "components/buttons/icon_button.h"

#include "components/buttons/press.h"
#include "components/primitives/icon.h"
#include "components/primitives/tooltip.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::buttons::icon_button {

using ivra::StyleRefinement;
using ivra::elements::div::Div;
using ivra::elements::div::div;

Div IconButton::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto colours = variant_colours(m_variant, theme.palette);
    auto metrics = control_metrics(m_size, theme.density);
    // An icon has no text of its own, so assistive technologies need this name. The tooltip is
    // copied, not moved, because it is used again below.
    auto label = m_tooltip ? *m_tooltip : ivra::SharedString::from_static(primitives::icon::name(m_icon));
    float radius = press::corner_rems(app);
    auto root = div()
                    .id(m_id)
                    .role(ivra::a11y::Role::Button)
                    .a11y_label(std::move(label))
                    .style([&](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_grow = 0;
                        s.flex_shrink = 0;
                        s.flex_basis = ivra::Length::auto_();
                        s.align_items = ivra::AlignItems::Center;
                        s.justify_content = ivra::JustifyContent::Center;
                        // Both sides are fixed and no padding is needed: Large at Comfortable
                        // density is 32 + 4 = 36 px, or 2.25 rem, each way.
                        auto side = ivra::Length::rems(rems(metrics.height));
                        s.size = { side, side };
                        s.background = ivra::Background::solid_color(colours.background);
                        auto& e = s.extras();
                        e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(radius));
                        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
                        e.border_color = colours.border;
                    })
                    .child(primitives::icon::Icon(m_icon).size(metrics.icon_step).color(colours.text).render(window, app));
    if (m_tooltip)
        root = Div(std::move(root).tooltip(primitives::tooltip::text(*m_tooltip)));
    // Coming after the tooltip, this lets a disabled button still explain itself, while no handler
    // below is attached.
    if (m_disabled)
        return press::unavailable(std::move(root), app);
    auto focus = theme.palette.focus;
    // The handle belongs to the caller; without one the button tracks no focus.
    if (m_focus)
        root = Div(std::move(root).track_focus(*m_focus));
    root = press::keep_press(Div(std::move(root)
                                     .cursor(ivra::CursorStyle::PointingHand)
                                     .hover([&](StyleRefinement& s) { s.background = ivra::Background::solid_color(colours.hover); })
                                     .active([&](StyleRefinement& s) { s.background = ivra::Background::solid_color(colours.pressed); })
                                     .focus([focus](StyleRefinement& s) { s.extras().border_color = focus; })));
    // The shared pointer is tested once here, so the handler can dereference it, and its captured
    // copy keeps the function alive after the button is gone.
    if (m_on_click)
        root = Div(std::move(root).on_click([callback = m_on_click](ivra::elements::div::ClickEvent const& event, ivra::Window& window, ivra::App& app) { (*callback)(event, window, app); }));
    return root;
}

}

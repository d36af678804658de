/*
 * Draws an on/off switch whose thumb and track animate when its value changes. Rendering compares
 * the value with the one from earlier frames through a change counter: at zero it draws the switch
 * at rest, otherwise it runs two animations keyed by the count. The switch does not flip itself: a
 * click reports the wanted value, and the picture changes once the owner renders it with that
 * value.
 */
#include "components/forms/switch.h"

#include <chrono>

#include "base/log.h"
#include "components/i18n/i18n.h"
#include "components/motion/changes.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::forms::switch_ {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;
namespace animation = ivra::elements::animation;

// Gives the thumb's left margin in rems at progress `t`. If the spring returns 0.25, turning on
// gives a quarter of the travel and turning off three quarters. Nothing clamps the result, so a
// spring value above 1 carries the thumb past its end.
float thumb_offset(bool on, float t)
{
    float from = on ? 0.0f : 1.0f;
    float to = on ? 1.0f : 0.0f;
    return THUMB_TRAVEL * (from + (to - from) * motion::spring(t));
}

Div Switch::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto focus = primitives::focus::element_focus_handle(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("focus")), !m_disabled, window, app);
    bool focused = window.focused() == focus.id();
    // Has to see the value on every render, or a change would go uncounted and the switch would
    // jump instead of sliding.
    auto count = motion::changes::Changes<bool>::sync(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("changes")), m_on, window, app);

    // The starting colours are the resting colours of the opposite value, so a switch just turned
    // on fades from `border_strong` to `accent`, the very colours it had and will have at rest.
    ivra::Hsla track_from = m_on ? palette.border_strong : palette.accent;
    ivra::Hsla track_to = m_on ? palette.accent : palette.border_strong;
    ivra::Hsla thumb_from = m_on ? palette.fg_muted : palette.on_accent;
    ivra::Hsla thumb_to = m_on ? palette.on_accent : palette.fg_muted;
    float shadow_alpha = theme.mode == theme::Mode::Dark ? 0.40f : 0.06f;

    // The height fills the track and the aspect ratio derives the width from it, which keeps the
    // thumb round. THUMB_TRAVEL has to fit the track's width and padding, so changing those sizes
    // means checking it too.
    auto thumb = div().rounded(9999).bg(thumb_to).shadow({ ivra::BoxShadow { .color = palette.shadow.with_alpha(shadow_alpha), .offset = { ivra::px(0), ivra::px(1) }, .blur_radius = ivra::px(2), .spread_radius = ivra::px(0), .inset = false } }).style([](StyleRefinement& s) {
        s.size.height = Length::fraction(1);
        s.extras().aspect_ratio = 1.0f;
        s.flex_shrink = 0;
    });
    // The border is there even without focus, only transparent, so gaining focus recolours it and
    // does not shift the thumb by a pixel.
    auto track = div().rounded(9999).border(1, focused ? palette.focus : ivra::Hsla::transparent_black()).bg(track_to).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.flex_grow = 0;
        // Together with the zero growth this holds the track at 2rem beside a long label.
        s.flex_shrink = 0;
        s.flex_basis = Length::auto_();
        s.size = { Length::rems(2), Length::rems(1.125f) };
        s.padding = ivra::Edges<ivra::Maybe<ivra::DefiniteLength>>::all(ivra::DefiniteLength::rems(0.125f));
    });
    // Only the track fades; the label gets its own disabled colour from the root.
    if (m_disabled)
        track = std::move(track).opacity(0.5f);

    // Both branches below fill this, which the dereference near the end depends on.
    std::optional<ivra::ElementBox> drawn_track;
    if (count == 0) {
        // The same margin that the animation reaches when the spring is 1, so the resting and
        // animated drawings agree.
        thumb = std::move(thumb).style([on = m_on](StyleRefinement& s) { s.extras().margin.left = Length::rems(on ? THUMB_TRAVEL : 0); });
        drawn_track = ivra::ElementBox::make(std::move(track).child(std::move(thumb)));
    } else {
        // One duration serves both animations, so the thumb and the fill finish together.
        auto duration = motion::duration(200ms, app);
        // The count is part of the id, so each change starts a new animation rather than finding
        // the finished one. The colour follows `t` directly, while the position goes through the
        // spring.
        auto moving = animation::with_animation(std::move(thumb), ivra::ElementId::named_integer(ivra::SharedString::from_static("switch-thumb"), count), animation::Animation(duration),
            [on = m_on, thumb_from, thumb_to](Div element, std::size_t, float t) {
                return std::move(element).bg(theme::Palette::mix(thumb_from, thumb_to, t)).style([on, t](StyleRefinement& s) { s.extras().margin.left = Length::rems(thumb_offset(on, t)); });
            });
        // The moving thumb is a child of the animated track, and the different id name keeps the
        // two animations' progress apart.
        drawn_track = ivra::ElementBox::make(animation::with_animation(std::move(track).child(ivra::ElementBox::make(std::move(moving))),
            ivra::ElementId::named_integer(ivra::SharedString::from_static("switch-fill"), count), animation::Animation(duration),
            [track_from, track_to](Div element, std::size_t, float t) { return std::move(element).bg(theme::Palette::mix(track_from, track_to, t)); }));
    }

    auto root = div()
                    .id(m_id)
                    .role(ivra::a11y::Role::Switch)
                    .a11y_toggled(m_on ? ivra::a11y::Toggled::On : ivra::a11y::Toggled::Off)
                    .text_color(m_disabled ? palette.fg_disabled : palette.fg)
                    .style([scale = theme.text_scale](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.align_items = ivra::AlignItems::Center;
                        s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
                        s.text().font_size = ivra::AbsoluteLength::pixels(13 * scale);
                    });
    // A disabled switch takes no focus, not even from a press.
    if (!m_disabled)
        root = std::move(root).track_focus(focus);
    // The visible label wins as the accessible name; `m_accessible_label` counts only when there
    // is none, and it is not drawn.
    if (auto name = m_label ? m_label : m_accessible_label)
        root = std::move(root).a11y_label(*name);
    if (m_disabled) {
        root = std::move(root).a11y_description(i18n::text(app, "state.unavailable"));
    } else {
        root = std::move(root)
                   .cursor(ivra::CursorStyle::PointingHand)
                   .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                       // Other buttons, and presses outside the switch, keep their default action.
                       if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                           window.prevent_default();
                   })
                   .on_click([id = m_id, callback = m_on_change, wanted = !m_on](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                       LOG_INFO(LOG_TARGET, "switch {}: {}", id.debug(), wanted ? "on" : "off");
                       if (callback)
                           (*callback)(wanted, window, app);
                   });
    }
    root = std::move(root).child(std::move(*drawn_track));
    if (m_label)
        root = std::move(root).child(div()
                                         .style([](StyleRefinement& s) {
                                             s.flex_grow = 1;
                                             s.flex_shrink = 1;
                                             // Lets the label shrink below its text's natural
                                             // width in a narrow row.
                                             s.min_size.width = Length::pixels(0);
                                         })
                                         .child(ivra::ElementBox::make(ivra::elements::text::Text { *m_label })));
    return root;
}

}

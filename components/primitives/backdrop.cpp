/*
 * Builds a dimming layer over the whole window and lays the children out on top of it along one
 * edge or in the centre. The scrim and the children share a flex frame of the viewport's size,
 * which is anchored at the window's origin and then raised. Rendering consumes the Backdrop, since
 * its children are moved into the tree.
 */
#include "components/primitives/backdrop.h"

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/element/anchored_element.h"
#include "framework/elements/animation.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::primitives::backdrop {

using namespace std::chrono_literals;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

layer::Raised Backdrop::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& palette = app.global<theme::Theme>().palette;
    auto scrim = div().bg(palette.backdrop).style([](StyleRefinement& s) {
        // Absolute keeps the full-size scrim out of the flex layout; otherwise it would take room
        // from the children and push them aside.
        s.position = ivra::Position::Absolute;
        s.extras().inset.top = s.extras().inset.left = Length::pixels(0);
        s.size = { Length::fraction(1), Length::fraction(1) };
    });
    // Without a callback the scrim gets no press handler. The lambda holds its own share of the
    // callback, because the Backdrop is gone by the time a press arrives.
    if (m_dismiss) {
        scrim = decltype(scrim)(std::move(scrim).on_mouse_down([dismiss = m_dismiss](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                                                                   ivra::Window& window, ivra::App& app) {
            if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                (*dismiss)(window, app);
        }));
    }
    // The id derives from m_id and stays the same between frames, so the fade runs on instead of
    // starting again. Only the scrim fades, not the children.
    auto fading = ivra::elements::animation::with_animation(std::move(scrim), ElementId::named_child(m_id, SharedString::from_static("scrim-in")),
        ivra::elements::animation::Animation(motion::duration(200ms, app)).with_easing(motion::ease_out_cubic),
        [](Div element, std::size_t, float t) { return std::move(element).opacity(t); });

    auto viewport = window.viewport_size();
    Placement placement = m_placement;
    // Sized in pixels from the viewport, so the parent's size plays no part. Centred in an 800 px
    // wide window, a 440 px child starts at (800 - 440) / 2 = 180.
    auto frame = div().size(Length::pixels(viewport.width.value), Length::pixels(viewport.height.value)).style([placement](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        switch (placement) {
        case Placement::Centre:
            s.justify_content = ivra::JustifyContent::Center;
            s.align_items = ivra::AlignItems::Center;
            break;
        case Placement::Left:
        case Placement::Right:
            // The main axis runs towards the chosen edge, so justify_content picks the side;
            // align_items keeps its default.
            s.flex_direction = ivra::FlexDirection::Row;
            s.justify_content = placement == Placement::Left ? ivra::JustifyContent::FlexStart : ivra::JustifyContent::FlexEnd;
            break;
        case Placement::Top:
        case Placement::Bottom:
            s.flex_direction = ivra::FlexDirection::Column;
            s.justify_content = placement == Placement::Top ? ivra::JustifyContent::FlexStart : ivra::JustifyContent::FlexEnd;
            break;
        }
    });
    // The scrim goes in first so that the children are painted over it.
    frame = decltype(frame)(std::move(frame).child(ElementBox::make(std::move(fading))));
    for (auto& child : m_children)
        frame = decltype(frame)(std::move(frame).child(ElementBox::make(div().child(std::move(child)))));
    auto anchored = ivra::anchored().position({ ivra::px(0), ivra::px(0) }).child(ElementBox::make(std::move(frame)));
    return layer::raised_layer(ElementId::named_child(m_id, SharedString::from_static("raised")), ElementBox::make(std::move(anchored)));
}

}

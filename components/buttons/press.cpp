/*
 * Holds the press handling, unavailable look and corner radius shared by the buttons; the two
 * element functions take a root by value and return it extended.
 */
#include "components/buttons/press.h"

#include "components/buttons/size.h"
#include "components/i18n/i18n.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::buttons::press {

using ivra::elements::div::Div;

Div keep_press(Div root)
{
    return std::move(root).on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
        // Other mouse buttons, and presses while the hitbox is not hovered, keep the window's
        // default handling.
        if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
            window.prevent_default();
    });
}

Div unavailable(Div root, ivra::App& app)
{
    return std::move(root).opacity(0.45f).cursor(ivra::CursorStyle::OperationNotAllowed).a11y_description(i18n::text(app, "state.unavailable"));
}

float corner_rems(ivra::App& app)
{
    // At a radius scale of 1 this is 6 / 16 = 0.375 rem.
    return rems(6 * app.global<theme::Theme>().radius_scale);
}

}

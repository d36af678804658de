#pragma once

#include "framework/elements/div.h"

namespace ivra {
class App;
}

// The behaviour every pressable control of the library shares.
namespace ulvo_ivra_component::buttons::press {

// A left press on the control is its own: the window does not move focus or start its default
// handling for it.
ivra::elements::div::Div keep_press(ivra::elements::div::Div root);

// Dimmed, the not-allowed cursor, and described as unavailable to assistive technologies.
ivra::elements::div::Div unavailable(ivra::elements::div::Div root, ivra::App& app);

// The theme's corner radius of controls, in rems.
float corner_rems(ivra::App& app);

}

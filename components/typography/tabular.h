#pragma once

#include "framework/elements/div.h"

namespace ulvo_ivra_component::typography {

// The container with exactly one font feature, "tnum" on, so every digit has the same advance and
// changing numbers keep their width.
ivra::elements::div::Div tabular_figures(ivra::elements::div::Div div);

// The type scale in pixels at text scale 1, indexed 0 to 7.
inline constexpr float TYPE_SCALE[8] = { 11, 12, 13, 14, 16, 20, 24, 32 };

}

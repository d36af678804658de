#pragma once

#include <cstddef>

#include "framework/value/shared_string.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::navigation {

// The width in pixels of the label as one line at a size of the type scale and a weight, in the
// window's current text style. Shaped through the window's line cache, so asking each frame for
// an unchanged label shapes nothing.
float measure_label(ivra_shared_string::SharedString const& label, std::size_t scale_index, ivra::Window& window, ivra::App& app, float font_weight);

}

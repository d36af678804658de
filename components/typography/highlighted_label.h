#pragma once

#include <span>
#include <utility>

#include "framework/elements/text.h"
#include "framework/value/shared_string.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::typography {

// A label whose byte ranges are drawn in the accent colour at weight 600; the rest keeps the style
// around it. The ranges lie on character boundaries.
ivra::elements::text::StyledText highlighted_label(ivra::SharedString text, std::span<std::pair<std::size_t, std::size_t> const> ranges, ivra::Window& window,
    ivra::App& app);

}

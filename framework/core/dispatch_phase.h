#pragma once

#include <cstdint>

namespace ivra {

// Listeners are walked from the root down in the capture phase and from the target up in the
// bubble phase.
enum class DispatchPhase : std::uint8_t {
    Bubble = 0,
    Capture = 1,
};

}

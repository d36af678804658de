#pragma once

#include <cstdint>

namespace ulvo_ui::run {

// ULVO_SMOKE: "1" opens the window without focus, prints "ready {app}" at its next frame and
// quits; "hold" opens it without focus and stays.
enum class SmokeMode : std::uint8_t {
    Off = 0,
    Ready = 1,
    Hold = 2,
};

SmokeMode smoke_mode();

}

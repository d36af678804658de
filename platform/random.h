#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace ulvo_platform {

// Fills the bytes from the system's random generator; interrupted calls are repeated.
base::Result<void> fill_random(std::span<std::uint8_t> out);

}

#pragma once

#include <cstdint>

#include "framework/value/geometry.h"

namespace ivra::platform {

// Logical pixels at the platform boundary; device pixels for what the renderer reads.
using LogicalPoint = Point<Pixels>;
using LogicalSize = Size<Pixels>;
using LogicalBounds = Bounds<Pixels>;

struct DeviceSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(DeviceSize const&) const = default;
};

}

#pragma once

#include <algorithm>
#include <cstdint>

namespace ivra::platform {

// Plain geometry for the platform boundary. Positions handed to the framework are logical pixels;
// what the renderer reads is in device pixels.
struct Point {
    float x = 0;
    float y = 0;
    bool operator==(Point const&) const = default;
};

struct Size {
    float width = 0;
    float height = 0;
    bool operator==(Size const&) const = default;
};

struct Bounds {
    Point origin;
    Size size;
    bool operator==(Bounds const&) const = default;

    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
};

struct DeviceSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(DeviceSize const&) const = default;
};

}

#pragma once

#include "framework/value/geometry.h"

namespace ivra {

// The clip rectangle of the elements being drawn, in logical pixels.
struct ContentMask {
    Bounds<Pixels> bounds;
    friend bool operator==(ContentMask const&, ContentMask const&) = default;
};

}

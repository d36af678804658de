#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/error.h"
#include "framework/platform/atlas.h"
#include "framework/value/color.h"
#include "framework/value/geometry.h"
#include "framework/value/style.h"

namespace ivra {

// A box to paint: its fill, border and corners, in logical pixels.
struct PaintQuad {
    BorderStyle border_style = BorderStyle::Solid;
    Background background {};
    Bounds<Pixels> bounds {};
    Corners<Pixels> corner_radii {};
    Edges<Pixels> border_widths {};
    Hsla border_color {};
};

// Renders a vector image's mask for the atlas at a size in device pixels: an error, nothing (there
// is no such image), or one coverage byte per pixel.
using VectorImageSource = std::function<base::Result<std::optional<AtlasRaster>>(platform::DeviceSize)>;

// How an image sits in its element.
enum class ObjectFit : std::uint8_t {
    Fill = 0,
    Contain = 1,
    Cover = 2,
    ScaleDown = 3,
    None = 4,
};

// The image's bounds inside the element for an image of w × h pixels, the pixel counts taken as
// logical lengths. An image without width or height gets an empty box, so nothing of it is painted.
Bounds<Pixels> object_fit_bounds(ObjectFit fit, Bounds<Pixels> element, std::uint32_t w, std::uint32_t h);

}

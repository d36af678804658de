#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/platform/atlas.h"
#include "framework/value/color.h"
#include "framework/value/geometry.h"

// The primitive records the renderer draws, laid out exactly as its shaders read them (device
// pixels, 32-bit fields). The scene hands them over sorted and batched.
namespace ivra::platform {

using DeviceBounds = Bounds<float>;
using DevicePoint = Point<float>;

struct TransformationMatrix {
    float rotation_scale[2][2] = { { 1, 0 }, { 0, 1 } };
    float translation[2] = { 0, 0 };
};

struct Shadow {
    std::uint32_t order = 0;
    float blur_radius = 0;
    DeviceBounds bounds;
    Corners<float> corner_radii;
    DeviceBounds content_mask;
    Hsla color;
    DeviceBounds element_bounds;
    Corners<float> element_corner_radii;
    std::uint32_t inset = 0;
    std::uint32_t pad = 0;
};

struct Quad {
    std::uint32_t order = 0;
    std::uint32_t border_style = 0;
    DeviceBounds bounds;
    DeviceBounds content_mask;
    Background background;
    Hsla border_color;
    Corners<float> corner_radii;
    Edges<float> border_widths;
};

struct Underline {
    std::uint32_t order = 0;
    std::uint32_t pad = 0;
    DeviceBounds bounds;
    DeviceBounds content_mask;
    Hsla color;
    float thickness = 0;
    std::uint32_t wavy = 0;
};

struct MonochromeSprite {
    std::uint32_t order = 0;
    std::uint32_t pad = 0;
    DeviceBounds bounds;
    DeviceBounds content_mask;
    Hsla color;
    AtlasTile tile;
    TransformationMatrix transformation;
};

using SubpixelSprite = MonochromeSprite;

struct PolychromeSprite {
    std::uint32_t order = 0;
    std::uint32_t pad = 0;
    std::uint32_t grayscale = 0;
    float opacity = 1;
    DeviceBounds bounds;
    DeviceBounds content_mask;
    Corners<float> corner_radii;
    AtlasTile tile;
};

struct PathVertex {
    DevicePoint xy_position;
    DevicePoint st_position; // (0, 1) inside a plain triangle; curve coordinates otherwise
    DeviceBounds content_mask;
};

struct Path {
    std::uint32_t order = 0;
    DeviceBounds bounds;
    DeviceBounds content_mask;
    std::vector<PathVertex> vertices;
    Background color;
};

enum class PrimitiveKind : std::uint8_t {
    Shadow,
    Quad,
    Path,
    Underline,
    MonochromeSprite,
    SubpixelSprite,
    PolychromeSprite,
    Surface,
};

// A run of primitives of one kind (and, for sprites, one atlas texture) drawn with one call.
struct PrimitiveBatch {
    PrimitiveKind kind = PrimitiveKind::Quad;
    std::size_t start = 0;
    std::size_t end = 0;
    AtlasTextureId texture;
};

// One frame's primitives in draw order, as the renderer reads them.
struct DrawList {
    std::span<Shadow const> shadows;
    std::span<Quad const> quads;
    std::span<Path const> paths;
    std::span<Underline const> underlines;
    std::span<MonochromeSprite const> monochrome_sprites;
    std::span<SubpixelSprite const> subpixel_sprites;
    std::span<PolychromeSprite const> polychrome_sprites;
    std::vector<PrimitiveBatch> batches;
};

static_assert(sizeof(Shadow) == 112);
static_assert(sizeof(Quad) == 160);
static_assert(sizeof(Underline) == 64);
static_assert(offsetof(MonochromeSprite, tile) == 56);
static_assert(sizeof(MonochromeSprite) == 112);
static_assert(sizeof(PolychromeSprite) == 96);

}

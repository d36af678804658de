#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "framework/value/color.h"
#include "framework/value/geometry.h"

// The records the renderer reads field for field. Their layouts are what its shaders expect, so each
// is pinned below with its size and field offsets. All geometry is in device pixels.
namespace ivra::scene {

using DrawOrder = std::uint32_t;
using ScaledBounds = Bounds<float>;
using ScaledPoint = Point<float>;

enum class PrimitiveKind : std::uint32_t {
    Shadow = 0,
    Quad = 1,
    Path = 2,
    Underline = 3,
    MonochromeSprite = 4,
    SubpixelSprite = 5,
    PolychromeSprite = 6,
    Surface = 7,
};
inline constexpr std::size_t PRIMITIVE_KIND_COUNT = 8;

struct AtlasTextureId {
    std::uint32_t index = 0;
    std::uint32_t kind = 0;
    friend constexpr bool operator==(AtlasTextureId const&, AtlasTextureId const&) = default;
};

struct AtlasBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend constexpr bool operator==(AtlasBounds const&, AtlasBounds const&) = default;
};

struct AtlasTile {
    AtlasTextureId texture_id;
    std::uint32_t tile_id = 0;
    std::uint32_t padding = 0;
    AtlasBounds bounds;
    friend constexpr bool operator==(AtlasTile const&, AtlasTile const&) = default;
};

struct TransformationMatrix {
    float rotation_scale[2][2] { { 1, 0 }, { 0, 1 } };
    float translation[2] { 0, 0 };
    friend bool operator==(TransformationMatrix const&, TransformationMatrix const&) = default;
};

struct Shadow {
    DrawOrder order = 0;
    float blur_radius = 0;
    // The shadow rectangle of a drop shadow, the hole of an inset one.
    ScaledBounds bounds;
    Corners<float> corner_radii;
    ScaledBounds content_mask;
    Hsla color;
    // The element's own rounded rectangle: an inset shadow shows only inside it, a drop shadow only
    // outside it.
    ScaledBounds element_bounds;
    Corners<float> element_corner_radii;
    std::uint32_t inset = 0;
    std::uint32_t pad = 0;
    friend bool operator==(Shadow const&, Shadow const&) = default;
};

struct Quad {
    DrawOrder order = 0;
    std::uint32_t border_style = 0; // 0 solid, 1 dashed
    ScaledBounds bounds;
    ScaledBounds content_mask;
    Background background;
    Hsla border_color;
    Corners<float> corner_radii;
    Edges<float> border_widths;
    friend bool operator==(Quad const&, Quad const&) = default;
};

struct Underline {
    DrawOrder order = 0;
    std::uint32_t pad = 0;
    ScaledBounds bounds;
    ScaledBounds content_mask;
    Hsla color;
    float thickness = 0;
    std::uint32_t wavy = 0;
    friend bool operator==(Underline const&, Underline const&) = default;
};

struct MonochromeSprite {
    DrawOrder order = 0;
    std::uint32_t pad = 0;
    ScaledBounds bounds;
    ScaledBounds content_mask;
    Hsla color;
    AtlasTile tile;
    TransformationMatrix transformation;
    friend bool operator==(MonochromeSprite const&, MonochromeSprite const&) = default;
};

// Glyphs rasterised with coverage per colour channel; otherwise a monochrome sprite, kept a type of
// its own so that it lands in its own list and pipeline.
struct SubpixelSprite : MonochromeSprite { };

struct PolychromeSprite {
    DrawOrder order = 0;
    std::uint32_t pad = 0;
    std::uint32_t grayscale = 0;
    float opacity = 1;
    ScaledBounds bounds;
    ScaledBounds content_mask;
    Corners<float> corner_radii;
    AtlasTile tile;
    friend bool operator==(PolychromeSprite const&, PolychromeSprite const&) = default;
};

// No shader reads a surface whole; the renderer takes its bounds and mask.
struct Surface {
    DrawOrder order = 0;
    ScaledBounds bounds;
    ScaledBounds content_mask;
    friend bool operator==(Surface const&, Surface const&) = default;
};

struct PathVertex {
    ScaledPoint xy_position;
    // Curve coordinates of the triangle; (0, 1) marks a plain, fully covered one.
    ScaledPoint st_position;
    ScaledBounds content_mask;
    friend bool operator==(PathVertex const&, PathVertex const&) = default;
};

// A filled shape already broken into triangles. Built in logical pixels by the path builder and
// scaled to device pixels before it reaches a scene.
struct Path {
    std::size_t id = 0;
    DrawOrder order = 0;
    ScaledBounds bounds;
    ScaledBounds content_mask;
    std::vector<PathVertex> vertices;
    Background color;
    ScaledPoint start;
    ScaledPoint current;
    std::size_t contour_count = 0;

    static Path starting_at(ScaledPoint start);
    void push_triangle(const ScaledPoint (&xy)[3], const ScaledPoint (&st)[3]);
    Path scale(float factor) const;
    friend bool operator==(Path const&, Path const&) = default;
};

using Primitive = std::variant<Shadow, Quad, Path, Underline, MonochromeSprite, SubpixelSprite, PolychromeSprite, Surface>;

#define IVRA_PIN(record, size, ...) static_assert(sizeof(record) == (size), #record " changed size");
IVRA_PIN(ScaledBounds, 16)
IVRA_PIN(Corners<float>, 16)
IVRA_PIN(Edges<float>, 16)
IVRA_PIN(AtlasTextureId, 8)
IVRA_PIN(AtlasBounds, 16)
IVRA_PIN(AtlasTile, 32)
IVRA_PIN(TransformationMatrix, 24)
IVRA_PIN(Shadow, 112)
IVRA_PIN(Quad, 160)
IVRA_PIN(Underline, 64)
IVRA_PIN(MonochromeSprite, 112)
IVRA_PIN(SubpixelSprite, 112)
IVRA_PIN(PolychromeSprite, 96)
IVRA_PIN(Surface, 36)
IVRA_PIN(PathVertex, 32)
#undef IVRA_PIN

static_assert(offsetof(AtlasTile, tile_id) == 8 && offsetof(AtlasTile, padding) == 12 && offsetof(AtlasTile, bounds) == 16);
static_assert(offsetof(Shadow, blur_radius) == 4 && offsetof(Shadow, bounds) == 8 && offsetof(Shadow, corner_radii) == 24);
static_assert(offsetof(Shadow, content_mask) == 40 && offsetof(Shadow, color) == 56 && offsetof(Shadow, element_bounds) == 72);
static_assert(offsetof(Shadow, element_corner_radii) == 88 && offsetof(Shadow, inset) == 104 && offsetof(Shadow, pad) == 108);
static_assert(offsetof(Quad, border_style) == 4 && offsetof(Quad, bounds) == 8 && offsetof(Quad, content_mask) == 24);
static_assert(offsetof(Quad, background) == 40 && offsetof(Quad, border_color) == 112 && offsetof(Quad, corner_radii) == 128);
static_assert(offsetof(Quad, border_widths) == 144);
static_assert(offsetof(Underline, bounds) == 8 && offsetof(Underline, content_mask) == 24 && offsetof(Underline, color) == 40);
static_assert(offsetof(Underline, thickness) == 56 && offsetof(Underline, wavy) == 60);
static_assert(offsetof(MonochromeSprite, bounds) == 8 && offsetof(MonochromeSprite, content_mask) == 24);
static_assert(offsetof(MonochromeSprite, color) == 40 && offsetof(MonochromeSprite, tile) == 56 && offsetof(MonochromeSprite, transformation) == 88);
static_assert(offsetof(SubpixelSprite, color) == 40 && offsetof(SubpixelSprite, tile) == 56 && offsetof(SubpixelSprite, transformation) == 88);
static_assert(offsetof(PolychromeSprite, grayscale) == 8 && offsetof(PolychromeSprite, opacity) == 12 && offsetof(PolychromeSprite, bounds) == 16);
static_assert(offsetof(PolychromeSprite, content_mask) == 32 && offsetof(PolychromeSprite, corner_radii) == 48 && offsetof(PolychromeSprite, tile) == 64);
static_assert(offsetof(Surface, bounds) == 4 && offsetof(Surface, content_mask) == 20);
static_assert(offsetof(PathVertex, st_position) == 8 && offsetof(PathVertex, content_mask) == 16);

}

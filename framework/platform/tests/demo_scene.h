#pragma once

// The scene the demo window and the renderer tests draw: quads, a rounded border, a shadow, a
// monochrome and a colour sprite, a path and an underline, with the colours expected at probe points.

#include <array>
#include <cstdint>
#include <vector>

#include "framework/platform/gles/gles_atlas.h"
#include "framework/platform/primitives.h"
#include "framework/scene/scene.h"

namespace ivra::platform::demo {

inline constexpr DeviceSize SIZE { 320, 240 };

inline Hsla opaque(float h, float s, float l) { return { h, s, l, 1 }; }
inline Hsla const RED = opaque(0, 1, 0.5f);
inline Hsla const GREEN = opaque(1.0f / 3, 1, 0.5f);
inline Hsla const BLUE = opaque(2.0f / 3, 1, 0.5f);
inline Hsla const YELLOW = opaque(1.0f / 6, 1, 0.5f);
inline Hsla const CYAN = opaque(0.5f, 1, 0.5f);
inline Hsla const WHITE = opaque(0, 0, 1);

inline DeviceBounds const EVERYWHERE { 0, 0, float(SIZE.width), float(SIZE.height) };

struct Probe {
    std::int32_t x;
    std::int32_t y;
    std::uint8_t r, g, b;
    char const* what;
};

// Expected colours, a few pixels clear of every edge so antialiasing does not matter.
inline std::vector<Probe> const PROBES = {
    { 60, 50, 255, 0, 0, "inside the red quad" },
    { 122, 60, 0, 0, 255, "on the left border of the rounded box" },
    { 170, 60, 51, 51, 51, "inside the rounded box's transparent interior" },
    { 121, 21, 51, 51, 51, "outside the rounded box's corner" },
    { 80, 150, 0, 255, 0, "inside the green quad" },
    { 248, 28, 255, 255, 0, "inside the monochrome sprite" },
    { 278, 28, 255, 0, 255, "inside the colour sprite" },
    { 230, 160, 0, 255, 255, "inside the path" },
    { 60, 221, 255, 255, 255, "on the underline" },
    { 5, 5, 51, 51, 51, "the background" },
};

// A point inside the shadow but outside the quad that casts it: darker than the background.
inline constexpr std::int32_t SHADOW_PROBE_X = 124;
inline constexpr std::int32_t SHADOW_PROBE_Y = 160;

inline Quad quad(DeviceBounds bounds, Hsla fill)
{
    Quad quad;
    quad.bounds = bounds;
    quad.content_mask = EVERYWHERE;
    quad.background.solid = fill;
    return quad;
}

// A finished scene: the orders come from where the primitives overlap. The red quad may be moved,
// and small white squares put on top.
inline ivra::Scene build(PlatformAtlas& atlas, DevicePoint red = { 20, 20 }, std::vector<DevicePoint> const& marks = {})
{
    ivra::Scene scene;
    // The window's own background, grey 51.
    scene.insert_primitive(quad(EVERYWHERE, opaque(0, 0, 0.2f)));
    scene.insert_primitive(quad({ red.x, red.y, 80, 60 }, RED));

    auto rounded = quad({ 120, 20, 100, 80 }, { 0, 0, 0, 0 });
    rounded.border_color = BLUE;
    rounded.border_widths = { 4, 4, 4, 4 };
    rounded.corner_radii = { 16, 16, 16, 16 };
    scene.insert_primitive(rounded);

    Shadow shadow;
    shadow.blur_radius = 8;
    shadow.bounds = { 46, 126, 80, 60 };
    shadow.content_mask = EVERYWHERE;
    shadow.color = { 0, 0, 0, 0.8f };
    shadow.element_bounds = { 40, 120, 80, 60 };
    scene.insert_primitive(shadow);
    scene.insert_primitive(quad({ 40, 120, 80, 60 }, GREEN));

    // A 16 x 16 disc of coverage and a 16 x 16 opaque magenta image.
    AtlasRaster disc { { 16, 16 }, std::vector<std::uint8_t>(256) };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            disc.bytes[std::size_t(y * 16 + x)] = (x - 7.5f) * (x - 7.5f) + (y - 7.5f) * (y - 7.5f) <= 64 ? 255 : 0;
    AtlasRaster magenta { { 16, 16 }, {} };
    for (int i = 0; i < 256; ++i)
        magenta.bytes.insert(magenta.bytes.end(), { 255, 0, 255, 255 }); // B, G, R, A
    auto glyph = atlas.get_or_insert(RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { 7 }, .font_size = ivra::px(16) }, [&] { return base::Result<std::optional<AtlasRaster>>(disc); });
    auto image = atlas.get_or_insert(ImageFrameKey { 1, 0 }, [&] { return base::Result<std::optional<AtlasRaster>>(magenta); });

    MonochromeSprite sprite;
    sprite.bounds = { 240, 20, 16, 16 };
    sprite.content_mask = EVERYWHERE;
    sprite.color = YELLOW;
    sprite.tile = **glyph;
    scene.insert_primitive(sprite);

    PolychromeSprite picture;
    picture.bounds = { 270, 20, 16, 16 };
    picture.content_mask = EVERYWHERE;
    picture.tile = **image;
    scene.insert_primitive(picture);

    Path path;
    path.bounds = { 160, 130, 140, 90 };
    path.content_mask = EVERYWHERE;
    path.color.solid = CYAN;
    for (auto point : { DevicePoint { 160, 130 }, DevicePoint { 300, 130 }, DevicePoint { 230, 220 } })
        path.vertices.push_back({ point, DevicePoint { 0, 1 }, EVERYWHERE });
    scene.insert_path(std::move(path));

    Underline underline;
    underline.bounds = { 20, 220, 120, 3 };
    underline.content_mask = EVERYWHERE;
    underline.color = WHITE;
    underline.thickness = 3;
    scene.insert_primitive(underline);
    for (auto mark : marks)
        scene.insert_primitive(quad({ mark.x, mark.y, 6, 6 }, WHITE));
    scene.finish();
    return scene;
}

// Horizontal stripes over a whole window of `size`, a few rows each in six colours that turn by
// `seed`: every band of rows a window sends shows by its colours whether it landed where it belongs.
inline constexpr std::int32_t STRIPE_ROWS = 7;
struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr std::array<Rgb, 6> STRIPE_RGB { { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 }, { 0, 255, 255 }, { 255, 255, 255 } } };

inline Rgb stripe_at(std::int32_t y, int seed)
{
    return STRIPE_RGB[std::size_t((y / STRIPE_ROWS + seed) % std::int32_t(STRIPE_RGB.size()))];
}

inline ivra::Scene stripes(DeviceSize size, int seed)
{
    Hsla const colours[] = { RED, GREEN, BLUE, YELLOW, CYAN, WHITE };
    static_assert(std::size(colours) == STRIPE_RGB.size());
    DeviceBounds whole { 0, 0, float(size.width), float(size.height) };
    ivra::Scene scene;
    for (std::int32_t y = 0; y < size.height; y += STRIPE_ROWS) {
        auto stripe = quad({ 0, float(y), float(size.width), float(STRIPE_ROWS) }, colours[(y / STRIPE_ROWS + seed) % std::int32_t(std::size(colours))]);
        stripe.content_mask = whole;
        scene.insert_primitive(stripe);
    }
    scene.finish();
    return scene;
}

}

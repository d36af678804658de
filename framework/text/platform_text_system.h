#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "framework/core/asset_bytes.h"
#include "framework/text/line_layout.h"
#include "framework/text/text_types.h"
#include "framework/value/color.h"
#include "framework/value/style.h"

namespace ivra::platform {

// A glyph image. Its bytes are one coverage byte a pixel for a plain glyph, or four bytes a pixel
// (BGRA, straight alpha) for an emoji; a subpixel-rendered glyph has four bytes a pixel too, the
// blue, green and red coverage and their largest as alpha.
struct RasterizedGlyph {
    Size<std::int32_t> size;
    std::vector<std::uint8_t> bytes;
};

// The font stack as the framework sees it: discovery and matching, metrics, rasters and shaping.
// Every operation may be called from any thread.
class PlatformTextSystem {
public:
    virtual ~PlatformTextSystem() = default;

    // Registers font files from memory: borrowed bytes are used where they lie, owned ones are kept.
    // Either every file is taken or none is.
    virtual base::Result<void> add_fonts(std::vector<AssetBytes> fonts) = 0;
    // The face of a registered or installed font whose family is the font's family, closest to its
    // weight and style; an error when the family is unknown.
    virtual base::Result<FontId> font_id(Font const& font) = 0;
    // A face to draw with when nothing asked for resolves: the platform's default sans-serif, else
    // a registered face; an error only when the platform has no face at all.
    virtual base::Result<FontId> fallback_font_id() = 0;
    virtual FontMetrics font_metrics(FontId font_id) = 0;
    // The glyph image's rectangle in device pixels, relative to the pen position.
    virtual base::Result<Bounds<std::int32_t>> glyph_raster_bounds(RenderGlyphParams const& params) = 0;
    virtual base::Result<RasterizedGlyph> rasterize_glyph(RenderGlyphParams const& params, Bounds<std::int32_t> raster_bounds) = 0;
    // Shapes one line (no newline). Bytes of runs whose font id the platform never issued shape
    // to nothing.
    virtual LineLayout layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs) = 0;
    // 1 asks for subpixel rendering.
    virtual std::uint8_t recommended_rendering_mode(FontId, Pixels) { return 1; }
    virtual std::uint8_t dilation_for_color(Hsla) { return 0; }
};

}

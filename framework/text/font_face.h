#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "framework/core/asset_bytes.h"

typedef struct hb_blob_t hb_blob_t;
typedef struct hb_font_t hb_font_t;
typedef struct FT_FaceRec_* FT_Face;

namespace ivra::platform {

// A glyph image as FreeType draws it: coverage (one byte a pixel), LCD coverage or colour (both
// four bytes a pixel, BGRA with straight alpha), placed relative to the pen position.
struct GlyphImage {
    std::int32_t left { 0 };
    std::int32_t top { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };
    std::vector<std::uint8_t> bytes;
};

enum class GlyphImageKind : std::uint8_t {
    Coverage,
    Lcd,
    Color,
};

// One face of a font file. Shaping reads it through HarfBuzz at units-per-em scale, which is
// immutable and shared by every thread; rasters go through FreeType, whose face state is guarded
// by the face's own lock.
class FontFace {
public:
    // Reads face `index` of a file. The file is mapped, not copied.
    static base::Result<std::shared_ptr<FontFace const>> from_file(std::string const& path, unsigned index);
    // Reads face `index` of bytes in memory, where they lie; the face keeps owned bytes alive.
    static base::Result<std::shared_ptr<FontFace const>> from_bytes(AssetBytes bytes, unsigned index);
    // How many faces a font file holds (a collection holds several), or an error when FreeType
    // cannot read it at all.
    static base::Result<unsigned> face_count(std::span<std::uint8_t const> bytes);

    ~FontFace();
    FontFace(FontFace const&) = delete;
    FontFace& operator=(FontFace const&) = delete;

    hb_font_t* hb_font() const { return m_hb_font; }
    unsigned units_per_em() const { return m_units_per_em; }
    bool is_color() const { return m_is_color; }
    std::string const& family() const { return m_family; }
    // Every family name the face answers to: FreeType's, and the name table's family and
    // typographic family.
    std::vector<std::string> const& families() const { return m_families; }
    // The OpenType weight class (400 regular, 700 bold) and whether the face slants.
    float weight() const { return m_weight; }
    bool is_italic() const { return m_italic; }
    std::string const& path() const { return m_path; }
    unsigned index() const { return m_index; }
    // Ascender and descender in font units (descender positive below the baseline).
    float ascender() const { return m_ascender; }
    float descender() const { return m_descender; }
    // The face's bounding box in font units: x min, y min, width, height.
    std::array<float, 4> bounding_box() const { return m_bounding_box; }

    bool has_char(char32_t c) const;
    std::uint32_t glyph_for_char(char32_t c) const;

    // Draws one glyph at `pixel_size` device pixels per em, shifted right by `offset_x` device
    // pixels before rendering. Colour faces with bitmap strikes are scaled from the nearest strike.
    base::Result<GlyphImage> render(std::uint32_t glyph, float pixel_size, float offset_x, GlyphImageKind kind) const;

private:
    FontFace() = default;
    static base::Result<std::shared_ptr<FontFace const>> from_blob(hb_blob_t* blob, std::string path, unsigned index);

    base::Result<GlyphImage> render_locked(std::uint32_t glyph, float pixel_size, float offset_x, GlyphImageKind kind) const;
    base::Result<GlyphImage> render_strike_locked(std::uint32_t glyph, float pixel_size) const;

    hb_blob_t* m_blob { nullptr };
    hb_font_t* m_hb_font { nullptr };
    FT_Face m_ft_face { nullptr };
    mutable std::mutex m_ft_mutex;
    unsigned m_units_per_em { 1000 };
    bool m_is_color { false };
    bool m_scalable { true };
    float m_ascender { 0 };
    float m_descender { 0 };
    std::array<float, 4> m_bounding_box {};
    std::string m_family;
    std::vector<std::string> m_families;
    float m_weight { 400 };
    bool m_italic { false };
    std::string m_path;
    unsigned m_index { 0 };
};

}

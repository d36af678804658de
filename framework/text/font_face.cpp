/*
 * Loads one face of a font into both HarfBuzz and FreeType and draws its glyphs as tightly packed
 * images. Both loaders end in from_blob, where the two libraries read the same blob, so the blob
 * has to outlive both. Character lookups use the immutable HarfBuzz font without a lock, while
 * render takes the face's lock because sizing, transforming and loading change the FreeType face.
 * Outlines go through render_locked and fixed bitmap strikes through render_strike_locked.
 * Creating and freeing FreeType faces takes the separate lock of the shared library.
 */
#include "framework/text/font_face.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include "base/cast.h"
#include "base/fatal.h"

namespace ivra::platform {

namespace {

// FreeType wants creating and freeing faces of one library serialised; everything else happens
// under each face's own lock. The library lives for the whole process because faces may be
// released from static destructors.
struct Library {
    std::mutex mutex;
    FT_Library library { nullptr };
};

Library& library()
{
    // Built on first use; the language makes concurrent first calls wait for one initialisation.
    // The object is never deleted.
    static Library* shared = [] {
        auto* made = new Library;
        if (FT_Init_FreeType(&made->library) != 0)
            base::fatal("FreeType starts");
        // The result is not checked, because a FreeType built without this filter reports an error
        // here and can still render in LCD mode.
        FT_Library_SetLcdFilter(made->library, FT_LCD_FILTER_DEFAULT);
        return made;
    }();
    return *shared;
}

base::Error freetype_error(std::string_view what, FT_Error code)
{
    // Null unless FreeType was built with its error strings, so the message must work with the
    // code alone.
    char const* text = FT_Error_String(code);
    return base::Error::invalid_data(fmt::format("{}: FreeType error {}{}{}", what, code, text ? " " : "", text ? text : ""));
}

// Turns a premultiplied channel back into a straight one, rounded to nearest: channel 64 at alpha
// 128 gives (64 * 255 + 64) / 128 = 128. A channel larger than its alpha would exceed the byte and
// is held at 255.
std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha)
{
    if (alpha == 0)
        return 0;
    return static_cast<std::uint8_t>(std::min(255, (channel * 255 + alpha / 2) / alpha));
}

// Copies FreeType's bitmap into tightly packed rows in the format the kind asks for.
base::Result<GlyphImage> image_from_bitmap(FT_GlyphSlot slot, GlyphImageKind kind)
{
    FT_Bitmap const& bitmap = slot->bitmap;
    GlyphImage image;
    image.left = slot->bitmap_left;
    // FreeType measures the top upwards from the baseline, while images here count downwards: a
    // bitmap_top of 10 becomes -10.
    image.top = -slot->bitmap_top;
    image.height = static_cast<std::int32_t>(bitmap.rows);
    // Finds row y counted from the top. A negative pitch means the rows are stored bottom up: with
    // 3 rows and a pitch of -8, row 0 starts at byte 16. Rows may be padded to the pitch, so they
    // are copied one by one.
    auto row = [&](unsigned y) {
        return bitmap.pitch >= 0 ? bitmap.buffer + y * bitmap.pitch : bitmap.buffer + (bitmap.rows - 1 - y) * -bitmap.pitch;
    };
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        image.width = static_cast<std::int32_t>(bitmap.width);
        if (kind == GlyphImageKind::Coverage) {
            image.bytes.resize(std::size_t(image.width) * image.height);
            for (unsigned y = 0; y < bitmap.rows; ++y)
                std::copy_n(row(y), bitmap.width, image.bytes.data() + y * bitmap.width);
            return image;
        }
        // A plain outline asked for as colour or LCD: every channel carries the coverage.
        image.bytes.resize(std::size_t(image.width) * image.height * 4);
        for (unsigned y = 0; y < bitmap.rows; ++y)
            for (unsigned x = 0; x < bitmap.width; ++x) {
                auto* out = image.bytes.data() + (y * bitmap.width + x) * 4;
                std::uint8_t c = row(y)[x];
                // In colour the coverage goes into alpha alone, over black: 128 becomes { 0, 0, 0,
                // 128 }. For LCD it becomes { 128, 128, 128, 128 }, the same for each subpixel.
                bool colour = kind == GlyphImageKind::Color;
                out[0] = colour ? 0 : c;
                out[1] = colour ? 0 : c;
                out[2] = colour ? 0 : c;
                out[3] = c;
            }
        return image;
    case FT_PIXEL_MODE_LCD:
        // FreeType counts subpixels here, three to a pixel, so a width of 30 is 10 pixels.
        image.width = static_cast<std::int32_t>(bitmap.width / 3);
        image.bytes.resize(std::size_t(image.width) * image.height * 4);
        for (unsigned y = 0; y < bitmap.rows; ++y)
            for (int x = 0; x < image.width; ++x) {
                auto const* in = row(y) + x * 3;
                auto* out = image.bytes.data() + (y * image.width + x) * 4;
                // The input runs red, green, blue and the output blue, green, red, hence the swap.
                // Alpha takes the strongest of the three, so a pixel touched in just one subpixel
                // is not lost.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = std::max({ in[0], in[1], in[2] });
            }
        return image;
    case FT_PIXEL_MODE_BGRA:
        image.width = static_cast<std::int32_t>(bitmap.width);
        image.bytes.resize(std::size_t(image.width) * image.height * 4);
        for (unsigned y = 0; y < bitmap.rows; ++y)
            for (unsigned x = 0; x < bitmap.width; ++x) {
                auto const* in = row(y) + x * 4;
                auto* out = image.bytes.data() + (y * bitmap.width + x) * 4;
                // FreeType's colour bitmaps are premultiplied, and the image promises straight
                // alpha.
                out[0] = unpremultiply(in[0], in[3]);
                out[1] = unpremultiply(in[1], in[3]);
                out[2] = unpremultiply(in[2], in[3]);
                out[3] = in[3];
            }
        return image;
    default:
        return base::Error::invalid_data(fmt::format("a glyph bitmap in pixel mode {} is not drawable", bitmap.pixel_mode));
    }
}

}

base::Result<unsigned> FontFace::face_count(std::span<std::uint8_t const> bytes)
{
    Library& lib = library();
    // Held to the end of the function, since both opening and freeing the face need it.
    std::lock_guard lock(lib.mutex);
    FT_Face face = nullptr;
    // Face index -1 asks FreeType only whether it can read the file and how many faces it holds.
    FT_Error error = FT_New_Memory_Face(lib.library, bytes.data(), static_cast<FT_Long>(bytes.size()), -1, &face);
    if (error != 0)
        return freetype_error("not a font file", error);
    // Has to be read before the face is freed on the next line.
    auto count = static_cast<unsigned>(face->num_faces);
    FT_Done_Face(face);
    if (count == 0)
        return base::Error::invalid_data("a font file without faces");
    return count;
}

base::Result<std::shared_ptr<FontFace const>> FontFace::from_file(std::string const& path, unsigned index)
{
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob)
        return base::Error::not_found(fmt::format("cannot read the font file {}", path));
    // The blob's reference passes to from_blob, on failure too.
    return from_blob(blob, path, index);
}

base::Result<std::shared_ptr<FontFace const>> FontFace::from_bytes(AssetBytes bytes, unsigned index)
{
    // The bytes move to the heap so that their owner lives exactly as long as the blob, which
    // deletes it through the callback when its last reference goes. The data pointer is taken
    // after the move, from the final owner.
    auto* keeper = new AssetBytes(std::move(bytes));
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<char const*>(keeper->data()), static_cast<unsigned>(keeper->size()),
        HB_MEMORY_MODE_READONLY, keeper, [](void* data) { delete static_cast<AssetBytes*>(data); });
    return from_blob(blob, {}, index);
}

base::Result<std::shared_ptr<FontFace const>> FontFace::from_blob(hb_blob_t* blob, std::string path, unsigned index)
{
    // The constructor is private, so make_shared cannot be used.
    std::shared_ptr<FontFace> face(new FontFace);
    // Stored before anything can fail, so that an early return releases the blob through the
    // destructor.
    face->m_blob = blob;
    face->m_path = std::move(path);
    face->m_index = index;

    unsigned length = 0;
    char const* data = hb_blob_get_data(blob, &length);
    {
        Library& lib = library();
        std::lock_guard lock(lib.mutex);
        // FreeType reads from this memory for as long as the face lives and makes no copy of it.
        FT_Error error = FT_New_Memory_Face(lib.library, reinterpret_cast<FT_Byte const*>(data), length, index, &face->m_ft_face);
        if (error != 0) {
            // Tells the destructor that there is no face to give back.
            face->m_ft_face = nullptr;
            return freetype_error(fmt::format("cannot read face {} of a font file", index), error);
        }
    }
    FT_Face ft = face->m_ft_face;
    face->m_is_color = FT_HAS_COLOR(ft);
    face->m_scalable = FT_IS_SCALABLE(ft);
    face->m_family = ft->family_name ? ft->family_name : "";
    face->m_bounding_box = { float(ft->bbox.xMin), float(ft->bbox.yMin), float(ft->bbox.xMax - ft->bbox.xMin), float(ft->bbox.yMax - ft->bbox.yMin) };

    // The weight comes from the OS/2 table if it names one, else from the bold style flag, and
    // otherwise keeps the member's default of 400.
    if (auto const* os2 = static_cast<TT_OS2 const*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->usWeightClass > 0)
        face->m_weight = float(os2->usWeightClass);
    else if (ft->style_flags & FT_STYLE_FLAG_BOLD)
        face->m_weight = 700;
    face->m_italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;

    hb_face_t* hb_face = hb_face_create(blob, index);
    // Skips empty and repeated names, so a font whose name records agree with FreeType's family is
    // listed once.
    auto add_family = [&](std::string name) {
        if (!name.empty() && std::find(face->m_families.begin(), face->m_families.end(), name) == face->m_families.end())
            face->m_families.push_back(std::move(name));
    };
    add_family(face->m_family);
    for (hb_ot_name_id_t id : { HB_OT_NAME_ID_FONT_FAMILY, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY }) {
        char name[256];
        // Goes in as the capacity of the buffer and comes back as the number of bytes written,
        // without the terminator. Longer names are cut to fit.
        unsigned size = sizeof name;
        if (hb_ot_name_get_utf8(hb_face, id, hb_language_from_string("en", -1), &size, name) > 0)
            add_family(std::string(name, size));
    }
    face->m_units_per_em = hb_face_get_upem(hb_face);
    face->m_hb_font = hb_font_create(hb_face);
    // The font holds its own reference to the face, so the local one can go.
    hb_face_destroy(hb_face);
    // Metrics and character lookups then come from HarfBuzz's own OpenType code, which leaves the
    // FreeType face and its lock out of shaping. This must come before the font is made immutable,
    // since later changes are ignored.
    hb_ot_font_set_funcs(face->m_hb_font);
    hb_font_make_immutable(face->m_hb_font);

    hb_font_extents_t extents {};
    hb_font_get_h_extents(face->m_hb_font, &extents);
    face->m_ascender = float(extents.ascender);
    // HarfBuzz gives a negative number below the baseline, so -200 is stored as 200.
    face->m_descender = float(-extents.descender);
    return face;
}

// The blob goes last, because both the HarfBuzz font and the FreeType face read from its memory.
// The null checks cover a face that from_blob gave up on halfway.
FontFace::~FontFace()
{
    if (m_hb_font)
        hb_font_destroy(m_hb_font);
    if (m_ft_face) {
        Library& lib = library();
        std::lock_guard lock(lib.mutex);
        FT_Done_Face(m_ft_face);
    }
    if (m_blob)
        hb_blob_destroy(m_blob);
}

bool FontFace::has_char(char32_t c) const
{
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the missing-glyph box, so a character mapped to it does not count as present.
    return hb_font_get_nominal_glyph(m_hb_font, c, &glyph) && glyph != 0;
}

std::uint32_t FontFace::glyph_for_char(char32_t c) const
{
    // Stays 0, the missing glyph, for a character the font does not map.
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(m_hb_font, c, &glyph);
    return glyph;
}

base::Result<GlyphImage> FontFace::render(std::uint32_t glyph, float pixel_size, float offset_x, GlyphImageKind kind) const
{
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(pixel_size > 0) || !std::isfinite(pixel_size))
        return base::Error::invalid_input(fmt::format("a glyph size of {} pixels", pixel_size));
    // Both _locked methods rely on this lock. It also covers copying the image out, since the next
    // load overwrites the face's glyph slot.
    std::lock_guard lock(m_ft_mutex);
    if (!m_scalable && m_ft_face->num_fixed_sizes > 0)
        return render_strike_locked(glyph, pixel_size);
    return render_locked(glyph, pixel_size, offset_x, kind);
}

base::Result<GlyphImage> FontFace::render_locked(std::uint32_t glyph, float pixel_size, float offset_x, GlyphImageKind kind) const
{
    FT_Face ft = m_ft_face;
    // Sizes are in 64ths of a point, and at 72 dpi a point is a pixel: 12.5 pixels become 800. A
    // width of 0 means the same as the height.
    if (FT_Error error = FT_Set_Char_Size(ft, 0, std::lround(pixel_size * 64), 72, 72); error != 0)
        return freetype_error("cannot size a face", error);
    // Also in 64ths of a pixel: a shift of 0.25 becomes 16.
    FT_Vector delta { std::lround(offset_x * 64), 0 };
    FT_Set_Transform(ft, nullptr, &delta);
    // Outlines get light hinting and embedded bitmaps are passed over. A colour request on a
    // colour face drops both flags, as its glyphs may exist only as bitmaps.
    FT_Int32 flags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
    if (kind == GlyphImageKind::Color && m_is_color)
        flags = FT_LOAD_COLOR;
    FT_Error error = FT_Load_Glyph(ft, glyph, flags);
    // A glyph that loaded as a bitmap is already drawn and must not be rendered again.
    if (error == 0 && ft->glyph->format != FT_GLYPH_FORMAT_BITMAP)
        error = FT_Render_Glyph(ft->glyph, kind == GlyphImageKind::Lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL);
    // The transform stays on the face, so it is reset before the error check; otherwise a failed
    // glyph would leave its shift to the next one.
    FT_Set_Transform(ft, nullptr, nullptr);
    if (error != 0)
        return freetype_error(fmt::format("cannot draw glyph {} of {}", glyph, m_family), error);
    return image_from_bitmap(ft->glyph, kind);
}

// Bitmap colour fonts carry a few fixed strikes; the glyph is taken from the closest one at or
// above the size asked for and scaled down with a box filter in premultiplied colour.
base::Result<GlyphImage> FontFace::render_strike_locked(std::uint32_t glyph, float pixel_size) const
{
    FT_Face ft = m_ft_face;
    int best = 0;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
        // Strike sizes are in 64ths of a pixel as well.
        float ppem = float(ft->available_sizes[i].y_ppem) / 64;
        float best_ppem = float(ft->available_sizes[best].y_ppem) / 64;
        bool covers = ppem >= pixel_size;
        bool best_covers = best_ppem >= pixel_size;
        // A covering strike beats one that is too small, the smallest covering one wins, and if
        // none covers the largest does. With strikes of 20, 40 and 96, a size of 32 picks 40 and a
        // size of 120 picks 96.
        if ((covers && (!best_covers || ppem < best_ppem)) || (!covers && !best_covers && ppem > best_ppem))
            best = i;
    }
    if (FT_Error error = FT_Select_Size(ft, best); error != 0)
        return freetype_error("cannot select a bitmap strike", error);
    if (FT_Error error = FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR); error != 0)
        return freetype_error(fmt::format("cannot draw glyph {} of {}", glyph, m_family), error);
    FT_Bitmap const& bitmap = ft->glyph->bitmap;
    // The filter below reads four bytes a pixel, so other formats are left to the plain copy.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
        return image_from_bitmap(ft->glyph, GlyphImageKind::Color);

    float scale = pixel_size / (float(ft->available_sizes[best].y_ppem) / 64);
    int source_width = static_cast<int>(bitmap.width);
    int source_height = static_cast<int>(bitmap.rows);
    GlyphImage image;
    image.left = base::saturating_cast<std::int32_t>(std::floor(ft->glyph->bitmap_left * scale));
    image.top = base::saturating_cast<std::int32_t>(std::floor(-ft->glyph->bitmap_top * scale));
    // Rounded up and at least 1, so a tiny glyph does not scale away to nothing.
    image.width = std::max(1, base::saturating_cast<int>(std::ceil(source_width * scale)));
    image.height = std::max(1, base::saturating_cast<int>(std::ceil(source_height * scale)));
    // An empty glyph, such as a space, has no source pixel to sample, so the minimum of 1 is
    // undone and no bytes are made.
    if (source_width == 0 || source_height == 0) {
        image.width = image.height = 0;
        return image;
    }
    image.bytes.resize(std::size_t(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        // Source rows y0 up to but not including y1 feed output row y. At scale 0.5, row 3
        // averages rows 6 and 7; at scale 2 it reads row 1 alone. The clamp keeps at least one row
        // in the box, so count is never 0, and keeps y1 within the bitmap.
        int y0 = std::min(source_height - 1, int(y / scale));
        int y1 = std::clamp(int((y + 1) / scale), y0 + 1, source_height);
        for (int x = 0; x < image.width; ++x) {
            int x0 = std::min(source_width - 1, int(x / scale));
            int x1 = std::clamp(int((x + 1) / scale), x0 + 1, source_width);
            std::uint32_t sum[4] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += bitmap.buffer[sy * bitmap.pitch + sx * 4 + c];
            std::uint32_t count = std::uint32_t((y1 - y0) * (x1 - x0));
            auto* out = image.bytes.data() + (std::size_t(y) * image.width + x) * 4;
            // Adding half the count rounds to nearest. Averaging happens before unpremultiplying,
            // so clear pixels do not darken edges: one opaque white pixel among four gives 64 in
            // each channel, and 64 at alpha 64 is 255 again.
            auto alpha = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
            for (int c = 0; c < 3; ++c)
                out[c] = unpremultiply(static_cast<std::uint8_t>((sum[c] + count / 2) / count), alpha);
            out[3] = alpha;
        }
    }
    return image;
}

}

#include "framework/text/fontconfig_text_system.h"

#include <algorithm>
#include <cmath>

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>

#include "base/cast.h"
#include "base/fatal.h"
#include "base/log.h"

namespace ivra::platform {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::text";

// Family names compare as fontconfig compares them: blanks and ASCII case do not count.
bool same_family(std::string_view a, std::string_view b)
{
    auto next = [](std::string_view text, std::size_t& i) -> int {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i == text.size())
            return -1;
        char c = text[i++];
        return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
    };
    std::size_t i = 0, j = 0;
    for (;;) {
        int x = next(a, i);
        int y = next(b, j);
        if (x != y)
            return false;
        if (x < 0)
            return true;
    }
}

std::vector<hb_feature_t> hb_features(Font const& font)
{
    std::vector<hb_feature_t> features;
    if (!font.features)
        return features;
    for (FontFeature const& feature : *font.features)
        features.push_back({ HB_TAG(feature.tag[0], feature.tag[1], feature.tag[2], feature.tag[3]), feature.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END });
    return features;
}

std::string features_key(std::vector<hb_feature_t> const& features)
{
    std::string key;
    for (hb_feature_t const& feature : features)
        key += fmt::format("{:08x}={};", feature.tag, feature.value);
    return key;
}

int fc_slant(FontStyle style)
{
    switch (style) {
    case FontStyle::Italic:
        return FC_SLANT_ITALIC;
    case FontStyle::Oblique:
        return FC_SLANT_OBLIQUE;
    case FontStyle::Normal:
        break;
    }
    return FC_SLANT_ROMAN;
}

// HarfBuzz shapes only sfnt faces; Type 1 and bitmap fonts that fontconfig also lists are skipped.
bool shapeable(FcPattern* pattern)
{
    FcChar8* format = nullptr;
    if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return false;
    std::string_view text(reinterpret_cast<char const*>(format));
    return text == "TrueType" || text == "CFF";
}

bool pattern_has_family(FcPattern* pattern, std::string_view family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (same_family(reinterpret_cast<char const*>(name), family))
            return true;
    return false;
}

struct PatternFile {
    std::string path;
    unsigned index { 0 };
};

std::optional<PatternFile> pattern_file(FcPattern* pattern)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return PatternFile { reinterpret_cast<char const*>(file), static_cast<unsigned>(std::max(0, index)) };
}

// The fonts fontconfig ranks for a pattern, best first, each rendered with the request.
template<typename Visit>
void for_each_sorted(FcConfig* config, FcPattern* request, Visit&& visit)
{
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(config, request, FcFalse, nullptr, &result);
    if (!set)
        return;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = FcFontRenderPrepare(config, request, set->fonts[i]);
        bool stop = font && visit(font);
        if (font)
            FcPatternDestroy(font);
        if (stop)
            break;
    }
    FcFontSetDestroy(set);
}

}

std::shared_ptr<FontconfigTextSystem> FontconfigTextSystem::create()
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    return std::shared_ptr<FontconfigTextSystem>(new FontconfigTextSystem(config));
}

FontconfigTextSystem::FontconfigTextSystem(FcConfig* config)
    : m_config(config)
{
}

FontconfigTextSystem::~FontconfigTextSystem()
{
    if (m_config)
        FcConfigDestroy(m_config);
}

base::Result<void> FontconfigTextSystem::add_fonts(std::vector<AssetBytes> fonts)
{
    // Every face of every file is read before any is registered, so a damaged file leaves the
    // registry as it was.
    std::vector<std::shared_ptr<FontFace const>> faces;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        auto const& bytes = fonts[i];
        auto count = FontFace::face_count(bytes.bytes());
        if (!count)
            return count.error().context(fmt::format("font file {} of {}", i + 1, fonts.size()));
        for (unsigned index = 0; index < *count; ++index) {
            auto face = FontFace::from_bytes(bytes, index);
            if (!face)
                return face.error().context(fmt::format("font file {} of {}", i + 1, fonts.size()));
            faces.push_back(std::move(*face));
        }
    }
    std::unique_lock lock(m_lock);
    m_registered.insert(m_registered.end(), faces.begin(), faces.end());
    // A registered face may now cover characters that fell back elsewhere.
    m_char_faces.clear();
    m_emoji_faces.clear();
    return {};
}

std::shared_ptr<FontFace const> FontconfigTextSystem::registered_match(Font const& font) const
{
    std::shared_lock lock(m_lock);
    std::shared_ptr<FontFace const> best;
    float best_score = 0;
    bool want_italic = font.style != FontStyle::Normal;
    for (auto const& face : m_registered) {
        bool named = std::any_of(face->families().begin(), face->families().end(), [&](std::string const& family) { return same_family(family, font.family.view()); });
        if (!named)
            continue;
        float score = std::fabs(face->weight() - font.weight) + (face->is_italic() == want_italic ? 0 : 10000);
        if (!best || score < best_score) {
            best = face;
            best_score = score;
        }
    }
    return best;
}

base::Result<std::shared_ptr<FontFace const>> FontconfigTextSystem::installed_face(std::string const& path, unsigned index)
{
    {
        std::shared_lock lock(m_lock);
        if (auto it = m_installed.find({ path, index }); it != m_installed.end())
            return it->second;
    }
    auto face = TRY(FontFace::from_file(path, index));
    std::unique_lock lock(m_lock);
    auto [it, inserted] = m_installed.try_emplace({ path, index }, std::move(face));
    return it->second;
}

base::Result<std::shared_ptr<FontFace const>> FontconfigTextSystem::installed_match(Font const& font)
{
    std::optional<PatternFile> found;
    {
        std::lock_guard lock(m_fontconfig_mutex);
        FcPattern* request = FcPatternCreate();
        std::string family = font.family.to_string();
        FcPatternAddString(request, FC_FAMILY, reinterpret_cast<FcChar8 const*>(family.c_str()));
        FcPatternAddInteger(request, FC_WEIGHT, FcWeightFromOpenTypeDouble(std::clamp(double(font.weight), 1.0, 1000.0)));
        FcPatternAddInteger(request, FC_SLANT, fc_slant(font.style));
        for_each_sorted(m_config, request, [&](FcPattern* candidate) {
            if (!shapeable(candidate))
                return false;
            // Fontconfig always answers with something; only a face of the family itself counts.
            if (pattern_has_family(candidate, family))
                found = pattern_file(candidate);
            return true;
        });
        FcPatternDestroy(request);
    }
    if (!found)
        return base::Error::not_found(fmt::format("no font of the family '{}'", font.family));
    return installed_face(found->path, found->index);
}

base::Result<FontId> FontconfigTextSystem::font_id(Font const& font)
{
    auto face = registered_match(font);
    if (!face)
        face = TRY(installed_match(font));
    return id_for(face, hb_features(font));
}

base::Result<FontId> FontconfigTextSystem::fallback_font_id()
{
    std::optional<PatternFile> found;
    {
        std::lock_guard lock(m_fontconfig_mutex);
        FcPattern* request = FcNameParse(reinterpret_cast<FcChar8 const*>("sans-serif"));
        for_each_sorted(m_config, request, [&](FcPattern* candidate) {
            if (!shapeable(candidate))
                return false;
            found = pattern_file(candidate);
            return true;
        });
        FcPatternDestroy(request);
    }
    if (found) {
        if (auto face = installed_face(found->path, found->index))
            return id_for(*face, {});
    }
    std::shared_ptr<FontFace const> registered;
    {
        std::shared_lock lock(m_lock);
        if (!m_registered.empty())
            registered = m_registered.front();
    }
    if (registered)
        return id_for(registered, {});
    return base::Error::not_found("no font face is installed or registered");
}

FontId FontconfigTextSystem::id_for(std::shared_ptr<FontFace const> const& face, std::vector<hb_feature_t> features)
{
    std::pair<FontFace const*, std::string> key { face.get(), features_key(features) };
    {
        std::shared_lock lock(m_lock);
        if (auto it = m_ids.find(key); it != m_ids.end())
            return it->second;
    }
    std::unique_lock lock(m_lock);
    if (auto it = m_ids.find(key); it != m_ids.end())
        return it->second;
    FontId id { m_entries.size() };
    m_entries.push_back({ face, std::move(features) });
    m_ids.emplace(std::move(key), id);
    return id;
}

std::optional<FontconfigTextSystem::Entry> FontconfigTextSystem::entry(FontId font_id) const
{
    std::shared_lock lock(m_lock);
    if (font_id.value >= m_entries.size())
        return std::nullopt;
    return m_entries[font_id.value];
}

std::shared_ptr<FontFace const> FontconfigTextSystem::face(FontId font_id) const
{
    auto found = entry(font_id);
    return found ? found->face : nullptr;
}

std::shared_ptr<FontFace const> FontconfigTextSystem::face_for_char(char32_t c, bool emoji)
{
    auto& cache = emoji ? m_emoji_faces : m_char_faces;
    {
        std::shared_lock lock(m_lock);
        if (auto it = cache.find(c); it != cache.end())
            return it->second;
        for (auto const& face : m_registered)
            if (face->has_char(c) && (!emoji || face->is_color()))
                return face;
    }
    std::optional<PatternFile> found;
    {
        std::lock_guard lock(m_fontconfig_mutex);
        FcPattern* request = FcNameParse(reinterpret_cast<FcChar8 const*>(emoji ? "emoji" : "sans-serif"));
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, c);
        FcPatternAddCharSet(request, FC_CHARSET, wanted);
        if (emoji)
            FcPatternAddBool(request, FC_COLOR, FcTrue);
        for_each_sorted(m_config, request, [&](FcPattern* candidate) {
            FcCharSet* has = nullptr;
            if (!shapeable(candidate) || FcPatternGetCharSet(candidate, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
                return false;
            found = pattern_file(candidate);
            return true;
        });
        FcCharSetDestroy(wanted);
        FcPatternDestroy(request);
    }
    std::shared_ptr<FontFace const> face;
    if (found) {
        if (auto loaded = installed_face(found->path, found->index))
            face = *loaded;
        else
            LOG_WARN(LOG_TARGET, "text: cannot load the fallback face {}: {}", found->path, loaded.error());
    }
    std::unique_lock lock(m_lock);
    cache.emplace(c, face);
    return face;
}

FontMetrics FontconfigTextSystem::font_metrics(FontId font_id)
{
    auto found = entry(font_id);
    if (!found)
        return {};
    FontFace const& face = *found->face;
    auto box = face.bounding_box();
    return { face.units_per_em(), face.ascender(), face.descender(), { { box[0], box[1] }, { box[2], box[3] } } };
}

base::Result<GlyphImage> FontconfigTextSystem::render(RenderGlyphParams const& params)
{
    auto found = entry(params.font_id);
    if (!found)
        return base::Error::not_found(fmt::format("no font with id {}", params.font_id.value));
    float pixel_size = params.font_size.value * params.scale_factor;
    float offset_x = params.is_emoji ? 0.0f : float(params.subpixel_variant.x) / SUBPIXEL_VARIANTS_X;
    GlyphImageKind kind = params.is_emoji ? GlyphImageKind::Color : params.subpixel_rendering ? GlyphImageKind::Lcd
                                                                                              : GlyphImageKind::Coverage;
    return found->face->render(params.glyph_id.value, pixel_size, offset_x, kind);
}

base::Result<Bounds<std::int32_t>> FontconfigTextSystem::glyph_raster_bounds(RenderGlyphParams const& params)
{
    auto image = TRY(render(params));
    return Bounds<std::int32_t> { { image.left, image.top }, { image.width, image.height } };
}

base::Result<RasterizedGlyph> FontconfigTextSystem::rasterize_glyph(RenderGlyphParams const& params, Bounds<std::int32_t> raster_bounds)
{
    auto image = TRY(render(params));
    if (image.width != raster_bounds.size.width || image.height != raster_bounds.size.height)
        return base::Error::invalid_input(fmt::format("glyph {} draws {}x{} pixels, not the {}x{} of its raster bounds", params.glyph_id.value,
            image.width, image.height, raster_bounds.size.width, raster_bounds.size.height));
    return RasterizedGlyph { { image.width, image.height }, std::move(image.bytes) };
}

std::uint8_t FontconfigTextSystem::recommended_rendering_mode(FontId, Pixels)
{
    // Subpixel stripes only help on a panel whose order is known; fontconfig carries the user's
    // setting, and grayscale is right for everything else. Glyph painting asks for every glyph,
    // so the answer is read once.
    std::call_once(m_rendering_mode_once, [&] {
        std::lock_guard lock(m_fontconfig_mutex);
        FcPattern* request = FcPatternCreate();
        FcConfigSubstitute(m_config, request, FcMatchPattern);
        FcDefaultSubstitute(request);
        int rgba = FC_RGBA_UNKNOWN;
        FcPatternGetInteger(request, FC_RGBA, 0, &rgba);
        FcPatternDestroy(request);
        m_rendering_mode = rgba == FC_RGBA_RGB ? 1 : 0;
    });
    return m_rendering_mode;
}

}

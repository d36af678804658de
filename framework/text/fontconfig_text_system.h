#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <hb.h>

#include "framework/text/font_face.h"
#include "framework/text/platform_text_system.h"

typedef struct _FcConfig FcConfig;

namespace ivra::platform {

// The Linux font stack: fontconfig finds installed faces, FreeType draws glyphs, HarfBuzz shapes,
// ICU orders mixed-direction text. Faces registered from memory are matched before installed ones.
class FontconfigTextSystem final : public PlatformTextSystem {
public:
    // Loads the system's font configuration.
    static std::shared_ptr<FontconfigTextSystem> create();
    ~FontconfigTextSystem() override;

    base::Result<void> add_fonts(std::vector<AssetBytes> fonts) override;
    base::Result<FontId> font_id(Font const& font) override;
    base::Result<FontId> fallback_font_id() override;
    FontMetrics font_metrics(FontId font_id) override;
    base::Result<Bounds<std::int32_t>> glyph_raster_bounds(RenderGlyphParams const& params) override;
    base::Result<RasterizedGlyph> rasterize_glyph(RenderGlyphParams const& params, Bounds<std::int32_t> raster_bounds) override;
    LineLayout layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs) override;
    std::uint8_t recommended_rendering_mode(FontId font_id, Pixels font_size) override;

    // The face behind an id, for tests and tools that compare with other shapers.
    std::shared_ptr<FontFace const> face(FontId font_id) const;

private:
    struct Entry {
        std::shared_ptr<FontFace const> face;
        std::vector<hb_feature_t> features;
    };

    explicit FontconfigTextSystem(FcConfig* config);

    std::optional<Entry> entry(FontId font_id) const;
    FontId id_for(std::shared_ptr<FontFace const> const& face, std::vector<hb_feature_t> features);
    base::Result<std::shared_ptr<FontFace const>> installed_face(std::string const& path, unsigned index);
    std::shared_ptr<FontFace const> registered_match(Font const& font) const;
    base::Result<std::shared_ptr<FontFace const>> installed_match(Font const& font);
    // A face that has the character, registered faces first; emoji prefer a colour face.
    std::shared_ptr<FontFace const> face_for_char(char32_t c, bool emoji);
    base::Result<GlyphImage> render(RenderGlyphParams const& params);

    FcConfig* m_config;
    // Fontconfig is asked only on cache misses; one caller at a time keeps it simple.
    std::mutex m_fontconfig_mutex;
    std::once_flag m_rendering_mode_once;
    std::uint8_t m_rendering_mode { 0 };

    mutable std::shared_mutex m_lock;
    std::vector<Entry> m_entries;
    std::map<std::pair<FontFace const*, std::string>, FontId> m_ids;
    std::map<std::pair<std::string, unsigned>, std::shared_ptr<FontFace const>> m_installed;
    std::vector<std::shared_ptr<FontFace const>> m_registered;
    std::unordered_map<char32_t, std::shared_ptr<FontFace const>> m_char_faces;
    std::unordered_map<char32_t, std::shared_ptr<FontFace const>> m_emoji_faces;
};

}

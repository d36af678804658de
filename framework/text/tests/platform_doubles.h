#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/text/platform_text_system.h"

namespace ivra::text_test {

// Passes every call to the real font stack and counts it, so tests see what reaches the platform.
class CountingPlatform final : public platform::PlatformTextSystem {
public:
    explicit CountingPlatform(std::shared_ptr<platform::PlatformTextSystem> inner)
        : m_inner(std::move(inner))
    {
    }

    std::atomic<int> add_fonts_calls { 0 };
    std::atomic<int> font_id_calls { 0 };
    std::atomic<int> fallback_calls { 0 };
    std::atomic<int> metrics_calls { 0 };
    std::atomic<int> raster_bounds_calls { 0 };
    std::atomic<int> layout_calls { 0 };
    // Families no face is found for here, as if nothing of them were installed.
    std::vector<std::string> hidden_families;
    bool hide_every_face { false };

    std::vector<std::string> families_asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_families_asked;
    }

    base::Result<void> add_fonts(std::vector<AssetBytes> fonts) override
    {
        ++add_fonts_calls;
        return m_inner->add_fonts(std::move(fonts));
    }
    base::Result<FontId> font_id(Font const& font) override
    {
        ++font_id_calls;
        {
            std::lock_guard lock(m_mutex);
            m_families_asked.push_back(font.family.to_string());
        }
        if (hide_every_face || std::find(hidden_families.begin(), hidden_families.end(), font.family.view()) != hidden_families.end())
            return base::Error::not_found(fmt::format("no font of the family '{}'", font.family));
        return m_inner->font_id(font);
    }
    base::Result<FontId> fallback_font_id() override
    {
        ++fallback_calls;
        if (hide_every_face)
            return base::Error::not_found("no font face is installed or registered");
        return m_inner->fallback_font_id();
    }
    FontMetrics font_metrics(FontId id) override
    {
        ++metrics_calls;
        return m_inner->font_metrics(id);
    }
    base::Result<Bounds<std::int32_t>> glyph_raster_bounds(RenderGlyphParams const& params) override
    {
        ++raster_bounds_calls;
        return m_inner->glyph_raster_bounds(params);
    }
    base::Result<platform::RasterizedGlyph> rasterize_glyph(RenderGlyphParams const& params, Bounds<std::int32_t> bounds) override
    {
        return m_inner->rasterize_glyph(params, bounds);
    }
    LineLayout layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs) override
    {
        ++layout_calls;
        {
            std::lock_guard lock(m_mutex);
            m_runs_laid_out.emplace_back(runs.begin(), runs.end());
        }
        return m_inner->layout_line(text, font_size, runs);
    }

    // The font runs of every line laid out, in order.
    std::vector<std::vector<FontRun>> runs_laid_out() const
    {
        std::lock_guard lock(m_mutex);
        return m_runs_laid_out;
    }

private:
    std::shared_ptr<platform::PlatformTextSystem> m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_families_asked;
    std::vector<std::vector<FontRun>> m_runs_laid_out;
};

// A face where every character is a fixed number of pixels wide (per character when listed), for
// the arithmetic of wrapping and truncation, whose cases are stated in such widths. It counts how
// often a line is laid out.
class FixedAdvancePlatform final : public platform::PlatformTextSystem {
public:
    explicit FixedAdvancePlatform(float advance, std::map<char32_t, float> widths = {})
        : m_advance(advance)
        , m_widths(std::move(widths))
    {
    }

    std::atomic<int> layout_calls { 0 };

    base::Result<void> add_fonts(std::vector<AssetBytes>) override { return {}; }
    base::Result<FontId> font_id(Font const&) override { return FontId { 1 }; }
    base::Result<FontId> fallback_font_id() override { return FontId { 1 }; }
    FontMetrics font_metrics(FontId) override { return {}; }
    base::Result<Bounds<std::int32_t>> glyph_raster_bounds(RenderGlyphParams const&) override { return Bounds<std::int32_t> {}; }
    base::Result<platform::RasterizedGlyph> rasterize_glyph(RenderGlyphParams const&, Bounds<std::int32_t>) override
    {
        return platform::RasterizedGlyph {};
    }
    LineLayout layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs) override;

private:
    float m_advance;
    std::map<char32_t, float> m_widths;
};

}

#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/text/line_wrapper.h"
#include "framework/text/platform_text_system.h"

namespace ivra::text_system {

// Fonts compare by family text, feature list, fallback list, weight and style.
struct FontHash {
    std::size_t operator()(Font const& font) const noexcept;
};
struct FontEqual {
    bool operator()(Font const& a, Font const& b) const noexcept;
};

// A font id the platform never issues: text in it shapes to nothing. Handed out only when the
// platform has no face at all.
inline constexpr FontId NO_FONT { ~std::uint64_t(0) };

class TextSystem;

// A pooled line wrapper; dropping the handle puts the wrapper back for the next user of its font
// and size.
class LineWrapperHandle {
public:
    LineWrapperHandle(std::unique_ptr<LineWrapper> wrapper, std::shared_ptr<TextSystem> text_system);
    LineWrapperHandle(LineWrapperHandle&&) noexcept = default;
    LineWrapperHandle& operator=(LineWrapperHandle&&) noexcept = default;
    ~LineWrapperHandle();

    LineWrapper* operator->() const { return m_wrapper.get(); }
    LineWrapper& operator*() const { return *m_wrapper; }

private:
    std::unique_ptr<LineWrapper> m_wrapper;
    std::shared_ptr<TextSystem> m_text_system;
};

// The application-wide front of text over the platform's font stack: font resolution with a
// fallback stack, metrics and raster-bounds caches, fonts added at run time, and pools of line
// wrappers and font-run buffers. Shared by every window and usable from any thread.
class TextSystem : public std::enable_shared_from_this<TextSystem> {
public:
    static std::shared_ptr<TextSystem> create(std::shared_ptr<platform::PlatformTextSystem> platform);

    std::shared_ptr<platform::PlatformTextSystem> const& platform() const { return m_platform; }
    std::shared_ptr<std::atomic<std::uint64_t> const> font_generation() const { return m_font_generation; }
    std::vector<Font> const& fallback_font_stack() const { return m_fallback_font_stack; }

    // Registers font files. On success every cached resolution is forgotten and the font
    // generation rises by one; on failure nothing changes.
    base::Result<void> add_fonts(std::vector<AssetBytes> fonts);
    // The platform's face for the font, failures included, cached until fonts are added.
    base::Result<FontId> font_id(Font const& font);
    // The font, else the first resolvable entry of the fallback stack, else whatever face the
    // platform has; an error only when there is no face at all (then text measures empty).
    base::Result<FontId> resolve_font(Font const& font);
    // The largest extent of a glyph of the face at the size.
    Bounds<Pixels> bounding_box(FontId font_id, Pixels font_size);
    base::Result<Bounds<std::int32_t>> raster_bounds(RenderGlyphParams const& params);

    LineWrapperHandle line_wrapper(Font const& font, Pixels font_size);

    // A font-run buffer from the pool, emptied; give it back when done.
    std::vector<FontRun> take_font_runs();
    void give_back_font_runs(std::vector<FontRun> runs);

private:
    friend class LineWrapperHandle;
    explicit TextSystem(std::shared_ptr<platform::PlatformTextSystem> platform);
    FontMetrics metrics(FontId font_id);
    void return_wrapper(std::unique_ptr<LineWrapper> wrapper);

    using WrapperKey = std::pair<std::uint64_t, std::uint32_t>;
    static WrapperKey wrapper_key(FontId font_id, Pixels font_size);

    std::shared_ptr<platform::PlatformTextSystem> m_platform;
    std::shared_ptr<std::atomic<std::uint64_t>> m_font_generation;

    std::shared_mutex m_font_ids_lock;
    std::unordered_map<Font, std::variant<FontId, std::string>, FontHash, FontEqual> m_font_ids;
    std::shared_mutex m_metrics_lock;
    std::unordered_map<FontId, FontMetrics> m_metrics;
    std::shared_mutex m_raster_bounds_lock;
    std::unordered_map<RenderGlyphParams, Bounds<std::int32_t>> m_raster_bounds;

    std::mutex m_wrapper_pool_lock;
    std::map<WrapperKey, std::vector<std::unique_ptr<LineWrapper>>> m_wrapper_pool;
    std::mutex m_font_runs_pool_lock;
    std::vector<std::vector<FontRun>> m_font_runs_pool;

    std::vector<Font> m_fallback_font_stack;
    std::atomic<bool> m_logged_platform_fallback { false };
    std::atomic<bool> m_logged_no_face { false };
};

}

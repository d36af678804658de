#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/text/line_layout.h"
#include "framework/text/platform_text_system.h"

namespace ivra::text_system::line_layout {

// What a cached line is keyed by. A wrapped line also keeps its line limit: the same text wrapped
// under another limit has other rows.
struct CacheKey {
    std::optional<Pixels> wrap_width;
    std::optional<Pixels> force_width;
    std::optional<std::size_t> line_limit;
    SharedString text;
    std::vector<FontRun> runs;
    Pixels font_size;
    // Of the fields above, worked out once: a lookup that hits hashes the text four times over
    // otherwise, and a frame looks up every line it shows.
    std::size_t hash = 0;
};

// A borrowed key, so that a lookup that hits builds nothing.
struct KeyView {
    std::optional<Pixels> wrap_width;
    std::optional<Pixels> force_width;
    std::optional<std::size_t> line_limit;
    std::string_view text;
    std::span<FontRun const> runs;
    Pixels font_size;
    std::size_t hash = 0;

    // The key with its hash filled in.
    static KeyView hashed(KeyView key);
};

using KeyRef = std::shared_ptr<CacheKey const>;

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(KeyView const& key) const noexcept;
    std::size_t operator()(KeyRef const& key) const noexcept;
};

struct KeyEqual {
    using is_transparent = void;
    bool operator()(KeyView const& a, KeyView const& b) const noexcept;
    bool operator()(KeyRef const& a, KeyRef const& b) const noexcept;
    bool operator()(KeyView const& a, KeyRef const& b) const noexcept;
    bool operator()(KeyRef const& a, KeyView const& b) const noexcept;
};

struct FrameCache {
    std::unordered_map<KeyRef, std::shared_ptr<LineLayout const>, KeyHash, KeyEqual> lines;
    std::unordered_map<KeyRef, std::shared_ptr<WrappedLineLayout const>, KeyHash, KeyEqual> wrapped_lines;
    std::vector<KeyRef> used_lines;
    std::vector<KeyRef> used_wrapped_lines;
};

// Where a cached view's layouts begin or end in the frame's used lists.
struct LineLayoutIndex {
    std::uint64_t font_generation { 0 };
    std::size_t lines { 0 };
    std::size_t wrapped_lines { 0 };
    friend bool operator==(LineLayoutIndex const&, LineLayoutIndex const&) = default;
};

// A window's shaped lines over two frames: the frame being drawn and the one before. A line asked
// for again moves into the current frame; whatever the frame before used and this one did not is
// dropped when this frame finishes. Adding fonts empties both.
class LineLayoutCache {
public:
    LineLayoutCache(std::shared_ptr<platform::PlatformTextSystem> platform, std::shared_ptr<std::atomic<std::uint64_t> const> font_generation);

    std::uint64_t reset_if_stale();
    std::shared_ptr<LineLayout const> layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs,
        std::optional<Pixels> force_width = std::nullopt);
    std::shared_ptr<WrappedLineLayout const> layout_wrapped_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs,
        std::optional<Pixels> wrap_width, std::optional<std::size_t> line_limit);
    void finish_frame();
    LineLayoutIndex layout_index();
    // Moves the layouts a cached view used in the frame before into this frame.
    void carry_over_range(LineLayoutIndex start, LineLayoutIndex end);

private:
    std::shared_ptr<platform::PlatformTextSystem> m_platform;
    std::shared_ptr<std::atomic<std::uint64_t> const> m_font_generation;
    // Lock order: current frame, then previous frame.
    std::shared_mutex m_current_lock;
    FrameCache m_current;
    std::mutex m_previous_lock;
    FrameCache m_previous;
    std::atomic<std::uint64_t> m_seen_generation;
};

// Moves glyphs onto cells `cell_width` wide, keeping marks at their distance from their base.
void apply_force_width(LineLayout& layout, Pixels cell_width);

}

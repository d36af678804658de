#include "framework/text/line_layout_cache.h"

#include <cmath>
#include <limits>

#include "base/fatal.h"

namespace ivra::text_system::line_layout {

namespace {

KeyView view_of(CacheKey const& key)
{
    return { key.wrap_width, key.force_width, key.line_limit, key.text.view(), key.runs, key.font_size, key.hash };
}

// Widths and sizes compare as floats: 0 and -0 are one key.
bool same_width(std::optional<Pixels> a, std::optional<Pixels> b)
{
    return a.has_value() == b.has_value() && (!a || a->value == b->value);
}

std::size_t hash_width(std::optional<Pixels> width)
{
    return width ? detail::hash_combine(1, detail::hash_float(width->value)) : 0;
}

}

KeyView KeyView::hashed(KeyView key)
{
    std::size_t h = std::hash<std::string_view> {}(key.text);
    h = detail::hash_combine(h, detail::hash_float(key.font_size.value));
    for (FontRun const& run : key.runs)
        h = detail::hash_combine(detail::hash_combine(h, run.len), run.font_id.value);
    h = detail::hash_combine(h, hash_width(key.wrap_width));
    h = detail::hash_combine(h, hash_width(key.force_width));
    key.hash = detail::hash_combine(h, key.line_limit ? *key.line_limit + 1 : 0);
    return key;
}

std::size_t KeyHash::operator()(KeyView const& key) const noexcept { return key.hash; }
std::size_t KeyHash::operator()(KeyRef const& key) const noexcept { return key->hash; }

bool KeyEqual::operator()(KeyView const& a, KeyView const& b) const noexcept
{
    return a.hash == b.hash && a.text == b.text && a.font_size.value == b.font_size.value && std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end())
        && same_width(a.wrap_width, b.wrap_width) && same_width(a.force_width, b.force_width) && a.line_limit == b.line_limit;
}

bool KeyEqual::operator()(KeyRef const& a, KeyRef const& b) const noexcept { return a == b || (*this)(view_of(*a), view_of(*b)); }
bool KeyEqual::operator()(KeyView const& a, KeyRef const& b) const noexcept { return (*this)(a, view_of(*b)); }
bool KeyEqual::operator()(KeyRef const& a, KeyView const& b) const noexcept { return (*this)(view_of(*a), b); }

void apply_force_width(LineLayout& layout, Pixels cell_width)
{
    std::size_t cell = 0;
    Pixels cell_start {};
    Pixels reference(-std::numeric_limits<float>::infinity());
    for (auto& run : layout.runs)
        for (auto& glyph : run.glyphs) {
            Pixels x = glyph.position.x;
            if (x > reference + cell_width / 2) {
                cell_start = cell_width * float(cell);
                if (std::fabs((x - cell_start).value) > 1.0f)
                    glyph.position.x = cell_start;
                else
                    cell_start = x;
                ++cell;
                reference = x;
            } else {
                glyph.position.x = x - reference + cell_start;
            }
        }
}

LineLayoutCache::LineLayoutCache(std::shared_ptr<platform::PlatformTextSystem> platform, std::shared_ptr<std::atomic<std::uint64_t> const> font_generation)
    : m_platform(std::move(platform))
    , m_font_generation(std::move(font_generation))
    , m_seen_generation(m_font_generation->load())
{
}

std::uint64_t LineLayoutCache::reset_if_stale()
{
    std::uint64_t generation = m_font_generation->load();
    if (generation == m_seen_generation.load())
        return generation;
    std::unique_lock current(m_current_lock);
    if (generation != m_seen_generation.load()) {
        m_current = {};
        std::lock_guard previous(m_previous_lock);
        m_previous = {};
        m_seen_generation.store(generation);
    }
    return generation;
}

std::shared_ptr<LineLayout const> LineLayoutCache::layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs,
    std::optional<Pixels> force_width)
{
    reset_if_stale();
    KeyView key = KeyView::hashed({ std::nullopt, force_width, std::nullopt, text, runs, font_size });
    {
        std::shared_lock lock(m_current_lock);
        if (auto it = m_current.lines.find(key); it != m_current.lines.end())
            return it->second;
    }
    // Looking again under the write lock keeps two threads from shaping and storing one line twice.
    std::unique_lock lock(m_current_lock);
    if (auto it = m_current.lines.find(key); it != m_current.lines.end())
        return it->second;
    {
        std::lock_guard previous(m_previous_lock);
        if (auto it = m_previous.lines.find(key); it != m_previous.lines.end()) {
            auto node = m_previous.lines.extract(it);
            auto layout = node.mapped();
            m_current.used_lines.push_back(node.key());
            m_current.lines.insert(std::move(node));
            return layout;
        }
    }
    LineLayout shaped = m_platform->layout_line(text, font_size, runs);
    if (force_width)
        apply_force_width(shaped, *force_width);
    auto layout = std::make_shared<LineLayout const>(std::move(shaped));
    auto stored = std::make_shared<CacheKey const>(CacheKey { std::nullopt, force_width, std::nullopt, SharedString(text),
        std::vector<FontRun>(runs.begin(), runs.end()), font_size, key.hash });
    m_current.lines.emplace(stored, layout);
    m_current.used_lines.push_back(std::move(stored));
    return layout;
}

std::shared_ptr<WrappedLineLayout const> LineLayoutCache::layout_wrapped_line(std::string_view text, Pixels font_size,
    std::span<FontRun const> runs, std::optional<Pixels> wrap_width, std::optional<std::size_t> line_limit)
{
    reset_if_stale();
    // Without a wrap width the limit changes nothing, so it is no part of the key.
    if (!wrap_width)
        line_limit.reset();
    KeyView key = KeyView::hashed({ wrap_width, std::nullopt, line_limit, text, runs, font_size });
    {
        std::shared_lock lock(m_current_lock);
        if (auto it = m_current.wrapped_lines.find(key); it != m_current.wrapped_lines.end())
            return it->second;
    }
    {
        std::unique_lock lock(m_current_lock);
        if (auto it = m_current.wrapped_lines.find(key); it != m_current.wrapped_lines.end())
            return it->second;
        std::lock_guard previous(m_previous_lock);
        if (auto it = m_previous.wrapped_lines.find(key); it != m_previous.wrapped_lines.end()) {
            auto node = m_previous.wrapped_lines.extract(it);
            auto layout = node.mapped();
            m_current.used_wrapped_lines.push_back(node.key());
            m_current.wrapped_lines.insert(std::move(node));
            return layout;
        }
    }

    // The unwrapped line takes the write lock itself, so the rows are computed outside it and
    // stored only if no other thread stored the same line meanwhile.
    auto unwrapped = layout_line(text, font_size, runs);
    std::vector<WrapBoundary> boundaries;
    if (wrap_width)
        boundaries = compute_wrap_boundaries(*unwrapped, text, *wrap_width, line_limit);
    auto layout = std::make_shared<WrappedLineLayout const>(WrappedLineLayout { std::move(unwrapped), std::move(boundaries), wrap_width });

    std::unique_lock lock(m_current_lock);
    if (auto it = m_current.wrapped_lines.find(key); it != m_current.wrapped_lines.end())
        return it->second;
    auto stored = std::make_shared<CacheKey const>(CacheKey { wrap_width, std::nullopt, line_limit, SharedString(text),
        std::vector<FontRun>(runs.begin(), runs.end()), font_size, key.hash });
    m_current.wrapped_lines.emplace(stored, layout);
    m_current.used_wrapped_lines.push_back(std::move(stored));
    return layout;
}

void LineLayoutCache::finish_frame()
{
    reset_if_stale();
    std::unique_lock current(m_current_lock);
    std::lock_guard previous(m_previous_lock);
    std::swap(m_current, m_previous);
    m_current.lines.clear();
    m_current.wrapped_lines.clear();
    m_current.used_lines.clear();
    m_current.used_wrapped_lines.clear();
}

LineLayoutIndex LineLayoutCache::layout_index()
{
    std::uint64_t generation = reset_if_stale();
    std::shared_lock lock(m_current_lock);
    return { generation, m_current.used_lines.size(), m_current.used_wrapped_lines.size() };
}

void LineLayoutCache::carry_over_range(LineLayoutIndex start, LineLayoutIndex end)
{
    std::uint64_t generation = reset_if_stale();
    if (generation != start.font_generation || generation != end.font_generation)
        return;
    std::unique_lock current(m_current_lock);
    std::lock_guard previous(m_previous_lock);
    if (start.lines > end.lines || end.lines > m_previous.used_lines.size() || start.wrapped_lines > end.wrapped_lines
        || end.wrapped_lines > m_previous.used_wrapped_lines.size())
        base::fatal("a carried-over layout range lies within the previous frame's used layouts");
    auto carry = [](auto& from_map, auto& to_map, std::vector<KeyRef> const& from_used, std::vector<KeyRef>& to_used, std::size_t begin, std::size_t stop) {
        for (std::size_t i = begin; i < stop; ++i) {
            KeyRef const& key = from_used[i];
            if (auto node = from_map.extract(key))
                to_map.insert(std::move(node));
            to_used.push_back(key);
        }
    };
    carry(m_previous.lines, m_current.lines, m_previous.used_lines, m_current.used_lines, start.lines, end.lines);
    carry(m_previous.wrapped_lines, m_current.wrapped_lines, m_previous.used_wrapped_lines, m_current.used_wrapped_lines, start.wrapped_lines,
        end.wrapped_lines);
}

}

/*
 * Turns font descriptions into platform face ids and remembers the answers, along with face
 * metrics and glyph raster bounds, so that repeated text work rarely reaches the platform. Lookups
 * read under a shared lock and fill a miss under an exclusive one. Adding fonts empties only the
 * font-to-id table, then raises a shared generation counter. Line wrappers leave their pool inside
 * a handle whose destructor returns them, while font-run buffers are taken and given back by
 * explicit calls.
 */
#include "framework/text/text_system.h"

#include <bit>
#include <optional>

#include "base/log.h"

namespace ivra::text_system {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::text_system";

template<typename T>
bool same_list(std::shared_ptr<std::vector<T> const> const& a, std::shared_ptr<std::vector<T> const> const& b)
{
    if (a == b)
        return true;
    std::size_t a_size = a ? a->size() : 0;
    std::size_t b_size = b ? b->size() : 0;
    if (a_size != b_size)
        return false;
    return a_size == 0 || *a == *b;
}

}

std::size_t FontHash::operator()(Font const& font) const noexcept
{
    std::size_t h = std::hash<SharedString> {}(font.family);
    // Null and empty lists add nothing here, which FontEqual needs for features, since it treats
    // the two as equal. For fallbacks it tells them apart, and there the shared hash is just a
    // collision.
    if (font.features)
        for (FontFeature const& feature : *font.features)
            h = detail::hash_combine(h, std::size_t(std::bit_cast<std::uint32_t>(feature.tag)) << 32 | feature.value);
    if (font.fallbacks)
        for (SharedString const& family : *font.fallbacks)
            h = detail::hash_combine(h, std::hash<SharedString> {}(family));
    h = detail::hash_combine(h, detail::hash_float(font.weight));
    return detail::hash_combine(h, static_cast<std::size_t>(font.style));
}

bool FontEqual::operator()(Font const& a, Font const& b) const noexcept
{
    // Absent fallbacks differ from an empty list; absent features are the empty list.
    bool fallbacks_equal = (!a.fallbacks && !b.fallbacks) || (a.fallbacks && b.fallbacks && same_list(a.fallbacks, b.fallbacks));
    return a.family == b.family && same_list(a.features, b.features) && fallbacks_equal && a.weight == b.weight && a.style == b.style;
}

LineWrapperHandle::LineWrapperHandle(std::unique_ptr<LineWrapper> wrapper, std::shared_ptr<TextSystem> text_system)
    : m_wrapper(std::move(wrapper))
    , m_text_system(std::move(text_system))
{
}

LineWrapperHandle::~LineWrapperHandle()
{
    // A moved-from handle holds no wrapper and returns nothing. The shared pointer keeps the text
    // system alive until the wrapper is back.
    if (m_wrapper && m_text_system)
        m_text_system->return_wrapper(std::move(m_wrapper));
}

std::shared_ptr<TextSystem> TextSystem::create(std::shared_ptr<platform::PlatformTextSystem> platform)
{
    return std::shared_ptr<TextSystem>(new TextSystem(std::move(platform)));
}

TextSystem::TextSystem(std::shared_ptr<platform::PlatformTextSystem> platform)
    : m_platform(std::move(platform))
    , m_font_generation(std::make_shared<std::atomic<std::uint64_t>>(0))
{
    for (char const* family : { ".NuloMono", ".NuloSans", "Helvetica", "Segoe UI", "Ubuntu", "Adwaita Sans", "Cantarell", "Noto Sans", "DejaVu Sans", "Arial" })
        m_fallback_font_stack.push_back({ SharedString::from_static(family), std::make_shared<std::vector<FontFeature> const>(), nullptr, 400, FontStyle::Normal });
}

base::Result<void> TextSystem::add_fonts(std::vector<AssetBytes> fonts)
{
    TRY(m_platform->add_fonts(std::move(fonts)));
    {
        // Reached only once the platform has accepted the fonts. Remembered failures go too, so a
        // family that was missing is asked for again. Metrics and raster bounds stay, because they
        // are keyed by face id and not by font description.
        std::unique_lock lock(m_font_ids_lock);
        m_font_ids.clear();
    }
    // Raised after the table is emptied; the other way round, a reader could see the new
    // generation and still be given an id from the old table.
    m_font_generation->fetch_add(1);
    return {};
}

base::Result<FontId> TextSystem::font_id(Font const& font)
{
    {
        std::shared_lock lock(m_font_ids_lock);
        if (auto it = m_font_ids.find(font); it != m_font_ids.end()) {
            if (auto const* id = std::get_if<FontId>(&it->second))
                return *id;
            return base::Error::not_found(std::get<std::string>(it->second));
        }
    }
    // No lock is held during the platform call, so two threads may ask for the same font at once;
    // insert_or_assign lets the later answer stand.
    auto result = m_platform->font_id(font);
    std::unique_lock lock(m_font_ids_lock);
    if (result)
        m_font_ids.insert_or_assign(font, *result);
    else
        m_font_ids.insert_or_assign(font, result.error().text());
    return result;
}

base::Result<FontId> TextSystem::resolve_font(Font const& font)
{
    // Asked for at every text of every frame, where a family missing here fails before each
    // fallback: what is already known, found or missing, is read under one shared lock, and no
    // error is made for a family known to be missing. Anything not yet asked takes the road below.
    {
        std::shared_lock lock(m_font_ids_lock);
        // The outer optional says whether the table has an answer for the font, the inner one
        // whether that answer is a face.
        auto known = [&](Font const& asked) -> std::optional<std::optional<FontId>> {
            auto it = m_font_ids.find(asked);
            if (it == m_font_ids.end())
                return std::nullopt;
            if (auto const* id = std::get_if<FontId>(&it->second))
                return std::optional<FontId>(*id);
            return std::optional<FontId>();
        };
        auto first = known(font);
        if (first && *first)
            return **first;
        // The scan stops at the first font without an answer, because it might resolve and would
        // outrank later ones. With entry 0 missing, entry 1 not yet asked and entry 2 found, it
        // stops at 1 instead of returning 2.
        bool undecided = !first;
        for (std::size_t i = 0; !undecided && i < m_fallback_font_stack.size(); ++i) {
            auto answer = known(m_fallback_font_stack[i]);
            if (answer && *answer)
                return **answer;
            undecided = !answer;
        }
    }
    // The shared lock must be released by now: font_id locks the same mutex, which is not
    // recursive.
    if (auto id = font_id(font))
        return id;
    for (Font const& fallback : m_fallback_font_stack)
        if (auto id = font_id(fallback))
            return id;

    std::string families;
    for (Font const& fallback : m_fallback_font_stack)
        families += fmt::format("{}{}", families.empty() ? "" : ", ", fallback.family);
    std::string message = fmt::format("failed to resolve font '{}' or any of the fallbacks: {}", font.family, families);
    // Nothing asked for exists here; any face the platform has still beats no text at all.
    auto any = m_platform->fallback_font_id();
    if (any) {
        if (!m_logged_platform_fallback.exchange(true))
            LOG_WARN(LOG_TARGET, "text: {}; drawing with the platform's default face", message);
        return any;
    }
    if (!m_logged_no_face.exchange(true))
        LOG_ERROR(LOG_TARGET, "text: {}; no face is available, so text measures empty: {}", message, any.error());
    return base::Error::not_found(std::move(message)).with_cause(any.error());
}

FontMetrics TextSystem::metrics(FontId font_id)
{
    {
        std::shared_lock lock(m_metrics_lock);
        if (auto it = m_metrics.find(font_id); it != m_metrics.end())
            return it->second;
    }
    std::unique_lock lock(m_metrics_lock);
    // Another thread may have filled the entry between the two locks. The platform is asked under
    // the exclusive lock, so threads that miss on the same face don't repeat the call.
    if (auto it = m_metrics.find(font_id); it != m_metrics.end())
        return it->second;
    FontMetrics metrics = m_platform->font_metrics(font_id);
    m_metrics.emplace(font_id, metrics);
    return metrics;
}

Bounds<Pixels> TextSystem::bounding_box(FontId font_id, Pixels font_size)
{
    FontMetrics m = metrics(font_id);
    float units = float(m.units_per_em);
    // Font units to pixels: with 1000 units per em, a width of 1200 at size 16 gives 1200 / 1000 *
    // 16 = 19.2.
    auto scaled = [&](float value) { return Pixels(value / units * font_size.value); };
    return { { scaled(m.bounding_box.origin.x), scaled(m.bounding_box.origin.y) },
        { scaled(m.bounding_box.size.width), scaled(m.bounding_box.size.height) } };
}

base::Result<Bounds<std::int32_t>> TextSystem::raster_bounds(RenderGlyphParams const& params)
{
    {
        std::shared_lock lock(m_raster_bounds_lock);
        if (auto it = m_raster_bounds.find(params); it != m_raster_bounds.end())
            return it->second;
    }
    std::unique_lock lock(m_raster_bounds_lock);
    if (auto it = m_raster_bounds.find(params); it != m_raster_bounds.end())
        return it->second;
    // A failure returns here before anything is stored, so unlike in font_id the next call asks
    // the platform again.
    auto bounds = TRY(m_platform->glyph_raster_bounds(params));
    m_raster_bounds.emplace(params, bounds);
    return bounds;
}

TextSystem::WrapperKey TextSystem::wrapper_key(FontId font_id, Pixels font_size)
{
    // The size enters the key as its bit pattern: 16.0 gives 0x41800000, and sizes that differ at
    // all get separate pools.
    return { font_id.value, static_cast<std::uint32_t>(detail::hash_float(font_size.value)) };
}

LineWrapperHandle TextSystem::line_wrapper(Font const& font, Pixels font_size)
{
    std::unique_lock lock(m_wrapper_pool_lock);
    // Resolving takes the font table's lock while the pool lock is held, so code holding the font
    // table's lock must not take the pool lock. Fonts that resolve to one face share its idle
    // wrappers.
    FontId id = resolve_font(font).value_or(NO_FONT);
    auto& idle = m_wrapper_pool[wrapper_key(id, font_size)];
    std::unique_ptr<LineWrapper> wrapper;
    if (idle.empty()) {
        wrapper = std::make_unique<LineWrapper>(id, font_size, m_platform);
    } else {
        wrapper = std::move(idle.back());
        idle.pop_back();
    }
    return { std::move(wrapper), shared_from_this() };
}

void TextSystem::return_wrapper(std::unique_ptr<LineWrapper> wrapper)
{
    std::unique_lock lock(m_wrapper_pool_lock);
    m_wrapper_pool[wrapper_key(wrapper->font_id(), wrapper->font_size())].push_back(std::move(wrapper));
}

std::vector<FontRun> TextSystem::take_font_runs()
{
    std::unique_lock lock(m_font_runs_pool_lock);
    if (m_font_runs_pool.empty())
        return {};
    std::vector<FontRun> runs = std::move(m_font_runs_pool.back());
    m_font_runs_pool.pop_back();
    // Clearing on the way out lets callers give back filled buffers, and the capacity is kept for
    // the next user.
    runs.clear();
    return runs;
}

void TextSystem::give_back_font_runs(std::vector<FontRun> runs)
{
    std::unique_lock lock(m_font_runs_pool_lock);
    m_font_runs_pool.push_back(std::move(runs));
}

}

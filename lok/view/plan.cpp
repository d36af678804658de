/*
 * Works out from scroll position, zoom, frozen cells and window bounds which tiles a frame draws,
 * which places it fills with page colour and which tiles it requests. plan_tiles splits both axes
 * into a frozen and a scrolling range, walks the tiles of the panes these form and looks their
 * keys up in the tile map. The keys met on that walk and the frame counter then decide what may be
 * evicted, so eviction has to follow the walk. Evicted pictures are not released here but moved to
 * `retired`, which sweep_retired empties once the window has let go of them.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/cast.h"
#include "base/log.h"
#include "lok/view/lok_view.h"

// Which tiles a frame shows, per pane, and which of them to ask the lane for.
namespace ulvo_lok::view {

namespace {

constexpr char const* RENDER_TARGET = "ulvo_lok::view::render";

// Rounds towards negative infinity, where plain division rounds towards zero: -1 twips gives tile
// -1, not tile 0. The widening keeps the negation of the lowest 32-bit value from overflowing.
std::int32_t floor_tile(std::int32_t twips)
{
    return twips >= 0 ? twips / TILE_TWIPS : -((-std::int64_t(twips) + TILE_TWIPS - 1) / TILE_TWIPS);
}

std::uint64_t image_bytes(Image const& image)
{
    std::uint64_t bytes = 0;
    for (auto const& frame : image->frames)
        bytes += std::uint64_t(frame.width) * frame.height * 4;
    return bytes;
}

// A planned tile whose picture replaces the one drawn the frame before carries that one and where
// they differ, in window pixels.
void note_replacement(CachedTile const& cached, PaintPlan::PlannedTile& planned)
{
    // A tile drawn for the first time, an unchanged picture or an unknown difference leaves
    // `replaces` unset, and paint() then draws the tile whole.
    if (!cached.drawn || cached.drawn == cached.image || !cached.differs || cached.image->frames.empty())
        return;
    // Goes from picture pixels to window pixels: a picture 512 wide in a place 256 wide gives 0.5,
    // so pixel column 100 lands 50 from the tile's left edge. The width serves both axes because
    // tile places are square.
    float per_pixel = planned.bounds.size.width.value / float(cached.image->frames.front().width);
    auto const& area = *cached.differs;
    planned.replaces = cached.drawn;
    planned.changed = { { planned.bounds.origin.x + ivra::px(float(area.left) * per_pixel), planned.bounds.origin.y + ivra::px(float(area.top) * per_pixel) },
        { ivra::px(float(area.right - area.left) * per_pixel), ivra::px(float(area.bottom - area.top) * per_pixel) } };
    if (area.empty())
        planned.changed.size = {};
}

// The ranges hold start, end and the distance from the view's edge, all in twips. With 1000
// frozen, a scroll of 500 and 5000 visible they are 0 to 1000 drawn at 0, and 1500 to 5500 drawn
// at 1000.
PaneRanges ranges(std::int32_t frozen, std::int32_t scroll, std::int32_t visible)
{
    PaneRanges out;
    if (frozen > 0)
        out.items[out.count++] = { 0, frozen, 0 };
    auto start = base::saturating_cast<std::int32_t>(std::int64_t(scroll) + frozen);
    // Taking the larger value keeps the range from running backwards when the frozen part is wider
    // than the view; it is then empty.
    auto end = base::saturating_cast<std::int32_t>(std::int64_t(scroll) + std::max(visible, frozen));
    out.items[out.count++] = { start, end, frozen };
    return out;
}

// Every tile of the panes that starts inside the extent, columns outer and rows inner, with its
// place and its pane in window points: `visit(key, place, pane)`.
template<typename Visit>
void each_tile_place(float left, float top, PaneRanges const& columns, PaneRanges const& rows, float shown, IntPoint extent, Visit&& visit)
{
    auto tile_pixels = float(TILE_TWIPS) * shown;
    for (auto const& column : columns) {
        for (auto const& row : rows) {
            ivra::Bounds<ivra::Pixels> pane { { ivra::px(left + float(column.offset) * shown), ivra::px(top + float(row.offset) * shown) },
                { ivra::px(float(std::int64_t(column.end) - column.start) * shown), ivra::px(float(std::int64_t(row.end) - row.start) * shown) } };
            // The end counts too. A tile that crosses the freeze edge can be visited in two panes,
            // with the same key but another place and clip, so callers must expect a key twice.
            for (auto c = floor_tile(column.start); c <= floor_tile(column.end); ++c) {
                if (std::int64_t(c) * TILE_TWIPS >= extent.x)
                    continue;
                for (auto r = floor_tile(row.start); r <= floor_tile(row.end); ++r) {
                    if (std::int64_t(r) * TILE_TWIPS >= extent.y)
                        continue;
                    float x = left + float(std::int64_t(c) * TILE_TWIPS - column.start + column.offset) * shown;
                    float y = top + float(std::int64_t(r) * TILE_TWIPS - row.start + row.offset) * shown;
                    visit(TileKey { c, r }, ivra::Bounds<ivra::Pixels> { { ivra::px(x), ivra::px(y) }, { ivra::px(tile_pixels), ivra::px(tile_pixels) } }, pane);
                }
            }
        }
    }
}

}

// Takes the view as it opens: zoom 1, nothing scrolled or frozen, so 800 pixels are 12000 twips.
// The limit below is the largest integer because no document extent is known yet.
std::vector<ivra::Bounds<ivra::Pixels>> LokView::opening_blanks(ivra::Bounds<ivra::Pixels> bounds)
{
    constexpr float zoom = 1.0f;
    auto twips = [](float pixels) { return base::saturating_cast<std::int32_t>(std::round(double(pixels) * 15.0 / double(zoom))); };
    std::vector<ivra::Bounds<ivra::Pixels>> blanks;
    IntPoint beyond { std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max() };
    each_tile_place(bounds.origin.x.value, bounds.origin.y.value, ranges(0, 0, twips(bounds.size.width.value)), ranges(0, 0, twips(bounds.size.height.value)),
        zoom / 15.0f, beyond, [&](TileKey, ivra::Bounds<ivra::Pixels> place, ivra::Bounds<ivra::Pixels> pane) { blanks.push_back(place.intersect(pane)); });
    return blanks;
}

// The freeze position is in engine units and has to be converted first, since scroll and visible
// width count in rendered twips.
PaneRanges LokView::column_ranges(std::int32_t visible_width) const
{
    return ranges(engine_to_rendered(freeze).x, scroll_x, visible_width);
}

PaneRanges LokView::row_ranges(std::int32_t visible_height) const
{
    return ranges(engine_to_rendered(freeze).y, scroll_y, visible_height);
}

// Appends to `plan`, so the caller has to pass a cleared one, as plan_paint does.
void LokView::plan_tiles(ivra::Bounds<ivra::Pixels> bounds, PaintPlan& plan)
{
    ++frame_count;
    viewport_width = bounds.size.width.value;
    viewport_height = bounds.size.height.value;
    viewport_origin = bounds.origin;
    auto width = visible_twips(viewport_width);
    auto height = visible_twips(viewport_height);
    clamp_scroll();
    auto extent = scroll_extent();
    float shown = zoom / 15.0f;
    // Centres a document narrower than the view: 1000 pixels of view and 12000 twips at zoom 1
    // (800 pixels) leave 100 on the left. A wider one starts at 0, and so does a spreadsheet.
    page_offset = { ivra::px(stamp.kind == client::DocumentKind::Spreadsheet ? 0.0f : std::max(0.0f, viewport_width - float(extent.x) * shown) / 2), ivra::px(0) };

    if (pages.empty()) {
        auto near = rendered_to_window({ 0, 0 });
        auto far = rendered_to_window(extent);
        plan.pages.push_back({ near, { far.x - near.x, far.y - near.y } });
    } else {
        for (auto const& page : pages)
            plan.pages.push_back(engine_rect_to_window({ page.x, page.y, page.width, page.height }));
    }

    auto side = tile_side(zoom, scale);
    ViewInput::ClientArea area { scroll_x, scroll_y, width, height, side, TILE_TWIPS };
    // The worker hears of the area only when it changed. Failed tiles get another try then, as the
    // failures belonged to the old area.
    if (!client_area || *client_area != area) {
        client_area = area;
        failed.clear();
        queue_input(area);
    }

    visible.clear();
    auto& missing = m_missing;
    missing.clear();
    float left = bounds.origin.x.value + page_offset.x.value;
    float top = bounds.origin.y.value + page_offset.y.value;
    each_tile_place(left, top, column_ranges(width), row_ranges(height), shown, extent,
        [&](TileKey key, ivra::Bounds<ivra::Pixels> place, ivra::Bounds<ivra::Pixels> pane) {
            visible.push_back(key);
            auto cached = tiles.find(key);
            if (cached == tiles.end()) {
                missing.push_back(key);
                plan.blanks.push_back(place.intersect(pane));
                return;
            }
            cached->second.drawn_frame = frame_count;
            PaintPlan::PlannedTile planned { .image = cached->second.image, .bounds = place, .clip = pane };
            note_replacement(cached->second, planned);
            plan.tiles.push_back(std::move(planned));
            // A stale tile is still drawn and asked for as well, so the old picture stands until a
            // new one comes.
            if (cached->second.stale)
                missing.push_back(key);
        });

    // What this frame draws is what the next one replaces.
    for (auto key : visible)
        if (auto cached = tiles.find(key); cached != tiles.end()) {
            // This waits until the walk is over: a key visited in two panes has to find the same
            // earlier picture both times, or the second pane would miss the replacement.
            cached->second.drawn = cached->second.image;
            cached->second.differs = TileArea {};
        }

    if (auto dropped = drop_far_tiles(width / TILE_TWIPS + 1, height / TILE_TWIPS + 1))
        LOG_DEBUG(RENDER_TARGET, "lok: dropped {} far tiles", dropped);
    bound_cache();

    // Failures are stored with the invalidation count, so a failed tile is asked for again once
    // that count has moved on.
    for (auto key : missing) {
        if (failed.contains({ key, invalidation_count }) || in_flight.contains(key))
            continue;
        send_tile_request(key);
    }
}

// A tile stays if one and the same visible tile lies within both margins of it. With nothing
// visible, the whole cache goes.
std::size_t LokView::drop_far_tiles(std::int32_t column_margin, std::int32_t row_margin)
{
    std::size_t dropped = 0;
    for (auto it = tiles.begin(); it != tiles.end();) {
        auto key = it->first;
        bool near = std::ranges::any_of(visible, [&](TileKey shown) {
            return std::abs(std::int64_t(key.column) - shown.column) <= column_margin && std::abs(std::int64_t(key.row) - shown.row) <= row_margin;
        });
        if (near) {
            ++it;
            continue;
        }
        retired.push_back(std::move(it->second.image));
        it = tiles.erase(it);
        ++dropped;
    }
    return dropped;
}

// Evicts the tiles drawn longest ago until the total fits. Tiles of the current frame are no
// candidates, so the total can stay above the limit when they alone exceed it.
void LokView::bound_cache()
{
    std::uint64_t total = 0;
    for (auto const& [key, cached] : tiles)
        total += image_bytes(cached.image);
    if (total <= TILE_CACHE_BYTES)
        return;
    std::vector<std::pair<std::uint64_t, TileKey>> candidates;
    for (auto const& [key, cached] : tiles)
        if (cached.drawn_frame < frame_count)
            candidates.emplace_back(cached.drawn_frame, key);
    std::ranges::sort(candidates, [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& [frame, key] : candidates) {
        if (total <= TILE_CACHE_BYTES)
            break;
        auto found = tiles.find(key);
        total -= image_bytes(found->second.image);
        retired.push_back(std::move(found->second.image));
        tiles.erase(found);
    }
}

}

/*
 * Converts points between window pixels, rendered twips and engine twips, and moves the view by
 * scrolling, zooming and revealing rectangles. A conversion takes up to two steps: engine to
 * rendered through the sheet geometry, then rendered to window through frozen split, scroll, zoom
 * and offsets. The scroll is counted from the frozen split. Where a change of zoom or scale could
 * alter rendered twips, positions go back to engine twips first, the state changes, and they are
 * converted forward again. Wheel, pinch and step zooming meet in set_zoom, and clamp_scroll takes
 * its limits from scroll_extent.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/cast.h"
#include "base/log.h"
#include "lok/view/lok_view.h"

// Coordinates, zoom and scrolling of the view. Scroll offsets, the document size and mouse
// positions are rendered twips; the engine's reports are engine twips; the window is in logical
// pixels, 15 twips to the pixel at zoom 1.
namespace ulvo_lok::view {

namespace {

constexpr char const* SCROLL_TARGET = "ulvo_lok::view::scroll";
constexpr char const* ZOOM_TARGET = "ulvo_lok::view::zoom";

// zoom_step_down and zoom_step_up end on these same two values as literals, so a new limit has to
// be entered there too.
constexpr float MIN_ZOOM = 0.25f;
constexpr float MAX_ZOOM = 4.0f;
constexpr float LINE_PIXELS = 40.0f;

// Halves round away from zero, 2.5 to 3 and -2.5 to -3, and a result beyond 32 bits saturates
// instead of wrapping.
std::int32_t round_i32(double value)
{
    return base::saturating_cast<std::int32_t>(std::round(value));
}

// A run covers the indices after the previous run's last up to and including its own. Runs ending
// at 2 with size 100 and at 4 with size 50 give 3 * 100 + 2 * 50 = 400. The sum is kept in 64 bits
// and saturated once at the end.
std::int32_t axis_total(sheet::SheetAxis const& axis)
{
    std::int64_t total = 0;
    std::int64_t first = 0;
    for (auto const& run : axis.runs()) {
        total += (std::int64_t(run.last) + 1 - first) * run.size;
        first = std::int64_t(run.last) + 1;
    }
    return base::saturating_cast<std::int32_t>(total);
}

}

// The 0.001 margin keeps a zoom already on a step from returning that step again: 1.0 makes the
// bar 1.001 and gives 1.25. A zoom between steps goes to the next one, 0.7 to 0.8.
float zoom_step_up(float zoom)
{
    float bar = zoom + 0.001f;
    for (float step : { 0.25f, 0.5f, 0.67f, 0.8f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f })
        if (step > bar)
            return step;
    return 4.0f;
}

// The list falls so that the first match is the nearest step below: 1.0 gives 0.8, and 0.5 or less
// gives 0.25.
float zoom_step_down(float zoom)
{
    float bar = zoom - 0.001f;
    for (float step : { 4.0f, 3.0f, 2.0f, 1.5f, 1.25f, 1.0f, 0.8f, 0.67f, 0.5f })
        if (step < bar)
            return step;
    return 0.25f;
}

std::int32_t LokView::visible_twips(float pixels) const
{
    return round_i32(double(pixels) * 15.0 / double(zoom));
}

// Without sheet geometry both units coincide. With it, each axis has its own mapping, which need
// not be even, so a size is converted through its two corners.
IntPoint LokView::engine_to_rendered(IntPoint point) const
{
    if (!sheet_geometry)
        return point;
    return { sheet_geometry->columns.to_rendered(point.x, p()), sheet_geometry->rows.to_rendered(point.y, p()) };
}

IntPoint LokView::rendered_to_engine(IntPoint point) const
{
    if (!sheet_geometry)
        return point;
    return { sheet_geometry->columns.from_rendered(point.x, p()), sheet_geometry->rows.from_rendered(point.y, p()) };
}

// The split is compared before the scroll is added, because frozen content does not move. With
// split 1500, scroll 3000 and zoom 1, 50 pixels in gives 750 and stays, while 200 pixels in gives
// 3000 and becomes 6000.
IntPoint LokView::window_to_rendered(ivra::Point<ivra::Pixels> point) const
{
    auto split = engine_to_rendered(freeze);
    auto axis = [&](float value, float origin, float offset, std::int32_t split, std::int32_t scroll) {
        std::int32_t r = round_i32(double(value - origin - offset) * 15.0 / double(zoom));
        if (r >= split)
            r = base::saturating_cast<std::int32_t>(std::int64_t(r) + scroll);
        return r;
    };
    return { axis(point.x.value, viewport_origin.x.value, page_offset.x.value, split.x, scroll_x),
        axis(point.y.value, viewport_origin.y.value, page_offset.y.value, split.y, scroll_y) };
}

namespace {

// A rendered twip on one axis to the window: before the frozen split as it stands, after it less
// the scroll, never back over the split.
float rendered_to_window_on(std::int32_t r, std::int32_t split, std::int32_t scroll, float zoom, float offset, float origin)
{
    // With split 600 and scroll 700, twip 1000 would fall at 300, inside the frozen part, and is
    // held at 600. Points scrolled under the split thus share one place, and window_to_rendered
    // cannot tell them apart.
    std::int64_t shown = r < split ? std::int64_t(r) : std::max(std::int64_t(r) - scroll, std::int64_t(split));
    return float(double(shown) * double(zoom) / 15.0) + offset + origin;
}

}

ivra::Point<ivra::Pixels> LokView::rendered_to_window(IntPoint point) const
{
    auto split = engine_to_rendered(freeze);
    return { ivra::px(rendered_to_window_on(point.x, split.x, scroll_x, zoom, page_offset.x.value, viewport_origin.x.value)),
        ivra::px(rendered_to_window_on(point.y, split.y, scroll_y, zoom, page_offset.y.value, viewport_origin.y.value)) };
}

// The callable fixes the split and p() now but reads scroll, zoom and offsets at each call. It
// holds the view and a pointer into sheet_geometry, so it must not outlive either. Results are
// relative to the viewport origin; axis 0 means columns, any other value rows.
std::function<float(std::int32_t)> LokView::engine_to_window_along(int axis) const
{
    auto split = engine_to_rendered(freeze);
    bool columns = axis == 0;
    sheet::SheetAxis const* sizes = sheet_geometry ? (columns ? &sheet_geometry->columns : &sheet_geometry->rows) : nullptr;
    return [this, sizes, columns, split = columns ? split.x : split.y, pixels = p()](std::int32_t offset) {
        std::int32_t r = sizes ? sizes->to_rendered(offset, pixels) : offset;
        float origin = columns ? viewport_origin.x.value : viewport_origin.y.value;
        return rendered_to_window_on(r, split, columns ? scroll_x : scroll_y, zoom, columns ? page_offset.x.value : page_offset.y.value, origin) - origin;
    };
}

// Takes a point relative to the viewport origin, as engine_to_window returns it;
// engine_point_to_window includes the origin instead.
IntPoint LokView::window_to_engine(ivra::Point<ivra::Pixels> canvas_point) const
{
    return rendered_to_engine(window_to_rendered(canvas_point + viewport_origin));
}

ivra::Point<ivra::Pixels> LokView::engine_to_window(IntPoint point) const
{
    return rendered_to_window(engine_to_rendered(point)) - viewport_origin;
}

ivra::Point<ivra::Pixels> LokView::engine_point_to_window(IntPoint point) const
{
    return rendered_to_window(engine_to_rendered(point));
}

// Both corners are mapped on their own, so a rectangle partly scrolled under the split comes out
// shortened, and one wholly under it has no extent left.
ivra::Bounds<ivra::Pixels> LokView::engine_rect_to_window(Rect rect) const
{
    auto near = engine_point_to_window({ rect.x, rect.y });
    auto far = engine_point_to_window({ base::saturating_cast<std::int32_t>(std::int64_t(rect.x) + rect.width),
        base::saturating_cast<std::int32_t>(std::int64_t(rect.y) + rect.height) });
    return { near, { far.x - near.x, far.y - near.y } };
}

Rect LokView::engine_rect_to_rendered(Rect rect) const
{
    auto near = engine_to_rendered({ rect.x, rect.y });
    auto far = engine_to_rendered({ base::saturating_cast<std::int32_t>(std::int64_t(rect.x) + rect.width),
        base::saturating_cast<std::int32_t>(std::int64_t(rect.y) + rect.height) });
    return { near.x, near.y, base::saturating_cast<std::int32_t>(std::int64_t(far.x) - near.x),
        base::saturating_cast<std::int32_t>(std::int64_t(far.y) - near.y) };
}

std::optional<ivra::Bounds<ivra::Pixels>> LokView::cursor_bounds() const
{
    if (!cursor)
        return std::nullopt;
    auto bounds = engine_rect_to_window(*cursor);
    // One twip at the current zoom is the least width, so a cursor of zero width can still be
    // drawn.
    bounds.size.width = ivra::px(std::max(bounds.size.width.value, zoom / 15.0f));
    return bounds;
}

IntPoint LokView::scrolled_origin() const
{
    auto split = engine_to_rendered(freeze);
    return rendered_to_engine({ base::saturating_cast<std::int32_t>(std::int64_t(split.x) + scroll_x),
        base::saturating_cast<std::int32_t>(std::int64_t(split.y) + scroll_y) });
}

// A sheet offers only two viewports past the current scroll, capped by its full size but not below
// the document size or reach. With full 100000, split 0, scroll 10000, viewport 6000 and smaller
// size and reach, the extent is 22000. It grows as the view scrolls on.
IntPoint LokView::scroll_extent() const
{
    if (!sheet_geometry)
        return { std::max(doc_width, reach.x), std::max(doc_height, reach.y) };
    auto full = engine_to_rendered({ axis_total(sheet_geometry->columns), axis_total(sheet_geometry->rows) });
    auto split = engine_to_rendered(freeze);
    auto reached = engine_to_rendered(reach);
    auto axis = [](std::int32_t full, std::int32_t split, std::int32_t scroll, std::int32_t viewport, std::int32_t size, std::int32_t reached) {
        auto near = base::saturating_cast<std::int32_t>(std::int64_t(split) + scroll + 2 * std::int64_t(viewport));
        return std::max(std::min(full, near), std::max(size, reached));
    };
    return { axis(full.x, split.x, scroll_x, visible_twips(viewport_width), doc_width, reached.x),
        axis(full.y, split.y, scroll_y, visible_twips(viewport_height), doc_height, reached.y) };
}

// Content smaller than the viewport gives a limit of 0. The extent is read once, before either
// axis changes, since it depends on the scroll itself.
void LokView::clamp_scroll()
{
    auto extent = scroll_extent();
    auto axis = [](std::int32_t& scroll, std::int32_t extent, std::int32_t viewport) {
        if (scroll < 0)
            scroll = 0;
        else
            scroll = std::min(scroll, base::saturating_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t(extent) - viewport, 0)));
    };
    axis(scroll_x, extent.x, visible_twips(viewport_width));
    axis(scroll_y, extent.y, visible_twips(viewport_height));
}

void LokView::set_zoom(std::optional<ivra::Point<ivra::Pixels>> anchor, float requested, ivra::Context<LokView>& cx)
{
    // The request stays the first argument of std::max and the result the first of std::min, so a
    // NaN passes through both and is caught below; the current zoom then stands.
    float target = std::min(std::max(requested, MIN_ZOOM), MAX_ZOOM);
    if (std::isnan(target))
        target = zoom;
    ivra::Point<ivra::Pixels> at = anchor ? *anchor - viewport_origin : ivra::Point<ivra::Pixels> { ivra::px(viewport_width / 2), ivra::px(viewport_height / 2) };
    // Blank space left of a document narrower than the viewport: 800 pixels less a 600 pixel
    // extent gives 100. It is worked out under the old zoom and again under the new.
    auto centring = [&] {
        if (stamp.kind == client::DocumentKind::Spreadsheet)
            return 0.0f;
        return std::max(viewport_width - float(scroll_extent().x) * zoom / 15.0f, 0.0f) * 0.5f;
    };
    float c = centring();
    IntPoint point { base::saturating_cast<std::int32_t>(std::int64_t(round_i32(double(at.x.value - c) * 15.0 / double(zoom))) + scroll_x),
        base::saturating_cast<std::int32_t>(std::int64_t(round_i32(double(at.y.value) * 15.0 / double(zoom))) + scroll_y) };
    point = rendered_to_engine(point);
    // The size must leave rendered twips before zoom is assigned and return after it. A change too
    // small to count keeps the tiles and the failed set.
    if (std::fabs(target - zoom) > 0.0001f) {
        auto size = rendered_to_engine({ doc_width, doc_height });
        zoom = target;
        auto rendered = engine_to_rendered(size);
        doc_width = rendered.x;
        doc_height = rendered.y;
        retire_all_tiles();
        failed.clear();
    }
    point = engine_to_rendered(point);
    c = centring();
    // Puts the anchored point back under its pixel. From zoom 1 to 2 at pixel 400 with scroll
    // 3000, no centring and no sheet geometry, the point is 6000 + 3000 = 9000 and the new scroll
    // 9000 - 3000 = 6000.
    scroll_x = base::saturating_cast<std::int32_t>(std::int64_t(point.x) - round_i32(double(at.x.value - c) * 15.0 / double(zoom)));
    scroll_y = base::saturating_cast<std::int32_t>(std::int64_t(point.y) - round_i32(double(at.y.value) * 15.0 / double(zoom)));
    // Zooming without an anchor does not scroll past the left edge of the first page.
    if (!anchor && !pages.empty())
        scroll_x = std::min(scroll_x, engine_to_rendered({ pages.front().x, 0 }).x);
    clamp_scroll();
    LOG_DEBUG(ZOOM_TARGET, "lok: zoom {}%", zoom * 100.0f);
    cx.emit(ZoomChanged {});
    cx.notify();
}

void LokView::zoom_step(bool in, ivra::Context<LokView>& cx)
{
    set_zoom(std::nullopt, in ? zoom_step_up(zoom) : zoom_step_down(zoom), cx);
}

void LokView::on_scroll_wheel(ivra::ScrollWheelEvent const& event, ivra::Context<LokView>& cx)
{
    bool lines = event.delta.unit == ivra::ScrollDelta::Unit::Lines;
    if (event.modifiers.control) {
        if (!lines) {
            // The exponential makes opposite deltas cancel: 100 multiplies the zoom by about 1.65
            // and -100 divides it by the same. A wheel counted in lines moves one step per event,
            // whatever its size.
            set_zoom(event.position, zoom * std::exp(event.delta.y / 200.0f), cx);
            return;
        }
        if (event.delta.y > 0)
            set_zoom(event.position, zoom_step_up(zoom), cx);
        else if (event.delta.y < 0)
            set_zoom(event.position, zoom_step_down(zoom), cx);
        return;
    }
    float unit = lines ? LINE_PIXELS : 1.0f;
    // A positive delta lowers the scroll. Three lines of -1 each at zoom 1 add 3 * 40 * 15 = 1800
    // twips, at zoom 2 half that.
    scroll_x = base::saturating_cast<std::int32_t>(std::int64_t(scroll_x) - round_i32(double(event.delta.x * unit) * 15.0 / double(zoom)));
    scroll_y = base::saturating_cast<std::int32_t>(std::int64_t(scroll_y) - round_i32(double(event.delta.y * unit) * 15.0 / double(zoom)));
    clamp_scroll();
    cx.notify();
}

void LokView::on_pinch(ivra::PinchEvent const& event, ivra::Context<LokView>& cx)
{
    set_zoom(event.position, zoom * (1.0f + event.delta), cx);
}

void LokView::scroll_to_reveal(Rect rect)
{
    auto r = engine_rect_to_rendered(rect);
    auto split = engine_to_rendered(freeze);
    auto vw = visible_twips(viewport_width);
    auto vh = visible_twips(viewport_height);
    // The reach has to grow before clamp_scroll runs below, or a target beyond the present extent
    // would be pulled back.
    if (sheet_geometry) {
        auto far = rendered_to_engine({ base::saturating_cast<std::int32_t>(std::int64_t(r.x) + r.width + vw),
            base::saturating_cast<std::int32_t>(std::int64_t(r.y) + r.height + vh) });
        reach = { std::max(reach.x, far.x), std::max(reach.y, far.y) };
    }
    auto axis = [](std::int32_t& scroll, std::int32_t start, std::int32_t size, std::int32_t viewport, std::int32_t split) {
        if (start < split)
            return;
        // The least scroll brings the far edge into view, the most puts the near edge at the
        // split. For start 9000, size 1000, viewport 6000 and split 0, a scroll of 0 becomes 4000
        // and one of 5000 stays. The upper bound is applied last, so an oversized rectangle shows
        // its start.
        auto least = std::int64_t(start) + size - viewport;
        auto most = std::int64_t(start) - split;
        scroll = base::saturating_cast<std::int32_t>(std::min(std::max(std::int64_t(scroll), least), most));
    };
    axis(scroll_x, r.x, r.width, vw, split.x);
    axis(scroll_y, r.y, r.height, vh, split.y);
    clamp_scroll();
}

void LokView::set_frozen(IntPoint split, ivra::Context<LokView>& cx)
{
    if (split == freeze)
        return;
    LOG_INFO(SCROLL_TARGET, "lok: frozen at ({}, {})", split.x, split.y);
    freeze = split;
    cx.notify();
}

void LokView::set_sheet_geometry(std::optional<sheet::SheetGeometry> geometry, ivra::Context<LokView>& cx)
{
    if (geometry && sheet_geometry && *geometry == *sheet_geometry)
        return;
    sheet_geometry = std::move(geometry);
    clamp_scroll();
    cx.notify();
}

void LokView::set_scale(float new_scale)
{
    // The first unfrozen position and the size are taken to engine twips before scale changes;
    // read afterwards, they would be converted with the wrong scale.
    auto kept = scrolled_origin();
    auto size = rendered_to_engine({ doc_width, doc_height });
    scale = new_scale;
    auto rendered = engine_to_rendered(size);
    doc_width = rendered.x;
    doc_height = rendered.y;
    auto at = engine_to_rendered(kept);
    auto split = engine_to_rendered(freeze);
    scroll_x = base::saturating_cast<std::int32_t>(std::int64_t(at.x) - split.x);
    scroll_y = base::saturating_cast<std::int32_t>(std::int64_t(at.y) - split.y);
    retire_all_tiles();
}

}

/*
 * A left press is tried against the eight handles of the selected graphic, then against the
 * table's borders, and becomes an engine press when both miss. The outcome stays in handle_drag,
 * border_drag or pointer_down, which the move and release handlers read to carry on the same
 * gesture. For borders, border_segments lists the lines, border_at finds the one under a point and
 * track_border moves it within what clamp_border_move allows. Hit tests compare window points,
 * drags are kept in engine twips, and plain mouse input is queued in rendered twips.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/cast.h"
#include "base/log.h"
#include "lok/commands/arguments.h"
#include "lok/view/lok_view.h"

// Mouse input of the view: presses, moves and releases go to the engine, except the drag of a
// graphic handle or a table border, which the view previews itself and sends once at release.
namespace ulvo_lok::view {

namespace {

constexpr char const* INPUT_TARGET = "ulvo_lok::view::input";
constexpr char const* HANDLES_TARGET = "ulvo_lok::view::handles";
constexpr char const* BORDERS_TARGET = "ulvo_lok::view::borders";

// How near an unbounded border may come to its neighbour.
constexpr std::int32_t LEAST_GAP = 40;

// The sum is made in 64 bits and then held to the 32-bit range, so a position near the limit stays
// at the limit instead of wrapping to the other side.
std::int32_t add(std::int32_t a, std::int64_t b)
{
    return base::saturating_cast<std::int32_t>(std::int64_t(a) + b);
}

std::int32_t modifier_bits(ivra::Modifiers const& held)
{
    return (held.shift ? 0x1000 : 0) | (held.control ? 0x2000 : 0) | (held.alt ? 0x4000 : 0);
}

// These values double as the bits of pressed_buttons, so each must stay a separate bit. A button
// without one gives nullopt, and the press and release handlers then send nothing for it.
std::optional<std::int32_t> button_bits(ivra::MouseButton button)
{
    switch (button) {
    case ivra::MouseButton::Left:
        return 1;
    case ivra::MouseButton::Middle:
        return 2;
    case ivra::MouseButton::Right:
        return 4;
    default:
        return std::nullopt;
    }
}

// A count of 0 is sent as 1, and one too large for 32 bits as the largest that fits.
std::int32_t click_count(std::uint64_t count)
{
    return std::max<std::int32_t>(1, base::saturating_cast<std::int32_t>(count));
}

}

std::string_view border_kind_name(BorderKind kind)
{
    switch (kind) {
    case BorderKind::ColumnLeft: return "column-left";
    case BorderKind::ColumnMiddle: return "column-middle";
    case BorderKind::ColumnRight: return "column-right";
    case BorderKind::RowMiddle: return "row-middle";
    case BorderKind::RowRight: return "row-right";
    case BorderKind::None: break;
    }
    return {};
}

bool is_column_border(BorderKind kind)
{
    return kind == BorderKind::ColumnLeft || kind == BorderKind::ColumnMiddle || kind == BorderKind::ColumnRight;
}

bool is_inner_border(BorderKind kind)
{
    return kind == BorderKind::ColumnMiddle || kind == BorderKind::RowMiddle;
}

// Entry positions are relative to the table, so the offset of their own axis is added to each.
// With a column offset of 100, left 0, right 2000 and entries at 1000 and 1500, the second hidden,
// the column lines stand at 100, 1100 and 2100. A hidden entry gives no line but still uses up its
// index. Columns come before rows, and border_at takes the first match, so a column border wins
// where the two cross.
std::vector<BorderSegment> border_segments(protocol::TableHandles const& table)
{
    auto const& columns = table.columns;
    auto const& rows = table.rows;
    std::int32_t top = add(rows.left, rows.table_offset);
    std::int32_t bottom = add(rows.right, rows.table_offset);
    std::int32_t left = add(columns.left, columns.table_offset);
    std::int32_t right = add(columns.right, columns.table_offset);
    std::vector<BorderSegment> segments;
    segments.push_back({ BorderKind::ColumnLeft, 0, left, top, bottom, 0 });
    for (std::size_t index = 0; index < columns.entries.size(); ++index)
        if (!columns.entries[index].hidden)
            segments.push_back({ BorderKind::ColumnMiddle, base::saturating_cast<std::uint16_t>(index), add(columns.entries[index].position, columns.table_offset), top, bottom, 0 });
    segments.push_back({ BorderKind::ColumnRight, 0, right, top, bottom, 0 });
    for (std::size_t index = 0; index < rows.entries.size(); ++index)
        if (!rows.entries[index].hidden)
            segments.push_back({ BorderKind::RowMiddle, base::saturating_cast<std::uint16_t>(index), add(rows.entries[index].position, rows.table_offset), left, right, 0 });
    segments.push_back({ BorderKind::RowRight, 0, bottom, left, right, 0 });
    // The table's top edge has no border of its own but still neighbours the first row border.
    for (auto& segment : segments) {
        // The distance is taken in 64 bits because two 32-bit positions can lie further apart than
        // 32 bits hold.
        std::int64_t gap = std::numeric_limits<std::int32_t>::max();
        auto consider = [&](std::int32_t position) { gap = std::min<std::int64_t>(gap, std::abs(std::int64_t(position) - segment.position)); };
        for (auto const& other : segments)
            if (&other != &segment && is_column_border(other.kind) == is_column_border(segment.kind))
                consider(other.position);
        // In a table of one row the bottom border has no other row line to measure against, and
        // its gap would stay at the 32-bit maximum. With the top at 100 and the bottom at 400 this
        // makes it 300.
        if (!is_column_border(segment.kind))
            consider(top);
        segment.gap = base::saturating_cast<std::int32_t>(gap);
    }
    return segments;
}

// Positions are used here without the table offset, unlike in BorderSegment. That is sound because
// the result is a difference, in which the offset cancels out.
std::int32_t clamp_border_move(BorderDrag const& drag, BorderKind kind, std::uint16_t index, std::int32_t delta)
{
    auto const& axis = is_column_border(kind) ? drag.table.columns : drag.table.rows;
    std::int32_t old = 0;
    std::int64_t low = std::numeric_limits<std::int32_t>::min();
    std::int64_t high = std::numeric_limits<std::int32_t>::max();
    if (kind == BorderKind::ColumnLeft) {
        old = axis.left;
        if (axis.limits) {
            low = axis.limits->left_min;
            high = axis.limits->left_max;
        } else {
            high = std::int64_t(axis.entries.empty() ? axis.right : axis.entries.front().position) - LEAST_GAP;
        }
    } else if (kind == BorderKind::ColumnRight || kind == BorderKind::RowRight) {
        old = axis.right;
        if (axis.limits) {
            low = axis.limits->right_min;
            high = axis.limits->right_max;
        } else {
            // For example, with the last entry at 1000 and the right edge at 1500, the edge may go
            // down to 1040, so a delta of -600 is cut to -460.
            low = std::int64_t(axis.entries.empty() ? axis.left : axis.entries.back().position) + LEAST_GAP;
        }
    } else if (is_inner_border(kind)) {
        if (index >= axis.entries.size())
            return 0;
        auto const& entry = axis.entries[index];
        old = entry.position;
        low = entry.min;
        // Without axis limits the entry's maximum is drawn in by LEAST_GAP, but never below its
        // minimum: a range of 500 to 520 becomes 500 to 500, not 500 to 480.
        high = axis.limits ? std::int64_t(entry.max) : std::max(std::int64_t(entry.max) - LEAST_GAP, std::int64_t(entry.min));
    } else {
        return 0;
    }
    // Crossed bounds leave nowhere to go.
    if (high < low)
        return 0;
    // std::clamp needs low not above high, which the check before ensures. When the old position
    // already lies outside its bounds, clamping alone can push it against the pointer: at 100 with
    // a low of 140, a delta of -10 would give +40, and the next test turns that into 0.
    auto moved = std::clamp(std::int64_t(old) + delta, low, high) - old;
    if ((moved > 0 && delta <= 0) || (moved < 0 && delta >= 0))
        return 0;
    return base::saturating_cast<std::int32_t>(moved);
}

std::int32_t LokView::engine_along(ivra::Point<ivra::Pixels> point, BorderKind kind) const
{
    auto engine = rendered_to_engine(window_to_rendered(point));
    return is_column_border(kind) ? engine.x : engine.y;
}

std::optional<BorderHit> LokView::border_at(ivra::Point<ivra::Pixels> point) const
{
    if (!table)
        return std::nullopt;
    for (auto const& segment : border_segments(*table)) {
        // A quarter of the gap, in window points, keeps the zones of neighbouring borders apart
        // however dense the table is. At zoom 1 a gap of 240 gives 240 / 15 * 0.25 = 4, while 600
        // would give 10 and is capped by border_tolerance, 6 by default.
        float tolerance = std::min(float(double(segment.gap) * double(zoom) / 15.0 * 0.25), border_tolerance);
        bool column = is_column_border(segment.kind);
        auto near = engine_point_to_window(column ? IntPoint { segment.position, segment.span_start } : IntPoint { segment.span_start, segment.position });
        auto far = engine_point_to_window(column ? IntPoint { segment.position, segment.span_end } : IntPoint { segment.span_end, segment.position });
        float across = column ? point.x.value - near.x.value : point.y.value - near.y.value;
        float along = column ? point.y.value : point.x.value;
        float from = column ? near.y.value : near.x.value;
        float to = column ? far.y.value : far.x.value;
        if (std::fabs(across) <= tolerance && along >= from - tolerance && along <= to + tolerance)
            return BorderHit { segment.kind, segment.index, segment.position };
    }
    return std::nullopt;
}

// Without a drag this only refreshes border_hover, and it leaves the notify to the caller.
bool LokView::track_border(ivra::Point<ivra::Pixels> point)
{
    if (!border_drag) {
        auto hit = border_at(point);
        border_hover.reset();
        if (hit)
            border_hover = is_column_border(hit->kind) ? ivra::CursorStyle::ResizeColumn : ivra::CursorStyle::ResizeRow;
        return false;
    }
    auto& drag = *border_drag;
    // Taking off the grab offset keeps the border from jumping to the pointer. A border at 1000
    // grabbed at 1010 has an offset of 10, so a pointer at 1110 gives a delta of 100. The delta is
    // counted from the press, not from the last move, so clamped moves do not add up to an error.
    auto delta = base::saturating_cast<std::int32_t>(std::int64_t(engine_along(point, drag.kind)) - drag.start - drag.grab_offset);
    drag.current = add(drag.start, clamp_border_move(drag, drag.kind, drag.index, delta));
    return true;
}

void LokView::queue_mouse(MouseKind kind, ivra::Point<ivra::Pixels> at, std::uint64_t count, std::int32_t buttons, ivra::Modifiers const& held)
{
    auto point = window_to_rendered(at);
    queue_input(ViewInput::Mouse { kind, point.x, point.y, click_count(count), buttons, modifier_bits(held) });
}

void LokView::on_mouse_down(ivra::MouseDownEvent const& event, ivra::Context<LokView>& cx)
{
    auto buttons = button_bits(event.button);
    if (!buttons)
        return;
    if (event.button == ivra::MouseButton::Right) {
        context_press = event.position;
        // From here on, moves with the left button held are no longer sent as a drag of the
        // engine's selection.
        pointer_down = false;
        pressed_buttons |= 4;
        queue_mouse(MouseKind::Down, event.position, event.click_count, 4, event.modifiers);
        return;
    }
    context_press.reset();
    if (event.button == ivra::MouseButton::Middle) {
        pointer_down = false;
        pressed_buttons |= 2;
        queue_mouse(MouseKind::Down, event.position, event.click_count, 2, event.modifiers);
        return;
    }
    if (graphic_selection) {
        auto const& r = *graphic_selection;
        IntPoint const handles[] = { { r.x, r.y }, { add(r.x, r.width / 2), r.y }, { add(r.x, r.width), r.y }, { r.x, add(r.y, r.height / 2) },
            { add(r.x, r.width), add(r.y, r.height / 2) }, { r.x, add(r.y, r.height) }, { add(r.x, r.width / 2), add(r.y, r.height) },
            { add(r.x, r.width), add(r.y, r.height) } };
        // On a small graphic several handles may be within tolerance, and the lowest number wins.
        // The drag starts from the handle's own point, not from the pressed one. The engine hears
        // nothing of this press, so pressed_buttons stays as it was.
        for (std::uint64_t number = 0; number < std::size(handles); ++number) {
            auto at = engine_point_to_window(handles[number]);
            if (std::fabs(at.x.value - event.position.x.value) <= border_tolerance && std::fabs(at.y.value - event.position.y.value) <= border_tolerance) {
                LOG_INFO(HANDLES_TARGET, "lok: handle {} grabbed", number);
                handle_drag = { true, number, handles[number], handles[number] };
                cx.notify();
                return;
            }
        }
    }
    if (auto hit = border_at(event.position)) {
        LOG_INFO(BORDERS_TARGET, "lok: table border {} {} held", border_kind_name(hit->kind), hit->index);
        auto grab = base::saturating_cast<std::int32_t>(std::int64_t(engine_along(event.position, hit->kind)) - hit->position);
        // border_at finds nothing without a table, so it can be read here. The drag keeps its own
        // copy, so its bounds hold even if the view's table is replaced before the release.
        border_drag = BorderDrag { *table, table_stamp, hit->kind, hit->index, grab, hit->position, hit->position };
        cx.notify();
        return;
    }
    pointer_down = true;
    pressed_buttons |= 1;
    queue_mouse(MouseKind::Down, event.position, event.click_count, 1, event.modifiers);
}

void LokView::on_mouse_move(ivra::MouseMoveEvent const& event, ivra::Context<LokView>& cx)
{
    if (handle_drag.active) {
        handle_drag.current = rendered_to_engine(window_to_rendered(event.position));
        cx.notify();
        return;
    }
    // track_border overwrites border_hover, so the old value is kept to repaint only when the
    // pointer shape changes.
    auto hover = border_hover;
    if (track_border(event.position)) {
        cx.notify();
        return;
    }
    if (hover != border_hover)
        cx.notify();
    // A move with the left button held is sent only if its press went to the engine too. Moves
    // with another button held are not sent.
    if (!event.pressed_button)
        queue_mouse(MouseKind::Move, event.position, 1, 0, event.modifiers);
    else if (*event.pressed_button == ivra::MouseButton::Left && pointer_down)
        queue_mouse(MouseKind::Move, event.position, 1, 1, event.modifiers);
}

void LokView::on_mouse_up(ivra::MouseUpEvent const& event, ivra::Context<LokView>& cx)
{
    // The release position is tracked first, so the border ends where the button was let go even
    // if no move event came for that point.
    if (track_border(event.position)) {
        auto drag = std::move(*border_drag);
        border_drag.reset();
        auto moved = base::saturating_cast<std::int32_t>(std::int64_t(drag.current) - drag.start);
        if (moved == 0) {
            LOG_INFO(BORDERS_TARGET, "lok: table border let go in place");
        } else {
            auto name = border_kind_name(drag.kind);
            LOG_INFO(BORDERS_TARGET, "lok: table border {} {} moves {}", name, drag.index, moved);
            // The arguments are the border's name, its index and the signed distance in twips, as
            // in "column-middle", "1", "100". They go with the stamp kept at the press, since the
            // index and distance are meaningful only for the table as it was then.
            std::vector<std::pair<std::string, std::vector<std::string>>> actions {
                { "table.border", { std::string(name), fmt::format("{}", drag.index), fmt::format("{}", moved) } }
            };
            if (auto queued = run_actions_at(drag.stamp, std::move(actions)); !queued)
                cx.emit(Notice { fmt::format("the table border did not move: {}", queued.error().text()) });
        }
        cx.notify();
        return;
    }
    // The drag is cleared before the input is queued, and the engine gets both ends at once: the
    // handle's own point and the release point, in engine twips.
    if (handle_drag.active) {
        auto grabbed = handle_drag.grabbed;
        handle_drag = {};
        auto released = rendered_to_engine(window_to_rendered(event.position));
        LOG_INFO(INPUT_TARGET, "lok: handle released");
        queue_input(ViewInput::GraphicSelection { grabbed.x, grabbed.y, released.x, released.y });
        cx.notify();
        return;
    }
    auto buttons = button_bits(event.button);
    if (!buttons)
        return;
    if (event.button == ivra::MouseButton::Left)
        pointer_down = false;
    // A release alone would reach the engine as a possible edit and make every stamp read since
    // stale, a dialog just opened by that very press among them.
    auto bit = static_cast<std::uint32_t>(*buttons);
    if (!(pressed_buttons & bit)) {
        LOG_DEBUG(INPUT_TARGET, "lok: a release without its press stays in the window");
        return;
    }
    // Only this button's bit is cleared: with left and right held the mask is 5, and letting go of
    // the right leaves 1, so the left release is still sent.
    pressed_buttons &= ~bit;
    queue_mouse(MouseKind::Up, event.position, event.click_count, *buttons, event.modifiers);
}

}

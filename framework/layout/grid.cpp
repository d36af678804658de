#include "framework/layout/layout_internal.h"

#include <limits>

namespace ivra::layout {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

struct Track {
    TrackSizing min = TrackSizing::Zero;
    TrackSizing max = TrackSizing::MaxContent;
    // Implicit tracks are auto: an automatic minimum and a max-content maximum.
    bool is_auto = false;
    float base = 0;
    float limit = 0;
    bool flexible() const { return max == TrackSizing::Fraction; }
};

struct GridItem {
    NodeId id = 0;
    const NodeStyle* style = nullptr;
    // First track and number of tracks, per axis (0 columns, 1 rows).
    int start[2] {};
    int span[2] { 1, 1 };
    bool placed[2] {};
    Edges<float> margin;
};

// Lines and spans past this are held to it, so that a stray placement cannot make a grid of
// millions of cells.
constexpr int MAX_LINE = 1000;

std::pair<std::optional<int>, int> resolve_lines(GridPlacement start, GridPlacement end)
{
    start.value = static_cast<std::int16_t>(std::min<int>(start.value, MAX_LINE));
    end.value = static_cast<std::int16_t>(std::min<int>(end.value, MAX_LINE));
    std::optional<int> first;
    int span = 1;
    if (start.kind == GridPlacement::Kind::Line && start.value > 0)
        first = start.value - 1;
    else if (start.kind == GridPlacement::Kind::Span)
        span = std::max<int>(1, start.value);
    if (end.kind == GridPlacement::Kind::Span)
        span = std::max<int>(1, end.value);
    else if (end.kind == GridPlacement::Kind::Line && end.value > 0 && first)
        span = std::max(1, end.value - 1 - *first);
    return { first, span };
}

class Occupancy {
public:
    explicit Occupancy(int columns) : m_columns(columns) { }
    bool free(int row, int col, int rows, int cols) const
    {
        if (col + cols > m_columns)
            return false;
        for (int r = row; r < row + rows; ++r)
            for (int c = col; c < col + cols; ++c)
                if (r < static_cast<int>(m_cells.size()) && m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    return false;
        return true;
    }
    void widen(int columns)
    {
        m_columns = columns;
        for (auto& row : m_cells)
            row.resize(static_cast<std::size_t>(columns), false);
    }
    void take(int row, int col, int rows, int cols)
    {
        while (static_cast<int>(m_cells.size()) < row + rows)
            m_cells.emplace_back(static_cast<std::size_t>(m_columns), false);
        for (int r = row; r < row + rows; ++r)
            for (int c = col; c < col + cols; ++c)
                m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = true;
    }

private:
    int m_columns;
    std::vector<std::vector<bool>> m_cells;
};

}

Size<float> LayoutTree::Impl::grid(NodeId id, const SizingInput& input)
{
    const NodeStyle& s = node(id).style;
    const ResolvedBox box = box_of(id, input.parent_size, input.content_only);
    OptSize known { input.known.width ? input.known.width : box.specified.width, input.known.height ? input.known.height : box.specified.height };
    complete_by_ratio(known, s, box);
    auto inner = [](std::optional<float> outer, float pb) { return outer ? std::optional(std::max(0.0f, *outer - pb)) : std::nullopt; };
    std::optional<float> inner_size[2] = { inner(known.width, box.pb_width()), inner(known.height, box.pb_height()) };
    float gap[2] = { s.gap.width.resolve_or_zero(inner_size[0]), s.gap.height.resolve_or_zero(inner_size[1]) };

    // Placement: items with a definite column first, then the rest in rows, sparsely.
    std::vector<GridItem> items;
    int explicit_tracks[2] = { s.grid_template_columns ? s.grid_template_columns->repeat : 0,
        s.grid_template_rows ? s.grid_template_rows->repeat : 0 };
    int columns = std::max(explicit_tracks[0], 1);
    for (NodeId child : node(id).children) {
        const NodeStyle& cs = node(child).style;
        if (cs.display == Display::None) {
            if (input.perform)
                hide(child);
            continue;
        }
        if (cs.position == Position::Absolute)
            continue;
        GridItem item;
        item.id = child;
        item.style = &cs;
        auto [col, col_span] = resolve_lines(cs.grid_location.column_start, cs.grid_location.column_end);
        auto [row, row_span] = resolve_lines(cs.grid_location.row_start, cs.grid_location.row_end);
        item.span[0] = col_span;
        item.span[1] = row_span;
        if (col)
            item.start[0] = *col, item.placed[0] = true;
        if (row)
            item.start[1] = *row, item.placed[1] = true;
        columns = std::max(columns, (col ? *col : 0) + col_span);
        items.push_back(item);
    }
    Occupancy occupied(columns);
    for (auto& item : items)
        if (item.placed[0] && item.placed[1])
            occupied.take(item.start[1], item.start[0], item.span[1], item.span[0]);
    // Items locked to a row take the first free columns of that row.
    for (auto& item : items) {
        if (!item.placed[1] || item.placed[0])
            continue;
        int col = 0;
        while (col + item.span[0] <= columns && !occupied.free(item.start[1], col, item.span[1], item.span[0]))
            ++col;
        // A full row gets new columns at its end.
        if (col + item.span[0] > columns) {
            columns = col + item.span[0];
            occupied.widen(columns);
        }
        item.start[0] = col;
        item.placed[0] = true;
        occupied.take(item.start[1], col, item.span[1], item.span[0]);
    }
    int cursor_row = 0, cursor_col = 0;
    for (auto& item : items) {
        if (item.placed[1])
            continue;
        if (item.placed[0]) {
            if (item.start[0] < cursor_col)
                ++cursor_row;
            while (!occupied.free(cursor_row, item.start[0], item.span[1], item.span[0]))
                ++cursor_row;
            cursor_col = item.start[0];
        } else {
            while (!occupied.free(cursor_row, cursor_col, item.span[1], item.span[0])) {
                if (++cursor_col + item.span[0] > columns)
                    cursor_col = 0, ++cursor_row;
            }
            item.start[0] = cursor_col;
        }
        item.start[1] = cursor_row;
        item.placed[0] = item.placed[1] = true;
        occupied.take(cursor_row, item.start[0], item.span[1], item.span[0]);
        cursor_col = item.start[0] + item.span[0];
    }
    int rows = explicit_tracks[1];
    for (auto& item : items)
        rows = std::max(rows, item.start[1] + item.span[1]);

    std::vector<Track> tracks[2];
    auto make_tracks = [](std::vector<Track>& out, const std::optional<TrackTemplate>& t, int count) {
        for (int i = 0; i < count; ++i) {
            Track track;
            if (t && i < t->repeat)
                track.min = t->min, track.max = t->max;
            else
                track.is_auto = true, track.min = TrackSizing::MinContent, track.max = TrackSizing::MaxContent;
            out.push_back(track);
        }
    };
    make_tracks(tracks[0], s.grid_template_columns, columns);
    make_tracks(tracks[1], s.grid_template_rows, rows);

    // Margins refer to the width of the item's grid area, which is unknown while tracks are
    // sized: shares count as nothing until then.
    for (auto& item : items) {
        std::optional<float> w;
        item.margin = { item.style->margin.top.resolve_or_zero(w), item.style->margin.right.resolve_or_zero(w),
            item.style->margin.bottom.resolve_or_zero(w), item.style->margin.left.resolve_or_zero(w) };
    }

    auto area = [&](const GridItem& item, int axis) {
        float size = 0;
        for (int t = item.start[axis]; t < item.start[axis] + item.span[axis]; ++t)
            size += tracks[axis][static_cast<std::size_t>(t)].base;
        return size + gap[axis] * static_cast<float>(item.span[axis] - 1);
    };
    auto stretches = [&](const GridItem& item, int axis) {
        const NodeStyle& cs = *item.style;
        const Dimension& size = axis == 0 ? cs.size.width : cs.size.height;
        if (!size.is_auto() || cs.aspect_ratio)
            return false;
        if (axis == 0)
            return !cs.margin.left.is_auto() && !cs.margin.right.is_auto();
        AlignItems a = cs.align_self.value_or(s.align_items.value_or(AlignItems::Stretch));
        return a == AlignItems::Stretch && !cs.margin.top.is_auto() && !cs.margin.bottom.is_auto();
    };
    // What an item asks of its tracks in one axis; rows see the width the columns gave it.
    auto contribution = [&](const GridItem& item, int axis, AvailableSpace::Kind kind) {
        const NodeStyle& cs = *item.style;
        OptSize area_size { std::nullopt, std::nullopt };
        OptSize k;
        Size<AvailableSpace> room { AvailableSpace { kind, 0 }, AvailableSpace { kind, 0 } };
        float margins = axis == 0 ? item.margin.left + item.margin.right : item.margin.top + item.margin.bottom;
        if (axis == 1) {
            float width = area(item, 0);
            area_size.width = width;
            room.width = AvailableSpace::definite(std::max(0.0f, width - item.margin.left - item.margin.right));
            if (stretches(item, 0))
                k.width = std::max(0.0f, width - item.margin.left - item.margin.right);
        }
        (void)cs;
        Size<float> size = compute(item.id, SizingInput { k, area_size, room, false });
        return (axis == 0 ? size.width : size.height) + margins;
    };

    auto size_tracks = [&](int axis, std::optional<float> available, bool min_content) {
        auto& list = tracks[axis];
        // Under a min-content constraint there is no free space at all: nothing grows.
        float gaps = gap[axis] * static_cast<float>(std::max<std::size_t>(list.size(), 1) - 1);
        for (auto& t : list) {
            t.base = 0;
            t.limit = t.flexible() ? INF : 0;
        }
        auto spans_flexible = [&](const GridItem& item) {
            for (int t = item.start[axis]; t < item.start[axis] + item.span[axis]; ++t)
                if (list[static_cast<std::size_t>(t)].flexible())
                    return true;
            return false;
        };
        // Intrinsic minimums and maximums, single spans first, then wider ones spread evenly.
        for (int pass = 0; pass < 2; ++pass)
            for (auto& item : items) {
                if ((item.span[axis] == 1) != (pass == 0) || (pass == 1 && spans_flexible(item)))
                    continue;
                int first = item.start[axis], count = item.span[axis];
                bool needs_min = false, needs_max = false;
                for (int t = first; t < first + count; ++t) {
                    const Track& track = list[static_cast<std::size_t>(t)];
                    needs_min = needs_min || track.min == TrackSizing::MinContent;
                    needs_max = needs_max || track.max == TrackSizing::MaxContent;
                }
                float span_gaps = gap[axis] * static_cast<float>(count - 1);
                if (needs_min) {
                    float c = contribution(item, axis, AvailableSpace::Kind::MinContent);
                    bool automatic = list[static_cast<std::size_t>(first)].is_auto;
                    // An item of auto size that scrolls asks nothing of an auto track; one with a
                    // size set asks for that size.
                    const Dimension& own = axis == 0 ? item.style->size.width : item.style->size.height;
                    if (automatic && own.is_auto() && is_scroll_container(*item.style))
                        c = 0;
                    float have = span_gaps;
                    int growable = 0;
                    for (int t = first; t < first + count; ++t) {
                        have += list[static_cast<std::size_t>(t)].base;
                        growable += list[static_cast<std::size_t>(t)].min == TrackSizing::MinContent;
                    }
                    if (c > have && growable > 0)
                        for (int t = first; t < first + count; ++t)
                            if (list[static_cast<std::size_t>(t)].min == TrackSizing::MinContent)
                                list[static_cast<std::size_t>(t)].base += (c - have) / static_cast<float>(growable);
                }
                if (needs_max) {
                    float c = contribution(item, axis, AvailableSpace::Kind::MaxContent);
                    float have = span_gaps;
                    int growable = 0;
                    for (int t = first; t < first + count; ++t) {
                        const Track& track = list[static_cast<std::size_t>(t)];
                        have += track.flexible() ? track.base : track.limit;
                        growable += track.max == TrackSizing::MaxContent;
                    }
                    if (c > have && growable > 0)
                        for (int t = first; t < first + count; ++t)
                            if (list[static_cast<std::size_t>(t)].max == TrackSizing::MaxContent)
                                list[static_cast<std::size_t>(t)].limit += (c - have) / static_cast<float>(growable);
                }
            }
        for (auto& t : list)
            if (!t.flexible())
                t.limit = std::max(t.limit, t.base);

        // Grow the sized tracks towards their maximums while there is room.
        float used = gaps;
        for (auto& t : list)
            used += t.base;
        if (available) {
            float free = *available - used;
            while (free > 1e-4f) {
                int growable = 0;
                for (auto& t : list)
                    growable += !t.flexible() && t.base < t.limit;
                if (growable == 0)
                    break;
                float share = free / static_cast<float>(growable);
                for (auto& t : list)
                    if (!t.flexible() && t.base < t.limit) {
                        float grow = std::min(share, t.limit - t.base);
                        t.base += grow;
                        free -= grow;
                    }
            }
        } else if (!min_content)
            for (auto& t : list)
                if (!t.flexible())
                    t.base = t.limit;

        // Flexible tracks share what is left by their single fraction each.
        bool any_flexible = false;
        for (auto& t : list)
            any_flexible = any_flexible || t.flexible();
        if (any_flexible && !min_content) {
            float fraction = 0;
            if (available) {
                std::vector<bool> inflexible(list.size(), false);
                while (true) {
                    float leftover = *available - gaps;
                    float factors = 0;
                    for (std::size_t t = 0; t < list.size(); ++t) {
                        if (!list[t].flexible() || inflexible[t])
                            leftover -= list[t].base;
                        else
                            factors += 1;
                    }
                    fraction = factors > 0 ? std::max(0.0f, leftover) / factors : 0;
                    bool changed = false;
                    for (std::size_t t = 0; t < list.size(); ++t)
                        if (list[t].flexible() && !inflexible[t] && list[t].base > fraction)
                            inflexible[t] = true, changed = true;
                    if (!changed)
                        break;
                }
            } else {
                for (auto& t : list)
                    if (t.flexible())
                        fraction = std::max(fraction, t.base);
                for (auto& item : items) {
                    if (!spans_flexible(item))
                        continue;
                    float c = contribution(item, axis, AvailableSpace::Kind::MaxContent);
                    float fixed = gap[axis] * static_cast<float>(item.span[axis] - 1);
                    float factors = 0;
                    for (int t = item.start[axis]; t < item.start[axis] + item.span[axis]; ++t) {
                        const Track& track = list[static_cast<std::size_t>(t)];
                        if (track.flexible())
                            factors += 1;
                        else
                            fixed += track.base;
                    }
                    fraction = std::max(fraction, (c - fixed) / factors);
                }
            }
            for (auto& t : list)
                if (t.flexible())
                    t.base = std::max(t.base, fraction);
        }

        // Auto tracks take up free space that nothing else claimed.
        if (available) {
            float total = gaps;
            int autos = 0;
            for (auto& t : list) {
                total += t.base;
                autos += t.is_auto;
            }
            if (autos > 0 && *available > total)
                for (auto& t : list)
                    if (t.is_auto)
                        t.base += (*available - total) / static_cast<float>(autos);
        }
    };

    auto total = [&](int axis) {
        float sum = gap[axis] * static_cast<float>(std::max<std::size_t>(tracks[axis].size(), 1) - 1);
        for (auto& t : tracks[axis])
            sum += t.base;
        return sum;
    };
    if (!inner_size[0]) {
        // An unknown width fits the content into the room, as a block that is not stretched does.
        auto kind = input.available.width.kind;
        float width = 0;
        if (kind == AvailableSpace::Kind::Definite) {
            size_tracks(0, std::nullopt, false);
            float max_content = total(0);
            size_tracks(0, std::nullopt, true);
            float min_content = total(0);
            width = std::min(max_content, std::max(min_content, input.available.width.value - box.pb_width()));
        } else {
            size_tracks(0, std::nullopt, kind == AvailableSpace::Kind::MinContent);
            width = total(0);
        }
        inner_size[0] = inner(clamp_size(width + box.pb_width(), box.min.width, box.max.width), box.pb_width());
    }
    size_tracks(0, inner_size[0], false);
    // Rows only share out a height that is definite; one worked out from content by a parent
    // leaves them at their content sizes.
    size_tracks(1, height_is_definite(box, input) ? inner_size[1] : std::nullopt, false);
    if (!inner_size[1])
        inner_size[1] = inner(clamp_size(total(1) + box.pb_height(), box.min.height, box.max.height), box.pb_height());
    Size<float> size { *inner_size[0] + box.pb_width(), *inner_size[1] + box.pb_height() };
    if (!input.perform)
        return size;

    auto offset_of = [&](int axis, int track) {
        float at = 0;
        for (int t = 0; t < track; ++t)
            at += tracks[axis][static_cast<std::size_t>(t)].base + gap[axis];
        return at;
    };
    for (auto& item : items) {
        const NodeStyle& cs = *item.style;
        float area_w = area(item, 0), area_h = area(item, 1);
        OptSize area_size { area_w, area_h };
        item.margin = { cs.margin.top.resolve_or_zero(area_w), cs.margin.right.resolve_or_zero(area_w),
            cs.margin.bottom.resolve_or_zero(area_w), cs.margin.left.resolve_or_zero(area_w) };
        ResolvedBox ibox = resolve_box(cs, area_size);
        OptSize k = ibox.size;
        if (!k.width && stretches(item, 0))
            k.width = clamp_size(std::max(0.0f, area_w - item.margin.left - item.margin.right), ibox.min.width, ibox.max.width);
        if (!k.height && stretches(item, 1))
            k.height = clamp_size(std::max(0.0f, area_h - item.margin.top - item.margin.bottom), ibox.min.height, ibox.max.height);
        if (!k.width) {
            float max_c = intrinsic_width(item.id, AvailableSpace::Kind::MaxContent, area_size);
            float min_c = intrinsic_width(item.id, AvailableSpace::Kind::MinContent, area_size);
            k.width = clamp_size(std::min(max_c, std::max(min_c, area_w - item.margin.left - item.margin.right)), ibox.min.width, ibox.max.width);
            if (cs.aspect_ratio && *cs.aspect_ratio > 0 && !k.height)
                k.height = clamp_size(*k.width / *cs.aspect_ratio, ibox.min.height, ibox.max.height);
        }
        Size<AvailableSpace> room { AvailableSpace::definite(*k.width), AvailableSpace::definite(std::max(0.0f, area_h - item.margin.top - item.margin.bottom)) };
        Size<float> item_size = compute(item.id, SizingInput { k, area_size, room, true });

        auto align = [](std::optional<AlignItems> a, bool auto_start, bool auto_end, float free, float margin_start) {
            if (auto_start && auto_end)
                return margin_start + std::max(0.0f, free / 2);
            if (auto_start)
                return margin_start + std::max(0.0f, free);
            if (auto_end)
                return margin_start;
            switch (a.value_or(AlignItems::Start)) {
            case AlignItems::End:
            case AlignItems::FlexEnd: return margin_start + free;
            case AlignItems::Center: return margin_start + free / 2;
            default: return margin_start;
            }
        };
        float free_x = area_w - item_size.width - item.margin.left - item.margin.right;
        float free_y = area_h - item_size.height - item.margin.top - item.margin.bottom;
        float x = align(std::nullopt, cs.margin.left.is_auto(), cs.margin.right.is_auto(), free_x, item.margin.left);
        float y = align(cs.align_self ? cs.align_self : s.align_items, cs.margin.top.is_auto(), cs.margin.bottom.is_auto(), free_y, item.margin.top);
        Point<float> shift = relative_offset(cs, area_size);
        node(item.id).layout = NodeLayout {
            { box.pb.left + offset_of(0, item.start[0]) + x + shift.x, box.pb.top + offset_of(1, item.start[1]) + y + shift.y }, item_size
        };
    }
    place_absolute_children(id, size, box);
    return size;
}

}

#include "framework/layout/layout_internal.h"

#include <limits>

namespace ivra::layout {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

struct Track {
    TrackSizing min = TrackSizing::Zero;
    TrackSizing max = TrackSizing::MaxContent;
    // Implicit tracks are auto: an automatic minimum and an automatic (max-content) maximum that
    // also takes up free space nothing else claimed.
    bool is_auto = false;
    float base = 0;
    float limit = 0;
    // Set for one step after an item's contribution first gave the track a finite limit.
    bool infinitely_growable = false;
    float planned = 0;
    bool touched = false;
    bool flexible() const { return max == TrackSizing::Fraction; }
    bool intrinsic_min() const { return is_auto || min == TrackSizing::MinContent; }
    bool intrinsic_max() const { return !flexible(); }
};

// How the container's size in the axis being sized is asked for.
enum class Constraint : std::uint8_t { None,
    MinContent,
    MaxContent };

struct GridItem {
    NodeId id = 0;
    NodeStyle const* style = nullptr;
    // First track and number of tracks, per axis (0 columns, 1 rows).
    int start[2] {};
    int span[2] { 1, 1 };
    bool placed[2] {};
    Edges<float> margin;
    // Resolved once the columns are sized: the width of its columns and its own width there.
    float area_width = 0;
    float width = 0;
    // For an item with a ratio, the width its rows give it.
    std::optional<float> ratio_width;
    // What it asks of the tracks in the axis being sized, worked out when first needed.
    std::optional<float> min_content, max_content, minimum;
};

// Lines and spans past this are held to it, so that a stray placement cannot make a grid of
// millions of cells.
constexpr int MAX_LINE = 1000;

// The first track and the number of tracks a placement asks for in one axis; no first track
// where it is left to auto-placement. Negative lines count back from the end of the explicit
// tracks, up to their first line; line 0 is no line.
std::pair<std::optional<int>, int> resolve_lines(GridPlacement start, GridPlacement end, int explicit_tracks)
{
    auto line = [explicit_tracks](GridPlacement p) -> std::optional<int> {
        if (p.kind != GridPlacement::Kind::Line || p.value == 0)
            return std::nullopt;
        if (p.value < 0)
            return std::max(0, explicit_tracks + 1 + p.value);
        return std::min<int>(p.value, MAX_LINE) - 1;
    };
    auto span = [](GridPlacement p) { return p.kind == GridPlacement::Kind::Span ? std::clamp<int>(p.value, 1, MAX_LINE) : 1; };
    std::optional<int> first = line(start), last = line(end);
    if (first && last) {
        // Lines given the wrong way round mean the same tracks.
        if (*last < *first)
            std::swap(first, last);
        return { *first, std::max(1, *last - *first) };
    }
    if (first)
        return { first, span(end) };
    if (last)
        return { std::max(0, *last - span(start)), std::max(1, std::min(*last, span(start))) };
    return { std::nullopt, start.kind == GridPlacement::Kind::Span ? span(start) : span(end) };
}

class Occupancy {
public:
    bool free(int row, int col, int rows, int cols) const
    {
        for (int r = row; r < std::min(row + rows, static_cast<int>(m_cells.size())); ++r) {
            auto const& cells = m_cells[static_cast<std::size_t>(r)];
            for (int c = col; c < std::min(col + cols, static_cast<int>(cells.size())); ++c)
                if (cells[static_cast<std::size_t>(c)])
                    return false;
        }
        return true;
    }
    void take(int row, int col, int rows, int cols)
    {
        if (static_cast<int>(m_cells.size()) < row + rows)
            m_cells.resize(static_cast<std::size_t>(row + rows));
        for (int r = row; r < row + rows; ++r) {
            auto& cells = m_cells[static_cast<std::size_t>(r)];
            if (static_cast<int>(cells.size()) < col + cols)
                cells.resize(static_cast<std::size_t>(col + cols), false);
            for (int c = col; c < col + cols; ++c)
                cells[static_cast<std::size_t>(c)] = true;
        }
    }

private:
    std::vector<std::vector<bool>> m_cells;
};

// Places the items on the grid: those with both positions set, then those locked to a row, then
// the rest in rows, sparsely. Returns the number of columns and rows.
std::pair<int, int> place_items(std::vector<GridItem>& items, int explicit_columns, int explicit_rows)
{
    Occupancy occupied;
    for (auto& item : items)
        if (item.placed[0] && item.placed[1])
            occupied.take(item.start[1], item.start[0], item.span[1], item.span[0]);
    // Items locked to a row take the first free columns of that row past the ones this step placed
    // there before.
    std::vector<int> row_cursor;
    for (auto& item : items) {
        if (!item.placed[1] || item.placed[0])
            continue;
        int row = item.start[1];
        if (static_cast<int>(row_cursor.size()) <= row)
            row_cursor.resize(static_cast<std::size_t>(row + 1), 0);
        int col = row_cursor[static_cast<std::size_t>(row)];
        while (!occupied.free(row, col, item.span[1], item.span[0]))
            ++col;
        item.start[0] = col;
        item.placed[0] = true;
        row_cursor[static_cast<std::size_t>(row)] = col + item.span[0];
        occupied.take(row, col, item.span[1], item.span[0]);
    }
    int columns = std::max(explicit_columns, 1);
    for (auto& item : items)
        columns = std::max(columns, item.placed[0] ? item.start[0] + item.span[0] : item.span[0]);
    int cursor_row = 0, cursor_col = 0;
    for (auto& item : items) {
        if (item.placed[1])
            continue;
        if (item.placed[0]) {
            if (item.start[0] < cursor_col)
                ++cursor_row;
            cursor_col = item.start[0];
            while (!occupied.free(cursor_row, cursor_col, item.span[1], item.span[0]))
                ++cursor_row;
        } else {
            while (cursor_col + item.span[0] > columns || !occupied.free(cursor_row, cursor_col, item.span[1], item.span[0])) {
                if (++cursor_col + item.span[0] > columns)
                    cursor_col = 0, ++cursor_row;
            }
            item.start[0] = cursor_col;
        }
        item.start[1] = cursor_row;
        item.placed[0] = item.placed[1] = true;
        occupied.take(cursor_row, item.start[0], item.span[1], item.span[0]);
    }
    int rows = std::max(explicit_rows, 0);
    for (auto& item : items) {
        columns = std::max(columns, item.start[0] + item.span[0]);
        rows = std::max(rows, item.start[1] + item.span[1]);
    }
    return { columns, rows };
}

// Sizes the tracks of one axis from what the items ask of them.
class TrackSizer {
public:
    // `stretch` lets auto tracks take up the free space left at the end; items are measured for
    // `goal`.
    TrackSizer(LayoutTree::Impl& impl, std::vector<GridItem>& items, std::vector<Track>& tracks, int axis, float gap, bool stretch, Goal goal)
        : m_impl(impl)
        , m_items(items)
        , m_tracks(tracks)
        , m_axis(axis)
        , m_gap(gap)
        , m_stretch(stretch)
        , m_goal(goal)
    {
        for (auto& item : m_items) {
            item.min_content.reset();
            item.max_content.reset();
            item.minimum.reset();
        }
    }

    // `available` is the inner size of the container in this axis where it is definite; `floor`
    // and `ceiling` its limits, for flexible tracks when the size is not.
    void run(std::optional<float> available, Constraint constraint, std::optional<float> floor, std::optional<float> ceiling);

private:
    // The steps, in order. Sizing to the items returns those that cross a flexible track.
    std::vector<GridItem*> size_to_items(Constraint constraint);
    void grow_to_limits(std::optional<float> available, Constraint constraint);
    void expand_flexible_tracks(std::optional<float> available, Constraint constraint, std::optional<float> floor, std::optional<float> ceiling,
        std::vector<GridItem*> const& flexible_items);
    void stretch_auto_tracks(std::optional<float> room);

    Track& track(int t) { return m_tracks[static_cast<std::size_t>(t)]; }
    int first(GridItem const& item) const { return item.start[m_axis]; }
    int count(GridItem const& item) const { return item.span[m_axis]; }
    float span_gaps(GridItem const& item) const { return m_gap * static_cast<float>(count(item) - 1); }
    bool crosses_flexible(GridItem const& item)
    {
        for (int t = first(item); t < first(item) + count(item); ++t)
            if (track(t).flexible())
                return true;
        return false;
    }
    float total() const
    {
        float sum = m_gap * static_cast<float>(std::max<std::size_t>(m_tracks.size(), 1) - 1);
        for (auto const& t : m_tracks)
            sum += t.base;
        return sum;
    }

    float margins(GridItem const& item) const
    {
        return m_axis == 0 ? item.margin.left + item.margin.right : item.margin.top + item.margin.bottom;
    }
    float size_for(GridItem const& item, AvailableSpace::Kind kind);
    float min_content(GridItem& item)
    {
        if (!item.min_content)
            item.min_content = size_for(item, AvailableSpace::Kind::MinContent) + margins(item);
        return *item.min_content;
    }
    float max_content(GridItem& item)
    {
        if (!item.max_content)
            item.max_content = size_for(item, AvailableSpace::Kind::MaxContent) + margins(item);
        return *item.max_content;
    }
    float minimum(GridItem& item);
    // What an automatic minimum asks of the tracks: the minimum contribution, or under a
    // constraint the larger min-content one.
    float auto_minimum(GridItem& item, Constraint constraint)
    {
        return constraint == Constraint::None ? minimum(item) : std::max(minimum(item), min_content(item));
    }

    enum class Grow : std::uint8_t { Base,
        Limit };
    template<typename Affected, typename Beyond, typename Contribution>
    void distribute(std::vector<GridItem*> const& group, Grow grow, Affected affected, Beyond beyond, Contribution contribution);
    void size_spanning(std::vector<GridItem*> const& group, Constraint constraint, bool flexible);
    float fraction_for(int from, int to, float space);

    LayoutTree::Impl& m_impl;
    std::vector<GridItem>& m_items;
    std::vector<Track>& m_tracks;
    int m_axis;
    float m_gap;
    bool m_stretch;
    Goal m_goal;
};

float TrackSizer::size_for(GridItem const& item, AvailableSpace::Kind kind)
{
    Size<AvailableSpace> room { AvailableSpace { kind, 0 }, AvailableSpace { kind, 0 } };
    if (m_axis == 0 && item.ratio_width)
        return *item.ratio_width;
    if (m_axis == 0)
        return m_impl.compute(item.id, SizingInput { {}, {}, room, m_goal }).width;
    // Rows see the width the columns gave the item.
    room.width = AvailableSpace::definite(item.width);
    return m_impl.compute(item.id, SizingInput { { item.width, std::nullopt }, { item.area_width, std::nullopt }, room, m_goal }).height;
}

float TrackSizer::minimum(GridItem& item)
{
    if (item.minimum)
        return *item.minimum;
    NodeStyle const& s = *item.style;
    Dimension const& preferred = m_axis == 0 ? s.size.width : s.size.height;
    // A share of the grid area behaves as auto while the area is being sized.
    float result = 0;
    if (preferred.kind == Dimension::Kind::Length)
        result = min_content(item);
    else {
        Dimension const& min = m_axis == 0 ? s.min_size.width : s.min_size.height;
        std::optional<float> parent_width = m_axis == 0 ? std::nullopt : std::optional(item.area_width);
        ResolvedBox box = resolve_box(s, { parent_width, std::nullopt });
        float pb = m_axis == 0 ? box.pb_width() : box.pb_height();
        float used = 0;
        if (!min.is_auto())
            used = min.kind == Dimension::Kind::Length ? min.value : 0;
        else {
            // The content-based minimum applies to items in an automatic-minimum track, unless the
            // item scrolls or spans several tracks one of which is flexible.
            bool in_auto = false;
            for (int t = first(item); t < first(item) + count(item); ++t)
                in_auto = in_auto || track(t).is_auto;
            if (in_auto && !is_scroll_container(s, m_axis == 0) && (count(item) == 1 || !crosses_flexible(item))) {
                used = min_content(item) - margins(item);
                Dimension const& max = m_axis == 0 ? s.max_size.width : s.max_size.height;
                if (max.kind == Dimension::Kind::Length)
                    used = std::min(used, std::max(max.value, pb));
            }
        }
        result = std::max(used, pb) + margins(item);
    }
    item.minimum = result;
    return result;
}

template<typename Affected, typename Beyond, typename Contribution>
void TrackSizer::distribute(std::vector<GridItem*> const& group, Grow grow, Affected affected, Beyond beyond, Contribution contribution)
{
    auto size_of = [grow](Track const& t) { return grow == Grow::Base || t.limit == INF ? t.base : t.limit; };
    auto cap_of = [grow](Track const& t) {
        if (grow == Grow::Base)
            return t.limit;
        return t.infinitely_growable || t.limit == INF ? INF : t.limit;
    };
    for (auto& t : m_tracks)
        t.planned = 0, t.touched = false;
    std::vector<float> incurred;
    std::vector<int> targets;
    for (GridItem* item : group) {
        targets.clear();
        float space = contribution(*item) - span_gaps(*item);
        for (int t = first(*item); t < first(*item) + count(*item); ++t) {
            space -= size_of(track(t));
            if (affected(track(t)))
                targets.push_back(t);
        }
        if (targets.empty())
            continue;
        for (int t : targets)
            track(t).touched = true;
        if (space <= 0)
            continue;
        incurred.assign(targets.size(), 0);
        // Equal shares up to each track's limit, then beyond the limits to the tracks that may.
        std::vector<bool> frozen(targets.size(), false);
        while (space > 1e-4f) {
            std::size_t open = 0;
            for (std::size_t k = 0; k < targets.size(); ++k)
                open += !frozen[k];
            if (open == 0)
                break;
            float share = space / static_cast<float>(open);
            for (std::size_t k = 0; k < targets.size(); ++k) {
                if (frozen[k])
                    continue;
                Track const& t = track(targets[k]);
                float room = cap_of(t) - size_of(t) - incurred[k];
                float add = std::min(share, room);
                incurred[k] += add;
                space -= add;
                if (add >= room)
                    frozen[k] = true;
            }
        }
        if (space > 1e-4f) {
            std::size_t beyond_count = 0;
            for (int t : targets)
                beyond_count += beyond(track(t));
            for (std::size_t k = 0; k < targets.size(); ++k)
                if (beyond_count == 0 || beyond(track(targets[k])))
                    incurred[k] += space / static_cast<float>(beyond_count == 0 ? targets.size() : beyond_count);
        }
        for (std::size_t k = 0; k < targets.size(); ++k)
            track(targets[k]).planned = std::max(track(targets[k]).planned, incurred[k]);
    }
    for (auto& t : m_tracks) {
        if (!t.touched)
            continue;
        if (grow == Grow::Base)
            t.base += t.planned;
        else if (t.limit == INF) {
            t.limit = t.base + t.planned;
            t.infinitely_growable = true;
        } else
            t.limit += t.planned;
    }
}

void TrackSizer::size_spanning(std::vector<GridItem*> const& group, Constraint constraint, bool flexible)
{
    // Across flexible tracks only the flexible ones grow, and only their minimums.
    auto growable = [flexible](Track const& t) { return !flexible || t.flexible(); };
    auto intrinsic_max = [](Track const& t) { return t.intrinsic_max(); };
    distribute(
        group, Grow::Base, [&](Track const& t) { return growable(t) && t.intrinsic_min(); }, intrinsic_max,
        [&](GridItem& item) { return auto_minimum(item, constraint); });
    distribute(
        group, Grow::Base, [&](Track const& t) { return growable(t) && t.min == TrackSizing::MinContent && !t.is_auto; }, intrinsic_max,
        [&](GridItem& item) { return min_content(item); });
    if (constraint == Constraint::MaxContent)
        distribute(
            group, Grow::Base, [&](Track const& t) { return growable(t) && t.is_auto; }, intrinsic_max,
            [&](GridItem& item) { return max_content(item); });
    for (auto& t : m_tracks)
        if (t.limit < t.base)
            t.limit = t.base;
    if (flexible)
        return;
    for (auto& t : m_tracks)
        t.infinitely_growable = false;
    auto all = [](Track const&) { return true; };
    distribute(group, Grow::Limit, intrinsic_max, all, [&](GridItem& item) { return min_content(item); });
    distribute(group, Grow::Limit, intrinsic_max, all, [&](GridItem& item) { return max_content(item); });
    for (auto& t : m_tracks)
        t.infinitely_growable = false;
}

float TrackSizer::fraction_for(int from, int to, float space)
{
    std::vector<bool> inflexible(m_tracks.size(), false);
    while (true) {
        float leftover = space - m_gap * static_cast<float>(to - from - 1);
        float factors = 0;
        for (int t = from; t < to; ++t) {
            if (!track(t).flexible() || inflexible[static_cast<std::size_t>(t)])
                leftover -= track(t).base;
            else
                factors += 1;
        }
        float fraction = factors > 0 ? std::max(0.0f, leftover) / std::max(factors, 1.0f) : 0;
        bool changed = false;
        for (int t = from; t < to; ++t)
            if (track(t).flexible() && !inflexible[static_cast<std::size_t>(t)] && track(t).base > fraction)
                inflexible[static_cast<std::size_t>(t)] = true, changed = true;
        if (!changed)
            return fraction;
    }
}

void TrackSizer::run(std::optional<float> available, Constraint constraint, std::optional<float> floor, std::optional<float> ceiling)
{
    for (auto& t : m_tracks) {
        t.base = 0;
        t.limit = INF;
        t.infinitely_growable = false;
    }
    std::vector<GridItem*> flexible_items = size_to_items(constraint);
    grow_to_limits(available, constraint);
    expand_flexible_tracks(available, constraint, floor, ceiling, flexible_items);
    stretch_auto_tracks(constraint == Constraint::None && m_stretch ? (available ? available : floor) : std::nullopt);
}

std::vector<GridItem*> TrackSizer::size_to_items(Constraint constraint)
{
    // Items in a single track that is not flexible.
    std::vector<GridItem*> flexible_items;
    int widest = 1;
    for (auto& item : m_items) {
        if (crosses_flexible(item)) {
            flexible_items.push_back(&item);
            continue;
        }
        widest = std::max(widest, count(item));
        if (count(item) != 1)
            continue;
        Track& t = track(first(item));
        if (t.min == TrackSizing::MinContent && !t.is_auto)
            t.base = std::max(t.base, min_content(item));
        else if (t.is_auto)
            t.base = std::max(t.base, auto_minimum(item, constraint));
        float c = max_content(item);
        t.limit = t.limit == INF ? c : std::max(t.limit, c);
    }
    for (auto& t : m_tracks)
        if (t.limit < t.base)
            t.limit = t.base;
    // Then items spanning several tracks, narrower spans first.
    std::vector<GridItem*> group;
    for (int span = 2; span <= widest; ++span) {
        group.clear();
        for (auto& item : m_items)
            if (count(item) == span && !crosses_flexible(item))
                group.push_back(&item);
        if (!group.empty())
            size_spanning(group, constraint, false);
    }
    if (!flexible_items.empty())
        size_spanning(flexible_items, constraint, true);
    for (auto& t : m_tracks)
        if (t.limit == INF)
            t.limit = t.base;
    return flexible_items;
}

// Grows the tracks towards their limits: all the way where the room is unbounded.
void TrackSizer::grow_to_limits(std::optional<float> available, Constraint constraint)
{
    if (constraint == Constraint::MaxContent || (!available && constraint == Constraint::None)) {
        for (auto& t : m_tracks)
            t.base = t.limit;
        return;
    }
    if (!available || constraint != Constraint::None)
        return;
    float free = *available - total();
    while (free > 1e-4f) {
        int growable = 0;
        for (auto& t : m_tracks)
            growable += t.base < t.limit;
        if (growable == 0)
            break;
        float share = free / static_cast<float>(growable);
        for (auto& t : m_tracks)
            if (t.base < t.limit) {
                float add = std::min(share, t.limit - t.base);
                t.base += add;
                free -= add;
            }
    }
}

void TrackSizer::expand_flexible_tracks(std::optional<float> available, Constraint constraint, std::optional<float> floor,
    std::optional<float> ceiling, std::vector<GridItem*> const& flexible_items)
{
    bool any_flexible = false;
    for (auto& t : m_tracks)
        any_flexible = any_flexible || t.flexible();
    if (!any_flexible || constraint == Constraint::MinContent)
        return;
    int n = static_cast<int>(m_tracks.size());
    float fraction = 0;
    if (available && constraint == Constraint::None)
        fraction = fraction_for(0, n, *available);
    else {
        for (auto& t : m_tracks)
            if (t.flexible())
                fraction = std::max(fraction, t.base);
        for (GridItem* item : flexible_items)
            fraction = std::max(fraction, fraction_for(first(*item), first(*item) + count(*item), max_content(*item)));
        // A grid held by its limits shares out the size it is held to.
        float flex_total = total();
        for (auto& t : m_tracks)
            if (t.flexible())
                flex_total += std::max(0.0f, fraction - t.base);
        if (floor && flex_total < *floor)
            fraction = fraction_for(0, n, *floor);
        else if (ceiling && flex_total > *ceiling)
            fraction = fraction_for(0, n, *ceiling);
    }
    for (auto& t : m_tracks)
        if (t.flexible())
            t.base = std::max(t.base, fraction);
}

// Auto tracks take up free space that nothing else claimed.
void TrackSizer::stretch_auto_tracks(std::optional<float> room)
{
    if (!room)
        return;
    float free = *room - total();
    int autos = 0;
    for (auto& t : m_tracks)
        autos += t.is_auto;
    if (autos > 0 && free > 0)
        for (auto& t : m_tracks)
            if (t.is_auto)
                t.base += free / static_cast<float>(autos);
}

// One grid container's items and tracks while it is laid out.
class GridLayout {
public:
    GridLayout(LayoutTree::Impl& impl, NodeId id, SizingInput const& input);

    // The inner width the columns take for content alone under a min- or max-content constraint.
    float content_width(Constraint constraint)
    {
        sizer(0, true).run(std::nullopt, constraint, std::nullopt, std::nullopt);
        return total(0);
    }
    void set_gaps(float column, float row) { m_gap[0] = column, m_gap[1] = row; }
    float row_gap() const { return m_gap[1]; }
    // Sizes the columns into the inner width, then the rows, where they have a height to share,
    // between the container's limits.
    void size_tracks(float width, std::optional<float> height, std::optional<float> floor, std::optional<float> ceiling);
    // Shares a height among the rows again, the columns staying as they are.
    void share_height(float height) { sizer(1, stretches_tracks(1)).run(height, Constraint::None, std::nullopt, std::nullopt); }
    float total(int axis) const
    {
        float sum = m_gap[axis] * static_cast<float>(std::max<std::size_t>(m_tracks[axis].size(), 1) - 1);
        for (auto const& t : m_tracks[axis])
            sum += t.base;
        return sum;
    }
    // Lays out every item in its area of a content box of `inner` size starting at `origin`.
    void place_items(Point<float> origin, Size<float> inner);

private:
    TrackSizer sizer(int axis, bool stretch) { return TrackSizer(m_impl, m_items, m_tracks[axis], axis, m_gap[axis], stretch, m_measuring); }
    std::optional<AlignContent> distribution(int axis) const { return axis == 0 ? m_style.justify_content : m_style.align_content; }
    // Auto tracks take up free space unless the container distributes it otherwise.
    bool stretches_tracks(int axis) const { return !distribution(axis) || *distribution(axis) == AlignContent::Stretch; }
    float area(GridItem const& item, int axis) const
    {
        float size = 0;
        for (int t = item.start[axis]; t < item.start[axis] + item.span[axis]; ++t)
            size += m_tracks[axis][static_cast<std::size_t>(t)].base;
        return size + m_gap[axis] * static_cast<float>(item.span[axis] - 1);
    }
    float offset(int axis, int track) const
    {
        float at = m_lead[axis];
        for (int t = 0; t < track; ++t)
            at += m_tracks[axis][static_cast<std::size_t>(t)].base + m_gap[axis] + m_between[axis];
        return at;
    }
    void distribute_free_space(int axis, float free);
    std::optional<AlignItems> alignment(GridItem const& item) const { return item.style->align_self ? item.style->align_self : m_style.align_items; }
    bool stretches(GridItem const& item, int axis) const;
    // Margins refer to the width of the item's grid area, unknown while the columns are sized.
    static void resolve_margins(GridItem& item, std::optional<float> w)
    {
        NodeStyle const& cs = *item.style;
        item.margin = { cs.margin.top.resolve_or_zero(w), cs.margin.right.resolve_or_zero(w), cs.margin.bottom.resolve_or_zero(w),
            cs.margin.left.resolve_or_zero(w) };
    }
    float width_in_area(GridItem const& item);
    void size_columns_then_rows(float width, std::optional<float> height, std::optional<float> floor, std::optional<float> ceiling);
    bool ask_ratio_items_again();

    LayoutTree::Impl& m_impl;
    NodeStyle const& m_style;
    // The goal items are measured for.
    Goal m_measuring;
    std::vector<GridItem> m_items;
    std::vector<Track> m_tracks[2];
    float m_gap[2] {};
    // Where the first track starts and what comes between two tracks beyond the gap.
    float m_lead[2] {};
    float m_between[2] {};
};

GridLayout::GridLayout(LayoutTree::Impl& impl, NodeId id, SizingInput const& input)
    : m_impl(impl)
    , m_style(impl.node(id).style)
    , m_measuring(input.measuring())
{
    std::optional<TrackTemplate> const* templates[2] = { &m_style.grid_template_columns, &m_style.grid_template_rows };
    auto explicit_tracks = [&](int axis) { return *templates[axis] ? static_cast<int>((*templates[axis])->repeat) : 0; };
    for (NodeId child : impl.node(id).children()) {
        if (!impl.flows(child, input))
            continue;
        NodeStyle const& cs = impl.node(child).style;
        GridItem item;
        item.id = child;
        item.style = &cs;
        auto [col, col_span] = resolve_lines(cs.grid_location.column_start, cs.grid_location.column_end, explicit_tracks(0));
        auto [row, row_span] = resolve_lines(cs.grid_location.row_start, cs.grid_location.row_end, explicit_tracks(1));
        item.span[0] = col_span;
        item.span[1] = row_span;
        if (col)
            item.start[0] = *col, item.placed[0] = true;
        if (row)
            item.start[1] = *row, item.placed[1] = true;
        resolve_margins(item, std::nullopt);
        m_items.push_back(item);
    }
    auto [columns, rows] = ivra::layout::place_items(m_items, explicit_tracks(0), explicit_tracks(1));
    int counts[2] = { columns, rows };
    for (int axis = 0; axis < 2; ++axis)
        for (int i = 0; i < counts[axis]; ++i) {
            Track track;
            if (auto const& t = *templates[axis]; t && i < t->repeat)
                track.min = t->min, track.max = t->max;
            else
                track.is_auto = true, track.min = TrackSizing::MinContent, track.max = TrackSizing::MaxContent;
            m_tracks[axis].push_back(track);
        }
}

// An item with a ratio stretches only where asked to in so many words; its width still fills the
// area unless a height it has or is stretched to gives the width through the ratio.
bool GridLayout::stretches(GridItem const& item, int axis) const
{
    NodeStyle const& cs = *item.style;
    bool const ratio = has_ratio(cs);
    std::optional<AlignItems> a = alignment(item);
    bool height = cs.size.height.is_auto() && !cs.margin.top.is_auto() && !cs.margin.bottom.is_auto() && (a ? *a == AlignItems::Stretch : !ratio);
    if (axis == 1)
        return height;
    return cs.size.width.is_auto() && !cs.margin.left.is_auto() && !cs.margin.right.is_auto() && !(ratio && (height || !cs.size.height.is_auto()));
}

// The item's border-box width in its area: its own, the area's where it stretches, else fit to
// its content.
float GridLayout::width_in_area(GridItem const& item)
{
    const ResolvedBox ibox = resolve_box(*item.style, { item.area_width, std::nullopt });
    float room = std::max(0.0f, item.area_width - item.margin.left - item.margin.right);
    OptSize area_size { item.area_width, std::nullopt };
    if (ibox.specified.width)
        return *ibox.specified.width;
    // A width from a set height through the ratio is the item's own to work out: its content may
    // widen it.
    if (ibox.size.width) {
        Size<AvailableSpace> space { AvailableSpace::definite(room), AvailableSpace::max_content() };
        return m_impl.compute(item.id, SizingInput { { std::nullopt, ibox.specified.height }, area_size, space, m_measuring }).width;
    }
    // A stretched item with a ratio stays wide enough for the ratio to give its padding and border.
    if (stretches(item, 0))
        return clamp_size(std::max(room, ratio_floor(*item.style, ibox)), ibox.min.width, ibox.max.width);
    float max_c = m_impl.intrinsic_width(item.id, AvailableSpace::Kind::MaxContent, area_size, m_measuring);
    float min_c = m_impl.intrinsic_width(item.id, AvailableSpace::Kind::MinContent, area_size, m_measuring);
    return clamp_size(std::min(max_c, std::max(min_c, room)), ibox.min.width, ibox.max.width);
}

void GridLayout::size_columns_then_rows(float width, std::optional<float> height, std::optional<float> floor, std::optional<float> ceiling)
{
    sizer(0, stretches_tracks(0)).run(width, Constraint::None, std::nullopt, std::nullopt);
    for (auto& item : m_items) {
        item.area_width = area(item, 0);
        resolve_margins(item, item.area_width);
        item.width = width_in_area(item);
    }
    sizer(1, stretches_tracks(1)).run(height, Constraint::None, floor, ceiling);
}

void GridLayout::size_tracks(float width, std::optional<float> height, std::optional<float> floor, std::optional<float> ceiling)
{
    size_columns_then_rows(width, height, floor, ceiling);
    if (!ask_ratio_items_again())
        return;
    for (auto& item : m_items)
        resolve_margins(item, std::nullopt);
    size_columns_then_rows(width, height, floor, ceiling);
}

// An item with a ratio and no size that is not aligned in its rows asks its columns, once the
// rows are known, for the width its rows give it through the ratio; the rows then follow the new
// columns.
bool GridLayout::ask_ratio_items_again()
{
    bool again = false;
    for (auto& item : m_items) {
        NodeStyle const& cs = *item.style;
        std::optional<AlignItems> a = alignment(item);
        if (!has_ratio(cs) || cs.size.width.kind == Dimension::Kind::Length || !cs.size.height.is_auto()
            || (a && *a != AlignItems::Stretch) || cs.margin.top.is_auto() || cs.margin.bottom.is_auto())
            continue;
        ResolvedBox ibox = resolve_box(cs, {});
        float height = std::max(0.0f, area(item, 1) - item.margin.top - item.margin.bottom);
        item.ratio_width = clamp_size(height * *cs.aspect_ratio, ibox.min.width, ibox.max.width);
        again = true;
    }
    return again;
}

// Free space left in the content box goes before, between or after the tracks. A grid that
// overflows still ends or centres its tracks, but spaces them from the start.
void GridLayout::distribute_free_space(int axis, float free)
{
    const std::size_t count = m_tracks[axis].size();
    switch (distribution(axis).value_or(AlignContent::Stretch)) {
    case AlignContent::End:
    case AlignContent::FlexEnd: m_lead[axis] = free; break;
    case AlignContent::Center: m_lead[axis] = free / 2; break;
    case AlignContent::SpaceBetween:
        if (free > 0 && count > 1)
            m_between[axis] = free / static_cast<float>(count - 1);
        break;
    case AlignContent::SpaceAround:
        if (free > 0 && count > 0)
            m_between[axis] = free / static_cast<float>(count), m_lead[axis] = m_between[axis] / 2;
        break;
    case AlignContent::SpaceEvenly:
        if (free > 0)
            m_between[axis] = m_lead[axis] = free / static_cast<float>(count + 1);
        break;
    default: break;
    }
}

void GridLayout::place_items(Point<float> origin, Size<float> inner)
{
    distribute_free_space(0, inner.width - total(0));
    distribute_free_space(1, inner.height - total(1));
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
    for (auto& item : m_items) {
        NodeStyle const& cs = *item.style;
        // Space put between tracks widens the areas that span them.
        if (m_between[0] > 0 && item.span[0] > 1) {
            item.area_width += m_between[0] * static_cast<float>(item.span[0] - 1);
            item.width = width_in_area(item);
        }
        float area_w = item.area_width, area_h = area(item, 1) + m_between[1] * static_cast<float>(item.span[1] - 1);
        OptSize area_size { area_w, area_h };
        ResolvedBox ibox = resolve_box(cs, area_size);
        OptSize k { item.width, ibox.specified.height };
        // A share of the rows as height is known only now; with a ratio it gives the width.
        bool const ratio = has_ratio(cs);
        if (ratio && !ibox.specified.width && ibox.specified.height)
            k.width = m_impl.ratio_width(item.id, ibox, *ibox.specified.height, area_size, m_measuring);
        float room_h = std::max(0.0f, area_h - item.margin.top - item.margin.bottom);
        if (!k.height && stretches(item, 1)) {
            k.height = clamp_size(room_h, ibox.min.height, ibox.max.height);
            if (ratio && !ibox.specified.width)
                k.width = clamp_size(*k.height * *cs.aspect_ratio, ibox.min.width, ibox.max.width);
        }
        Size<float> size = m_impl.compute(item.id, SizingInput { k, area_size, { AvailableSpace::definite(*k.width), AvailableSpace::definite(room_h) }, Goal::Layout });

        float free_x = area_w - size.width - item.margin.left - item.margin.right;
        float free_y = area_h - size.height - item.margin.top - item.margin.bottom;
        float x = align(std::nullopt, cs.margin.left.is_auto(), cs.margin.right.is_auto(), free_x, item.margin.left);
        float y = align(alignment(item), cs.margin.top.is_auto(), cs.margin.bottom.is_auto(), free_y, item.margin.top);
        Point<float> shift = m_impl.relative_offset(cs, area_size);
        m_impl.node(item.id).layout
            = NodeLayout { { origin.x + offset(0, item.start[0]) + x + shift.x, origin.y + offset(1, item.start[1]) + y + shift.y }, size };
    }
}

}

Size<float> LayoutTree::Impl::grid(NodeId id, SizingInput const& input)
{
    NodeStyle const& s = node(id).style;
    const ResolvedBox box = box_of(id, input.parent_size, input.content_only());
    OptSize known = known_size(input, box);
    // A height that comes from the ratio still grows to the content where the minimum is automatic.
    bool const height_from_ratio = has_ratio(s) && !known.height;
    // No box is narrower than its padding and border, and a ratio works from the width it has.
    if (known.width)
        known.width = std::max(*known.width, box.pb_width());
    complete_by_ratio(known, s, box);
    if (!input.places() && known.width && known.height && !height_from_ratio)
        return { std::max(*known.width, box.pb_width()), std::max(*known.height, box.pb_height()) };
    GridLayout grid(*this, id, input);
    std::optional<float> width = inner_size(known.width, box.pb_width());
    if (!width) {
        // An unknown width fits the content into the room, as a block that is not stretched does;
        // shares of it count as nothing meanwhile.
        grid.set_gaps(s.gap.width.resolve_or_zero(std::nullopt), 0);
        AvailableSpace room = input.available.width;
        float content = grid.content_width(room.kind == AvailableSpace::Kind::MinContent ? Constraint::MinContent : Constraint::MaxContent);
        if (room.is_definite())
            content = std::min(content, std::max(grid.content_width(Constraint::MinContent), room.value - box.pb_width()));
        width = inner_size(clamp_size(content + box.pb_width(), box.min.width, box.max.width), box.pb_width());
    }
    std::optional<float> height = inner_size(known.height, box.pb_height());
    if (height_from_ratio && !height)
        height = inner_size(clamp_size((*width + box.pb_width()) / *s.aspect_ratio, box.min.height, box.max.height), box.pb_height());
    // Rows only share out a height that is definite; one worked out from content by a parent
    // leaves them at their content sizes, or shares out the height the ratio gives.
    std::optional<float> shared = height_is_definite(box, input) || height_from_ratio ? height : ratio_basis(s, box, *width + box.pb_width());
    grid.set_gaps(s.gap.width.resolve_or_zero(width), s.gap.height.resolve_or_zero(shared));
    grid.size_tracks(*width, shared, inner_size(box.min.height, box.pb_height()), inner_size(box.max.height, box.pb_height()));
    if (height_from_ratio)
        height = inner_size(ratio_height(s, box, *width + box.pb_width(), grid.total(1) + box.pb_height(), input.content_only()), box.pb_height());
    else if (!height)
        height = inner_size(clamp_size(grid.total(1) + box.pb_height(), box.min.height, box.max.height), box.pb_height());
    // A share of a height worked out from the content becomes a gap once that height is known;
    // the rows then share out that height as if it had been set.
    if (float laid_out_gap = s.gap.height.resolve_or_zero(height); laid_out_gap != grid.row_gap()) {
        grid.set_gaps(s.gap.width.resolve_or_zero(width), laid_out_gap);
        grid.share_height(*height);
    }
    Size<float> size { *width + box.pb_width(), *height + box.pb_height() };
    if (!input.places())
        return size;
    grid.place_items({ box.pb.left, box.pb.top }, { *width, *height });
    place_absolute_children(id, size, box);
    return size;
}

}

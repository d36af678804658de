#include "framework/layout/layout_internal.h"

#include <limits>
#include <memory>
#include <utility>

namespace ivra::layout {

namespace {

struct Item {
    // Every member has its initial value below; a user-provided constructor keeps the list from
    // clearing each new item's memory first.
    Item() { }

    NodeId id = 0;
    NodeStyle const* style = nullptr;
    ResolvedBox const* box = nullptr;
    // The box's padding and border along each axis, read on most steps.
    float pb_main = 0;
    float pb_cross = 0;
    // Main start, main end, cross start, cross end.
    float margin[4] {};
    bool auto_margin[4] {};
    // The minimum main size, which the automatic minimum may add to the box's.
    std::optional<float> min_main;
    float flex_basis = 0;
    float inner_flex_basis = 0;
    float hypothetical_main = 0;
    float target_main = 0;
    bool frozen = false;
    // The flex basis was a length, or a share of the container's main size.
    bool definite_basis = false;
    // The automatic minimum is still to be found; see `settle_minimum`.
    bool minimum_pending = false;
    float violation = 0;
    float hypothetical_cross = 0;
    float target_cross = 0;
    float main_offset = 0;
    float cross_offset = 0;
    AlignItems align = AlignItems::Stretch;

    float main_margins() const { return margin[0] + margin[1]; }
    float cross_margins() const { return margin[2] + margin[3]; }
    float outer_hypothetical_main() const { return hypothetical_main + main_margins(); }
    float outer_target_main() const { return target_main + main_margins(); }
    float outer_hypothetical_cross() const { return hypothetical_cross + cross_margins(); }
};

struct Line {
    std::size_t begin, end;
    float cross = 0;
    float offset = 0;
};

// The lists a pass works in: its items, the boxes it copies for them and its lines.
struct Lists {
    std::vector<Item> items;
    // Boxes that depend on the container's size are copied: the child's remembered ones change
    // while it is sized. The list never grows past its reserve, so the items can point into it.
    std::vector<ResolvedBox> boxes;
    std::vector<Line> lines;
};

// The lists of the passes under way, one set per nesting depth, kept from pass to pass so that
// laying out a container does not allocate. Passes nest (a container's items are sized by their
// own passes); the lists of the outer ones stay in place while inner ones are added.
class Borrowed {
public:
    Borrowed()
    {
        auto& stack = lists();
        if (depth() == stack.size())
            stack.push_back(std::make_unique<Lists>());
        m_lists = stack[depth()++].get();
        m_lists->items.clear(), m_lists->boxes.clear(), m_lists->lines.clear();
    }
    ~Borrowed()
    {
        // A very deep tree nests thousands of passes; keep only as many lists as ordinary ones use.
        if (--depth() == 0 && lists().size() > MAX_KEPT)
            lists().resize(MAX_KEPT);
    }
    Borrowed(Borrowed const&) = delete;
    Borrowed& operator=(Borrowed const&) = delete;
    Lists& operator*() { return *m_lists; }

private:
    static constexpr std::size_t MAX_KEPT = 64;
    static std::vector<std::unique_ptr<Lists>>& lists()
    {
        thread_local std::vector<std::unique_ptr<Lists>> stack;
        return stack;
    }
    static std::size_t& depth()
    {
        thread_local std::size_t at = 0;
        return at;
    }
    Lists* m_lists;
};

// Free space put before the first and between neighbouring items or lines.
struct Spacing {
    float start = 0;
    float between = 0;
};

// How `count` items or lines share `free` space as `packing` says, from the flow's start.
// Overflowing distributions fall back to the container's start edge (the left or top, whatever the
// direction) rather than spilling both ways.
Spacing distribute(AlignContent packing, float free, std::size_t count, bool reversed)
{
    float const n = static_cast<float>(count);
    switch (packing) {
    case AlignContent::FlexEnd: return { free, 0 };
    case AlignContent::Center: return { free / 2, 0 };
    case AlignContent::SpaceBetween: return { 0, free > 0 && count > 1 ? free / (n - 1) : 0 };
    case AlignContent::SpaceAround:
        if (free > 0) {
            float between = free / n;
            return { between / 2, between };
        }
        return { reversed ? free : 0, 0 };
    case AlignContent::SpaceEvenly:
        if (free > 0) {
            float between = free / (n + 1);
            return { between, between };
        }
        return { reversed ? free : 0, 0 };
    default: return {};
    }
}

// Start and end name the container's own edges; the flow may run the other way.
template<typename Align>
Align from_flow_start(Align a, bool reversed)
{
    if (a == Align::Start)
        return reversed ? Align::FlexEnd : Align::FlexStart;
    if (a == Align::End)
        return reversed ? Align::FlexStart : Align::FlexEnd;
    return a;
}

// One flex container sized, and laid out where asked, along one main axis: rows, or columns. Most
// choices of the algorithm depend on that axis, so each gets code of its own.
template<bool row>
class FlexPass {
public:
    FlexPass(LayoutTree::Impl& impl, NodeId id, SizingInput const& input);
    Size<float> run();

private:
    template<typename T>
    static T main_of(Size<T> const& size)
    {
        return row ? size.width : size.height;
    }
    template<typename T>
    static T cross_of(Size<T> const& size)
    {
        return row ? size.height : size.width;
    }
    template<typename T>
    static Size<T> make_size(T main, T cross)
    {
        return row ? Size<T> { main, cross } : Size<T> { cross, main };
    }
    static float pb_main_of(ResolvedBox const& box) { return row ? box.pb_width() : box.pb_height(); }
    // The item's own limits and set cross size, as its box has them.
    static std::optional<float> max_main_of(Item const& item) { return main_of(item.box->max); }
    static std::optional<float> min_cross_of(Item const& item) { return cross_of(item.box->min); }
    static std::optional<float> max_cross_of(Item const& item) { return cross_of(item.box->max); }
    static std::optional<float> style_cross_of(Item const& item) { return cross_of(item.box->specified); }
    static float pb_cross_of(ResolvedBox const& box) { return row ? box.pb_height() : box.pb_width(); }

    // The steps, in order.
    void settle_own_size();
    void find_content_box();
    void collect_items();
    void find_base_sizes();
    void fit_main_size_to_items();
    void break_lines();
    void resolve_flexible_lengths(Line& line);
    // Flexes the items of one line; false, leaving them half done, where it would shrink an item
    // whose minimum is still to be found.
    bool flex_items(std::span<Item> items, bool grow);
    void find_cross_sizes();
    void stretch();
    void justify_lines();
    void pack_lines();
    void align_items_in_lines();
    void place_items(Size<float> size);

    // Only an auto cross size stretches; a share of an unknown size behaves as auto but does not.
    bool stretches(Item const& item) const
    {
        Dimension const& cross = row ? item.style->size.height : item.style->size.width;
        return item.align == AlignItems::Stretch && cross.is_auto() && !item.auto_margin[2] && !item.auto_margin[3];
    }
    std::optional<float> measuring_cross(Item const& item) const;
    // The item's cross size where it is definite before lines exist: set, or stretched in a
    // container whose cross size is definite.
    std::optional<float> definite_cross(Item const& item) const { return cross_of(m_cb) ? measuring_cross(item) : style_cross_of(item); }
    AvailableSpace cross_room(Item const& item) const
    {
        return m_item_avail_cross.is_definite() ? AvailableSpace::definite(std::max(0.0f, m_item_avail_cross.value - item.cross_margins()))
                                                : m_item_avail_cross;
    }
    float content_main(Item const& item, AvailableSpace main_room, Heed heed = Heed::Everything);
    float cap_minimum(Item const& item, float content) const;
    void settle_minimum(Item& item);
    float hypothetical_cross(Item const& item);
    float sum_outer(std::size_t begin, std::size_t end) const;

    LayoutTree::Impl& m_impl;
    NodeId m_id;
    SizingInput const& m_input;
    NodeStyle const& m_style;
    bool const m_reverse;
    bool const m_wrap;
    bool const m_wrap_reverse;
    bool const m_has_ratio;
    std::optional<ResolvedBox> m_own_box;
    ResolvedBox const& m_box;

    // The container's own border-box size where known, and the least height its ratio gives
    // where its content may make it taller.
    OptSize m_known;
    std::optional<float> m_ratio_min_height;

    float m_pb_main = 0, m_pb_cross = 0;
    std::optional<float> m_inner_main, m_inner_cross;
    std::optional<float> m_min_main, m_max_main, m_min_cross, m_max_cross;
    AvailableSpace m_avail_main, m_avail_cross;
    AvailableSpace m_item_avail_main, m_item_avail_cross;
    // What percentages of the items refer to.
    OptSize m_cb;
    bool m_definite_height = false;
    float m_main_gap = 0, m_cross_gap = 0;
    // The cross size stretched items are measured with before lines exist.
    std::optional<float> m_stretch_cross;
    float m_lines_cross = 0;

    Borrowed m_borrowed;
    std::vector<Item>& m_items = (*m_borrowed).items;
    std::vector<ResolvedBox>& m_boxes = (*m_borrowed).boxes;
    std::vector<Line>& m_lines = (*m_borrowed).lines;
};

template<bool row>
FlexPass<row>::FlexPass(LayoutTree::Impl& impl, NodeId id, SizingInput const& input)
    : m_impl(impl)
    , m_id(id)
    , m_input(input)
    , m_style(impl.node(id).style)
    , m_reverse(m_style.flex_direction == FlexDirection::RowReverse || m_style.flex_direction == FlexDirection::ColumnReverse)
    , m_wrap(m_style.flex_wrap != FlexWrap::NoWrap)
    , m_wrap_reverse(m_style.flex_wrap == FlexWrap::WrapReverse)
    , m_has_ratio(has_ratio(m_style))
    , m_box(impl.stable_box(id, input, m_own_box))
{
}

template<bool row>
Size<float> FlexPass<row>::run()
{
    settle_own_size();
    find_content_box();
    collect_items();
    find_base_sizes();
    if (!m_inner_main && row && !m_items.empty())
        fit_main_size_to_items();
    break_lines();
    for (auto& line : m_lines)
        resolve_flexible_lengths(line);
    find_cross_sizes();
    Size<float> size = make_size(*m_inner_main + m_pb_main, *m_inner_cross + m_pb_cross);
    // Sizing is done; the rest places the items.
    if (!m_input.places())
        return size;
    stretch();
    justify_lines();
    pack_lines();
    align_items_in_lines();
    place_items(size);
    return size;
}

template<bool row>
void FlexPass<row>::settle_own_size()
{
    m_known = known_size(m_input, m_box);
    if (m_has_ratio && m_known.height && !m_known.width)
        m_known.width = m_impl.ratio_width(m_id, m_box, *m_known.height, m_input.parent_size, m_input.measuring());
    // A height that comes from the ratio still grows to the content where the minimum is automatic:
    // the ratio gives the least height then, not the height.
    bool const ratio_grows = m_has_ratio && !m_known.height && ratio_grows_to_content(m_style, m_input.content_only());
    if (!m_known.width && m_input.may_find_width_first()) {
        // A container of content width finds that width first where its items take shares of
        // it, or where its ratio makes a height of it, and lays the items out in it then.
        bool width_first = m_has_ratio && !m_known.height;
        for (NodeId child : m_impl.node(m_id).children())
            width_first = width_first || (in_flow(m_impl.node(child).style) && m_impl.node(child).parent_width_matters);
        if (width_first) {
            SizingInput probe = m_input;
            probe.goal = Goal::MeasureForWidth;
            float width = FlexPass(m_impl, m_id, probe).run().width;
            m_known.width = m_known.height ? width : clamp_size(clamp_by_ratio_limits(width, m_style, m_box), m_box.min.width, m_box.max.width);
        }
    }
    // No box is narrower than its padding and border, and a ratio works from the width it has.
    if (m_has_ratio && m_known.width)
        m_known.width = std::max(*m_known.width, m_box.pb_width());
    complete_by_ratio(m_known, m_style, m_box);
    if (ratio_grows && m_known.width && m_known.height)
        m_ratio_min_height = std::exchange(m_known.height, std::nullopt);
}

template<bool row>
void FlexPass<row>::find_content_box()
{
    m_pb_main = pb_main_of(m_box);
    m_pb_cross = pb_cross_of(m_box);
    m_inner_main = inner_size(main_of(m_known), m_pb_main);
    m_inner_cross = inner_size(cross_of(m_known), m_pb_cross);
    m_min_main = main_of(m_box.min), m_max_main = main_of(m_box.max);
    m_min_cross = cross_of(m_box.min), m_max_cross = cross_of(m_box.max);
    if (m_ratio_min_height)
        (row ? m_min_cross : m_min_main) = m_ratio_min_height;

    m_avail_main = main_of(m_input.available), m_avail_cross = cross_of(m_input.available);
    m_item_avail_main = m_inner_main ? AvailableSpace::definite(*m_inner_main) : inner_space(m_avail_main, m_pb_main);
    m_item_avail_cross = m_inner_cross ? AvailableSpace::definite(*m_inner_cross) : inner_space(m_avail_cross, m_pb_cross);

    // Percentages of the items refer to the container's content box where it is definite.
    m_cb = make_size(m_inner_main, m_inner_cross);
    m_definite_height = height_is_definite(m_box, m_input);
    // A height from the ratio is one percentages may refer to, even where the content outgrows it.
    if (!m_definite_height)
        m_cb.height = m_has_ratio && m_known.width ? ratio_basis(m_style, m_box, *m_known.width) : std::nullopt;
    // Shares of a height worked out from content are no gap, even once that height is known.
    m_main_gap = (row ? m_style.gap.width : m_style.gap.height).resolve_or_zero(main_of(m_cb));
    m_cross_gap = (row ? m_style.gap.height : m_style.gap.width).resolve_or_zero(cross_of(m_cb));

    // A row's height from its ratio counts as definite for measuring stretched items: they
    // measure at it, and only what does not fit in it (items that do not stretch, margins,
    // minimums) makes the row taller. Sized by content alone, the row is as tall as its items'
    // content.
    m_stretch_cross = m_inner_cross;
    if (!m_stretch_cross && row && m_ratio_min_height && !m_input.content_only())
        m_stretch_cross = inner_size(m_ratio_min_height, m_pb_cross);
}

template<bool row>
void FlexPass<row>::collect_items()
{
    auto const& children = m_impl.node(m_id).children();
    m_items.reserve(children.size());
    m_boxes.reserve(children.size());
    // Shares of an unknown width are shares of none.
    float const inner_width_for_margins = m_cb.width.value_or(0);
    AlignItems const container_align = m_style.align_items.value_or(AlignItems::Stretch);
    for (NodeId child : children) {
        if (!m_impl.flows(child, m_input))
            continue;
        NodeStyle const& cs = m_impl.node(child).style;
        Item& item = m_items.emplace_back();
        item.id = child;
        item.style = &cs;
        ResolvedBox const& child_box = m_impl.box_of(child, m_cb);
        item.box = m_impl.node(child).fixed_box() ? &child_box : &m_boxes.emplace_back(child_box);
        Dimension const& m0 = row ? cs.margin.left : cs.margin.top;
        Dimension const& m1 = row ? cs.margin.right : cs.margin.bottom;
        Dimension const& m2 = row ? cs.margin.top : cs.margin.left;
        Dimension const& m3 = row ? cs.margin.bottom : cs.margin.right;
        item.margin[0] = m0.resolve_or_zero(inner_width_for_margins);
        item.margin[1] = m1.resolve_or_zero(inner_width_for_margins);
        item.margin[2] = m2.resolve_or_zero(inner_width_for_margins);
        item.margin[3] = m3.resolve_or_zero(inner_width_for_margins);
        item.auto_margin[0] = m0.is_auto(), item.auto_margin[1] = m1.is_auto();
        item.auto_margin[2] = m2.is_auto(), item.auto_margin[3] = m3.is_auto();
        // Margins are kept in flow order: the start side is where items or lines begin.
        if (m_reverse)
            std::swap(item.margin[0], item.margin[1]), std::swap(item.auto_margin[0], item.auto_margin[1]);
        if (m_wrap_reverse)
            std::swap(item.margin[2], item.margin[3]), std::swap(item.auto_margin[2], item.auto_margin[3]);
        item.pb_main = pb_main_of(*item.box);
        item.pb_cross = pb_cross_of(*item.box);
        item.min_main = main_of(item.box->min);
        item.align = cs.align_self.value_or(container_align);
    }
}

// The cross size an item is measured with before lines exist: definite only when a single line
// fills a definite container cross size and the item stretches.
template<bool row>
std::optional<float> FlexPass<row>::measuring_cross(Item const& item) const
{
    if (style_cross_of(item))
        return style_cross_of(item);
    if (!m_wrap && m_stretch_cross && stretches(item))
        return std::max(clamp_size(*m_stretch_cross - item.cross_margins(), min_cross_of(item), max_cross_of(item)), item.pb_cross);
    return std::nullopt;
}

// The item's border-box main size for its content, sized into the given main room. A flex base
// size comes before the item's own main-axis limits.
template<bool row>
float FlexPass<row>::content_main(Item const& item, AvailableSpace main_room, Heed heed)
{
    OptSize k = make_size(std::optional<float> {}, definite_cross(item));
    Size<AvailableSpace> room = make_size(main_room, cross_room(item));
    // Only an item with limits of its own asks a question of its own.
    if (heed != Heed::Everything && heed != Heed::Content && !item.min_main && !max_main_of(item))
        heed = Heed::Everything;
    return main_of(m_impl.compute(item.id, SizingInput { k, m_cb, room, m_input.measuring(), heed }));
}

template<bool row>
float FlexPass<row>::cap_minimum(Item const& item, float content) const
{
    // Only a size set on the item caps this; one carried over through an aspect ratio
    // does not (that is for replaced content, which elements are not).
    if (auto specified = main_of(item.box->specified))
        content = std::min(content, *specified);
    if (max_main_of(item))
        content = std::min(content, *max_main_of(item));
    // With a ratio, the cross-axis limits reach the main axis through it; the maximum only
    // where the cross size is not definite (the content's width then stands as it is).
    if (has_ratio(*item.style)) {
        float const r = *item.style->aspect_ratio;
        auto through = [&](float cross) { return row ? cross * r : cross / r; };
        if (max_cross_of(item) && !definite_cross(item))
            content = std::min(content, through(*max_cross_of(item)));
        if (min_cross_of(item))
            content = std::max(content, through(*min_cross_of(item)));
    }
    return std::max(content, item.pb_main);
}

template<bool row>
void FlexPass<row>::settle_minimum(Item& item)
{
    if (!item.minimum_pending)
        return;
    item.minimum_pending = false;
    item.min_main = cap_minimum(item, content_main(item, AvailableSpace::min_content(), Heed::Content));
}

template<bool row>
void FlexPass<row>::find_base_sizes()
{
    // A share of a height worked out from content is no share of a known height (but of the
    // height a ratio gives, where there is one).
    bool const basis_known = row || m_input.height_shares_resolve_as_basis() || m_box.specified.height;
    std::optional<float> basis_main = m_inner_main;
    if (!basis_known)
        basis_main = m_has_ratio ? m_cb.height : std::nullopt;
    Heed const before_limits = row ? Heed::AllButWidthLimits : Heed::AllButHeightLimits;
    for (auto& item : m_items) {
        NodeStyle const& cs = *item.style;
        std::optional<float> basis = cs.flex_basis.resolve(basis_main);
        item.definite_basis = basis && !cs.flex_basis.is_auto();
        // A share of a column's height that is not known yet is the content's height, the set
        // height left out, as browsers take it; in a row it stands for the set width.
        bool const content_share = !row && cs.flex_basis.kind == Dimension::Kind::Percent;
        if (!basis && !content_share && cs.flex_basis.kind != Dimension::Kind::Length)
            // A set size is the base size as it is; the limits apply to the hypothetical size.
            basis = main_of(item.box->preferred) ? main_of(item.box->preferred) : main_of(item.box->size);
        if (!basis && has_ratio(cs))
            if (auto c = definite_cross(item))
                basis = row ? *c * *cs.aspect_ratio : *c / *cs.aspect_ratio;
        std::optional<float> content_basis;
        if (!basis) {
            AvailableSpace room = m_item_avail_main.kind == AvailableSpace::Kind::MinContent ? AvailableSpace::min_content() : AvailableSpace::max_content();
            basis = content_basis = content_main(item, room, content_share ? Heed::Content : before_limits);
        }
        float pb = item.pb_main;
        item.flex_basis = std::max(*basis, pb);
        item.inner_flex_basis = item.flex_basis - pb;

        // The automatic minimum keeps an item from shrinking below its content, unless it scrolls.
        Dimension const& min_style = row ? cs.min_size.width : cs.min_size.height;
        if (!item.min_main && min_style.is_auto() && !is_scroll_container(cs, row)) {
            // A leaf without content is its padding and border; a column item whose height came
            // from its content already has its answer, as heights do not depend on the room.
            LayoutTree::Node const& n = m_impl.node(item.id);
            bool plain_leaf = n.children().empty() && !n.context();
            bool no_main_limits = (row ? cs.size.width : cs.size.height).is_auto() && (row ? cs.max_size.width : cs.max_size.height).is_auto();
            std::optional<float> known_cross = has_ratio(cs) ? definite_cross(item) : std::nullopt;
            if (plain_leaf && known_cross)
                // Its content size is the one its cross size gives through the ratio.
                item.min_main = cap_minimum(item, std::max(pb, row ? *known_cross * *cs.aspect_ratio : *known_cross / *cs.aspect_ratio));
            else if (plain_leaf)
                item.min_main = cap_minimum(item, row ? ratio_floor(cs, *item.box) : pb);
            else if (!row && content_basis && no_main_limits)
                item.min_main = cap_minimum(item, *content_basis);
            else if (content_basis)
                // A base size from the content is its max-content size, which no min-content size
                // exceeds: the minimum only matters once the line shrinks, so it waits till then.
                item.minimum_pending = true;
            else
                item.min_main = cap_minimum(item, content_main(item, AvailableSpace::min_content(), Heed::Content));
        }
        item.hypothetical_main = clamp_size(item.flex_basis, item.min_main, max_main_of(item));
    }
}

// A row's intrinsic widths come from its items; a known room then fits the row between its
// minimum and maximum.
template<bool row>
void FlexPass<row>::fit_main_size_to_items()
{
    float max_content = 0, min_content = 0;
    for (auto& item : m_items) {
        // An item contributes its content or its preferred size, whichever is larger, held to
        // its flex base size where it cannot grow (as a maximum) or shrink (as a minimum). A
        // minimum still to be found is at most the max-content contribution, which is all a
        // max-content row asks for.
        if (m_avail_main.kind != AvailableSpace::Kind::MaxContent)
            settle_minimum(item);
        auto contribution = [&](AvailableSpace room) {
            float size = content_main(item, room);
            if (auto preferred = main_of(item.box->size))
                size = std::max(size, *preferred);
            // The narrowest a wrapping row can be is its widest item's plain contribution:
            // every item may stand on a line of its own, so flexing plays no part.
            if (!(m_wrap && room.kind == AvailableSpace::Kind::MinContent)) {
                if (item.style->flex_grow == 0)
                    size = std::min(size, item.flex_basis);
                if (item.style->flex_shrink == 0)
                    size = std::max(size, item.flex_basis);
            }
            return clamp_size(size, item.min_main, max_main_of(item)) + item.main_margins();
        };
        float max_c = m_avail_main.kind == AvailableSpace::Kind::MinContent ? 0 : contribution(AvailableSpace::max_content());
        float min_c = m_avail_main.kind == AvailableSpace::Kind::MaxContent ? 0 : contribution(AvailableSpace::min_content());
        max_content += max_c;
        min_content = m_wrap ? std::max(min_content, min_c) : min_content + min_c;
    }
    float gaps = m_main_gap * static_cast<float>(m_items.size() - 1);
    max_content += gaps;
    if (!m_wrap)
        min_content += gaps;
    float fit = m_avail_main.kind == AvailableSpace::Kind::MaxContent ? max_content
        : m_avail_main.kind == AvailableSpace::Kind::MinContent       ? min_content
                                                                      : std::min(max_content, std::max(min_content, m_avail_main.value - m_pb_main));
    m_inner_main = inner_size(clamp_size(fit + m_pb_main, m_min_main, m_max_main), m_pb_main);
}

template<bool row>
float FlexPass<row>::sum_outer(std::size_t begin, std::size_t end) const
{
    float total = 0;
    for (std::size_t i = begin; i < end; ++i)
        total += m_items[i].outer_hypothetical_main();
    return total + (end > begin ? m_main_gap * static_cast<float>(end - begin - 1) : 0);
}

template<bool row>
void FlexPass<row>::break_lines()
{
    float limit = std::numeric_limits<float>::infinity();
    if (m_inner_main)
        limit = *m_inner_main;
    else if (!row && m_ratio_min_height)
        // A column's height from its ratio is the room its lines break in, though the longest
        // line may make it taller.
        limit = std::max(0.0f, *m_ratio_min_height - m_pb_main);
    else if (m_max_main)
        limit = std::max(0.0f, *m_max_main - m_pb_main);
    else if (row && m_item_avail_main.kind == AvailableSpace::Kind::MinContent)
        // The narrowest a wrapping row can be puts every item on a line of its own; heights have
        // no such narrowest form.
        limit = 0;
    std::size_t begin = 0;
    float used = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        float outer = m_items[i].outer_hypothetical_main();
        if (m_wrap && i > begin && used + m_main_gap + outer > limit) {
            m_lines.push_back({ begin, i });
            begin = i;
            used = 0;
        }
        used += (i > begin ? m_main_gap : 0) + outer;
    }
    if (begin < m_items.size() || m_lines.empty())
        m_lines.push_back({ begin, m_items.size() });
    // A container without a main size takes its longest line's.
    if (!m_inner_main) {
        float longest = 0;
        for (auto& line : m_lines)
            longest = std::max(longest, sum_outer(line.begin, line.end));
        m_inner_main = inner_size(clamp_size(longest + m_pb_main, m_min_main, m_max_main), m_pb_main);
    }
}

template<bool row>
void FlexPass<row>::resolve_flexible_lengths(Line& line)
{
    std::span<Item> items(m_items.data() + line.begin, line.end - line.begin);
    bool const grow = sum_outer(line.begin, line.end) < *m_inner_main;
    // A minimum still to be found is at most the item's base size, so it only matters where the
    // line shrinks such an item below that size: then it is found and the line flexed again.
    if (!flex_items(items, grow)) {
        for (auto& item : items)
            settle_minimum(item);
        flex_items(items, grow);
    }
}

template<bool row>
bool FlexPass<row>::flex_items(std::span<Item> items, bool grow)
{
    float const gaps = !items.empty() ? m_main_gap * static_cast<float>(items.size() - 1) : 0;
    // The space the items leave free and the factors of those still flexible, summed in one
    // sweep with the freezing that changes them.
    float taken = gaps, factors = 0;
    bool any = false;
    auto count = [&](Item const& item) {
        taken += item.frozen ? item.outer_target_main() : item.flex_basis + item.main_margins();
        if (!item.frozen) {
            any = true;
            factors += grow ? item.style->flex_grow : item.style->flex_shrink;
        }
    };
    for (auto& item : items) {
        float factor = grow ? item.style->flex_grow : item.style->flex_shrink;
        item.target_main = item.hypothetical_main;
        item.frozen = factor == 0 || (grow && item.flex_basis > item.hypothetical_main) || (!grow && item.flex_basis < item.hypothetical_main);
        count(item);
    }
    float const initial_free = *m_inner_main - taken;
    while (any) {
        float remaining = *m_inner_main - taken;
        if (factors < 1) {
            float scaled = initial_free * factors;
            if (std::abs(scaled) < std::abs(remaining))
                remaining = scaled;
        }
        if (grow) {
            for (auto& item : items)
                if (!item.frozen)
                    item.target_main = item.flex_basis + (factors > 0 ? remaining * item.style->flex_grow / factors : 0);
        } else {
            float scaled_total = 0;
            for (auto& item : items)
                if (!item.frozen)
                    scaled_total += item.style->flex_shrink * item.inner_flex_basis;
            for (auto& item : items)
                if (!item.frozen) {
                    float ratio = scaled_total > 0 ? item.style->flex_shrink * item.inner_flex_basis / scaled_total : 0;
                    item.target_main = item.flex_basis + remaining * ratio;
                    if (item.minimum_pending && item.target_main < item.flex_basis)
                        return false;
                }
        }
        float total_violation = 0;
        for (auto& item : items) {
            if (item.frozen)
                continue;
            // No box gets smaller than its padding and border.
            float clamped = std::max(item.pb_main, clamp_size(item.target_main, item.min_main, max_main_of(item)));
            item.violation = clamped - item.target_main;
            item.target_main = clamped;
            total_violation += item.violation;
        }
        if (total_violation == 0)
            break;
        taken = gaps, factors = 0, any = false;
        for (auto& item : items) {
            if (!item.frozen && ((total_violation > 0 && item.violation > 0) || (total_violation < 0 && item.violation < 0)))
                item.frozen = true;
            count(item);
        }
    }
    return true;
}

template<bool row>
float FlexPass<row>::hypothetical_cross(Item const& item)
{
    std::optional<float> cross = measuring_cross(item);
    if (cross)
        return *cross;
    if (!row && has_ratio(*item.style)) {
        // The column's own width, where unknown, comes from the items' content widths alone,
        // whether its height is known or not; once the width is known, an item's width follows
        // its flexed height through the ratio.
        if (!m_inner_cross) {
            Size<AvailableSpace> room = make_size(AvailableSpace::max_content(), cross_room(item));
            return cross_of(m_impl.compute(item.id, SizingInput { {}, m_cb, room, m_input.measuring() }));
        }
        // A width from a set height through the ratio is no narrower than the content; one from a
        // flexed height is what the ratio makes of it.
        if (item.box->specified.height)
            return m_impl.ratio_width(item.id, *item.box, item.target_main, m_cb, m_input.measuring());
        return clamp_size(item.target_main * *item.style->aspect_ratio, min_cross_of(item), max_cross_of(item));
    }
    // An item's flexed height is definite (a ratio can make a width of it, percentages refer to
    // it) only where the column's own height is.
    OptSize k = make_size(std::optional(item.target_main), std::optional<float> {});
    Size<AvailableSpace> room = make_size(AvailableSpace::definite(item.target_main), cross_room(item));
    SizingInput question { k, m_cb, room, m_input.measuring() };
    if (!row && !m_definite_height && !item.definite_basis)
        question.height = KnownHeight::Flexed;
    return cross_of(m_impl.compute(item.id, question));
}

template<bool row>
void FlexPass<row>::find_cross_sizes()
{
    for (auto& item : m_items)
        item.hypothetical_cross = hypothetical_cross(item);
    if (!m_wrap && m_inner_cross)
        m_lines[0].cross = *m_inner_cross;
    else {
        for (auto& line : m_lines)
            for (std::size_t i = line.begin; i < line.end; ++i)
                line.cross = std::max(line.cross, m_items[i].outer_hypothetical_cross());
        if (!m_wrap)
            m_lines[0].cross = clamp_size(m_lines[0].cross + m_pb_cross, m_min_cross, m_max_cross) - m_pb_cross;
    }

    m_lines_cross = 0;
    for (auto& line : m_lines)
        m_lines_cross += line.cross;
    m_lines_cross += m_cross_gap * static_cast<float>(m_lines.size() - 1);
    if (m_inner_cross)
        return;
    // A wrapping column of unknown width fits between its widest line (the narrowest it gets, as
    // browsers make it) and all its lines side by side, as a shrink-to-fit width does.
    float content_cross = m_lines_cross;
    if (!row && m_wrap && m_avail_cross.kind != AvailableSpace::Kind::MaxContent) {
        float widest = 0;
        for (auto& line : m_lines)
            widest = std::max(widest, line.cross);
        content_cross = m_avail_cross.kind == AvailableSpace::Kind::MinContent ? widest
                                                                               : std::min(m_lines_cross, std::max(widest, m_avail_cross.value - m_pb_cross));
    }
    m_inner_cross = inner_size(clamp_size(content_cross + m_pb_cross, m_min_cross, m_max_cross), m_pb_cross);
}

template<bool row>
void FlexPass<row>::stretch()
{
    // Lines stretch into free cross space unless the container packs them.
    if (m_wrap && m_style.align_content.value_or(AlignContent::Stretch) == AlignContent::Stretch && *m_inner_cross > m_lines_cross) {
        float extra = (*m_inner_cross - m_lines_cross) / static_cast<float>(m_lines.size());
        for (auto& line : m_lines)
            line.cross += extra;
        m_lines_cross = *m_inner_cross;
    }
    // Stretched items take the line's cross size.
    for (auto& line : m_lines)
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = m_items[i];
            item.target_cross = item.hypothetical_cross;
            if (stretches(item))
                item.target_cross = std::max(clamp_size(line.cross - item.cross_margins(), min_cross_of(item), max_cross_of(item)), item.pb_cross);
        }
}

// Main-axis placement, in flow order from the main start.
template<bool row>
void FlexPass<row>::justify_lines()
{
    AlignContent const justify = from_flow_start(m_style.justify_content.value_or(AlignContent::FlexStart), m_reverse);
    for (auto& line : m_lines) {
        std::span<Item> items(m_items.data() + line.begin, line.end - line.begin);
        float used = m_main_gap * static_cast<float>(items.size() - 1);
        int auto_margins = 0;
        for (auto& item : items) {
            used += item.outer_target_main();
            auto_margins += item.auto_margin[0] + item.auto_margin[1];
        }
        float free = *m_inner_main - used;
        Spacing spacing;
        if (free > 0 && auto_margins > 0) {
            float share = free / static_cast<float>(auto_margins);
            for (auto& item : items) {
                if (item.auto_margin[0])
                    item.margin[0] = share;
                if (item.auto_margin[1])
                    item.margin[1] = share;
            }
        } else
            spacing = distribute(justify, free, items.size(), m_reverse);
        float position = spacing.start;
        for (auto& item : items) {
            position += item.margin[0];
            item.main_offset = position;
            position += item.target_main + item.margin[1] + m_main_gap + spacing.between;
        }
    }
}

// Lines along the cross axis, in flow order from the cross start.
template<bool row>
void FlexPass<row>::pack_lines()
{
    Spacing spacing;
    if (m_wrap) {
        AlignContent const packing = from_flow_start(m_style.align_content.value_or(AlignContent::Stretch), m_wrap_reverse);
        spacing = distribute(packing, *m_inner_cross - m_lines_cross, m_lines.size(), m_wrap_reverse);
    }
    float position = spacing.start;
    for (auto& line : m_lines) {
        line.offset = position;
        position += line.cross + m_cross_gap + spacing.between;
    }
}

template<bool row>
void FlexPass<row>::align_items_in_lines()
{
    for (auto& line : m_lines)
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = m_items[i];
            float free = line.cross - item.target_cross - item.cross_margins();
            float offset = 0;
            if (item.auto_margin[2] && item.auto_margin[3])
                offset = std::max(0.0f, free / 2);
            else if (item.auto_margin[2])
                offset = std::max(0.0f, free);
            else if (!item.auto_margin[3]) {
                AlignItems a = from_flow_start(item.align, m_wrap_reverse);
                if (a == AlignItems::FlexEnd)
                    offset = free;
                else if (a == AlignItems::Center)
                    offset = free / 2;
            }
            item.cross_offset = line.offset + offset + item.margin[2];
        }
}

template<bool row>
void FlexPass<row>::place_items(Size<float> size)
{
    OptSize final_cb = make_size(m_inner_main, m_inner_cross);
    if (!m_definite_height)
        final_cb.height.reset();
    float const pb_main_start = row ? m_box.pb.left : m_box.pb.top;
    float const pb_cross_start = row ? m_box.pb.top : m_box.pb.left;
    for (auto& item : m_items) {
        OptSize k = make_size(std::optional(item.target_main), std::optional(item.target_cross));
        Size<AvailableSpace> room = make_size(AvailableSpace::definite(item.target_main), AvailableSpace::definite(item.target_cross));
        SizingInput final_input { k, final_cb, room, Goal::Layout };
        // A height worked out from content stays indefinite for the item's children: in a row
        // unless it was set or stretched, in a column unless set, the column's own is definite or
        // the item's basis was definite (a length, or a share of the column's height).
        // A size that follows from the aspect ratio and a definite other size is definite too (in
        // a row the item finds that size itself: its content may have made it taller).
        if (row && !style_cross_of(item) && !stretches(item))
            final_input.height = KnownHeight::FromContent;
        if (!row) {
            bool ratio = item.style->aspect_ratio.has_value();
            bool height_set = item.style->size.height.resolve(final_cb.height).has_value();
            if (!height_set && !m_definite_height && !item.definite_basis && !(ratio && (style_cross_of(item) || stretches(item))))
                final_input.height = KnownHeight::Flexed;
        }
        Size<float> item_size = m_impl.compute(item.id, final_input);
        float main_pos = m_reverse ? *m_inner_main - item.main_offset - main_of(item_size) : item.main_offset;
        float cross_pos = m_wrap_reverse ? *m_inner_cross - item.cross_offset - cross_of(item_size) : item.cross_offset;
        Point<float> offset = m_impl.relative_offset(*item.style, final_cb);
        Point<float> location = row ? Point<float> { pb_main_start + main_pos, pb_cross_start + cross_pos }
                                    : Point<float> { pb_cross_start + cross_pos, pb_main_start + main_pos };
        m_impl.node(item.id).layout = NodeLayout { { location.x + offset.x, location.y + offset.y }, item_size };
    }
    m_impl.place_absolute_children(m_id, size, m_box);
}

}

Size<float> LayoutTree::Impl::flex(NodeId id, SizingInput const& input)
{
    FlexDirection const direction = node(id).style.flex_direction;
    if (direction == FlexDirection::Row || direction == FlexDirection::RowReverse)
        return FlexPass<true>(*this, id, input).run();
    return FlexPass<false>(*this, id, input).run();
}

}

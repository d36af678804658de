#include "framework/layout/layout_tree.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/fatal.h"
#include "framework/layout/layout_internal.h"
#include "framework/layout/stack_guard.h"

namespace ivra::layout {

LayoutTree::LayoutTree() = default;
LayoutTree::~LayoutTree() = default;

LayoutTree::LayoutTree(std::size_t capacity)
{
    m_nodes.reserve(capacity);
}

namespace {
// Kept out of line: every read of a node checks its id, and only a broken caller gets here.
[[noreturn, gnu::cold, gnu::noinline]] void missing(NodeId id)
{
    base::fatal(fmt::format("layout node {} is in the tree", id));
}

void check(std::vector<LayoutTree::Node> const& nodes, NodeId id)
{
    if (id >= nodes.size()) [[unlikely]]
        missing(id);
}
}

namespace {
bool share(Dimension const& d) { return d.kind == Dimension::Kind::Percent; }
template<typename T>
bool any_share(Edges<T> const& e) { return share(e.top) || share(e.right) || share(e.bottom) || share(e.left); }
}

void note_parent_dependence(LayoutTree::Node& n)
{
    NodeStyle const& s = n.style;
    // Margins, padding and borders refer to the parent's width on every side; a flex basis to
    // whichever axis is the parent's main one.
    n.parent_width_matters = share(s.size.width) || share(s.min_size.width) || share(s.max_size.width) || share(s.inset.left)
        || share(s.inset.right) || any_share(s.margin) || any_share(s.padding) || any_share(s.border) || share(s.flex_basis);
    n.parent_height_matters = share(s.size.height) || share(s.min_size.height) || share(s.max_size.height) || share(s.inset.top)
        || share(s.inset.bottom) || share(s.flex_basis);
    n.fixed_box().reset();
    if (!n.parent_width_matters && !n.parent_height_matters)
        resolve_box(n.fixed_box().emplace(), s, {});
}

namespace {

RoomUse widest(RoomUse a, RoomUse b) { return a > b ? a : b; }

// Whether a flex item is stretched along its container's cross axis.
bool stretched(NodeStyle const& container, NodeStyle const& item, bool row)
{
    AlignItems align = item.align_self.value_or(container.align_items.value_or(AlignItems::Stretch));
    Dimension const& cross = row ? item.size.height : item.size.width;
    bool const auto_margin = row ? item.margin.top.is_auto() || item.margin.bottom.is_auto() : item.margin.left.is_auto() || item.margin.right.is_auto();
    return align == AlignItems::Stretch && cross.is_auto() && !auto_margin;
}

}

void note_room_use(std::vector<LayoutTree::Node> const& nodes, LayoutTree::Node& n)
{
    NodeStyle const& s = n.style;
    n.width_room = n.height_room = RoomUse::Value;
    n.known_fixes_room = false;
    n.height_kind_matters = true;
    n.width_known_as_answer = n.height_known_as_answer = false;
    if (s.display == Display::None) {
        n.width_room = n.height_room = RoomUse::None;
        n.known_fixes_room = true;
        n.height_kind_matters = false;
        return;
    }
    if (n.children().empty()) {
        n.known_fixes_room = true;
        n.height_kind_matters = false;
        if (!n.context())
            n.width_room = n.height_room = RoomUse::None;
        return;
    }
    if (s.display == Display::Grid)
        return;
    bool const ratio = has_ratio(s);
    bool const share_gap = s.gap.width.kind == Dimension::Kind::Percent || s.gap.height.kind == Dimension::Kind::Percent;
    bool const row = s.display == Display::Flex && (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
    bool const column = s.display == Display::Flex && !row;
    RoomUse children_width = RoomUse::None, children_height = RoomUse::None;
    bool children_kind = false, height_shares = false, width_shares = false, stretch = false;
    for (NodeId child : n.children()) {
        LayoutTree::Node const& c = nodes[child];
        if (!in_flow(c.style))
            continue;
        children_width = widest(children_width, c.width_room);
        children_height = widest(children_height, c.height_room);
        children_kind = children_kind || c.height_kind_matters;
        height_shares = height_shares || c.parent_height_matters;
        width_shares = width_shares || c.parent_width_matters;
        stretch = stretch || (row && stretched(s, c.style, true));
    }
    n.known_fixes_room = true;
    if (row) {
        n.width_room = RoomUse::Value;
        n.height_room = children_height;
        n.height_kind_matters = ratio || share_gap || height_shares || stretch;
        // Once its width is settled a row sizes its items alike whether it was told that width or
        // found it, unless its items' shares of it, its ratio or lines broken at it tell the two
        // apart; its height, likewise, where nothing in it depends on that height or its room.
        bool const one_line = s.flex_wrap == FlexWrap::NoWrap;
        n.width_known_as_answer = one_line && !ratio && !share_gap && !width_shares;
        n.height_known_as_answer = one_line && !n.height_kind_matters && n.height_room == RoomUse::None;
    } else if (column) {
        n.height_room = RoomUse::Kind;
        n.width_room = s.flex_wrap != FlexWrap::NoWrap ? RoomUse::Value : children_width;
        n.height_kind_matters = ratio || share_gap || height_shares || children_kind;
        n.height_known_as_answer = s.flex_wrap == FlexWrap::NoWrap && !n.height_kind_matters;
    } else {
        n.width_room = RoomUse::Value;
        n.height_room = children_height;
        n.height_kind_matters = ratio || height_shares;
    }
}

std::span<const NodeId> LayoutTree::ChildLists::add(std::span<const NodeId> children)
{
    for (;;) {
        if (at == blocks.size()) {
            std::size_t const size = std::max(BLOCK, children.size());
            blocks.push_back({ std::make_unique_for_overwrite<NodeId[]>(size), size });
        }
        Block& block = blocks[at];
        if (used + children.size() <= block.size) {
            NodeId* start = block.ids.get() + used;
            std::copy(children.begin(), children.end(), start);
            used += children.size();
            return { start, children.size() };
        }
        // A list longer than any block gets one of its own size, in place of an empty one.
        if (used == 0) {
            block = { std::make_unique_for_overwrite<NodeId[]>(children.size()), children.size() };
            continue;
        }
        ++at;
        used = 0;
    }
}

LayoutTree::StyleSlot& LayoutTree::slot(NodeId id)
{
    std::size_t const block = id / SLOT_BLOCK;
    while (block >= m_slots.size())
        m_slots.push_back(std::make_unique<StyleSlot[]>(SLOT_BLOCK));
    return m_slots[block][id % SLOT_BLOCK];
}

// Styles are moved straight into the node's slot: a style is a few hundred bytes, and every frame
// adds every node again.
NodeId LayoutTree::add_node(NodeStyle&& style)
{
    auto const id = static_cast<NodeId>(m_nodes.size());
    StyleSlot& place = slot(id);
    place.style = std::move(style);
    note_parent_dependence(m_nodes.emplace_back(place));
    return id;
}

NodeId LayoutTree::new_leaf(NodeStyle style)
{
    NodeId id = add_node(std::move(style));
    note_room_use(m_nodes, m_nodes[id]);
    liken(id);
    return id;
}

NodeId LayoutTree::new_leaf_with_context(NodeStyle style, std::uint64_t context, std::optional<std::uint64_t> key)
{
    NodeId id = add_node(std::move(style));
    m_nodes[id].set_leaf(context, key);
    note_room_use(m_nodes, m_nodes[id]);
    liken(id);
    return id;
}

NodeId LayoutTree::new_with_children(NodeStyle style, std::span<const NodeId> children)
{
    NodeId id = add_node(std::move(style));
    adopt_children(id, children);
    note_room_use(m_nodes, m_nodes[id]);
    liken(id);
    return id;
}

void LayoutTree::adopt_children(NodeId id, std::span<const NodeId> children)
{
    for (NodeId child : children) {
        check(m_nodes, child);
        m_nodes[child].set_parent(id);
    }
    if (children.empty())
        return;
    m_nodes[id].set_children(m_child_lists.add(children));
}

std::size_t LayoutTree::size() const
{
    return m_nodes.size();
}

void LayoutTree::clear()
{
    m_earlier_nodes.clear();
    m_earlier_child_lists.clear();
    std::swap(m_nodes, m_earlier_nodes);
    std::swap(m_child_lists, m_earlier_child_lists);
    ++m_frame;
    m_roots.clear();
    m_handovers.clear();
    m_aside.clear();
    m_memo_aside.clear();
    std::swap(m_index, m_earlier_index);
    m_index.clear();
}

NodeStyle const& LayoutTree::style(NodeId node) const
{
    check(m_nodes, node);
    return m_nodes[node].style;
}

void LayoutTree::set_style(NodeId node, NodeStyle style)
{
    check(m_nodes, node);
    m_nodes[node].style = std::move(style);
    m_nodes[node].restyled = true;
    note_parent_dependence(m_nodes[node]);
    // The node and those above it are alike to other nodes now, if to any.
    for (std::optional<NodeId> at = node; at; at = m_nodes[*at].parent()) {
        note_room_use(m_nodes, m_nodes[*at]);
        m_nodes[*at].forget();
        liken(*at);
    }
}

void LayoutTree::mark_dirty(NodeId node)
{
    check(m_nodes, node);
    // What the node measures may have changed: it and those above it are like no other node.
    for (std::optional<NodeId> at = node; at; at = m_nodes[*at].parent()) {
        Node& n = m_nodes[*at];
        part_from_earlier_memo(*at);
        n.forget();
        n.steady = false;
        n.earlier = Node::NONE;
        n.likeness = m_next_likeness++;
    }
}

std::optional<NodeId> LayoutTree::parent(NodeId node) const
{
    check(m_nodes, node);
    return m_nodes[node].parent();
}

std::span<const NodeId> LayoutTree::children(NodeId node) const
{
    check(m_nodes, node);
    return m_nodes[node].children();
}

std::optional<std::uint64_t> LayoutTree::context(NodeId node) const
{
    check(m_nodes, node);
    return m_nodes[node].context();
}

NodeLayout const& LayoutTree::layout(NodeId node) const
{
    check(m_nodes, node);
    return m_nodes[node].layout;
}

Extent LayoutTree::extent(NodeId node) const
{
    check(m_nodes, node);
    // Below a node whose children are not placed (hidden, or never laid out), every node is read.
    Extent extent { {}, { m_nodes[node].layout.size.width, m_nodes[node].layout.size.height } };
    if (m_nodes[node].placed && !m_nodes[node].children().empty())
        return m_memos[node].extent;
    std::vector<std::pair<NodeId, Point<float>>> pending;
    for (NodeId child : m_nodes[node].children())
        pending.emplace_back(child, Point<float> {});
    while (!pending.empty()) {
        auto [at, offset] = pending.back();
        pending.pop_back();
        Node const& n = m_nodes[at];
        Point<float> corner = offset + n.layout.location;
        Extent inner = n.placed && !n.children().empty() ? m_memos[at].extent : Extent { {}, { n.layout.size.width, n.layout.size.height } };
        extent.min = { std::min(extent.min.x, corner.x + inner.min.x), std::min(extent.min.y, corner.y + inner.min.y) };
        extent.max = { std::max(extent.max.x, corner.x + inner.max.x), std::max(extent.max.y, corner.y + inner.max.y) };
        if (!n.placed)
            for (NodeId child : n.children())
                pending.emplace_back(child, corner);
    }
    return extent;
}

void LayoutTree::compute_layout(NodeId root, Size<AvailableSpace> available, MeasureFunction const& measure, KeepFunction const& keep)
{
    check(m_nodes, root);
    // Until a computation has laid out a part of this subtree (or a subtree holding it), nothing in
    // it holds answers of this frame's tree: its nodes were added with none but those taken from
    // the last frame, which hold. Walking every node for nothing was most of a kept frame's reads.
    auto above = [&](NodeId upper, NodeId lower) {
        for (std::optional<NodeId> at = lower; at; at = m_nodes[*at].parent())
            if (*at == upper)
                return true;
        return false;
    };
    // A tree laid out from many roots without being started again is taken as laid out before
    // everywhere, rather than kept in a list that grows without end.
    constexpr std::size_t MAX_ROOTS = 16;
    bool const computed_before
        = m_roots.size() == MAX_ROOTS || std::ranges::any_of(m_roots, [&](NodeId r) { return above(r, root) || above(root, r); });
    if (m_roots.size() < MAX_ROOTS && std::ranges::find(m_roots, root) == m_roots.end())
        m_roots.push_back(root);
    // Before anything is measured: a leaf measured later measures for what it is asked then.
    for (Handover const& h : m_handovers)
        if (keep)
            keep(h.context, h.earlier_context);
        else
            m_nodes[h.id].measured_now = false;
    m_handovers.clear();
    // Measured content without a key may have changed since the last computation.
    if (computed_before)
        for (auto& n : m_nodes)
            if (!n.steady)
                n.forget();
    // What else was worked out holds, but the subtree is placed again: a computation before may
    // have laid out a part of it on its own, and asked its leaves to measure after it placed them.
    // A node laid out as a root no longer stands where its parent placed it either.
    for (std::optional<NodeId> at = m_nodes[root].parent(); at; at = m_nodes[*at].parent())
        m_nodes[*at].placed = m_nodes[*at].standing = false;
    // The root is placed anew, as its parent would not.
    m_nodes[root].standing = false;
    m_pending.clear();
    if (computed_before)
        m_pending.emplace_back(root, root);
    while (!m_pending.empty()) {
        NodeId at = m_pending.back().first;
        m_pending.pop_back();
        m_nodes[at].placed = m_nodes[at].standing = false;
        for (NodeId child : m_nodes[at].children())
            m_pending.emplace_back(child, child);
    }
    // The memos only grow: entries past a node's counts are never read.
    if (m_memos.size() < m_nodes.size())
        m_memos.resize(m_nodes.size());
    Impl impl { *this, measure, keep };
    NodeStyle const& s = m_nodes[root].style;
    OptSize parent { available.width.as_definite(), available.height.as_definite() };
    ResolvedBox box = resolve_box(s, parent);
    Edges<float> margin { s.margin.top.resolve_or_zero(parent.width), s.margin.right.resolve_or_zero(parent.width),
        s.margin.bottom.resolve_or_zero(parent.width), s.margin.left.resolve_or_zero(parent.width) };
    // The root is placed like a block in a container of the available size: an auto width fills it.
    OptSize known = box.specified;
    if (!known.width && available.width.is_definite() && !(s.aspect_ratio && known.height))
        known.width = clamp_size(available.width.value - margin.left - margin.right, box.min.width, box.max.width);
    // A height from the ratio is left to the root's own layout, which may grow it to its content.
    if (s.aspect_ratio && known.height && !known.width)
        known.width = clamp_size(*known.height * *s.aspect_ratio, box.min.width, box.max.width);
    Size<AvailableSpace> room = available;
    if (room.width.is_definite())
        room.width.value -= margin.left + margin.right;
    if (room.height.is_definite())
        room.height.value -= margin.top + margin.bottom;
    Size<float> size = impl.compute(root, SizingInput { known, parent, room, Goal::Layout });
    m_nodes[root].layout = NodeLayout { { margin.left, margin.top }, size };
}

namespace {

// A size of one axis while a box is resolved. It stays a plain flag and float until the box is
// written: an optional built up field by field in memory and then read back whole makes the
// processor wait, and boxes are resolved for every node of every frame.
struct AxisSize {
    bool set = false;
    float value = 0;

    // Nothing for auto and for a share of an unknown size; never less than the padding and border.
    static AxisSize of(Dimension d, std::optional<float> base, float floor)
    {
        if (d.kind == Dimension::Kind::Length)
            return { true, std::max(d.value, floor) };
        if (d.kind == Dimension::Kind::Percent && base)
            return { true, std::max(d.value * *base, floor) };
        return {};
    }
    // The minimum wins over the maximum, as in CSS.
    AxisSize within(AxisSize lo, AxisSize hi) const
    {
        float v = value;
        if (hi.set && v > hi.value)
            v = hi.value;
        if (lo.set && v < lo.value)
            v = lo.value;
        return { set, v };
    }
    void store(std::optional<float>& to) const
    {
        if (set)
            to = value;
    }
};

}

void resolve_box(ResolvedBox& b, NodeStyle const& s, OptSize parent_size, bool content_only)
{
    // Percentages of padding and border refer to the parent's width on every side.
    auto w = parent_size.width;
    b.padding = { std::max(0.0f, s.padding.top.resolve_or_zero(w)), std::max(0.0f, s.padding.right.resolve_or_zero(w)),
        std::max(0.0f, s.padding.bottom.resolve_or_zero(w)), std::max(0.0f, s.padding.left.resolve_or_zero(w)) };
    b.border = { std::max(0.0f, s.border.top.resolve_or_zero(w)), std::max(0.0f, s.border.right.resolve_or_zero(w)),
        std::max(0.0f, s.border.bottom.resolve_or_zero(w)), std::max(0.0f, s.border.left.resolve_or_zero(w)) };
    b.pb = { b.padding.top + b.border.top, b.padding.right + b.border.right, b.padding.bottom + b.border.bottom,
        b.padding.left + b.border.left };
    // A scrolling axis keeps room for its scroll bar at the far edge of the other axis.
    if (s.overflow.y == Overflow::Scroll)
        b.pb.right += std::max(0.0f, s.scrollbar_width);
    if (s.overflow.x == Overflow::Scroll)
        b.pb.bottom += std::max(0.0f, s.scrollbar_width);
    // Most boxes leave their sizes and limits to the layout.
    if (content_only
        || (s.size.width.is_auto() && s.size.height.is_auto() && s.min_size.width.is_auto() && s.min_size.height.is_auto()
            && s.max_size.width.is_auto() && s.max_size.height.is_auto()))
        return;
    // Sizes are border-box sizes; none is smaller than the padding and border.
    float const pb_w = b.pb_width(), pb_h = b.pb_height();
    const AxisSize min_w = AxisSize::of(s.min_size.width, parent_size.width, pb_w);
    const AxisSize min_h = AxisSize::of(s.min_size.height, parent_size.height, pb_h);
    const AxisSize max_w = AxisSize::of(s.max_size.width, parent_size.width, pb_w);
    const AxisSize max_h = AxisSize::of(s.max_size.height, parent_size.height, pb_h);
    const AxisSize preferred_w = AxisSize::of(s.size.width, parent_size.width, pb_w);
    const AxisSize preferred_h = AxisSize::of(s.size.height, parent_size.height, pb_h);
    const AxisSize specified_w = preferred_w.within(min_w, max_w);
    const AxisSize specified_h = preferred_h.within(min_h, max_h);
    AxisSize size_w = specified_w, size_h = specified_h;
    if (s.aspect_ratio && *s.aspect_ratio > 0) {
        if (size_w.set && !size_h.set)
            size_h = AxisSize { true, size_w.value / *s.aspect_ratio }.within(min_h, max_h);
        else if (size_h.set && !size_w.set)
            size_w = AxisSize { true, size_h.value * *s.aspect_ratio }.within(min_w, max_w);
    }
    min_w.store(b.min.width);
    min_h.store(b.min.height);
    max_w.store(b.max.width);
    max_h.store(b.max.height);
    preferred_w.store(b.preferred.width);
    preferred_h.store(b.preferred.height);
    specified_w.store(b.specified.width);
    specified_h.store(b.specified.height);
    size_w.store(b.size.width);
    size_h.store(b.size.height);
}

ResolvedBox const& LayoutTree::Impl::remembered_box(NodeId id, OptSize parent_size, bool content_only)
{
    Node& n = node(id);
    Memo& m = memo(id);
    for (std::size_t i = 0; i < n.box_memo_count; ++i)
        if (auto const& entry = m.box_memo[i]; n.same_parent(entry.parent_size, parent_size) && entry.content_only == content_only)
            return entry.box;
    auto& slot = m.box_memo[n.box_memo_next];
    n.box_memo_next ^= 1;
    n.box_memo_count = static_cast<std::uint8_t>(std::min(n.box_memo_count + 1, 2));
    slot = Memo::BoxMemo { parent_size, content_only, resolve_box(n.style, parent_size, content_only) };
    return slot.box;
}

ResolvedBox LayoutTree::Impl::box_for(NodeId id, SizingInput const& input)
{
    ResolvedBox box = box_of(id, input.parent_size, input.content_only());
    if (!input.heeds_limits(true))
        box.min.width.reset(), box.max.width.reset();
    if (!input.heeds_limits(false))
        box.min.height.reset(), box.max.height.reset();
    return box;
}

namespace {

// Whether a remembered sizing answers the question, its room and height kind settled as the node's
// answers allow. Inline: every lookup of every sizing passes here.
[[gnu::always_inline]] inline bool answers(LayoutTree::Node const& n, LayoutTree::Memo::CacheEntry const& entry, SizingInput const& input,
    Size<AvailableSpace> const& room, KnownHeight height, bool shared)
{
    // A size told that equals the one an answer found without it, in room of any kind but the
    // min-content one, gets that answer again where the node says so.
    auto same_axis = [](std::optional<float> known, AvailableSpace r, std::optional<float> entry_known, AvailableSpace entry_room, float answer,
                         bool known_as_answer) {
        if (known == entry_known)
            return r == entry_room;
        return known_as_answer && known && !entry_known && entry_room.kind != AvailableSpace::Kind::MinContent && answer == *known;
    };
    return entry.goal == input.goal && entry.heed == input.heed && entry.height == height && n.same_parent(entry.parent_size, input.parent_size)
        && same_axis(input.known.width, room.width, entry.known.width, entry.available.width, entry.result.width, shared && n.width_known_as_answer)
        && same_axis(input.known.height, room.height, entry.known.height, entry.available.height, entry.result.height, shared && n.height_known_as_answer);
}

// The room and the kind of known height of a question as far as the node's answer depends on
// them: questions that differ only in what it does not depend on share one answer.
struct Settled {
    Size<AvailableSpace> room;
    KnownHeight height;
};
[[gnu::always_inline]] inline Settled settled(LayoutTree::Node const& n, SizingInput const& input, bool shared)
{
    Settled out { input.available, input.height };
    if (!shared)
        return out;
    auto settle = [&](AvailableSpace& r, bool known, RoomUse use) {
        if ((known && n.known_fixes_room) || use == RoomUse::None || (use == RoomUse::Kind && r.kind != AvailableSpace::Kind::MinContent))
            r = AvailableSpace::max_content();
    };
    settle(out.room.width, input.known.width.has_value(), n.width_room);
    settle(out.room.height, input.known.height.has_value(), n.height_room);
    if (!n.height_kind_matters)
        out.height = KnownHeight::Definite;
    return out;
}

}

Size<float> LayoutTree::Impl::compute(NodeId id, SizingInput const& input)
{
    // Deep trees recurse deeply; the guard moves the rest onto a fresh stack segment in time.
    // A leaf goes no deeper, and one without content costs less to size than to look up.
    Node const& n = node(id);
    if (n.children().empty())
        return n.context() || n.style.display == Display::None ? compute_guarded(id, input) : leaf(id, input);
    // Looking at the stack costs about as much as sizing a small box: every few levels make sure
    // the reserve holds for the next few.
    struct Deeper {
        unsigned& depth;
        explicit Deeper(unsigned& d)
            : depth(++d)
        {
        }
        ~Deeper() { --depth; }
    } deeper(depth);
    if (depth % STACK_CHECK_LEVELS == 1) {
        auto left = remaining_stack();
        if (!left || *left < LAYOUT_STACK_RESERVE) {
            Size<float> result;
            with_stack(LAYOUT_STACK_RESERVE, LAYOUT_STACK_SEGMENT, [&] { result = compute_guarded(id, input); });
            return result;
        }
    }
    return compute_guarded(id, input);
}

Size<float> LayoutTree::Impl::compute_guarded(NodeId id, SizingInput const& input)
{
    Node& n = node(id);
    if (input.places())
        return n.children().empty() ? compute_uncached(id, input) : place(id, input);
    // A leaf without content costs less to size than to look up.
    bool const remembered = !n.children().empty() || n.context();
    bool const shared = tree.m_shared_answers;
    auto const [room, height] = settled(n, input, shared);
    if (remembered) {
        Memo const& memo_of = memo(id);
        for (std::size_t i = 0; i < n.cache_count; ++i)
            if (answers(n, memo_of.cache[i], input, room, height, shared))
                return memo_of.cache[i].result;
    }
    Size<float> result;
    // A flex container told its width and finding its height, while its parent places its
    // children, is most often placed next at that width and the height it finds: placing its own
    // children now, while their answers are fresh, spares its subtree a second pass. A parent
    // that measures it again after (its memo may have let go of the answers asked before) undoes
    // the placement, as the leaves measured again unplace what stands above them.
    if (shared && input.goal == Goal::Measure && input.heed == Heed::Everything && input.known.width && !input.known.height && n.height_known_as_answer
        && n.style.display == Display::Flex && !n.children().empty() && n.parent() && node(*n.parent()).placing) {
        SizingInput placing = input;
        placing.goal = Goal::Layout;
        result = place(id, placing);
    } else
        result = compute_uncached(id, input);
    if (remembered) {
        Node& m = node(id);
        memo(id).cache[m.cache_next] = { input.known, input.parent_size, room, input.goal, input.heed, height, result };
        m.cache_next = static_cast<std::uint8_t>((m.cache_next + 1) % Memo::CACHE_SIZE);
        m.cache_count = static_cast<std::uint8_t>(std::min<std::size_t>(m.cache_count + 1, Memo::CACHE_SIZE));
    }
    return result;
}

Size<float> LayoutTree::Impl::place(NodeId id, SizingInput const& input)
{
    bool const shared = tree.m_shared_answers;
    Node& n = node(id);
    auto const [room, height] = settled(n, input, shared);
    // A node is placed only while its parent places its own children (or as the root of a
    // computation), so nothing below it moves before it is placed again: its children still
    // stand where its last placement put them.
    if (shared && n.placed && answers(n, memo(id).placement, input, room, height, shared))
        return memo(id).placement.result;
    // Placed alike in the last frame, its subtree stands as its counterpart's stood.
    if (shared && n.earlier != Node::NONE && tree.m_earlier_nodes[n.earlier].placed
        && answers(n, tree.earlier_memo(n.earlier).placement, input, room, height, shared)) {
        take_earlier_placement(id);
        return memo(id).placement.result;
    }
    unstand(id);
    n.placed = false;
    n.placing = true;
    Size<float> result = compute_uncached(id, input);
    Node& placed = node(id);
    placed.placing = false;
    if (shared) {
        // The last frame's node at this place may still give its placement to an alike one.
        tree.part_from_earlier_memo(id);
        memo(id).placement = { input.known, input.parent_size, room, input.goal, input.heed, height, result };
        memo(id).extent = placed_extent(id, result);
        placed.placed = true;
    }
    return result;
}

Extent LayoutTree::Impl::placed_extent(NodeId id, Size<float> size)
{
    // Each child is placed already, a container with its own extent: a hidden child stands at the
    // corner with nothing in it.
    Extent extent { {}, { size.width, size.height } };
    for (NodeId child : node(id).children()) {
        Node const& c = node(child);
        Extent inner = c.children().empty() || !c.placed ? tree.extent(child) : memo(child).extent;
        Point<float> at = c.layout.location;
        extent.min = { std::min(extent.min.x, at.x + inner.min.x), std::min(extent.min.y, at.y + inner.min.y) };
        extent.max = { std::max(extent.max.x, at.x + inner.max.x), std::max(extent.max.y, at.y + inner.max.y) };
    }
    return extent;
}

Size<float> LayoutTree::Impl::compute_uncached(NodeId id, SizingInput const& input)
{
    Node const& n = node(id);
    if (n.style.display == Display::None) {
        if (input.places())
            hide(id);
        return {};
    }
    if (n.children().empty())
        return leaf(id, input);
    switch (n.style.display) {
    case Display::Block: return block(id, input);
    case Display::Grid: return grid(id, input);
    default: return flex(id, input);
    }
}

void LayoutTree::Impl::hide(NodeId id)
{
    unstand(id);
    std::vector<NodeId> pending { id };
    while (!pending.empty()) {
        NodeId at = pending.back();
        pending.pop_back();
        node(at).layout = {};
        // Its children no longer stand where it placed them.
        node(at).placed = node(at).standing = false;
        auto const children = node(at).children();
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

Size<float> LayoutTree::Impl::leaf(NodeId id, SizingInput const& input, ResolvedBox const& box)
{
    Node const& n = node(id);
    NodeStyle const& s = n.style;
    OptSize known = known_size(input, box);
    bool const ratio = has_ratio(s);
    if (ratio && known.height && !known.width)
        known.width = ratio_width(id, box, *known.height, input.parent_size, input.measuring());
    bool const fixed = known.width && known.height;
    // What a kept leaf's element paints is what it measured last, which its placement must be:
    // the questions before it may have been answered from the last frame without measuring.
    bool const settle = n.keyed && input.places();
    if (fixed && !settle)
        return { std::max(*known.width, box.pb_width()), std::max(*known.height, box.pb_height()) };

    Size<float> content {};
    if (n.context()) {
        OptSize known_inner { inner_size(known.width, box.pb_width()), inner_size(known.height, box.pb_height()) };
        Size<AvailableSpace> available { known_inner.width ? AvailableSpace::definite(*known_inner.width) : inner_space(input.available.width, box.pb_width()),
            known_inner.height ? AvailableSpace::definite(*known_inner.height) : inner_space(input.available.height, box.pb_height()) };
        Memo::Question asked { known_inner, available };
        bool const holds_asked = n.measured_now && memo(id).measured == asked;
        if (!(fixed && holds_asked)) {
            content = measure(*n.context(), known_inner, available);
            unstand(id);
            // The element holds what it measured now: a placement made before above it painted
            // what it measured then, and must be made again.
            if (!input.places() && !(n.keyed && holds_asked))
                unplace_above(id);
            if (n.keyed) {
                tree.part_from_earlier_memo(id);
                memo(id).measured = asked;
                node(id).measured_now = true;
            }
        }
    }
    if (fixed)
        return { std::max(*known.width, box.pb_width()), std::max(*known.height, box.pb_height()) };
    float floor = input.ratio_floors_width() ? ratio_floor(s, box) : box.pb_width();
    // No box is narrower than its padding and border, and a ratio works from the width it has.
    float width = std::max(known.width.value_or(clamp_size(std::max(content.width + box.pb_width(), floor), box.min.width, box.max.width)), box.pb_width());
    float height = known.height ? *known.height : content.height + box.pb_height();
    if (!known.height && ratio)
        height = ratio_height(s, box, width, height, input.content_only());
    else if (!known.height)
        height = clamp_size(height, box.min.height, box.max.height);
    return { width, std::max(height, box.pb_height()) };
}

void LayoutTree::Impl::unplace_above(NodeId id)
{
    // Above a node being placed every node is being placed, or stands unplaced where a
    // computation began below it.
    for (std::optional<NodeId> at = node(id).parent(); at && !node(*at).placing; at = node(*at).parent())
        node(*at).placed = node(*at).standing = false;
}

float LayoutTree::Impl::ratio_width(NodeId id, ResolvedBox const& box, float height, OptSize parent_size, Goal goal)
{
    return clamp_size(std::max(height * *node(id).style.aspect_ratio, ratio_minimum_width(id, box, parent_size, goal)), box.min.width, box.max.width);
}

float LayoutTree::Impl::ratio_minimum_width(NodeId id, ResolvedBox const& box, OptSize parent_size, Goal goal)
{
    NodeStyle const& s = node(id).style;
    if (!s.min_size.width.is_auto() || is_scroll_container(s, true))
        return 0;
    float content = compute(id, SizingInput { {}, parent_size, { AvailableSpace::min_content(), AvailableSpace::min_content() }, goal, Heed::BareContent }).width;
    return box.max.width ? std::min(content, *box.max.width) : content;
}

float ratio_height(NodeStyle const& s, ResolvedBox const& box, float width, float content_height, bool content_only)
{
    float height = width / *s.aspect_ratio;
    if (ratio_grows_to_content(s, content_only))
        height = std::max(height, content_height);
    return clamp_size(height, box.min.height, box.max.height);
}

Point<float> LayoutTree::Impl::relative_offset(NodeStyle const& s, OptSize const& containing)
{
    if (s.position != Position::Relative)
        return {};
    Point<float> offset;
    if (auto left = s.inset.left.resolve(containing.width))
        offset.x = *left;
    else if (auto right = s.inset.right.resolve(containing.width))
        offset.x = -*right;
    if (auto top = s.inset.top.resolve(containing.height))
        offset.y = *top;
    else if (auto bottom = s.inset.bottom.resolve(containing.height))
        offset.y = -*bottom;
    return offset;
}

float LayoutTree::Impl::intrinsic_width(NodeId id, AvailableSpace::Kind kind, OptSize parent_size, Goal goal)
{
    Size<AvailableSpace> room { AvailableSpace { kind, 0 }, AvailableSpace { kind, 0 } };
    return compute(id, SizingInput { {}, parent_size, room, goal }).width;
}

void LayoutTree::Impl::place_absolute_children(NodeId id, Size<float> container, ResolvedBox const& box)
{
    // The containing block is the padding box.
    float cb_w = container.width - box.border.left - box.border.right;
    float cb_h = container.height - box.border.top - box.border.bottom;
    OptSize cb { cb_w, cb_h };
    for (NodeId child : node(id).children()) {
        NodeStyle const& s = node(child).style;
        if (s.display == Display::None) {
            hide(child);
            continue;
        }
        if (s.position != Position::Absolute)
            continue;
        ResolvedBox cbox = resolve_box(s, cb);
        auto left = s.inset.left.resolve(cb_w), right = s.inset.right.resolve(cb_w);
        auto top = s.inset.top.resolve(cb_h), bottom = s.inset.bottom.resolve(cb_h);
        Edges<float> margin { s.margin.top.resolve_or_zero(cb_w), s.margin.right.resolve_or_zero(cb_w),
            s.margin.bottom.resolve_or_zero(cb_w), s.margin.left.resolve_or_zero(cb_w) };
        // A height from the ratio is left to the child, which may grow it to its content.
        OptSize known = cbox.specified;
        bool const ratio = has_ratio(s);
        auto width_from_ratio = [&] {
            if (ratio && known.height && !known.width)
                known.width = ratio_width(child, cbox, *known.height, cb, Goal::Measure);
        };
        width_from_ratio();
        if (!known.width && left && right)
            known.width = clamp_size(std::max(0.0f, cb_w - *left - *right - margin.left - margin.right), cbox.min.width, cbox.max.width);
        if (!known.height && !(ratio && known.width) && top && bottom) {
            float height = std::max(0.0f, cb_h - *top - *bottom - margin.top - margin.bottom);
            // The width's limits reach a stretched height through the ratio.
            if (ratio && cbox.max.width)
                height = std::min(height, *cbox.max.width / *s.aspect_ratio);
            if (ratio && cbox.min.width)
                height = std::max(height, *cbox.min.width / *s.aspect_ratio);
            known.height = clamp_size(height, cbox.min.height, cbox.max.height);
        }
        width_from_ratio();
        // A placed box with a ratio and a set height is never narrower than its content, even at
        // a set width; a set width with an automatic height stands.
        if (ratio && known.width && cbox.specified.height)
            known.width = std::max(*known.width, ratio_minimum_width(child, cbox, cb, Goal::Measure));
        Size<AvailableSpace> room { AvailableSpace::definite(std::max(0.0f, cb_w - left.value_or(0) - right.value_or(0) - margin.left - margin.right)),
            AvailableSpace::definite(std::max(0.0f, cb_h - top.value_or(0) - bottom.value_or(0) - margin.top - margin.bottom)) };
        // An auto width shrinks to fit the room between the insets.
        if (!known.width) {
            float max_content = intrinsic_width(child, AvailableSpace::Kind::MaxContent, cb, Goal::Measure);
            float min_content = intrinsic_width(child, AvailableSpace::Kind::MinContent, cb, Goal::Measure);
            float width = std::min(max_content, std::max(min_content, room.width.value));
            if (!known.height)
                width = clamp_by_ratio_limits(width, s, cbox);
            known.width = clamp_size(width, cbox.min.width, cbox.max.width);
        }
        Size<float> size = compute(child, SizingInput { known, cb, room, Goal::Layout });

        // Auto margins share what is left between the insets.
        auto resolve_auto = [](Dimension m_start, Dimension m_end, float& start, float& end, float free) {
            if (m_start.is_auto() && m_end.is_auto()) {
                start = free > 0 ? free / 2 : 0;
                end = free - start;
            } else if (m_start.is_auto())
                start = free;
            else if (m_end.is_auto())
                end = free;
        };
        if (left && right)
            resolve_auto(s.margin.left, s.margin.right, margin.left, margin.right, cb_w - *left - *right - size.width - margin.left - margin.right);
        if (top && bottom)
            resolve_auto(s.margin.top, s.margin.bottom, margin.top, margin.bottom, cb_h - *top - *bottom - size.height - margin.top - margin.bottom);

        float x = left ? *left + margin.left : right ? cb_w - *right - margin.right - size.width
                                                     : box.padding.left + margin.left;
        float y = top ? *top + margin.top : bottom ? cb_h - *bottom - margin.bottom - size.height
                                                   : box.padding.top + margin.top;
        node(child).layout = NodeLayout { { box.border.left + x, box.border.top + y }, size };
    }
}
}

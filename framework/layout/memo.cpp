// The memo from frame to frame: how a node added this frame finds the node of the last frame (or of
// this one) alike to it, and takes over its answers and its placement.
#include "framework/layout/layout_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/fatal.h"
#include "framework/layout/layout_internal.h"

namespace ivra::layout {

namespace {

// Every field of a style in whole words, floats by their bits with -0 made 0: two styles are equal
// where their words are, which a frame compares for every node.
void pack(NodeStyle const& s, LayoutTree::PackedStyle& out)
{
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v + 0.0f); };
    auto option = [](auto const& e) { return e ? static_cast<std::uint32_t>(*e) + 1 : 0u; };
    auto track = [](std::optional<TrackTemplate> const& t) {
        return t ? (std::uint32_t { t->repeat } << 16 | std::uint32_t(t->min) << 8 | std::uint32_t(t->max)) + 1 : 0u;
    };
    auto placement = [](GridPlacement p) { return std::uint32_t(p.kind) << 16 | std::uint16_t(p.value); };
    out[0] = std::uint32_t(s.display) | std::uint32_t(s.position) << 8 | std::uint32_t(s.overflow.x) << 16 | std::uint32_t(s.overflow.y) << 24;
    out[1] = std::uint32_t(s.flex_direction) | std::uint32_t(s.flex_wrap) << 8 | option(s.align_items) << 12 | option(s.align_self) << 16
        | option(s.align_content) << 20 | option(s.justify_content) << 24 | std::uint32_t(s.aspect_ratio.has_value()) << 28;
    out[2] = bits(s.scrollbar_width);
    out[3] = s.aspect_ratio ? bits(*s.aspect_ratio) : 0;
    out[4] = bits(s.flex_grow);
    out[5] = bits(s.flex_shrink);
    out[6] = track(s.grid_template_rows);
    out[7] = track(s.grid_template_columns);
    out[8] = placement(s.grid_location.row_start);
    out[9] = placement(s.grid_location.row_end);
    out[10] = placement(s.grid_location.column_start);
    out[11] = placement(s.grid_location.column_end);
    // The lengths' values one a word, their kinds two bits each in the last two words.
    std::size_t at = 12;
    std::uint64_t kinds = 0;
    unsigned shift = 0;
    auto add = [&](Dimension d) {
        kinds |= std::uint64_t(d.kind) << shift;
        shift += 2;
        out[at++] = bits(d.value);
    };
    auto edges = [&](Edges<Dimension> const& e) {
        add(e.top);
        add(e.right);
        add(e.bottom);
        add(e.left);
    };
    auto size = [&](Size<Dimension> const& d) {
        add(d.width);
        add(d.height);
    };
    edges(s.inset);
    size(s.size);
    size(s.min_size);
    size(s.max_size);
    edges(s.margin);
    edges(s.padding);
    edges(s.border);
    size(s.gap);
    add(s.flex_basis);
    static_assert(12 + 25 + 2 <= std::tuple_size_v<LayoutTree::PackedStyle>);
    out[at++] = static_cast<std::uint32_t>(kinds);
    out[at++] = static_cast<std::uint32_t>(kinds >> 32);
    while (at < out.size())
        out[at++] = 0;
}

std::uint64_t fingerprint(LayoutTree::PackedStyle const& words)
{
    // Two lanes side by side and one mix at the end: every node of every frame is fingerprinted.
    static_assert(std::tuple_size_v<LayoutTree::PackedStyle> % 4 == 0);
    std::uint64_t a = 0, b = 0;
    for (std::size_t i = 0; i < words.size(); i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, &words[i], 8);
        std::memcpy(&y, &words[i + 2], 8);
        a = (a + x) * 0x9e3779b97f4a7c15ull;
        b = (b + y) * 0xc2b2ae3d27d4eb4full;
    }
    std::uint64_t value = a ^ std::rotl(b, 31);
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 29;
    return value;
}

void mix(std::uint64_t& value, std::uint64_t v)
{
    value = (value ^ v) * 0xbf58476d1ce4e5b9ull;
    value ^= value >> 29;
}

}

std::optional<NodeId> LayoutTree::Index::find(std::uint64_t fingerprint) const
{
    if (slots.empty())
        return std::nullopt;
    std::size_t const mask = slots.size() - 1;
    for (std::size_t at = fingerprint & mask;; at = (at + 1) & mask) {
        Slot const& slot = slots[at];
        if (slot.generation != generation)
            return std::nullopt;
        if (slot.fingerprint == fingerprint)
            return slot.id;
    }
}

void LayoutTree::Index::add(std::uint64_t fingerprint, NodeId id)
{
    // Open addressing, at most half full.
    if ((used + 1) * 2 > slots.size()) {
        std::vector<Slot> old(std::max<std::size_t>(64, slots.size() * 2));
        old.swap(slots);
        std::uint32_t const taken = generation;
        generation = 1;
        used = 0;
        for (Slot const& slot : old)
            if (slot.generation == taken)
                add(slot.fingerprint, slot.id);
    }
    std::size_t const mask = slots.size() - 1;
    for (std::size_t at = fingerprint & mask;; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.generation != generation) {
            slot = { fingerprint, id, generation };
            ++used;
            return;
        }
        if (slot.fingerprint == fingerprint)
            return;
    }
}

void LayoutTree::Index::clear()
{
    if (used == 0)
        return;
    used = 0;
    if (++generation != 0)
        return;
    // The generations came round: the slots of the oldest would read as taken again.
    std::fill(slots.begin(), slots.end(), Slot {});
    generation = 1;
}

bool LayoutTree::alike(NodeId id, NodeId other, bool earlier) const
{
    Node const& n = m_nodes[id];
    auto const& other_nodes = earlier ? m_earlier_nodes : m_nodes;
    Node const& o = other_nodes[other];
    if (n.keyed != o.keyed || n.key() != o.key() || n.context().has_value() != o.context().has_value() || n.children().size() != o.children().size()
        || m_packed[id] != (earlier ? earlier_words(other) : m_packed[other]))
        return false;
    for (std::size_t i = 0; i < n.children().size(); ++i)
        if (m_nodes[n.children()[i]].likeness != other_nodes[o.children()[i]].likeness)
            return false;
    return true;
}

void LayoutTree::liken(NodeId id, bool packed)
{
    Node& n = m_nodes[id];
    n.earlier = Node::NONE;
    n.steady = !n.context() || n.keyed;
    for (NodeId child : n.children())
        n.steady = n.steady && m_nodes[child].steady;
    if (!n.steady) {
        part_from_earlier_memo(id);
        n.likeness = m_next_likeness++;
        return;
    }
    if (!packed)
        write_packed(id, n.style);
    std::uint64_t const f = subtree_print(id);
    if (auto e = m_earlier_index.find(f); e && alike(id, *e, true)) {
        take_earlier_answers(id, *e);
        m_index.add(f, id);
        return;
    }
    part_from_earlier_memo(id);
    if (auto c = m_index.find(f); c && alike(id, *c, false))
        n.likeness = m_nodes[*c].likeness;
    else
        n.likeness = m_next_likeness++;
    m_index.add(f, id);
}

void LayoutTree::write_packed(NodeId id, NodeStyle const& style)
{
    PackedStyle words;
    pack(style, words);
    if (m_packed.size() <= id) {
        m_packed.resize(id + 1);
        m_style_prints.resize(id + 1);
        m_rewrites.resize(id + 1);
    }
    Rewrite& rewrite = m_rewrites[id];
    if (rewrite.frame != m_frame) {
        rewrite.frame = m_frame;
        rewrite.aside = NO_ASIDE;
        if (id < m_earlier_nodes.size() && m_packed[id] != words) {
            rewrite.aside = static_cast<std::uint32_t>(m_aside.size());
            m_aside.push_back(m_packed[id]);
        }
    }
    m_packed[id] = words;
    m_style_prints[id] = fingerprint(words);
}

std::uint64_t LayoutTree::subtree_print(NodeId id) const
{
    Node const& n = m_nodes[id];
    std::uint64_t f = m_style_prints[id];
    mix(f, n.context() ? n.key() * 2 + 1 : 0);
    for (NodeId child : n.children())
        mix(f, m_nodes[child].likeness);
    return f;
}

LayoutTree::PackedStyle const& LayoutTree::earlier_words(NodeId id) const
{
    Rewrite const& rewrite = m_rewrites[id];
    return rewrite.frame == m_frame && rewrite.aside != NO_ASIDE ? m_aside[rewrite.aside] : m_packed[id];
}

inline bool LayoutTree::shares_earlier_memo(NodeId id) const
{
    return id < m_earlier_nodes.size() && !(id < m_memo_rewrites.size() && m_memo_rewrites[id].frame == m_frame);
}

void LayoutTree::take_earlier_answers(NodeId id, NodeId earlier)
{
    Node& n = m_nodes[id];
    Node const& was = m_earlier_nodes[earlier];
    n.likeness = was.likeness;
    n.earlier = earlier;
    if (m_memos.size() <= id)
        m_memos.resize(std::max<std::size_t>(id + 1, m_earlier_nodes.size()));
    // The last frame's answers are this node's: questions it was asked then are not worked out
    // again. At the same place they are in its memo already, resolved boxes too, as its style is
    // the one they were resolved from.
    n.cache_count = was.cache_count;
    n.cache_next = was.cache_next;
    if (earlier == id && shares_earlier_memo(id)) {
        n.box_memo_count = was.box_memo_count;
        n.box_memo_next = was.box_memo_next;
        return;
    }
    part_from_earlier_memo(id);
    std::copy_n(earlier_memo(earlier).cache.begin(), was.cache_count, m_memos[id].cache.begin());
}

void LayoutTree::part_from_earlier_memo(NodeId id)
{
    if (!shares_earlier_memo(id))
        return;
    if (m_memo_rewrites.size() <= id)
        m_memo_rewrites.resize(std::max<std::size_t>(id + 1, m_earlier_nodes.size()));
    Rewrite& rewrite = m_memo_rewrites[id];
    rewrite.frame = m_frame;
    rewrite.aside = NO_ASIDE;
    // Nothing of a memo is read past what its node says it holds.
    Node const& was = m_earlier_nodes[id];
    if (was.cache_count == 0 && !was.placed && !was.measured_now)
        return;
    rewrite.aside = static_cast<std::uint32_t>(m_memo_aside.size());
    m_memo_aside.push_back(m_memos[id]);
}

bool LayoutTree::can_repeat() const
{
    return m_nodes.size() < m_earlier_nodes.size() && !m_earlier_nodes[m_nodes.size()].restyled;
}

NodeId LayoutTree::repeat(std::span<const NodeId> children)
{
    return repeat_node(children, std::nullopt, std::nullopt);
}

NodeId LayoutTree::repeat_leaf_with_context(std::uint64_t context, std::optional<std::uint64_t> key)
{
    return repeat_node({}, context, key);
}

NodeId LayoutTree::repeat_node(std::span<const NodeId> children, std::optional<std::uint64_t> context, std::optional<std::uint64_t> key)
{
    if (!can_repeat()) [[unlikely]]
        base::fatal("a layout node repeats one of the last frame that is not there");
    auto const id = static_cast<NodeId>(m_nodes.size());
    Node const& was = m_earlier_nodes[id];
    // The style stays in the slot of its place, with what follows from it alone.
    Node& n = m_nodes.emplace_back(slot(id));
    n.parent_width_matters = was.parent_width_matters;
    n.parent_height_matters = was.parent_height_matters;
    if (context)
        n.set_leaf(*context, key);
    adopt_children(id, children);
    // The style's words are in its slot where the last frame's node was alike to others at all.
    if (!was.steady) {
        note_room_use(m_nodes, n);
        liken(id);
        return id;
    }
    // Children that are each the last frame's child at the same place, alike to it, and the same
    // key make the node alike to the one it repeats: all that is worked out from them is too.
    bool same = n.children().size() == was.children().size() && n.context().has_value() == was.context().has_value() && n.keyed == was.keyed && n.key() == was.key();
    for (std::size_t i = 0; same && i < n.children().size(); ++i)
        same = m_nodes[n.children()[i]].earlier == was.children()[i];
    if (!same) {
        note_room_use(m_nodes, n);
        liken(id, true);
        return id;
    }
    n.width_room = was.width_room;
    n.height_room = was.height_room;
    n.known_fixes_room = was.known_fixes_room;
    n.height_kind_matters = was.height_kind_matters;
    n.width_known_as_answer = was.width_known_as_answer;
    n.height_known_as_answer = was.height_known_as_answer;
    n.steady = true;
    // The last frame's answers are this node's, in the memo of its place already, resolved boxes
    // too: only the node at a place writes to its memo, and none is laid out before it is added.
    n.likeness = was.likeness;
    n.earlier = id;
    n.cache_count = was.cache_count;
    n.cache_next = was.cache_next;
    n.box_memo_count = was.box_memo_count;
    n.box_memo_next = was.box_memo_next;
    if (m_memos.size() <= id)
        m_memos.resize(m_earlier_nodes.size());
    m_index.add(subtree_print(id), id);
    stand(id);
    return id;
}

void LayoutTree::stand(NodeId id)
{
    // Taken now, while the last frame's node is at hand: a kept frame's layout then finds every
    // row placed, where it walked every node of the tree again, and the last frame's with them.
    Node& n = m_nodes[id];
    Node& was = m_earlier_nodes[id];
    // The placement is the memo's of the place, the last frame's still, as the node is being added.
    if (!n.children().empty()) {
        if (!was.placed)
            return;
        for (NodeId child : n.children())
            if (!m_nodes[child].standing)
                return;
    }
    n.layout = was.layout;
    n.placed = was.placed;
    if (n.context() && was.measured_now) {
        // As a kept placement does: the leaf of the last frame hands its measurement over once.
        n.measured_now = true;
        was.given = true;
        m_handovers.push_back({ id, *n.context(), *was.context() });
    }
    n.standing = true;
}

void LayoutTree::Impl::take_earlier_placement(NodeId id)
{
    // Alike subtrees have the same shape: each node below takes its counterpart's place and last
    // placement, and each measured leaf what its counterpart measured. The node's own place is
    // its parent's to give.
    unstand(id);
    auto& pending = tree.m_pending;
    pending.clear();
    pending.emplace_back(id, node(id).earlier);
    while (!pending.empty()) {
        auto [at, was] = pending.back();
        pending.pop_back();
        Node& n = node(at);
        Node const& e = tree.m_earlier_nodes[was];
        if (at != id)
            n.layout = e.layout;
        // Repeated at its place, its subtree stands so already; where it stands is its parent's
        // to give, and its parent may have placed it elsewhere meanwhile.
        if (at != id && at == was && n.standing)
            continue;
        n.standing = false;
        n.placed = e.placed;
        // At the same place the memo is the last frame's already. Elsewhere the memo written may
        // still be the last frame's node's at that place, which another node may yet ask for.
        bool const apart = &tree.earlier_memo(was) != &memo(at);
        if (apart)
            tree.part_from_earlier_memo(at);
        Memo const& earlier = tree.earlier_memo(was);
        if (e.placed && apart) {
            memo(at).placement = earlier.placement;
            memo(at).extent = earlier.extent;
        }
        if (n.context() && keep && e.measured_now) {
            // Each leaf of the last frame hands its measurement over once; a second leaf taking
            // the same place measures for the question that measurement answered.
            Memo::Question const asked = earlier.measured;
            if (!tree.m_earlier_nodes[was].given) {
                keep(*n.context(), *e.context());
                tree.m_earlier_nodes[was].given = true;
            } else
                measure(*n.context(), asked.known, asked.available);
            n.measured_now = true;
            if (apart)
                memo(at).measured = asked;
        }
        for (std::size_t i = 0; i < n.children().size(); ++i)
            pending.emplace_back(n.children()[i], e.children()[i]);
    }
}

}

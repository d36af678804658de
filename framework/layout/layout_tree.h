#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "framework/value/geometry.h"
#include "framework/value/style.h"

// The framework's own flexbox, block and grid layout. It works in device pixels on a tree of
// nodes; styles use the meaning a browser gives them with `box-sizing: border-box`, block
// containers keep their children's margins inside (as `display: flow-root` does) and absolutely
// placed children are placed against their parent's padding box.
namespace ivra::layout {

using NodeId = std::uint32_t;

// A length that may be a share of the parent's size and, where allowed, auto.
struct Dimension {
    enum class Kind : std::uint8_t { Length,
        Percent,
        Auto };
    Kind kind = Kind::Auto;
    float value = 0;
    static constexpr Dimension length(float v) { return { Kind::Length, v }; }
    static constexpr Dimension percent(float f) { return { Kind::Percent, f }; }
    static constexpr Dimension auto_() { return { Kind::Auto, 0 }; }
    constexpr bool is_auto() const { return kind == Kind::Auto; }
    // Auto, and a share of an unknown size, give nothing.
    constexpr std::optional<float> resolve(std::optional<float> base) const
    {
        if (kind == Kind::Length)
            return value;
        if (kind == Kind::Percent && base)
            return value * *base;
        return std::nullopt;
    }
    constexpr float resolve_or_zero(std::optional<float> base) const { return resolve(base).value_or(0); }
    friend constexpr bool operator==(Dimension const&, Dimension const&) = default;
};

enum class TrackSizing : std::uint8_t { Zero,
    MinContent,
    MaxContent,
    Fraction };
struct TrackTemplate {
    std::uint16_t repeat = 0;
    TrackSizing min = TrackSizing::Zero;
    TrackSizing max = TrackSizing::Fraction;
    friend constexpr bool operator==(TrackTemplate const&, TrackTemplate const&) = default;
};

struct NodeStyle {
    Display display = Display::Flex;
    Position position = Position::Relative;
    Point<Overflow> overflow { Overflow::Visible, Overflow::Visible };
    float scrollbar_width = 0;
    Edges<Dimension> inset { Dimension::auto_(), Dimension::auto_(), Dimension::auto_(), Dimension::auto_() };
    Size<Dimension> size { Dimension::auto_(), Dimension::auto_() };
    Size<Dimension> min_size { Dimension::auto_(), Dimension::auto_() };
    Size<Dimension> max_size { Dimension::auto_(), Dimension::auto_() };
    std::optional<float> aspect_ratio;
    Edges<Dimension> margin { Dimension::length(0), Dimension::length(0), Dimension::length(0), Dimension::length(0) };
    Edges<Dimension> padding { Dimension::length(0), Dimension::length(0), Dimension::length(0), Dimension::length(0) };
    Edges<Dimension> border { Dimension::length(0), Dimension::length(0), Dimension::length(0), Dimension::length(0) };
    std::optional<AlignItems> align_items;
    std::optional<AlignItems> align_self;
    std::optional<AlignContent> align_content;
    std::optional<AlignContent> justify_content;
    // Column gap, row gap.
    Size<Dimension> gap { Dimension::length(0), Dimension::length(0) };
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    Dimension flex_basis = Dimension::auto_();
    float flex_grow = 0;
    float flex_shrink = 1;
    std::optional<TrackTemplate> grid_template_rows;
    std::optional<TrackTemplate> grid_template_columns;
    GridLocation grid_location;
    friend bool operator==(NodeStyle const&, NodeStyle const&) = default;
};

struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite,
        MinContent,
        MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;
    static constexpr AvailableSpace definite(float v) { return { Kind::Definite, v }; }
    static constexpr AvailableSpace min_content() { return { Kind::MinContent, 0 }; }
    static constexpr AvailableSpace max_content() { return { Kind::MaxContent, 0 }; }
    constexpr bool is_definite() const { return kind == Kind::Definite; }
    constexpr std::optional<float> as_definite() const { return is_definite() ? std::optional(value) : std::nullopt; }
    friend constexpr bool operator==(AvailableSpace const&, AvailableSpace const&) = default;
};

// Where a node sits relative to its parent's border box, and its border-box size.
struct NodeLayout {
    Point<float> location;
    Size<float> size;
};

// The smallest box holding a node's border box and those of all its descendants: its corners,
// relative to the top-left corner of the node's border box.
struct Extent {
    Point<float> min;
    Point<float> max;
    friend constexpr bool operator==(Extent const&, Extent const&) = default;
};

// Sizes the content of a leaf that has a context: known border-box dimensions and the space
// available, in device pixels; returns the content size.
using MeasureFunction = std::function<Size<float>(std::uint64_t context, Size<std::optional<float>> known, Size<AvailableSpace> available)>;
// Tells a measured leaf that it takes over the placement of its counterpart in the last frame's
// tree, whose key it has: what that one measured last is what it would measure, and it may take
// it, as no other leaf is told to take the same. Its context, then the counterpart's.
using KeepFunction = std::function<void(std::uint64_t context, std::uint64_t earlier_context)>;

class LayoutTree {
public:
    LayoutTree();
    ~LayoutTree();
    explicit LayoutTree(std::size_t capacity);
    // The nodes refer to the tree's own style slots.
    LayoutTree(LayoutTree const&) = delete;
    LayoutTree& operator=(LayoutTree const&) = delete;

    NodeId new_leaf(NodeStyle style);
    // A leaf with a key measures alike to every leaf of the same style and key: its answers, and
    // those of the nodes above it, may be kept from the last frame. One without a key may measure
    // differently at every computation.
    NodeId new_leaf_with_context(NodeStyle style, std::uint64_t context, std::optional<std::uint64_t> key = std::nullopt);
    NodeId new_with_children(NodeStyle style, std::span<const NodeId> children);
    // Whether the node added next stands where one of the last frame's did, whose style it may
    // take over with `repeat`.
    bool can_repeat() const;
    // Adds the next node with the style of the last frame's node at its place, which the caller
    // knows is the style it would give: nothing of that style is worked out again, and where its
    // children are the last frame's again, nor anything of the node. Only where `can_repeat()`.
    NodeId repeat(std::span<const NodeId> children);
    NodeId repeat_leaf_with_context(std::uint64_t context, std::optional<std::uint64_t> key = std::nullopt);
    // Starts the next frame's tree. The nodes of this one are kept until the one after: a node of
    // the next frame whose subtree is alike to one of them (styles, keys and the shape of the
    // tree) answers as it did without working anything out again.
    void clear();
    std::size_t size() const;

    NodeStyle const& style(NodeId node) const;
    void set_style(NodeId node, NodeStyle style);
    // Forgets what was computed for the node and everything above it.
    void mark_dirty(NodeId node);

    std::optional<NodeId> parent(NodeId node) const;
    std::span<const NodeId> children(NodeId node) const;
    std::optional<std::uint64_t> context(NodeId node) const;

    void compute_layout(NodeId root, Size<AvailableSpace> available, MeasureFunction const& measure, KeepFunction const& keep = {});
    NodeLayout const& layout(NodeId node) const;
    // Kept with each placement of a container's children, so that a placed subtree's extent is one
    // read however many nodes it has.
    Extent extent(NodeId node) const;

    // Sizings of a node that differ only in what its answer does not depend on share one
    // remembered answer. Switched off, each is worked out on its own: the tests compare the two.
    void set_shared_answers(bool shared) { m_shared_answers = shared; }

    struct Impl;
    struct Node;
    struct Memo;
    struct StyleSlot;

    // A style's fields in whole words.
    using PackedStyle = std::array<std::uint32_t, 40>;

    // Nodes by the fingerprint of their subtree, one for each fingerprint.
    struct Index {
        // A slot is taken when it carries the index's generation: emptying the index moves to the
        // next one instead of rewriting every slot, a quarter of a megabyte each frame.
        struct Slot {
            std::uint64_t fingerprint = 0;
            NodeId id = 0;
            std::uint32_t generation = 0;
        };
        std::vector<Slot> slots;
        std::size_t used = 0;
        std::uint32_t generation = 1;
        std::optional<NodeId> find(std::uint64_t fingerprint) const;
        void add(std::uint64_t fingerprint, NodeId id);
        void clear();
    };

private:
    // Finds what the new node is alike to, in this frame or the last; its style's words and their
    // fingerprint are worked out unless `packed` says they are in place.
    void liken(NodeId id, bool packed = false);
    NodeId repeat_node(std::span<const NodeId> children, std::optional<std::uint64_t> context, std::optional<std::uint64_t> key);
    void adopt_children(NodeId id, std::span<const NodeId> children);
    // Gives the node the answers of the last frame's node it is alike to.
    void take_earlier_answers(NodeId id, NodeId earlier);
    // Gives a node repeated at its place, alike to the last frame's node there, that node's
    // placement where its children all stand so.
    void stand(NodeId id);
    // The measured leaves that took their places' last placements as they were repeated, which
    // the next computation tells to take over what the last frame's leaves there measured.
    struct Handover {
        NodeId id;
        std::uint64_t context;
        std::uint64_t earlier_context;
    };
    std::vector<Handover> m_handovers;
    // Whether the node answers as the other one, of this frame or the last, does.
    bool alike(NodeId id, NodeId other, bool earlier) const;

    // The style slots by node, in blocks that stay where they are as more are added.
    static constexpr std::size_t SLOT_BLOCK = 256;
    std::vector<std::unique_ptr<StyleSlot[]>> m_slots;
    StyleSlot& slot(NodeId id);
    NodeId add_node(NodeStyle&& style);

    std::vector<Node> m_nodes;
    // The child lists of a frame's nodes, end to end in blocks that stay where they are: a list of
    // its own for each node was one more block to fetch for each node laid out, and to give back
    // when the frame after next cleared it.
    struct ChildLists {
        static constexpr std::size_t BLOCK = 4096;
        struct Block {
            std::unique_ptr<NodeId[]> ids;
            std::size_t size = 0;
        };
        std::vector<Block> blocks;
        std::size_t at = 0;
        std::size_t used = 0;
        std::span<const NodeId> add(std::span<const NodeId> children);
        void clear()
        {
            at = 0;
            used = 0;
        }
    };
    ChildLists m_child_lists;
    ChildLists m_earlier_child_lists;
    // The memos by place, kept from one frame to the next: a node alike to the last frame's node at
    // its place goes on with its memo as it is, and a node of another kind puts the last frame's
    // memo aside first, for the nodes alike to the one that stood there.
    std::vector<Memo> m_memos;
    // The last frame's tree, for the nodes of this one that are alike to its nodes.
    std::vector<Node> m_earlier_nodes;
    // The nodes' styles in words, and their fingerprints, for those whose answers hold from frame to
    // frame. Kept by place as the styles are: where a frame gives a place other words than the
    // last frame's, the last frame's are put aside for the nodes alike to that one.
    std::vector<PackedStyle> m_packed;
    std::vector<std::uint64_t> m_style_prints;
    struct Rewrite {
        std::uint32_t frame = 0;
        std::uint32_t aside = NO_ASIDE;
    };
    static constexpr std::uint32_t NO_ASIDE = ~std::uint32_t {};
    std::vector<Rewrite> m_rewrites;
    std::vector<PackedStyle> m_aside;
    std::vector<Rewrite> m_memo_rewrites;
    std::vector<Memo> m_memo_aside;
    // Whether the memo at the place is still the last frame's node's there.
    bool shares_earlier_memo(NodeId id) const;
    // Puts the last frame's memo at the place aside before this frame's node there writes to it,
    // once a frame.
    void part_from_earlier_memo(NodeId id);
    Memo const& earlier_memo(NodeId id) const;
    std::uint32_t m_frame = 1;
    void write_packed(NodeId id, NodeStyle const& style);
    // The fingerprint of the node's style, key and children.
    std::uint64_t subtree_print(NodeId id) const;
    // The words the last frame's node `id` had.
    PackedStyle const& earlier_words(NodeId id) const;
    Index m_index;
    Index m_earlier_index;
    // Nodes alike in everything their layout reads share a likeness, from frame to frame.
    std::uint64_t m_next_likeness = 1;
    std::vector<std::pair<NodeId, NodeId>> m_pending;
    // The roots laid out since the tree was started.
    std::vector<NodeId> m_roots;
    bool m_shared_answers = true;
    friend struct Impl;
};

}

#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "framework/layout/layout_tree.h"

// Shared by the block, flex and grid algorithms of the layout tree.
namespace ivra::layout {

using OptSize = Size<std::optional<float>>;

// What a sizing is for.
enum class Goal : std::uint8_t {
    // Size the node and place everything in it.
    Layout,
    // Only size it.
    Measure,
    // Only size it, for a flex container whose width is found before its items are laid out in
    // it. Containers inside size without finding their own width first, so that nested ones cost
    // a pass more each, not twice as many; their answers are remembered apart from those of plain
    // measuring, which they may differ from.
    MeasureForWidth,
};

// Which of the node's own sizes and limits a sizing heeds.
enum class Heed : std::uint8_t {
    Everything,
    // All but the limits along one axis: a flex item's base size comes before them.
    AllButWidthLimits,
    AllButHeightLimits,
    // The content alone, as if the node's size and limits were auto: how small an item may shrink
    // depends on that.
    Content,
    // The content's own width, without even the floor a ratio puts under it.
    BareContent,
};

// What a known height is to the node's children.
enum class KnownHeight : std::uint8_t {
    // Set, stretched or otherwise fixed: their percentages refer to it.
    Definite,
    // Worked out from content by the parent: their percentages cannot refer to it.
    FromContent,
    // A column's flexed height worked out from content: no base for percentages either, but
    // shares of it as flex bases resolve (a height from content does not).
    Flexed,
};

// What a parent asks of a child: its border-box size where the parent fixed it, the size that
// percentages refer to, and the room it has.
struct SizingInput {
    OptSize known;
    OptSize parent_size;
    Size<AvailableSpace> available;
    Goal goal = Goal::Measure;
    Heed heed = Heed::Everything;
    KnownHeight height = KnownHeight::Definite;

    bool places() const { return goal == Goal::Layout; }
    // The goal of the sizings this one asks of the node's children to measure them.
    Goal measuring() const { return goal == Goal::MeasureForWidth ? goal : Goal::Measure; }
    bool may_find_width_first() const { return goal != Goal::MeasureForWidth; }
    bool content_only() const { return heed == Heed::Content || heed == Heed::BareContent; }
    bool ratio_floors_width() const { return heed != Heed::BareContent; }
    bool heeds_limits(bool horizontal) const { return heed != (horizontal ? Heed::AllButWidthLimits : Heed::AllButHeightLimits); }
    bool heeds_all_limits() const { return heed != Heed::AllButWidthLimits && heed != Heed::AllButHeightLimits; }
    bool known_height_is_definite() const { return known.height && height == KnownHeight::Definite; }
    bool height_shares_resolve_as_basis() const { return height != KnownHeight::FromContent; }
};

inline bool has_ratio(NodeStyle const& s) { return s.aspect_ratio && *s.aspect_ratio > 0; }

inline float clamp_size(float v, std::optional<float> lo, std::optional<float> hi)
{
    // The minimum wins over the maximum, as in CSS.
    if (hi && v > *hi)
        v = *hi;
    if (lo && v < *lo)
        v = *lo;
    return v;
}

inline std::optional<float> clamp_opt(std::optional<float> v, std::optional<float> lo, std::optional<float> hi)
{
    if (!v)
        return v;
    return clamp_size(*v, lo, hi);
}

// Whether a box scrolls in one axis, so that its automatic minimum size there is zero: it hides or
// scrolls there, or is visible there beside a hidden or scrolling other axis (which makes it
// scroll). A clip stays a clip whatever the other axis does.
inline bool is_scroll_container(NodeStyle const& s, bool horizontal)
{
    auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
    Overflow own = horizontal ? s.overflow.x : s.overflow.y, other = horizontal ? s.overflow.y : s.overflow.x;
    return scrolls(own) || (own == Overflow::Visible && scrolls(other));
}

// A node's resolved box: padding plus border per side, and its size limits.
struct ResolvedBox {
    Edges<float> pb;
    Edges<float> padding;
    Edges<float> border;
    // The size the style asks for, and that size completed through the aspect ratio.
    OptSize specified;
    OptSize size;
    // The size the style asks for before the minimum and maximum apply.
    OptSize preferred;
    OptSize min;
    OptSize max;
    float pb_width() const { return pb.left + pb.right; }
    float pb_height() const { return pb.top + pb.bottom; }
};

// How a node's sizing depends on the room it is given along one axis where its size there is not
// known: not at all, only on whether the room is the min-content one, or on the room itself.
enum class RoomUse : std::uint8_t { None,
    Kind,
    Value };

// A node's style and what follows from it alone. Kept by the node's place from one frame to the
// next: a node whose style is as it was at its place last frame leaves it as it is.
struct LayoutTree::StyleSlot {
    NodeStyle style;
    // The box of a style without shares of the parent's size, which every question about the full
    // box can share.
    std::optional<ResolvedBox> fixed_box;
};

struct LayoutTree::Node {
    explicit Node(StyleSlot& slot)
        : style(slot.style)
    {
    }

    // The slot of the node's place, which the last frame's node at the same place shares: only
    // this frame's node reads it.
    NodeStyle& style;
    // A node is either a container, with its children in the frame's child lists (which stay where
    // they are until the frame after next), or a leaf, measured where it has a context: the two
    // share their words, as every node of every frame is this record and a line holds it whole.
    std::span<const NodeId> children() const { return has_context ? std::span<const NodeId> {} : m_children; }
    std::optional<std::uint64_t> context() const { return has_context ? std::optional(m_leaf.context) : std::nullopt; }
    // The measured leaf's key.
    std::uint64_t key() const { return has_context ? m_leaf.key : 0; }
    void set_children(std::span<const NodeId> ids)
    {
        has_context = false;
        m_children = ids;
    }
    void set_leaf(std::uint64_t context, std::optional<std::uint64_t> key)
    {
        has_context = true;
        m_leaf = { context, key.value_or(0) };
        keyed = key.has_value();
    }
    std::optional<ResolvedBox>& fixed_box() const { return reinterpret_cast<StyleSlot&>(style).fixed_box; }

private:
    struct Leaf {
        std::uint64_t context;
        std::uint64_t key;
    };
    union {
        std::span<const NodeId> m_children {};
        Leaf m_leaf;
    };

public:
    NodeLayout layout;
    // Shared by the nodes of this frame and the last whose subtrees are alike in all that layout
    // reads.
    std::uint64_t likeness = 0;
    static constexpr NodeId NONE = ~NodeId {};
    std::optional<NodeId> parent() const { return m_parent == NONE ? std::nullopt : std::optional(m_parent); }
    void set_parent(NodeId id) { m_parent = id; }

private:
    // A sentinel rather than an optional: the four bytes saved hold the counts below whole, which
    // every lookup reads.
    NodeId m_parent = NONE;

public:
    // A node of the last frame alike to this one, whose answers this one gives.
    NodeId earlier = NONE;
    // How many entries of the node's memo hold answers of the current computation.
    std::uint8_t cache_count = 0;
    std::uint8_t cache_next = 0;
    // What of a sizing's room and known height its answer depends on, for the subtree below the
    // node: questions that differ only in what it ignores share one answer.
    RoomUse width_room = RoomUse::Value;
    RoomUse height_room = RoomUse::Value;
    // Whether the style has shares of the parent's width or height: a sizing only depends on the
    // parent's size in those axes, so the cache ignores the others.
    bool parent_width_matters : 1 = false;
    bool parent_height_matters : 1 = false;
    // Whether a known size in an axis makes the room in that axis irrelevant.
    bool known_fixes_room : 1 = false;
    bool height_kind_matters : 1 = true;
    // Whether a sizing told the width (or height) it answered without being told gets that answer
    // again: a flex container whose items are sized the same once its own size is settled.
    bool width_known_as_answer : 1 = false;
    bool height_known_as_answer : 1 = false;
    std::uint8_t box_memo_count : 2 = 0;
    std::uint8_t box_memo_next : 1 = 0;
    // Whether the node's memo holds its last placement of its children, which a placement asked the
    // same stands for; and whether that placement is under way.
    bool placed : 1 = false;
    bool placing : 1 = false;
    // Whether the measured leaf has a key, and whether no leaf below the node lacks one: the
    // answers of such a node hold from one computation to the next.
    bool keyed : 1 = false;
    bool steady : 1 = true;
    // Whether the keyed leaf's element holds what it measured for its memo's last question.
    bool measured_now : 1 = false;
    // Whether the leaf, of the last frame, has handed its measurement over to one of this frame.
    bool given : 1 = false;
    // Whether the style was set after the node was added: the one it was added with is gone.
    bool restyled : 1 = false;
    // Whether the node and its subtree stand as the last frame's nodes at their places did, taken
    // over as they were repeated: no node below has been placed, measured or hidden anew since.
    bool standing : 1 = false;

private:
    bool has_context : 1 = false;

public:
    bool same_parent(OptSize const& a, OptSize const& b) const
    {
        return (!parent_width_matters || a.width == b.width) && (!parent_height_matters || a.height == b.height);
    }
    void forget()
    {
        cache_count = cache_next = box_memo_count = box_memo_next = 0;
        placed = standing = false;
    }
};
static_assert(sizeof(LayoutTree::Node) <= 64);
// A node finds its fixed box beside its style in the slot, whose first member the style is.
static_assert(std::is_standard_layout_v<LayoutTree::StyleSlot>);

// What one computation remembers of a node. Kept apart from the nodes, and kept across
// computations (the counts in the node say what is current), so that adding a node stays cheap.
struct LayoutTree::Memo {
    // One cache line each: a lookup reads the whole entry.
    struct alignas(64) CacheEntry {
        OptSize known;
        OptSize parent_size;
        Size<AvailableSpace> available;
        Goal goal;
        Heed heed;
        KnownHeight height;
        Size<float> result;
    };
    // A few recent sizings; a flex or grid parent asks the same questions several times.
    static constexpr std::size_t CACHE_SIZE = 8;
    std::array<CacheEntry, CACHE_SIZE> cache;
    // The question the node's children were last placed for, and its answer, and the extent of
    // the subtree so placed.
    CacheEntry placement;
    Extent extent;

    // The boxes resolved for the last two parent sizes asked about: the one a parent measures
    // with and the one it lays out with.
    struct BoxMemo {
        OptSize parent_size;
        bool content_only;
        ResolvedBox box;
    };
    std::array<BoxMemo, 2> box_memo;

    // A keyed leaf's last question to its measure.
    struct Question {
        OptSize known;
        Size<AvailableSpace> available;
        friend bool operator==(Question const&, Question const&) = default;
    };
    Question measured;
};

// Inline: a placement looks at its counterpart's of the last frame on its way.
inline LayoutTree::Memo const& LayoutTree::earlier_memo(NodeId id) const
{
    if (id < m_memo_rewrites.size() && m_memo_rewrites[id].frame == m_frame && m_memo_rewrites[id].aside != NO_ASIDE)
        return m_memo_aside[m_memo_rewrites[id].aside];
    return m_memos[id];
}

// Resolves into a fresh box in place: every node's box is resolved, and a box returned and then
// copied is read back in pieces that the processor has to wait for.
void resolve_box(ResolvedBox& b, NodeStyle const& s, OptSize parent_size, bool content_only = false);
inline ResolvedBox resolve_box(NodeStyle const& s, OptSize parent_size, bool content_only = false)
{
    ResolvedBox b;
    resolve_box(b, s, parent_size, content_only);
    return b;
}

// Fills in the missing one of two sizes from the other through the style's aspect ratio.
inline void complete_by_ratio(OptSize& size, NodeStyle const& s, ResolvedBox const& box)
{
    if (!has_ratio(s))
        return;
    if (size.width && !size.height)
        size.height = clamp_size(*size.width / *s.aspect_ratio, box.min.height, box.max.height);
    else if (size.height && !size.width)
        size.width = clamp_size(*size.height * *s.aspect_ratio, box.min.width, box.max.width);
}

// The narrowest a box with an aspect ratio may be whose width comes from its content: wide
// enough that the ratio gives at least its padding and border as height.
inline float ratio_floor(NodeStyle const& s, ResolvedBox const& box)
{
    if (!has_ratio(s))
        return box.pb_width();
    float floor = std::max(box.pb_width(), box.pb_height() * *s.aspect_ratio);
    // A minimum height carries over to a minimum width, up to the maximum width.
    if (box.min.height) {
        float carried = *box.min.height * *s.aspect_ratio;
        floor = std::max(floor, box.max.width ? std::min(carried, *box.max.width) : carried);
    }
    return floor;
}

// Whether the content may make a box taller than its ratio says: where its height and minimum
// height are automatic (a height or minimum of any other kind, even a share that resolves to
// nothing, keeps the ratio's height) and it does not scroll. Sized by content alone, a set length
// counts as automatic.
inline bool ratio_grows_to_content(NodeStyle const& s, bool content_only)
{
    bool const auto_height = s.size.height.is_auto() || (content_only && s.size.height.kind == Dimension::Kind::Length);
    return auto_height && (content_only || s.min_size.height.is_auto()) && !is_scroll_container(s, false);
}

// A width found from content for a box whose height will come from its ratio: the limits of that
// height reach the width through the ratio.
inline float clamp_by_ratio_limits(float width, NodeStyle const& s, ResolvedBox const& box)
{
    if (!has_ratio(s))
        return width;
    auto through_ratio = [&](std::optional<float> h) { return h ? std::optional(*h * *s.aspect_ratio) : std::nullopt; };
    return clamp_size(width, through_ratio(box.min.height), through_ratio(box.max.height));
}

// The height of a box of `width` with an aspect ratio, grown to its content where
// `ratio_grows_to_content` says so.
float ratio_height(NodeStyle const& s, ResolvedBox const& box, float width, float content_height, bool content_only);

// What children's percentages of a height refer to where the box's height was worked out from its
// content: the height its ratio makes of its width (the content may have made it taller).
inline std::optional<float> ratio_basis(NodeStyle const& s, ResolvedBox const& box, float width)
{
    if (!has_ratio(s))
        return std::nullopt;
    return std::max(0.0f, clamp_size(width / *s.aspect_ratio, box.min.height, box.max.height) - box.pb_height());
}

// Whether a node's height is one its children's percentages may refer to.
inline bool height_is_definite(ResolvedBox const& box, SizingInput const& input)
{
    return box.specified.height.has_value() || input.known_height_is_definite();
}

// The size a sizing starts from: what the parent fixed, else what the node's style sets.
inline OptSize known_size(SizingInput const& input, ResolvedBox const& box)
{
    return { input.known.width ? input.known.width : box.specified.width, input.known.height ? input.known.height : box.specified.height };
}

// The content-box size of a border-box size, where there is one.
inline std::optional<float> inner_size(std::optional<float> outer, float pb)
{
    return outer ? std::optional(std::max(0.0f, *outer - pb)) : std::nullopt;
}

// The room inside the padding and border of a box given `room`.
inline AvailableSpace inner_space(AvailableSpace room, float pb)
{
    return room.is_definite() ? AvailableSpace::definite(std::max(0.0f, room.value - pb)) : room;
}

inline bool in_flow(NodeStyle const& s) { return s.position != Position::Absolute && s.display != Display::None; }

// Works out from the node's style and its children's answers what its sizings depend on; children
// are always added before their parent.
void note_room_use(std::vector<LayoutTree::Node> const& nodes, LayoutTree::Node& n);

struct LayoutTree::Impl {
    LayoutTree& tree;
    MeasureFunction const& measure;
    KeepFunction const& keep;
    // How many containers deep the sizing under way is; the stack is looked at every few levels,
    // as the reserve is far more than a few levels use.
    unsigned depth = 0;
    static constexpr unsigned STACK_CHECK_LEVELS = 8;

    Node& node(NodeId id) { return tree.m_nodes[id]; }
    Memo& memo(NodeId id) { return tree.m_memos[id]; }
    ResolvedBox const& box_of(NodeId id, OptSize parent_size, bool content_only = false)
    {
        Node const& n = node(id);
        if (auto const& fixed = n.fixed_box(); fixed && !content_only)
            return *fixed;
        return remembered_box(id, parent_size, content_only);
    }
    ResolvedBox const& remembered_box(NodeId id, OptSize parent_size, bool content_only);
    // The box a sizing works with: `box_of`, less the limits the input leaves out. A copy, as the
    // node's remembered boxes may change while its children are sized.
    ResolvedBox box_for(NodeId id, SizingInput const& input);
    // The same box, kept in `storage` only where it could change while the node's children are
    // sized: a box without shares of the parent's size stays as it is.
    ResolvedBox const& stable_box(NodeId id, SizingInput const& input, std::optional<ResolvedBox>& storage)
    {
        Node const& n = node(id);
        if (auto const& fixed = n.fixed_box(); fixed && input.heeds_all_limits() && !input.content_only())
            return *fixed;
        return storage.emplace(box_for(id, input));
    }

    Size<float> compute(NodeId id, SizingInput const& input);
    Size<float> compute_guarded(NodeId id, SizingInput const& input);
    Size<float> compute_uncached(NodeId id, SizingInput const& input);
    // Places the node's children for `input`, or finds them placed so already.
    Size<float> place(NodeId id, SizingInput const& input);
    Size<float> leaf(NodeId id, SizingInput const& input)
    {
        // Most leaves are sized with their limits: they need no copy of their box.
        if (input.heeds_all_limits())
            return leaf(id, input, box_of(id, input.parent_size, input.content_only()));
        return leaf(id, input, box_for(id, input));
    }
    Size<float> leaf(NodeId id, SizingInput const& input, ResolvedBox const& box);
    Size<float> block(NodeId id, SizingInput const& input);
    Size<float> flex(NodeId id, SizingInput const& input);
    Size<float> grid(NodeId id, SizingInput const& input);
    void hide(NodeId id);
    // The extent of a container whose children were just placed.
    Extent placed_extent(NodeId id, Size<float> size);
    // Gives the node's subtree the places its alike counterpart's had in the last frame.
    void take_earlier_placement(NodeId id);
    // Whether a child is laid out in its parent's flow. One that is not shown is hidden on the way
    // where the parent places its children; absolutely placed ones are placed after the flow.
    bool flows(NodeId child, SizingInput const& parent_input)
    {
        NodeStyle const& s = node(child).style;
        if (s.display == Display::None && parent_input.places())
            hide(child);
        return in_flow(s);
    }
    // Places the absolutely placed children inside the border box of a laid-out container.
    void place_absolute_children(NodeId id, Size<float> container, ResolvedBox const& box);
    // Takes back the placements above a leaf that measured for a question other than one it was
    // placed for.
    void unplace_above(NodeId leaf);
    // The node is placed, measured or hidden anew: neither it nor those above it stand as they did.
    void unstand(NodeId id)
    {
        for (std::optional<NodeId> at = id; at && node(*at).standing; at = node(*at).parent())
            node(*at).standing = false;
    }
    // Moves a relatively placed child by its insets.
    Point<float> relative_offset(NodeStyle const& s, OptSize const& containing);
    // The width that a height gives through the node's aspect ratio; with an automatic minimum
    // width it does not go below the content's min-content width, measured for `goal`.
    float ratio_width(NodeId id, ResolvedBox const& box, float height, OptSize parent_size, Goal goal);
    // That min-content width, capped by the maximum width; zero where the minimum width is set or
    // the box scrolls sideways.
    float ratio_minimum_width(NodeId id, ResolvedBox const& box, OptSize parent_size, Goal goal);
    // The child's border-box width for min- or max-content, margins excluded.
    float intrinsic_width(NodeId id, AvailableSpace::Kind kind, OptSize parent_size, Goal goal);
};

}

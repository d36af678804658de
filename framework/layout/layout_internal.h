#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "framework/layout/layout_tree.h"

// Shared by the block, flex and grid algorithms of the layout tree.
namespace ivra::layout {

using OptSize = Size<std::optional<float>>;

// What a parent asks of a child: its border-box size where the parent fixed it, the size that
// percentages refer to, and the room it has.
struct SizingInput {
    OptSize known;
    OptSize parent_size;
    Size<AvailableSpace> available;
    bool perform = false;
    // Size by content alone, as if the node's own size and limits were auto: how small an item
    // may shrink depends on that.
    bool content_only = false;
    // Per axis: the known size is one the parent worked out from content, so percentages of the
    // children cannot refer to it (a height that is neither set nor stretched).
    Size<bool> indefinite { false, false };
    // With content_only: the content's own width, without the floor a ratio puts under it.
    bool bare_content = false;
    // Per axis: the node's own minimum and maximum are left out there (a flex item's base size
    // comes before its limits).
    Size<bool> unlimited { false, false };
    // The known height is the node's flexed height in a column: shares of it as flex bases
    // resolve even where it is indefinite for percentages (a height from content does not).
    bool flexed_height = false;
};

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

struct LayoutTree::Node {
    explicit Node(NodeStyle&& s)
        : style(std::move(s))
    {
    }

    NodeStyle style;
    std::vector<NodeId> children;
    std::optional<NodeId> parent;
    std::optional<std::uint64_t> context;
    NodeLayout layout;
    // Whether the style has shares of the parent's width or height: a sizing only depends on the
    // parent's size in those axes, so the cache ignores the others.
    bool parent_width_matters = false;
    bool parent_height_matters = false;
    // The box of a style without such shares, which every question about the full box can share.
    std::optional<ResolvedBox> fixed_box;
    // How many entries of the node's memo hold answers of the current computation.
    std::uint8_t cache_count = 0;
    std::uint8_t cache_next = 0;
    std::uint8_t box_memo_count = 0;
    std::uint8_t box_memo_next = 0;

    bool same_parent(OptSize const& a, OptSize const& b) const
    {
        return (!parent_width_matters || a.width == b.width) && (!parent_height_matters || a.height == b.height);
    }
    void forget() { cache_count = cache_next = box_memo_count = box_memo_next = 0; }
};

// What one computation remembers of a node. Kept apart from the nodes, and kept across
// computations (the counts in the node say what is current), so that adding a node stays cheap.
struct LayoutTree::Memo {
    // One cache line each: a lookup reads the whole entry.
    struct alignas(64) CacheEntry {
        OptSize known;
        OptSize parent_size;
        Size<AvailableSpace> available;
        bool content_only;
        bool bare_content;
        Size<bool> unlimited;
        Size<bool> indefinite;
        bool flexed_height;
        Size<float> result;
    };
    // A few recent sizings; a flex or grid parent asks the same questions several times.
    static constexpr std::size_t CACHE_SIZE = 8;
    std::array<CacheEntry, CACHE_SIZE> cache;

    // The boxes resolved for the last two parent sizes asked about: the one a parent measures
    // with and the one it lays out with.
    struct BoxMemo {
        OptSize parent_size;
        bool content_only;
        ResolvedBox box;
    };
    std::array<BoxMemo, 2> box_memo;
};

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
    if (!s.aspect_ratio || !(*s.aspect_ratio > 0))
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
    if (!s.aspect_ratio || !(*s.aspect_ratio > 0))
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
    if (!s.aspect_ratio || !(*s.aspect_ratio > 0))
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
    if (!s.aspect_ratio || !(*s.aspect_ratio > 0))
        return std::nullopt;
    return std::max(0.0f, clamp_size(width / *s.aspect_ratio, box.min.height, box.max.height) - box.pb_height());
}

// Whether a node's height is one its children's percentages may refer to.
inline bool height_is_definite(ResolvedBox const& box, SizingInput const& input)
{
    return box.specified.height.has_value() || (input.known.height && !input.indefinite.height);
}

struct LayoutTree::Impl {
    LayoutTree& tree;
    MeasureFunction const& measure;
    // The flex container whose width is being found before its items are laid out in it.
    std::optional<NodeId> widthless_container = std::nullopt;

    Node& node(NodeId id) { return tree.m_nodes[id]; }
    Memo& memo(NodeId id) { return tree.m_memos[id]; }
    ResolvedBox const& box_of(NodeId id, OptSize parent_size, bool content_only = false)
    {
        Node const& n = node(id);
        if (n.fixed_box && !content_only)
            return *n.fixed_box;
        return remembered_box(id, parent_size, content_only);
    }
    ResolvedBox const& remembered_box(NodeId id, OptSize parent_size, bool content_only);
    // The box a sizing works with: `box_of`, less the limits the input leaves out. A copy, as the
    // node's remembered boxes may change while its children are sized.
    ResolvedBox box_for(NodeId id, SizingInput const& input);

    Size<float> compute(NodeId id, SizingInput const& input);
    Size<float> compute_guarded(NodeId id, SizingInput const& input);
    Size<float> compute_uncached(NodeId id, SizingInput const& input);
    Size<float> leaf(NodeId id, SizingInput const& input);
    Size<float> leaf(NodeId id, SizingInput const& input, ResolvedBox const& box);
    Size<float> block(NodeId id, SizingInput const& input);
    Size<float> flex(NodeId id, SizingInput const& input);
    // The flex algorithm along one main axis: rows, or columns.
    template<bool row>
    Size<float> flex_along(NodeId id, SizingInput const& input);
    Size<float> grid(NodeId id, SizingInput const& input);
    void hide(NodeId id);
    // Places the absolutely placed children inside the border box of a laid-out container.
    void place_absolute_children(NodeId id, Size<float> container, ResolvedBox const& box);
    // Moves a relatively placed child by its insets.
    Point<float> relative_offset(NodeStyle const& s, OptSize const& containing);
    // The width that a height gives through the node's aspect ratio; with an automatic minimum
    // width it does not go below the content's min-content width.
    float ratio_width(NodeId id, ResolvedBox const& box, float height, OptSize parent_size);
    // That min-content width, capped by the maximum width; zero where the minimum width is set or
    // the box scrolls sideways.
    float ratio_minimum_width(NodeId id, ResolvedBox const& box, OptSize parent_size);
    // The child's border-box size in one axis for min- or max-content, margins excluded.
    float intrinsic_width(NodeId id, AvailableSpace::Kind kind, OptSize parent_size);
};

inline bool in_flow(NodeStyle const& s) { return s.position != Position::Absolute && s.display != Display::None; }

}

/*
 * Places an overlay box next to an anchor point and keeps it within the viewport. The anchor names
 * the point of the box that sits on the anchor point, and overlay_origin turns that pair into a
 * top-left corner. anchored_offset works in window coordinates: it tries the requested anchor, may
 * swap in the opposite ones, then pushes the box back from the edges and converts the result to an
 * offset from the element. The functions share no state; each result depends on the arguments
 * alone.
 */
#include "framework/layout/anchored.h"

#include <cmath>

namespace ivra {

OverlayAnchor horizontal_opposite(OverlayAnchor anchor)
{
    switch (anchor) {
    case OverlayAnchor::TopLeft: return OverlayAnchor::TopRight;
    case OverlayAnchor::TopRight: return OverlayAnchor::TopLeft;
    case OverlayAnchor::BottomLeft: return OverlayAnchor::BottomRight;
    case OverlayAnchor::BottomRight: return OverlayAnchor::BottomLeft;
    case OverlayAnchor::LeftMiddle: return OverlayAnchor::RightMiddle;
    case OverlayAnchor::RightMiddle: return OverlayAnchor::LeftMiddle;
    // Centred anchors have no horizontal counterpart and come back unchanged.
    case OverlayAnchor::TopMiddle:
    case OverlayAnchor::BottomMiddle: break;
    }
    return anchor;
}

OverlayAnchor vertical_opposite(OverlayAnchor anchor)
{
    switch (anchor) {
    case OverlayAnchor::TopLeft: return OverlayAnchor::BottomLeft;
    case OverlayAnchor::TopRight: return OverlayAnchor::BottomRight;
    case OverlayAnchor::BottomLeft: return OverlayAnchor::TopLeft;
    case OverlayAnchor::BottomRight: return OverlayAnchor::TopRight;
    case OverlayAnchor::TopMiddle: return OverlayAnchor::BottomMiddle;
    case OverlayAnchor::BottomMiddle: return OverlayAnchor::TopMiddle;
    case OverlayAnchor::LeftMiddle:
    case OverlayAnchor::RightMiddle: break;
    }
    return anchor;
}

Point<Pixels> overlay_origin(OverlayAnchor anchor, Point<Pixels> p, Size<Pixels> size)
{
    Pixels w = size.width, h = size.height;
    switch (anchor) {
    case OverlayAnchor::TopLeft: return p;
    case OverlayAnchor::TopRight: return { p.x - w, p.y };
    case OverlayAnchor::BottomLeft: return { p.x, p.y - h };
    case OverlayAnchor::BottomRight: return { p.x - w, p.y - h };
    case OverlayAnchor::TopMiddle: return { p.x - w / 2, p.y };
    case OverlayAnchor::BottomMiddle: return { p.x - w / 2, p.y - h };
    case OverlayAnchor::LeftMiddle: return { p.x, p.y - h / 2 };
    case OverlayAnchor::RightMiddle: break;
    }
    // RightMiddle leaves the switch to end here, so every path returns a value.
    return { p.x - w, p.y - h / 2 };
}

Style anchored_style()
{
    Style style;
    style.position = Position::Absolute;
    style.display = Display::Flex;
    return style;
}

Bounds<Pixels> union_of(std::span<Bounds<Pixels> const> children)
{
    if (children.empty())
        return {};
    // Starting from the first child keeps a default box out of the union; front() needs the empty
    // check above.
    Bounds<Pixels> all = children.front();
    for (auto const& b : children.subspan(1))
        all = all.union_with(b);
    return all;
}

Point<Pixels> anchored_offset(AnchoredPlacement const& placement, Bounds<Pixels> element, Size<Pixels> content, Size<Pixels> viewport,
    std::optional<Edges<Pixels>> client_inset)
{
    // With no anchor position, both modes start from the element's origin.
    Point<Pixels> anchor_point = placement.position_mode == OverlayPositionMode::WindowSpace
        ? placement.anchor_position.value_or(element.origin)
        : element.origin + placement.anchor_position.value_or(Point<Pixels> {});
    Point<Pixels> offset = placement.offset.value_or(Point<Pixels> {});
    Pixels w = content.width, h = content.height;
    Point<Pixels> at = overlay_origin(placement.anchor, anchor_point + offset, content);

    auto left_of = [&](Point<Pixels> p) { return p.x < px(0); };
    auto right_of = [&](Point<Pixels> p) { return p.x + w > viewport.width; };
    auto above = [&](Point<Pixels> p) { return p.y < px(0); };
    auto below = [&](Point<Pixels> p) { return p.y + h > viewport.height; };

    if (placement.fit.kind == OverlayFit::Kind::FlipToFit) {
        // Alternatives sit on the anchor point itself: the offset only applies to the first choice.
        OverlayAnchor anchor = placement.anchor;
        // An alternative is taken only if it clears both side edges; otherwise the first choice
        // stays and is pushed inside below.
        if (left_of(at) || right_of(at)) {
            OverlayAnchor flipped = horizontal_opposite(anchor);
            Point<Pixels> alternative = overlay_origin(flipped, anchor_point, content);
            if (!left_of(alternative) && !right_of(alternative)) {
                at = alternative;
                anchor = flipped;
            }
        }
        if (above(at) || below(at)) {
            // Starts from the anchor the horizontal step settled on, so a box already flipped
            // sideways keeps that side.
            Point<Pixels> alternative = overlay_origin(vertical_opposite(anchor), anchor_point, content);
            if (!above(alternative) && !below(alternative))
                at = alternative;
        }
    }

    Edges<Pixels> margins = placement.fit.kind == OverlayFit::Kind::KeepInsideWithMargins ? placement.fit.margins : Edges<Pixels> {};
    if (client_inset)
        margins = { margins.top + client_inset->top, margins.right + client_inset->right, margins.bottom + client_inset->bottom,
            margins.left + client_inset->left };
    // Margins count only once an edge is crossed. With a viewport 800 wide, a box 200 wide at x
    // 700 and a right margin of 8, x becomes 700 - (100 + 8) = 592.
    if (right_of(at))
        at.x -= (at.x + w - viewport.width) + margins.right;
    // Runs after the right-edge push, so a box too wide for the viewport ends up aligned to the
    // left; likewise the top wins over the bottom.
    if (at.x < px(0))
        at.x = margins.left;
    if (below(at))
        at.y -= (at.y + h - viewport.height) + margins.bottom;
    if (at.y < px(0))
        at.y = margins.top;

    // The offset is rounded, not the window position, so a fractional element origin carries
    // through.
    return { px(std::round((at.x - element.origin.x).value)), px(std::round((at.y - element.origin.y).value)) };
}

}

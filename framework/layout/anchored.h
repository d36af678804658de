#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework/value/geometry.h"
#include "framework/value/style.h"

namespace ivra {

// Which point of the overlay's box sits on the anchor point.
enum class OverlayAnchor : std::uint8_t {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
    TopMiddle = 4,
    BottomMiddle = 5,
    LeftMiddle = 6,
    RightMiddle = 7,
};

OverlayAnchor horizontal_opposite(OverlayAnchor anchor);
OverlayAnchor vertical_opposite(OverlayAnchor anchor);
// The top-left corner of a box of `size` whose anchor point is `point`.
Point<Pixels> overlay_origin(OverlayAnchor anchor, Point<Pixels> point, Size<Pixels> size);

struct OverlayFit {
    enum class Kind : std::uint8_t { KeepInside = 0,
        KeepInsideWithMargins = 1,
        FlipToFit = 2 };
    Kind kind = Kind::FlipToFit;
    // Top, right, bottom, left; only KeepInsideWithMargins carries them.
    Edges<Pixels> margins;
    static OverlayFit keep_inside() { return { Kind::KeepInside, {} }; }
    static OverlayFit keep_inside_with_margins(Edges<Pixels> margins) { return { Kind::KeepInsideWithMargins, margins }; }
    static OverlayFit flip_to_fit() { return { Kind::FlipToFit, {} }; }
};

enum class OverlayPositionMode : std::uint8_t { WindowSpace = 0,
    ElementSpace = 1 };

// How an overlay is placed: the settings of the anchored element without its children.
struct AnchoredPlacement {
    OverlayFit fit;
    std::optional<Point<Pixels>> anchor_position;
    std::optional<Point<Pixels>> offset;
    OverlayAnchor anchor = OverlayAnchor::TopLeft;
    OverlayPositionMode position_mode = OverlayPositionMode::WindowSpace;
};

// The layout style of the overlay's own node: out of its parent's flow, its children laid out as
// flex items.
Style anchored_style();

// The smallest rectangle holding every child's bounds; only its size matters to placement.
Bounds<Pixels> union_of(std::span<Bounds<Pixels> const> children);

// Where the children go relative to the element's own bounds: flipped to the other side when that
// fits, then pushed inside the viewport less the margins and the window's client inset, and
// rounded to whole logical pixels.
Point<Pixels> anchored_offset(AnchoredPlacement const& placement, Bounds<Pixels> element, Size<Pixels> content, Size<Pixels> viewport,
    std::optional<Edges<Pixels>> client_inset);

}

#pragma once

#include <cstdint>

namespace ivra {

// The pointer shape an element's style asks for while the pointer is over it.
enum class CursorStyle : std::uint8_t {
    Arrow = 0,
    IBeam = 1,
    Crosshair = 2,
    ClosedHand = 3,
    OpenHand = 4,
    PointingHand = 5,
    ResizeLeft = 6,
    ResizeRight = 7,
    ResizeLeftRight = 8,
    ResizeUp = 9,
    ResizeDown = 10,
    ResizeUpDown = 11,
    ResizeUpLeftDownRight = 12,
    ResizeUpRightDownLeft = 13,
    ResizeColumn = 14,
    ResizeRow = 15,
    IBeamVertical = 16,
    OperationNotAllowed = 17,
    DragLink = 18,
    DragCopy = 19,
    ContextualMenu = 20,
};

}

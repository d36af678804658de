#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ivra {

enum class CursorStyle : std::uint8_t {
    Arrow,
    IBeam,
    Crosshair,
    ClosedHand,
    OpenHand,
    PointingHand,
    ResizeLeft,
    ResizeRight,
    ResizeLeftRight,
    ResizeUp,
    ResizeDown,
    ResizeUpDown,
    ResizeUpLeftDownRight,
    ResizeUpRightDownLeft,
    ResizeColumn,
    ResizeRow,
    IBeamVertical,
    OperationNotAllowed,
    DragLink,
    DragCopy,
    ContextualMenu,
};

inline constexpr std::size_t CURSOR_STYLE_COUNT = 21;

}

namespace ivra::platform {

// The cursor-theme names asked for a style, most preferred first.
std::span<std::string_view const> x11_cursor_names(CursorStyle style);

}

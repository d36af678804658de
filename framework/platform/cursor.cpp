/*
 * Maps a cursor style to a list of theme names through a constant table indexed by the style's
 * numeric value. The lists and the table are built at compile time and have static storage, so a
 * returned span stays valid for the whole run and the caller owns nothing.
 */
#include "framework/platform/cursor.h"

#include <array>

namespace ivra::platform {

namespace {

using Names = std::span<std::string_view const>;

constexpr std::string_view arrow[] = { "left_ptr" };
constexpr std::string_view ibeam[] = { "text", "xterm" };
constexpr std::string_view crosshair[] = { "crosshair", "cross" };
constexpr std::string_view closed_hand[] = { "closedhand", "grabbing", "hand2" };
constexpr std::string_view open_hand[] = { "openhand", "grab", "hand1" };
constexpr std::string_view pointing_hand[] = { "pointer", "hand", "hand2" };
constexpr std::string_view resize_left[] = { "w-resize", "left_side" };
constexpr std::string_view resize_right[] = { "e-resize", "right_side" };
constexpr std::string_view resize_left_right[] = { "ew-resize", "sb_h_double_arrow" };
constexpr std::string_view resize_up[] = { "n-resize", "top_side" };
constexpr std::string_view resize_down[] = { "s-resize", "bottom_side" };
constexpr std::string_view resize_up_down[] = { "sb_v_double_arrow", "ns-resize" };
constexpr std::string_view resize_nwse[] = { "size_fdiag", "bd_double_arrow", "nwse-resize" };
constexpr std::string_view resize_nesw[] = { "size_bdiag", "nesw-resize", "fd_double_arrow" };
constexpr std::string_view resize_column[] = { "col-resize", "sb_h_double_arrow" };
constexpr std::string_view resize_row[] = { "row-resize", "sb_v_double_arrow" };
constexpr std::string_view ibeam_vertical[] = { "vertical-text" };
constexpr std::string_view not_allowed[] = { "not-allowed", "crossed_circle" };
constexpr std::string_view drag_link[] = { "alias" };
constexpr std::string_view drag_copy[] = { "copy" };
constexpr std::string_view context_menu[] = { "context-menu" };

// The position is the key: entry 0 is arrow, entry 8 resize_left_right and entry 20 context_menu,
// so the entries must keep the order of CursorStyle's values. One entry too many fails to compile,
// but a missing one would leave an empty span at the end.
constexpr std::array<Names, CURSOR_STYLE_COUNT> table = {
    arrow,
    ibeam,
    crosshair,
    closed_hand,
    open_hand,
    pointing_hand,
    resize_left,
    resize_right,
    resize_left_right,
    resize_up,
    resize_down,
    resize_up_down,
    resize_nwse,
    resize_nesw,
    resize_column,
    resize_row,
    ibeam_vertical,
    not_allowed,
    drag_link,
    drag_copy,
    context_menu,
};

}

std::span<std::string_view const> x11_cursor_names(CursorStyle style)
{
    auto index = static_cast<std::size_t>(style);
    // A value past the table gets the arrow's names instead of reading out of bounds.
    return index < table.size() ? table[index] : table[0];
}

}

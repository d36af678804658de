#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "lok/protocol/snapshot.h"

// The engine's callback payloads turned into typed values. Every reader is a pure function of the
// text; none of them fails loudly: what cannot be read gives no value (or the notice text to show).
namespace ulvo_lok::events::parse {

using protocol::CellPopup;
using protocol::FunctionHint;
using protocol::Rect;
using protocol::ReferenceMark;
using protocol::TableHandles;

// A rectangle text: none ("EMPTY" or nothing), a rectangle, or something that does not read.
struct ParsedRect {
    enum class Kind { None,
        Some,
        Malformed };
    Kind kind { Kind::None };
    Rect rect;
};

ParsedRect parse_rect(std::string_view text);

// Reads a rectangle payload; one that does not read adds "an unreadable {label}: {payload}" to
// `notices` and gives none.
std::optional<Rect> read_rect_payload(std::vector<std::string>& notices, std::string_view label, std::string_view payload);
// The rectangles of a text selection, pieces separated by ';'. In a cell being edited the engine
// gives them from the edit area's corner and that corner after "::" ("119, 0, 422, 225:: 7220,
// 6500"), and they are moved there.
std::vector<Rect> read_selection_payload(std::vector<std::string>& notices, std::string_view payload);

// A state reported as "don't care": a NUL byte, then "mixed".
inline constexpr std::string_view MIXED_STATE { "\0mixed", 6 };

std::optional<std::pair<std::string, std::string>> parse_state_changed(std::string_view payload);
std::optional<std::vector<Rect>> parse_search_results(std::string_view payload);
std::optional<std::pair<std::string, bool>> parse_command_result(std::string_view payload);
std::vector<std::int32_t> parse_ruler_tabs(std::string_view payload);

struct WindowOpened {
    std::uint32_t id { 0 };
    std::optional<std::string> title;
    // A child window of the sheet: 25.2 opens one for the autofilter's list just before the list.
    bool child { false };
    bool operator==(WindowOpened const&) const = default;
};
// The engine's own list of an autofilter button: the dialog callback's window holding the
// "check_list_box".
struct FilterListOpened {
    std::uint32_t id { 0 };
    bool operator==(FilterListOpened const&) const = default;
};
struct WindowTitleChanged {
    std::uint32_t id { 0 };
    std::string title;
    bool operator==(WindowTitleChanged const&) const = default;
};
using WindowMessage = std::variant<std::monostate, WindowOpened, WindowTitleChanged, FilterListOpened>;

// Dialog mode reads the dialog callback's messages, window mode the window callback's.
WindowMessage parse_window_message(bool dialog_mode, std::string_view payload);

// The table handles, none for an empty object, or the notice text when the payload does not read.
base::Result<std::optional<TableHandles>, std::string> parse_table_selected(std::string_view payload);
std::optional<std::vector<ReferenceMark>> parse_reference_marks(std::string_view payload);
std::optional<std::string> parse_formula_bar_text(std::string_view payload);
std::optional<std::vector<FunctionHint>> parse_function_list(std::string_view payload);
std::optional<std::vector<std::string>> parse_fonts_missing(std::string_view payload);

// Applies an accessibility callback to the focus text, caret and selection of `state`.
void apply_a11y_event(protocol::DocSnapshot& state, int type, std::string_view payload);

std::optional<std::string> parse_formula_usage(std::string_view payload);
std::optional<CellPopup> parse_cell_popup(std::string_view payload);

struct UndoAction {
    std::string comment;
    std::string date_time;
    // The view whose user made the step; "-1" for a step made through the document's API, which
    // no view owns.
    std::string view_id;
    bool operator==(UndoAction const&) const = default;
};
// The engine's undo (or redo) list, newest first.
base::Result<std::vector<UndoAction>> parse_undo_actions(std::string_view json);

}

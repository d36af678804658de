#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The state of one document as the worker reports it after a change. The same record travels in
// the event frame; the field order here is the order on the wire.
namespace ulvo_lok::protocol {

// A rectangle in twips.
struct Rect {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };

    bool operator==(Rect const&) const = default;
};

struct ReferenceMark {
    Rect rect;
    std::uint32_t colour { 0 };
    std::uint64_t part { 0 };

    bool operator==(ReferenceMark const&) const = default;
};

struct FunctionHint {
    std::string name;
    std::string signature;
    std::string description;

    bool operator==(FunctionHint const&) const = default;
};

// The pop-up a cell asks for: none, a filter menu, a choice list or an entry notice.
struct FilterMenu {
    std::uint32_t column { 0 };
    std::uint32_t row { 0 };
    bool operator==(FilterMenu const&) const = default;
};

struct ChoiceList {
    std::uint32_t column { 0 };
    std::uint32_t row { 0 };
    bool operator==(ChoiceList const&) const = default;
};

struct EntryNotice {
    std::string title;
    std::string message;
    std::string style;
    bool accepted { false };
    bool operator==(EntryNotice const&) const = default;
};

using CellPopup = std::variant<std::monostate, FilterMenu, ChoiceList, EntryNotice>;

// Wire tags of the pop-up kinds, in the order of the variant.
enum class CellPopupKind : std::uint64_t { None = 0,
    FilterMenu = 1,
    ChoiceList = 2,
    EntryNotice = 3 };

struct SheetBlock {
    std::optional<Rect> cell_cursor;
    std::string cell_formula;
    std::string cell_address;
    std::uint64_t parts_changes { 0 };
    std::uint64_t header_changes { 0 };
    std::vector<ReferenceMark> reference_marks;
    std::vector<FunctionHint> function_list;
    std::string formula_usage;
    std::uint64_t popup_seq { 0 };
    CellPopup cell_popup;
    // When the engine last reported the cell cursor, in CLOCK_MONOTONIC nanoseconds (one clock for
    // every process of the machine); 0 before it did.
    std::uint64_t cell_cursor_at { 0 };

    bool operator==(SheetBlock const&) const = default;
};

struct TableLimits {
    std::int32_t left_min { 0 };
    std::int32_t left_max { 0 };
    std::int32_t right_min { 0 };
    std::int32_t right_max { 0 };
    bool operator==(TableLimits const&) const = default;
};

struct TableEntry {
    std::int32_t position { 0 };
    std::int32_t min { 0 };
    std::int32_t max { 0 };
    bool hidden { false };
    bool operator==(TableEntry const&) const = default;
};

struct TableAxis {
    std::int32_t left { 0 };
    std::int32_t right { 0 };
    std::int32_t table_offset { 0 };
    std::optional<TableLimits> limits;
    std::vector<TableEntry> entries;
    bool operator==(TableAxis const&) const = default;
};

struct TableHandles {
    TableAxis columns;
    TableAxis rows;
    bool operator==(TableHandles const&) const = default;
};

struct StateChange {
    std::string command;
    std::string state;
    bool operator==(StateChange const&) const = default;
};

struct DocSnapshot {
    std::uint64_t doc { 0 };
    std::uint64_t revision { 0 };
    std::uint64_t seq { 0 };
    std::uint64_t invalidations { 0 };
    bool invalidate_all { false };
    std::vector<Rect> invalid_rects;
    std::optional<Rect> cursor;
    bool cursor_visible { false };
    std::string mouse_pointer;
    std::vector<Rect> text_selection;
    std::optional<Rect> graphic_selection;
    bool crop_mode { false };
    std::uint64_t comment_changes { 0 };
    std::uint64_t search_changes { 0 };
    std::uint64_t size_changes { 0 };
    std::vector<Rect> search_results;
    // The cells the last search outcome stands for (its rectangles join touching cells), and for a
    // step the place of the cell it moved to among the last full search's cells (from 1; 0: none).
    std::uint64_t search_cells { 0 };
    std::uint64_t search_place { 0 };
    std::optional<std::string> context_menu;
    // With a context menu, when the program named the commands its menus read (`MenuStates`): their
    // states as a ".uno:CommandStates" answer gives them, read once the engine had asked for the
    // menu, so they are those of the selection the menu is for.
    std::optional<std::string> menu_states;
    std::vector<std::string> notices;
    std::vector<std::string> fonts_missing;
    std::vector<StateChange> state_changes;
    std::vector<std::string> window_notices;
    std::vector<std::int32_t> ruler_tabs;
    std::string focus_text;
    std::optional<std::uint64_t> a11y_caret;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> a11y_selection;
    SheetBlock sheet;
    std::optional<TableHandles> table;

    bool operator==(DocSnapshot const&) const = default;
};

}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The page-setup fields in the spreadsheet's A1 notation, within the engine's sheet: columns A to
// XFD, rows 1 to 1048576. Every reader answers none for a text it refuses and reports nothing.
namespace ulvo_table::page {

inline constexpr std::uint32_t LAST_ROW = 1048576;
inline constexpr std::uint32_t LAST_COLUMN = 16384;

// 1 to 1048576; one leading "+" is taken, nothing else but digits.
std::optional<std::uint32_t> row_number(std::string_view text);
// Upper-case letters, 1 to 3 of them, A = 1 up to XFD = 16384.
std::optional<std::uint32_t> column_number(std::string_view text);
// A1, $A$1, xfd1048576 or b007; not A0, A, 1, A1B, AAAA1 or A-1.
bool is_cell_reference(std::string_view text);

using LineNumber = std::optional<std::uint32_t> (*)(std::string_view);

// One end of a row or column range inside a print area: one "$", then letters and digits only.
std::optional<std::uint32_t> parse_line_reference(LineNumber line, std::string_view text);
// One end of a rows or columns to repeat: trimmed, every leading "$" dropped.
std::optional<std::uint32_t> parse_span_end(LineNumber line, std::string_view text);

struct Lines {
    std::uint32_t first;
    std::uint32_t last;
    bool operator==(Lines const&) const = default;
};
struct NoLines {
    bool operator==(NoLines const&) const = default;
};
struct BadLines {
    bool operator==(BadLines const&) const = default;
};
// Nothing to repeat, the lines first to last (one alone without a ":"), or a text refused.
using LineSpan = std::variant<NoLines, Lines, BadLines>;
LineSpan parse_line_span(std::string_view text, LineNumber line);

// The ranges of a print area as the user wrote them, trimmed, joined by "," with no spaces; empty
// for no print area; none when a range is no cell range, a backward row or column range, or a
// lone row or column.
std::optional<std::string> normalize_print_areas(std::string_view text);

}

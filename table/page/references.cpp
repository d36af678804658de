/*
 * Reads the cell, row and column references of the page-setup fields. row_number and column_number
 * turn one bare line into its number, and the other readers take either as a LineNumber, so rows
 * and columns share the same range code. Print areas go through the strict readers and come back
 * as text, while the lines to repeat go through the looser parse_span_end and come back as
 * numbers.
 */
#include "table/page/references.h"

#include <vector>

#include "base/tokens.h"
#include "office/chart/white_space.h"
#include "table/options/arguments.h"

namespace ulvo_table::page {

namespace {

// Unlike std::isalpha this ignores the locale and takes a negative char, so a byte of a UTF-8
// letter is simply no letter.
bool ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void skip_dollar(std::string_view& text)
{
    if (text.starts_with('$'))
        text.remove_prefix(1);
}

}

std::optional<std::uint32_t> row_number(std::string_view text)
{
    auto value = base::parse_u32(text);
    if (!value || *value < 1 || *value > LAST_ROW)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> column_number(std::string_view text)
{
    // Three letters at most also keep the sum below small: ZZZ is 18278, far from overflowing.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        // Bijective base 26: each letter counts from 1.
        value = value * 26 + static_cast<std::uint32_t>(c - 'A') + 1;
    }
    // Three letters can still pass the last column: XFD is 24 * 676 + 6 * 26 + 4 = 16384, and XFE
    // is refused.
    if (value > LAST_COLUMN)
        return std::nullopt;
    return value;
}

// Splits the text into letters and digits with one "$" allowed before each: "$b$007" gives column
// "B", then row 7.
bool is_cell_reference(std::string_view text)
{
    skip_dollar(text);
    std::size_t letters = 0;
    while (letters < text.size() && ascii_letter(text[letters]))
        ++letters;
    if (!column_number(upper(text.substr(0, letters))))
        return false;
    text.remove_prefix(letters);
    skip_dollar(text);
    // No sign: the row of a cell is digits alone.
    if (!base::all_digits(text))
        return false;
    return row_number(text).has_value();
}

std::optional<std::uint32_t> parse_line_reference(LineNumber line, std::string_view text)
{
    skip_dollar(text);
    // This check refuses "+5", which row_number alone would take, and a second "$".
    for (char c : text) {
        if (!ascii_letter(c) && !ascii_digit(c))
            return std::nullopt;
    }
    return line(upper(text));
}

std::optional<std::uint32_t> parse_span_end(LineNumber line, std::string_view text)
{
    text = ulvo_office::trim_white_space(text);
    while (text.starts_with('$'))
        text.remove_prefix(1);
    return line(upper(text));
}

LineSpan parse_line_span(std::string_view text, LineNumber line)
{
    text = ulvo_office::trim_white_space(text);
    if (text.empty())
        return NoLines {};
    auto colon = text.find(':');
    auto first = parse_span_end(line, text.substr(0, colon));
    auto last = colon == std::string_view::npos ? first : parse_span_end(line, text.substr(colon + 1));
    if (!first || !last || *last < *first)
        return BadLines {};
    return Lines { *first, *last };
}

std::optional<std::string> normalize_print_areas(std::string_view text)
{
    std::string joined;
    for (auto const& part : options::print_ranges(text)) {
        std::string_view range = part;
        auto colon = range.find(':');
        bool good = false;
        if (colon == std::string_view::npos) {
            good = is_cell_reference(range);
        } else {
            auto from = range.substr(0, colon);
            auto to = range.substr(colon + 1);
            // Two cells may come in either order; whole rows or columns may not run backwards.
            auto in_order = [&](LineNumber line) {
                auto first = parse_line_reference(line, from);
                auto last = parse_line_reference(line, to);
                return first && last && *first <= *last;
            };
            // Both ends must be of one kind: "B2:A1" and "A:C" pass, "A:3" and "C:A" do not.
            good = (is_cell_reference(from) && is_cell_reference(to)) || in_order(column_number) || in_order(row_number);
        }
        if (!good)
            return std::nullopt;
        if (!joined.empty())
            joined += ',';
        // The part is added as typed, with its case and "$" signs kept.
        joined += part;
    }
    return joined;
}

}

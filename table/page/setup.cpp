/*
 * Turns a print layout into the dialog's texts, and the edited fields back into commands.
 * apply_page_fields checks all fields before it builds a command, so a refusal never comes with
 * half of the changes. It then compares the result with the layout the dialog opened with.
 */
#include "table/page/setup.h"

#include <optional>

#include "table/page/references.h"

namespace ulvo_table::page {

namespace {

using ulvo_lok::sheet::PageScale;
using ulvo_lok::sheet::PrintLayout;
using ulvo_lok::sheet::Span;

// The engine names each area with its sheet ("$'Q1 2024'.$A$1:$B$2"); the cell part after the
// last "." holds no "." of its own.
std::string_view without_sheet(std::string_view area)
{
    // Searching from the end matters because a sheet's name may hold a dot: "$'v1.2'.$A$1" gives
    // "$A$1".
    if (auto dot = area.rfind('.'); dot != std::string_view::npos)
        area.remove_prefix(dot + 1);
    return area;
}

std::string joined_areas(PrintLayout const& layout)
{
    std::string joined;
    for (auto const& area : layout.areas) {
        if (!joined.empty())
            joined += ',';
        joined += without_sheet(area);
    }
    return joined;
}

// One spelling of a list of ranges: "$a$1:b2" and "A1:$B$2" name the same cells.
std::string plain(std::string_view areas)
{
    // Serves the comparison only; the ranges are sent as typed. The order of the cells still
    // counts, so "B2:A1" differs from "A1:B2".
    std::string out;
    for (char c : areas) {
        if (c == '$')
            continue;
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

std::optional<Span> span_of(LineSpan const& span)
{
    if (auto const* lines = std::get_if<Lines>(&span))
        return Span { lines->first, lines->last };
    // NoLines and BadLines both end here, so bad lines must be refused before this is called.
    return std::nullopt;
}

}

Fields page_fields(PrintLayout const& layout)
{
    return Fields { joined_areas(layout), ulvo_lok::sheet::row_span(layout.rows), ulvo_lok::sheet::column_span(layout.columns) };
}

Applied apply_page_fields(Typed const& typed, PrintLayout const& opened)
{
    auto areas = normalize_print_areas(typed.area);
    auto rows = parse_line_span(typed.rows, row_number);
    auto columns = parse_line_span(typed.columns, column_number);
    if (!areas || std::holds_alternative<BadLines>(rows) || std::holds_alternative<BadLines>(columns))
        return Refusal { "table.page.bad_reference" };
    // One side at 0 is accepted; only 0 by 0 is refused.
    if (auto const* fit = std::get_if<PageScale::Fit>(&typed.scale.kind); fit && fit->width == 0 && fit->height == 0)
        return Refusal { "table.page.bad_fit" };

    std::vector<PageCommand> commands;
    auto repeat_rows = span_of(rows);
    auto repeat_columns = span_of(columns);
    // One command carries all three parts, so a change to the repeated rows alone sends the areas
    // and columns again as well.
    if (plain(*areas) != plain(joined_areas(opened)) || repeat_rows != opened.rows || repeat_columns != opened.columns)
        commands.push_back({ "print.area", { *areas, ulvo_lok::sheet::row_span(repeat_rows), ulvo_lok::sheet::column_span(repeat_columns) } });
    // Percent and Pages carry one number each; Fit both of its own.
    if (typed.landscape != opened.landscape || typed.scale != opened.scale)
        commands.push_back({ "page.setup", { ulvo_lok::sheet::print_layout_json(typed.landscape, typed.scale) } });
    return commands;
}

}

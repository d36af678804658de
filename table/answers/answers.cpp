/*
 * Decides what follows from an engine answer and returns it as an `Outcome` value for the caller
 * to act on. The usual path runs through `first_steps`, which drops an answer for a tab no longer
 * active and turns an engine error into a notice. The function's own checks come next, and what
 * passes them is moved into a dialog, command, query, list or menu. The checks must stay ahead of
 * the moves, since a moved answer can no longer be read. `define_name_check` and
 * `unprotect_result` take no window state and so answer whichever tab is active.
 */
#include "table/answers/answers.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "office/lib/office.h"

namespace ulvo_table::answers {

namespace {

using ulvo_office::ChartOrPivot;
using ulvo_office::DataArea;

// The shared first steps: an answer for a tab no longer shown is dropped, an engine error is
// shown as it stands.
std::optional<Outcome> left(std::uint64_t tab, WindowState const& window)
{
    // An empty optional here means "go on". With no active tab the comparison is false for any
    // `tab`, so the answer is dropped.
    if (window.active == tab)
        return std::nullopt;
    return Logged { ulvo_office::TARGET, fmt::format("{}: tab {} left; its dialog is dropped", ulvo_office::PROGRAM, tab) };
}

Notice engine_error(base::Error const& error)
{
    return Notice { Tone::Danger, "office.error.engine", "error", error.text() };
}

// Both shared steps: the tab left, then the engine's error.
template<typename T>
std::optional<Outcome> first_steps(std::uint64_t tab, WindowState const& window, base::Result<T> const& answer)
{
    // The tab is checked first, so an error for a tab already left is logged and not shown to the
    // user.
    if (auto dropped = left(tab, window))
        return dropped;
    if (!answer)
        return engine_error(answer.error());
    return std::nullopt;
}

Notice warning(std::string key)
{
    return Notice { Tone::Warning, std::move(key) };
}

Notice info(std::string key)
{
    return Notice { Tone::Info, std::move(key) };
}

// A data area that is there and holds something; else the notice that says why not.
std::optional<Notice> refused_area(std::optional<DataArea> const& area)
{
    if (!area)
        return warning("table.data.one_range");
    // Callers rely on this check: once nothing is refused, both the optional and `reading.area`
    // hold a value and may be dereferenced.
    if (!area->reading.area || area->reading.data.empty())
        return warning("table.data.empty");
    return std::nullopt;
}

// The column letters of one end of a range address ("$Data.$B$2" gives "B").
std::string column_of(std::string_view end)
{
    // The last dot is the one that counts, so a sheet name with dots of its own is cut off whole:
    // "$'a.b'.$C$3" leaves "$C$3", which gives "C".
    if (auto dot = end.rfind('.'); dot != std::string_view::npos)
        end.remove_prefix(dot + 1);
    std::string letters;
    for (char c : end) {
        if (c == '$')
            continue;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            break;
        // Clearing bit 0x20 upper-cases an ASCII letter: 'c' (0x63) becomes 'C' (0x43), and 'C'
        // stays as it is.
        letters.push_back(static_cast<char>(c & ~0x20));
    }
    return letters;
}

// Whether the selection itself lies in one column: the engine's area is the data block around
// it, which may be wider than what was selected.
bool one_column(ulvo_lok::sheet::Selection const& selection)
{
    // An address without a colon is a single cell. "$Data.$B$2:$B$9" compares "B" with "B" and
    // passes; "A1:C9" compares "A" with "C" and does not.
    auto colon = selection.range.find(':');
    if (colon == std::string::npos)
        return true;
    auto first = column_of(std::string_view(selection.range).substr(0, colon));
    auto last = column_of(std::string_view(selection.range).substr(colon + 1));
    // An end without letters, as in "2:5", names no column, so the numeric bounds decide. This
    // dereferences `area`, so `refused_area` must have passed first.
    if (first.empty() || last.empty()) {
        auto const& bounds = *selection.area;
        return bounds[0] == bounds[2];
    }
    return first == last;
}

icu::UnicodeString upper(std::string_view text)
{
    auto wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result the same for every user; under Turkish rules "i" would
    // upper-case to a dotted capital and names would compare differently.
    wide.toUpper(icu::Locale::getRoot());
    return wide;
}

}

std::size_t hidden_values(std::string_view text)
{
    // For "Price", Tab, "7", a line feed, Tab, "3", the corner "Price" is skipped, "7" counts, the
    // empty field does not and "3" does, which gives 2.
    std::size_t filled = 0;
    // True for the very first field alone, and cleared even when that field is empty.
    bool corner = true;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Without this an empty last field before a CR LF line end would count as filled. On a
        // last line with no line feed the carriage return stays and counts as content.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        for (;;) {
            auto tab = line.find('\t');
            // With no Tab left, `tab` is npos and `substr` gives the rest of the line, so the last
            // field is counted before the loop ends.
            if (!corner && !line.substr(0, tab).empty())
                ++filled;
            corner = false;
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
        if (end == std::string_view::npos)
            break;
        // A text ending in a line feed leaves nothing here, so no extra empty line is read.
        text.remove_prefix(end + 1);
    }
    return filled;
}

bool same_name(std::string_view a, std::string_view b)
{
    return upper(a) == upper(b);
}

std::pair<std::int32_t, std::int32_t> choice_anchor(ulvo_lok::sheet::SheetGeometry const& sheets, std::uint32_t column, std::uint32_t row)
{
    // The axes sum in 64 bits and saturate; a row past the last 32-bit index has no bottom of its
    // own to add.
    auto below = row == std::numeric_limits<std::uint32_t>::max() ? row : row + 1;
    // The bottom edge of a row is where the next one starts: row 4 takes the offset of index 5.
    return { sheets.columns.offset(column), sheets.rows.offset(below) };
}

Outcome sheet_references(std::uint64_t tab, base::Result<ulvo_office::SheetReferences> answer, WindowState const& window)
{
    // The shared steps are taken apart here because one kind of error needs its own notice.
    if (auto dropped = left(tab, window))
        return *dropped;
    if (!answer) {
        // Recognised by the text's prefix alone; any other wording is shown as a plain engine
        // error.
        if (answer.error().text().starts_with("stale: "))
            return warning("office.error.changed");
        return engine_error(answer.error());
    }
    return dialogs::Dialog { dialogs::DeleteSheet { tab, std::move(answer->name), answer->index, answer->references, answer->stamp } };
}

Outcome define_name_range(std::uint64_t tab, base::Result<std::optional<ulvo_lok::sheet::Selection>> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // No selection, several ranges or an empty address still open the dialog, with an empty
    // reference and `unresolved` set.
    if (!*answer || (*answer)->ranges != 1 || (*answer)->range.empty())
        return dialogs::Dialog { dialogs::DefineName { .tab = tab, .reference = {}, .unresolved = true } };
    return dialogs::Dialog { dialogs::DefineName { .tab = tab, .reference = std::move((*answer)->range) } };
}

Outcome define_name_check(std::uint64_t tab, NameTyped const& typed, base::Result<ulvo_office::NameCheckReply> answer)
{
    if (!answer)
        return engine_error(answer.error());
    auto typed_upper = upper(typed.name);
    for (auto const& entry : answer->names) {
        // Names clash within one scope only: "total" is refused beside "Total" in the same scope
        // but allowed in another. This runs before the engine's verdict, so "taken" wins when both
        // apply.
        if (entry.scope == typed.scope && upper(entry.name) == typed_upper)
            return Notice { Tone::Warning, "table.names.taken", "name", typed.name };
    }
    switch (answer->check) {
    case ulvo_lok::sheet::NameCheck::Address: return Notice { Tone::Warning, "table.names.address", "name", typed.name };
    case ulvo_lok::sheet::NameCheck::Characters: return Notice { Tone::Warning, "table.names.characters", "name", typed.name };
    case ulvo_lok::sheet::NameCheck::Valid: break;
    }
    // The final true closes the dialog; the refusals above return notices and leave it open.
    return Command { tab, "names.define", { typed.name, typed.reference, typed.scope }, true };
}

Outcome defined_names(std::uint64_t tab, base::Result<std::vector<ulvo_lok::sheet::DefinedName>> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    if (answer->empty())
        return info("table.names.none");
    // Copied before the list is moved: braced values are evaluated left to right, so reading it
    // inside the braces would come too late. The first entry matches the chosen index 0.
    auto formula = answer->front().formula;
    return dialogs::Dialog { dialogs::Names { tab, std::move(*answer), 0, std::move(formula) } };
}

Outcome sheet_protection(std::uint64_t tab, base::Result<ulvo_lok::sheet::SheetProtection> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // The dialog gets its own copy of the list beside the one within `protection`, taken before
    // the move.
    auto allow = answer->allow;
    return dialogs::Dialog { dialogs::Protect { tab, std::move(*answer), std::move(allow) } };
}

Outcome unprotect_result(std::uint64_t, base::Result<bool> answer)
{
    if (!answer)
        return engine_error(answer.error());
    // Two levels: an empty result is an engine failure, while a result holding false is a wrong
    // password.
    if (!*answer)
        return Notice { Tone::Warning, "table.protect.wrong" };
    return Nothing {};
}

Outcome text_to_columns_range(std::uint64_t tab, base::Result<std::optional<DataArea>> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    if (auto refused = refused_area(*answer))
        return *refused;
    // Only the selection's own width is tested; the area passed on may be wider.
    if (!one_column((*answer)->reading))
        return warning("table.columns.same");
    return dialogs::Dialog { dialogs::TextToColumns { tab, std::move(**answer) } };
}

Outcome data_area(std::uint64_t tab, dialogs::DataKind kind, base::Result<std::optional<DataArea>> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    if (auto refused = refused_area(*answer))
        return *refused;
    return dialogs::Dialog { dialogs::Data { tab, kind, std::move(**answer) } };
}

Outcome chart_or_pivot(std::uint64_t tab, ChartOrPivot::Kind kind, base::Result<ChartOrPivot> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // A refresh ends in its case. The other two fall out of the switch when nothing of their kind
    // is at the cursor, so asking for a pivot table on a chart still leads to the area query.
    switch (kind) {
    case ChartOrPivot::Kind::RefreshPivot:
        if (answer->pivot)
            return Command { tab, "pivot.refresh" };
        return warning("table.pivot.none");
    case ChartOrPivot::Kind::MakePivot:
        if (answer->pivot)
            return dialogs::Dialog { dialogs::Pivot { tab, std::move(*answer->pivot) } };
        break;
    case ChartOrPivot::Kind::MakeChart:
        if (answer->chart)
            return dialogs::Dialog { dialogs::Chart { tab, std::move(*answer->chart) } };
        break;
    }
    // The kind goes along because `analysis_range` checks headers for a pivot table but not for a
    // chart.
    return AreaQuery { tab, kind };
}

Outcome analysis_range(std::uint64_t tab, ChartOrPivot::Kind kind, base::Result<std::optional<DataArea>> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    if (auto refused = refused_area(*answer))
        return *refused;
    // A pivot table names its fields by their headers.
    auto const& top = (*answer)->reading.top;
    // Headers "Region", "" and "Price" stop a pivot table but still open the chart dialog.
    if (kind != ChartOrPivot::Kind::MakeChart && std::ranges::any_of(top, [](auto const& header) { return header.empty(); }))
        return warning("table.pivot.headers");
    return dialogs::Dialog { dialogs::Analysis { tab, kind, std::move(**answer) } };
}

Outcome page_layout(std::uint64_t tab, base::Result<ulvo_lok::sheet::PrintLayout> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    return dialogs::Dialog { dialogs::PageSetup { tab, std::move(*answer) } };
}

Outcome break_layout(std::uint64_t tab, Direction direction, base::Result<ulvo_lok::sheet::PrintLayout> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    bool row = direction == Direction::Row;
    // Only the break in the asked direction counts: a row break at the cursor does not satisfy a
    // request to remove a column break.
    if (row ? answer->row_break : answer->column_break)
        return Command { tab, row ? "break.row_remove" : "break.column_remove" };
    return warning("table.page.no_break");
}

Outcome merge_contents(std::uint64_t tab, base::Result<std::string> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // A value other than the top-left one would be hidden by the merge: the user chooses.
    if (hidden_values(*answer) > 0)
        return dialogs::Dialog { dialogs::Merge { tab } };
    // At most the top-left cell is filled, so there is nothing to choose and the merge goes ahead
    // without a dialog.
    return Command { tab, "cells.merge", { "false" } };
}

Outcome conditional_formats(std::uint64_t tab, base::Result<ulvo_office::ConditionalFormats> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // Having no formats is a plain notice, so the dialog can count on at least one entry for its
    // chosen index 0.
    if (answer->formats.empty())
        return info("table.rules.no_formats");
    return dialogs::Dialog { dialogs::Conditionals { tab, std::move(answer->formats), answer->stamp } };
}

Outcome validation_rule(std::uint64_t tab, base::Result<ulvo_lok::sheet::data::ValidationRule> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    return dialogs::Dialog { dialogs::Validation { tab, std::move(*answer) } };
}

Outcome cell_choices(std::uint64_t tab, std::uint32_t column, std::uint32_t row, base::Result<std::vector<std::string>> answer,
    WindowState const& window, ulvo_lok::sheet::SheetGeometry const* sheets)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // A tab that is gone has no sizes to place the list by, so nothing is shown.
    if (!sheets)
        return Nothing {};
    auto [x, y] = choice_anchor(*sheets, column, row);
    // Numbering starts at 0 when no list has been shown, and goes from 7 to 8 after that.
    auto serial = window.choice_serial ? *window.choice_serial + 1 : 0;
    return ChoiceList { tab, std::move(*answer), serial, x, y };
}

Outcome filter_values(std::uint64_t tab, std::uint32_t column, std::uint32_t row, base::Result<ulvo_lok::sheet::data::FilterValues> answer,
    WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    std::vector<std::string> ticked;
    // The texts are copied before `values` is moved into the dialog. With East selected and West
    // not, `values` keeps both and `ticked` holds just East.
    for (auto const& value : answer->values) {
        if (value.selected)
            ticked.push_back(value.text);
    }
    return dialogs::Dialog { dialogs::ColumnFilter { tab, column, row, std::move(answer->values), std::move(ticked) } };
}

Outcome menu_states(std::uint64_t tab, MenuAsk opened, base::Result<ulvo_lok::client::CommandStates> answer, WindowState const& window)
{
    if (auto stop = first_steps(tab, window, answer))
        return *stop;
    // With no menu open the serial is 1; a menu replacing an open one numbered 4 gets 5, which
    // tells the two apart.
    auto serial = window.menu_serial ? *window.menu_serial + 1 : 1;
    return Menu { serial, std::move(opened), std::move(answer->enabled) };
}

}

/*
 * Holds the fixed word lists behind the chart and pivot dialogs and turns dialog state into engine
 * commands. The lists serve twice: they fill the selects, and they decide whether a value counts
 * as known or is shown as "other". A pivot layout is edited in place by set_field_role and
 * set_summary, read back by role_of and summary_of, and serialised to JSON once pivot_command is
 * called. Charts pass through dialog_settings and engine_settings, which rename the fields between
 * the two records.
 */
#include "table/analysis/arguments.h"

#include <algorithm>
#include <array>

namespace ulvo_table::analysis {

namespace {

constexpr std::array<std::string_view, 5> CHART_KINDS { "column", "bar", "line", "scatter", "pie" };
constexpr std::array<std::string_view, 5> ROLES { "", "rows", "columns", "pages", "data" };
constexpr std::array<std::string_view, 5> SUMMARIES { "sum", "count", "average", "max", "min" };

// Keeps the words in array order and adds "other" only when the current value is not among them,
// so a select always has an entry to show as chosen. For "sum" the list has five entries, for an
// unlisted function six.
template<std::size_t N>
std::vector<std::string> offered(std::array<std::string_view, N> const& words, std::string_view current)
{
    std::vector<std::string> list(words.begin(), words.end());
    if (std::ranges::find(words, current) == words.end())
        list.emplace_back("other");
    return list;
}

void erase(std::vector<std::string>& list, std::string_view field)
{
    std::erase_if(list, [&](auto const& each) { return each == field; });
}

}

std::vector<std::string> chart_kinds(std::string_view current)
{
    return offered(CHART_KINDS, current);
}

bool shows_axis_titles(std::string_view kind)
{
    return kind != "pie";
}

// The result views either a literal or the caller's own text, so it must not outlive the argument.
std::string_view chosen_kind(std::string_view kind)
{
    return std::ranges::find(CHART_KINDS, kind) == CHART_KINDS.end() ? std::string_view("other") : kind;
}

ulvo_office::chart::ChartSettings dialog_settings(ChartSettings const& engine)
{
    return { .kind = engine.kind, .heading = engine.title, .x_title = engine.xtitle, .y_title = engine.ytitle, .legend = engine.legend };
}

ChartSettings engine_settings(ulvo_office::chart::ChartSettings const& dialog)
{
    return { .kind = dialog.kind, .title = dialog.heading, .legend = dialog.legend, .xtitle = dialog.x_title, .ytitle = dialog.y_title };
}

std::span<std::string_view const> roles()
{
    return ROLES;
}

std::vector<std::string> summaries(std::string_view current)
{
    return offered(SUMMARIES, current);
}

std::string_view chosen_summary(std::string_view function)
{
    return std::ranges::find(SUMMARIES, function) == SUMMARIES.end() ? std::string_view("other") : function;
}

// Takes the first value with this field. The returned view points into the layout and is valid
// only until that entry is changed or removed.
std::optional<std::string_view> summary_of(PivotLayout const& layout, std::string_view field)
{
    auto value = std::ranges::find_if(layout.data, [&](auto const& each) { return each.field == field; });
    if (value == layout.data.end())
        return std::nullopt;
    return value->function;
}

void set_summary(PivotLayout& layout, std::string_view field, std::string_view function)
{
    // Picking "other" ends here, so a function the dialog doesn't know is kept as it was.
    if (std::ranges::find(SUMMARIES, function) == SUMMARIES.end())
        return;
    for (auto& value : layout.data)
        if (value.field == field)
            value.function = function;
}

std::string_view role_of(PivotLayout const& layout, std::string_view field)
{
    auto holds = [&](std::vector<std::string> const& list) { return std::ranges::find(list, field) != list.end(); };
    if (holds(layout.rows))
        return "rows";
    if (holds(layout.columns))
        return "columns";
    if (holds(layout.pages))
        return "pages";
    if (std::ranges::any_of(layout.data, [&](auto const& value) { return value.field == field; }))
        return "data";
    return "";
}

// The field is erased before it is appended, so it ends up in one list at most. Choosing the same
// role again therefore moves it to the end: rows A, B become B, A when A is set to rows once more,
// and a value falls back to "sum". The field argument must not view a string stored in the layout,
// because the erasing would destroy that text before it is copied.
void set_field_role(PivotLayout& layout, std::string_view field, std::string_view role)
{
    erase(layout.rows, field);
    erase(layout.columns, field);
    erase(layout.pages, field);
    std::erase_if(layout.data, [&](auto const& value) { return value.field == field; });
    if (role == "rows")
        layout.rows.emplace_back(field);
    else if (role == "columns")
        layout.columns.emplace_back(field);
    else if (role == "pages")
        layout.pages.emplace_back(field);
    else if (role == "data")
        layout.data.push_back({ std::string(field), "sum" });
}

bool can_make_pivot(PivotLayout const& layout)
{
    // all_of is true for an empty list, so the test for at least one value has to stand on its
    // own.
    return !layout.data.empty()
        && std::ranges::all_of(layout.data, [](auto const& value) { return std::ranges::find(SUMMARIES, value.function) != SUMMARIES.end(); });
}

Command pivot_command(PivotLayout const& layout, std::string_view source, bool editing)
{
    return { "pivot.make", { ulvo_lok::sheet::analysis::pivot_layout_json(layout, editing ? "" : source, "") } };
}

// The order of the texts is part of the command. A change sends name, range, column flag, row flag
// and settings; an insert sends range, one flag and settings.
Command chart_command(std::optional<ChartInfo> const& editing, std::string_view range, ChartSettings const& settings)
{
    auto json = ulvo_lok::sheet::analysis::chart_settings_json(settings);
    if (editing) {
        return { "chart.change",
            { editing->name, std::string(range), editing->col_headers ? "true" : "false", editing->row_headers ? "true" : "false", std::move(json) } };
    }
    return { "chart.insert", { std::string(range), "false", std::move(json) } };
}

}

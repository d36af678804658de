#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lok/sheet/analysis.h"
#include "office/chart/chart.h"

// What the chart and pivot dialogs offer and send: the chart types and the pivot roles and
// summaries they list, a field's role changes, and the one command each confirm makes.
namespace ulvo_table::analysis {

using ulvo_lok::sheet::analysis::ChartInfo;
using ulvo_lok::sheet::analysis::ChartSettings;
using ulvo_lok::sheet::analysis::PivotLayout;

// "column", "bar", "line", "scatter", "pie"; a chart of any other type also offers "other", last.
std::vector<std::string> chart_kinds(std::string_view current);
// A pie has no axes to title.
bool shows_axis_titles(std::string_view kind);
// The key the kind select shows as chosen: the kind itself, or "other" for one of another type.
std::string_view chosen_kind(std::string_view kind);
// The dialog's record of a chart's settings, and what the engine is sent of it: the same texts
// and legend under the engine's names.
ulvo_office::chart::ChartSettings dialog_settings(ChartSettings const& engine);
ChartSettings engine_settings(ulvo_office::chart::ChartSettings const& dialog);

// The role keys in the order the role select lists them: "" (not used), "rows", "columns",
// "pages", "data".
std::span<std::string_view const> roles();
// "sum", "count", "average", "max", "min"; a value summarised otherwise also offers "other".
std::vector<std::string> summaries(std::string_view current);
// The key the summary select shows as chosen: the function, or "other" for one outside the five.
std::string_view chosen_summary(std::string_view function);
// The function of the field's value; none when the field is no value.
std::optional<std::string_view> summary_of(PivotLayout const& layout, std::string_view field);
// The field's value summarised by the function; "other", any word outside the five and a field
// that is no value change nothing.
void set_summary(PivotLayout& layout, std::string_view field, std::string_view function);

// The first list holding the field, tested as rows, columns, pages, data; "" for none.
std::string_view role_of(PivotLayout const& layout, std::string_view field);
// Takes the field out of every list, then appends it to the role's list; a new value is summed.
// Any other key leaves it unused.
void set_field_role(PivotLayout& layout, std::string_view field, std::string_view role);
// Create (or Apply) needs a value and no value summarised by a function outside the five.
bool can_make_pivot(PivotLayout const& layout);

// A command and its texts.
struct Command {
    std::string id;
    std::vector<std::string> texts;

    bool operator==(Command const&) const = default;
};

// "pivot.make" with the layout over the source, or over no source for the table being edited.
Command pivot_command(PivotLayout const& layout, std::string_view source, bool editing);
// "chart.change" on the edited chart with its own header flags, else "chart.insert" over the range.
Command chart_command(std::optional<ChartInfo> const& editing, std::string_view range, ChartSettings const& settings);

}

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lok/sheet/json_access.h"
#include "lok/sheet/selection.h"

// The charts and pivot tables at the cell cursor, and the arguments that make or change them.
namespace ulvo_lok::sheet::analysis {

struct ChartSettings {
    std::string kind;
    std::string title;
    bool legend = false;
    std::string xtitle;
    std::string ytitle;

    bool operator==(ChartSettings const&) const = default;
};

struct ChartInfo {
    std::string name;
    std::string range;
    bool col_headers = false;
    bool row_headers = false;
    ChartSettings settings;

    bool operator==(ChartInfo const&) const = default;
};

struct PivotInfo {
    std::string name;
    std::string range;
    std::string source;
    std::vector<PivotField> data;
    std::vector<std::string> fields;
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    std::vector<std::string> pages;

    bool operator==(PivotInfo const&) const = default;
};

struct PivotLayout {
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    std::vector<std::string> pages;
    std::vector<PivotField> data;

    bool operator==(PivotLayout const&) const = default;
};

// None when no chart (or pivot table) is at the cursor: the reply then has no "name".
base::Result<std::optional<ChartInfo>> parse_chart(std::string_view reply);
base::Result<ChartSettings> parse_chart_settings(Json const& object);
base::Result<std::optional<PivotInfo>> parse_pivot_table(std::string_view reply);

std::string chart_settings_json(ChartSettings const& settings);
std::string pivot_layout_json(PivotLayout const& layout, std::string_view source, std::string_view dest);

// What "pivot.make" carries: the layout, its source (empty to change the table at the cursor) and
// its destination cell (empty for a new sheet).
struct PivotRequest {
    std::string source;
    std::string dest;
    PivotLayout layout;

    bool operator==(PivotRequest const&) const = default;
};

// The argument that `pivot_layout_json` writes, read back; "bad pivot layout: ..." when it is no
// JSON, else the first member missing or of another kind.
base::Result<PivotRequest> parse_pivot_layout(std::string_view argument);

}

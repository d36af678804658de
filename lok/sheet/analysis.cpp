/*
 * Converts between JSON text and the structs for charts and pivot tables. The parsers read member
 * by member, and TRY returns at the first one that fails, so the order of the reads decides which
 * error a caller sees. Writers and parsers share their keys: chart_settings_json writes the
 * members that parse_chart_settings reads, and pivot_layout_json those that parse_pivot_layout
 * reads, so a key has to change on both sides at once.
 */
#include "lok/sheet/analysis.h"

#include <fmt/format.h>

namespace ulvo_lok::sheet::analysis {

base::Result<std::optional<ChartInfo>> parse_chart(std::string_view text)
{
    auto reply = TRY(json_object_member(text, "chart"));
    // A missing name is a success with an empty optional, not an error. Once a name is there,
    // every member read below is required.
    if (!find_member(reply, "name"))
        return std::optional<ChartInfo> {};
    ChartInfo chart;
    chart.name = TRY(json_string(reply, "name"));
    chart.range = TRY(json_string(reply, "range"));
    chart.col_headers = TRY(json_bool(reply, "colHeaders"));
    chart.row_headers = TRY(json_bool(reply, "rowHeaders"));
    // The settings are members of the same object as the name and range, not of a nested one, so
    // the whole reply is passed on.
    chart.settings = TRY(parse_chart_settings(reply));
    return std::optional<ChartInfo> { std::move(chart) };
}

base::Result<ChartSettings> parse_chart_settings(Json const& object)
{
    ChartSettings settings;
    settings.kind = TRY(json_string(object, "type"));
    settings.title = TRY(json_string(object, "title"));
    settings.legend = TRY(json_bool(object, "legend"));
    settings.xtitle = TRY(json_string(object, "xtitle"));
    settings.ytitle = TRY(json_string(object, "ytitle"));
    return settings;
}

base::Result<std::optional<PivotInfo>> parse_pivot_table(std::string_view text)
{
    auto reply = TRY(json_object_member(text, "pivot table"));
    if (!find_member(reply, "name"))
        return std::optional<PivotInfo> {};
    // Checked ahead of the other members, so a reply that has a name and nothing else is reported
    // as lacking data. An empty array passes and leaves pivot.data empty.
    auto const* data = find_member(reply, "data");
    if (!data || !data->is_array())
        return base::Error::other(fmt::format("no data in {}", compact(reply)));
    PivotInfo pivot;
    for (auto const& entry : *data)
        pivot.data.push_back(TRY(parse_pivot_field(entry)));
    pivot.name = TRY(json_string(reply, "name"));
    pivot.range = TRY(json_string(reply, "range"));
    pivot.source = TRY(json_string(reply, "source"));
    pivot.fields = TRY(json_string_list(reply, "fields"));
    pivot.rows = TRY(json_string_list(reply, "rows"));
    pivot.columns = TRY(json_string_list(reply, "columns"));
    pivot.pages = TRY(json_string_list(reply, "pages"));
    return std::optional<PivotInfo> { std::move(pivot) };
}

std::string chart_settings_json(ChartSettings const& settings)
{
    Json object = Json::object();
    object["type"] = settings.kind;
    object["title"] = settings.title;
    object["legend"] = settings.legend;
    object["xtitle"] = settings.xtitle;
    object["ytitle"] = settings.ytitle;
    return compact(object);
}

// The source and destination come in separately because PivotLayout does not hold them;
// parse_pivot_layout returns them beside the layout in a PivotRequest.
std::string pivot_layout_json(PivotLayout const& layout, std::string_view source, std::string_view dest)
{
    Json object = Json::object();
    object["source"] = source;
    object["dest"] = dest;
    object["rows"] = layout.rows;
    object["columns"] = layout.columns;
    object["pages"] = layout.pages;
    object["data"] = pivot_fields_json(layout.data);
    return compact(object);
}

base::Result<PivotRequest> parse_pivot_layout(std::string_view argument)
{
    auto json = TRY(json_object_member(argument, "pivot layout"));
    PivotRequest request;
    request.source = TRY(json_string(json, "source"));
    request.dest = TRY(json_string(json, "dest"));
    request.layout.rows = TRY(json_string_list(json, "rows"));
    request.layout.columns = TRY(json_string_list(json, "columns"));
    request.layout.pages = TRY(json_string_list(json, "pages"));
    // Here the data is looked up last, so a bad "rows" is reported before missing data.
    auto const* data = find_member(json, "data");
    if (!data || !data->is_array())
        return no_member("data", json);
    for (auto const& entry : *data)
        request.layout.data.push_back(TRY(parse_pivot_field(entry)));
    return request;
}

}

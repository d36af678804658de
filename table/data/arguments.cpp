/*
 * Turns the state of the data dialogs into command text and column names, keeping no state between
 * calls. Sort keys and filter rules both pass through one strict index parser, which ends the
 * process on text that is no column index, and both filter queries leave through one JSON writer.
 * The labels come from the area's reading, whose first and last columns bound every lookup.
 */
#include "table/data/arguments.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/tokens.h"
#include "lok/sheet/naming.h"
#include "office/chart/white_space.h"
#include "table/options/arguments.h"
#include "table/slot/rows.h"

namespace ulvo_table::data {

namespace {

using nlohmann::ordered_json;

// A key's or rule's column: the dialogs store only decimal indexes, a sign allowed.
std::uint32_t column_index(std::string_view text)
{
    // One plus at most is dropped, so "+4" reads as 4, while "+" alone leaves an empty text and is
    // refused below.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    auto parsed = base::all_digits(text) ? base::parse_u32(text) : std::nullopt;
    if (!parsed)
        base::fatal("columns are indexes");
    return *parsed;
}

// Never throws: bytes that are no UTF-8 become U+FFFD, so a hostile value stays one string.
std::string compact(ordered_json const& value)
{
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}

std::vector<std::string> sort_arguments(bool header, std::span<SortKey const> keys)
{
    std::vector<std::string> out { header ? "true" : "false" };
    for (std::size_t slot = 0; slot < 3; ++slot) {
        if (slot < keys.size()) {
            // Widened to 64 bits before the 1 is added: in 32 bits the index 4294967295 would wrap
            // to "0", the text of a slot without a key.
            out.push_back(fmt::format("{}", std::uint64_t(column_index(keys[slot].column.view())) + 1));
            out.emplace_back(keys[slot].ascending ? "true" : "false");
        } else {
            out.emplace_back("0");
            out.emplace_back("true");
        }
    }
    return out;
}

std::string column_filter_query(std::uint32_t column, std::span<std::string const> values, std::span<std::string const> chosen)
{
    ordered_json query;
    query["column"] = column;
    // Membership decides, not order or count, so c, b, a still covers a, b, c. With no values at
    // all this is true and the query has no conditions.
    bool all = std::ranges::all_of(values, [&](std::string const& value) { return std::ranges::find(chosen, value) != chosen.end(); });
    if (!all) {
        ordered_json condition;
        condition["op"] = "values";
        condition["values"] = ordered_json::array();
        for (auto const& value : chosen)
            condition["values"].push_back(value);
        query["conditions"] = ordered_json::array({ std::move(condition) });
    }
    return compact(query);
}

std::string standard_filter_query(std::span<FilterRule const> rules, bool match_any)
{
    std::vector<options::FilterRule> encoded;
    for (auto const& rule : rules)
        encoded.push_back({ fmt::format("{}", column_index(rule.column.view())), static_cast<std::uint8_t>(rule.test), rule.value.to_string() });
    ordered_json query;
    query["conditions"] = options::filter_rules_json(encoded, match_any);
    return compact(query);
}

std::string column_label(ulvo_office::DataArea const& area, std::uint32_t column, bool headers)
{
    if (!area.reading.area)
        base::fatal("a data area");
    auto first = (*area.reading.area)[0];
    // Must come before the subtraction below, which is unsigned and would wrap for a column left
    // of the area.
    if (column < first || column > (*area.reading.area)[2])
        base::fatal("a column of the area");
    auto const& top = area.reading.top;
    if (headers && column - first < top.size()) {
        auto text = ulvo_office::trim_white_space(top[column - first]);
        if (!text.empty())
            return std::string(text);
    }
    return ulvo_lok::sheet::column_name(column);
}

std::vector<ulvo_ivra_component::tables::builders::BuilderField> column_fields(ulvo_office::DataArea const& area, bool headers)
{
    std::vector<ulvo_ivra_component::tables::builders::BuilderField> fields;
    if (!area.reading.area)
        base::fatal("a data area");
    auto first = (*area.reading.area)[0], last = (*area.reading.area)[2];
    // Counted in 64 bits, since a 32-bit counter could never pass a last column of 4294967295. A
    // last column before the first gives no fields.
    for (std::uint64_t column = first; column <= last; ++column) {
        auto index = static_cast<std::uint32_t>(column);
        fields.push_back({ ivra::SharedString(fmt::format("{}", index)), ivra::SharedString(column_label(area, index, headers)) });
    }
    return fields;
}

std::string split_options(std::span<std::string const> codes, std::string_view other)
{
    std::vector<std::string> all(codes.begin(), codes.end());
    // The whole character counts, not its first byte: "€x" adds 8364. An empty text adds nothing.
    if (auto first = slot::first_char(other))
        all.push_back(fmt::format("{}", std::uint32_t(*first)));
    return fmt::format("{},34,76,1", fmt::join(all, "/"));
}

}

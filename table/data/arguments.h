#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/tables/builders.h"
#include "office/lib/worker_calls.h"

// What the data dialogs send: their state turned into the argument texts of the sort, filter and
// split commands, and the names the dialogs give an area's columns.
namespace ulvo_table::data {

using SortKey = ulvo_ivra_component::tables::builders::SortKey;
using FilterRule = ulvo_ivra_component::tables::builders::FilterRule;

// The seven texts of "data.sort": the header flag, then three slots of sheet column + 1 and the
// direction, a slot without a key "0" and "true". Keys past the third are left out.
std::vector<std::string> sort_arguments(bool header, std::span<SortKey const> keys);

// The popup's one argument: `{"column":n}` when every value is chosen (the column's filter
// cleared), else the chosen values as one "values" condition, in the chosen order.
std::string column_filter_query(std::uint32_t column, std::span<std::string const> values, std::span<std::string const> chosen);

// The standard filter's one argument: `{"conditions":[…]}`, each rule's sheet column as "field".
std::string standard_filter_query(std::span<FilterRule const> rules, bool match_any);

// A sheet column of the area as the dialogs name it: its header text trimmed when `headers` and
// that text is not blank, else its letters.
std::string column_label(ulvo_office::DataArea const& area, std::uint32_t column, bool headers);

// The area's columns, first to last, each its sheet column in decimal with its label.
std::vector<ulvo_ivra_component::tables::builders::BuilderField> column_fields(ulvo_office::DataArea const& area, bool headers);

// The split's option text: the chosen separator codes, then the first character of `other`,
// joined by "/", then the quote, the character set and the first line (",34,76,1").
std::string split_options(std::span<std::string const> codes, std::string_view other);

}

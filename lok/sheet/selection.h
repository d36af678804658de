#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lok/sheet/json_access.h"

namespace ulvo_lok::sheet {

// The current selection and the data area around it, as the engine writes them.
struct Selection {
    std::string range;
    std::string data;
    // The texts of the data area's top row, one per column.
    std::vector<std::string> top;
    // The data area's bounds in the order the engine sends them.
    std::optional<std::array<std::uint32_t, 4>> area;
    bool header = false;
    // How many ranges are selected at once; the range and the data area are the first one's.
    std::uint32_t ranges = 1;

    bool operator==(Selection const&) const = default;
};

// None when nothing is selected.
base::Result<std::optional<Selection>> parse_range(std::string_view reply);

// One data field of a pivot table: the source column and its aggregate function.
struct PivotField {
    std::string field;
    std::string function;

    bool operator==(PivotField const&) const = default;
};

std::vector<Json> pivot_fields_json(std::vector<PivotField> const& fields);
base::Result<PivotField> parse_pivot_field(Json const& object);

}

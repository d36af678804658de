#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvo_lok::sheet {

// Bijective base 26: 0 is A, 25 Z, 26 AA. The all-ones index (a -1 that became unsigned) has no
// letters.
std::string column_name(std::uint32_t column);

// The A1 form: column letters, then the row counted from 1.
std::string cell_name(std::uint32_t column, std::uint32_t row);

// Escapes a value spliced into an engine command query: only ASCII letters, digits and "-._~" stay;
// every other byte becomes %XX. Unlike a file URL this also escapes "/" and ":", which would end
// the value.
std::string query_escape(std::string_view text);

// "{command}?col={column}&row={row}", the form of the per-cell list queries.
std::string cell_query(std::string_view command, std::uint32_t column, std::uint32_t row);

}

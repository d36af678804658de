#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ulvo_lok::sheet {

// One or more ASCII digits and nothing else.
bool all_digits(std::string_view text);

// Decimal numbers as the engine writes them in its texts: an optional sign, then ASCII digits only,
// in range. Unsigned values take only "+".
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Unicode white space (the White_Space property), read from UTF-8. The engine's run lists are
// separated by it; a byte that is not valid UTF-8 counts as a token byte.
std::vector<std::string_view> split_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Small readers of the texts that programs and dialogs hand over: numbers in plain decimal and
// Unicode white space.
namespace base {

// One or more ASCII digits and nothing else.
bool all_digits(std::string_view text);

// An optional sign, then ASCII digits only, in range. Unsigned values take only "+".
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Unicode white space (the White_Space property), read from UTF-8; a byte that is not valid UTF-8
// counts as a token byte.
std::vector<std::string_view> split_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}

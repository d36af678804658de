#pragma once

#include <string_view>

namespace ivra::keymap {

// Unicode White_Space.
bool is_white_space(char32_t c);
// Unicode Alphabetic or Numeric (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// Decodes the character at the front of valid UTF-8 text; its byte length goes to `length`.
char32_t front_character(std::string_view text, std::size_t& length);
std::string_view skip_white_space(std::string_view text);

}

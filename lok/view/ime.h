#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/platform/input_handler.h"

// Text positions as input methods count them: UTF-16 code units, a character above U+FFFF two.
namespace ulvo_lok::view::ime {

std::size_t utf16_len(std::string_view text);
// The byte offset of a UTF-16 offset; one past the text gives the text's length.
std::size_t byte_offset(std::string_view text, std::size_t units);
// The text with the range replaced; an end before the start counts as the start.
std::string splice_utf16(std::string_view text, ivra::platform::TextRange range, std::string_view replacement);

}

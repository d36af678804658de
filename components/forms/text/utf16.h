#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

// Input methods count text in UTF-16 code units; the text input keeps UTF-8 byte offsets.
namespace ulvo_ivra_component::forms::text {

// The UTF-16 units of the characters before byte `offset` (a character boundary).
std::size_t utf16_offset(std::string_view text, std::size_t offset);
std::pair<std::size_t, std::size_t> utf16_range(std::string_view text, std::size_t start, std::size_t end);
// The byte offset reached once at least `units` UTF-16 units have been passed: inside a surrogate
// pair it rounds up to the character's end; past the end it gives the text's length.
std::size_t byte_offset(std::string_view text, std::size_t units);

}

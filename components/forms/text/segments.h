#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Where the caret may stop and what a word is, by the Unicode segmentation rules. Offsets are
// byte offsets into valid UTF-8 text.
namespace ulvo_ivra_component::forms::text {

// The start of the last grapheme cluster that begins before `offset`; 0 when none does.
std::size_t previous_grapheme(std::string_view text, std::size_t offset);
// The first cluster boundary after `offset`; the text's length when there is none.
std::size_t next_grapheme(std::string_view text, std::size_t offset);
// `offset` itself when it is a cluster boundary, else the boundary after it.
std::size_t grapheme_ceil(std::string_view text, std::size_t offset);
std::size_t grapheme_count(std::string_view text);
// The offset after `count` clusters; the text's length when it has fewer.
std::size_t offset_after_graphemes(std::string_view text, std::size_t count);

// Every word-segment boundary, 0 and the length included.
std::vector<std::size_t> word_boundaries(std::string_view text);
// The start of the nearest word segment (one not made only of white space) that begins before
// `offset`; 0 when there is none.
std::size_t previous_word_start(std::string_view text, std::size_t offset);
// The end of the first word segment that ends after `offset`; the length when there is none.
std::size_t next_word_end(std::string_view text, std::size_t offset);
// The word segment that holds `offset` (its start included, its end not), white space or not;
// none at the text's end.
std::optional<std::pair<std::size_t, std::size_t>> word_segment_at(std::string_view text, std::size_t offset);

// Unicode scalar values in `text`.
std::size_t char_count(std::string_view text);
// The byte offset after `count` characters; the length when there are fewer.
std::size_t offset_after_chars(std::string_view text, std::size_t count);

}

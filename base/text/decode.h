#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base::text {

// The decoders of the WHATWG Encoding Standard that text files come in, used strictly: any
// malformed sequence fails the whole decode, nothing is replaced. ISO-8859-1 maps every byte to
// the character of the same number and never fails.
enum class Codec : std::uint8_t {
    Utf8,
    Utf16Le,
    Utf16Be,
    Gb18030,
    Big5,
    ShiftJis,
    EucKr,
    Windows1252,
    Windows1251,
    Latin1,
};

// Decoded text is handed over in runs as it is made, so a large file never exists twice in
// memory. A leading byte-order mark of UTF-8 or of the UTF-16 form decoded is left out. Returns
// false at the first malformed sequence; runs handed over before it stand.
bool decode(Codec codec, std::span<std::uint8_t const> bytes, std::function<void(std::u32string_view)> const& sink);

// The whole text as UTF-8, or nothing when the bytes do not decode.
std::optional<std::string> decode_to_utf8(Codec codec, std::span<std::uint8_t const> bytes);

}

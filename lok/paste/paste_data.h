#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_lok::paste {

// The flavours the worker hands to the engine for a paste, compared byte for byte.
inline constexpr std::string_view PASTE_FLAVOURS[] = { "text/html", "text/plain;charset=utf-8", "image/png" };

// Standard base64 with padding required and no stray bits.
base::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Checks paste data before the engine sees any of it: the flavour, that the data is not empty,
// that a PNG decodes, that texts are UTF-8, and that every inline image of HTML is base64 of an
// image that decodes.
base::Result<void> check_paste(std::string_view type, std::span<std::uint8_t const> data);

}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/keystroke.h"

namespace ulvo_ivra_component::typography::keys {

// 0 symbols, 1 words with "Win" for the platform key, 2 words with "Super".
using KeystrokeStyle = std::uint8_t;

// "secondary" is control in every style, as the key maps bind it on this platform; the style only
// chooses how it is written. Stops the program on a chord that does not parse: chords come from
// the program's own binding tables.
ivra::Keystroke parse_chord(std::string_view chord);
// The same for a chord from outside the program, such as a user's key map.
base::Result<ivra::Keystroke, ivra::InvalidKeystrokeError> try_parse_chord(std::string_view chord);

// The held modifiers (control, alt, shift, platform, function), then the key.
std::vector<std::string> keystroke_parts(ivra::Keystroke const& keystroke, KeystrokeStyle style);

// One chord's parts joined: with "+" in word styles, with nothing in the symbol style.
std::string keystroke_label(std::string_view chord, KeystrokeStyle style);

// A key sequence's chords, split at whitespace.
std::vector<std::string_view> split_sequence(std::string_view sequence);

}

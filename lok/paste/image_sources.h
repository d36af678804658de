#pragma once

#include <string>
#include <string_view>

namespace ulvo_lok::paste {

// The engine's HTML import loads every image source it is given, from the network or from local
// files alike, while the paste runs. Pasted HTML is outside input, so each source of an <img> tag
// that is not an inline "data:" image is emptied; the rest of the text is kept byte for byte.
std::string blank_image_sources(std::string_view html);

}

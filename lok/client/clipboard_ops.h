#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lok/client/lok_client.h"

// What the clipboard operations of `LokDoc` give back.
namespace ulvo_lok::client {

// One of the engine's clipboard flavours: its media type and its bytes.
struct Flavour {
    std::string type;
    std::vector<std::uint8_t> bytes;

    bool operator==(Flavour const&) const = default;
};

// The most bytes one paste of this type carries: a frame's payload less the document, the type and
// the two lengths. A larger paste is refused before it is sent.
std::size_t paste_capacity(std::string_view type);

}

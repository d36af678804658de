#pragma once

#include <cstdint>
#include <string>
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

}

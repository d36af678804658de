#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ulvo_ivra_component::assets {

// One embedded file: its path and its bytes, which live for the whole run.
struct Entry {
    std::string_view path;
    std::span<std::uint8_t const> bytes;
};

// Every embedded file, sorted by path in byte order. Made at build time (bundle.py).
std::span<Entry const> table();

}

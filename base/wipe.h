#pragma once

#include <cstdint>
#include <span>
#include <string.h>
#include <string>

// Secrets are overwritten before their memory goes back to the allocator, in a way the compiler
// may not drop as a dead store.
namespace base {

inline void wipe(std::span<std::uint8_t> bytes)
{
    ::explicit_bzero(bytes.data(), bytes.size());
}

// The whole buffer up to its capacity: a shortened or moved-from text may still hold old bytes.
inline void wipe(std::string& text)
{
    ::explicit_bzero(text.data(), text.capacity());
    text.clear();
}

}

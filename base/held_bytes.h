#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace base {

// Bytes kept unchanged by whoever owns them for as long as anything holds them: `data` shares its
// owner's lifetime (a decoded picture, a slot of memory shared with another process) and lets it
// go with the last holder.
struct HeldBytes {
    std::shared_ptr<std::uint8_t const> data {};
    std::size_t size = 0;

    std::span<std::uint8_t const> span() const { return data ? std::span<std::uint8_t const>(data.get(), size) : std::span<std::uint8_t const>(); }
    explicit operator bool() const { return data != nullptr; }
};

}

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ivra {

// The bytes of one file (an asset, a font): borrowed from data that lives for the whole run
// (embedded in the program), or owned and shared. Copies never copy the bytes.
class AssetBytes {
public:
    AssetBytes() = default;
    // Data with static lifetime, referenced as it is.
    static AssetBytes borrowed(std::span<std::uint8_t const> bytes) { return AssetBytes(bytes, nullptr); }
    static AssetBytes owned(std::vector<std::uint8_t> bytes);

    std::span<std::uint8_t const> bytes() const { return m_bytes; }
    std::uint8_t const* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool is_borrowed() const { return !m_owner; }

private:
    AssetBytes(std::span<std::uint8_t const> bytes, std::shared_ptr<void const> owner)
        : m_bytes(bytes)
        , m_owner(std::move(owner))
    {
    }

    std::span<std::uint8_t const> m_bytes;
    std::shared_ptr<void const> m_owner;
};

}

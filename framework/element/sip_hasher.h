#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ivra {

// SipHash-1-3 over a stream of bytes, as a hasher that values write themselves into. Integers are
// written as their little-endian bytes, so the digest is the same on every machine.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    void write(std::span<std::byte const> bytes);
    void write(std::string_view bytes) { write(std::as_bytes(std::span(bytes.data(), bytes.size()))); }
    void write_u8(std::uint8_t v) { write(std::as_bytes(std::span(&v, 1))); }
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail { 0 };
    std::size_t m_tail_len { 0 };
    std::size_t m_length { 0 };
};

}

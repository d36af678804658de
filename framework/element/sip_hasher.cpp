/*
 * Hashes a stream of bytes in words of eight. Bytes short of a word wait in the tail until later
 * writes fill it, and each full word is mixed into the four state words. Finishing mixes the tail
 * and the length into a copy of the state, so a hasher can be read and then written further.
 */
#include "framework/element/sip_hasher.h"

#include <bit>
#include <cstring>

namespace ivra {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

std::uint64_t load_le64(std::byte const* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = std::byteswap(word);
    return word;
}

}

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : m_v0(k0 ^ 0x736f6d6570736575ull)
    , m_v1(k1 ^ 0x646f72616e646f6dull)
    , m_v2(k0 ^ 0x6c7967656e657261ull)
    , m_v3(k1 ^ 0x7465646279746573ull)
{
}

// One round for each word, the 1 in SipHash-1-3; the word enters v3 before the round and v0 after
// it.
void SipHasher13::compress(std::uint64_t m)
{
    State s { m_v0, m_v1, m_v2, m_v3 ^ m };
    s.round();
    m_v0 = s.v0 ^ m;
    m_v1 = s.v1;
    m_v2 = s.v2;
    m_v3 = s.v3;
}

void SipHasher13::write(std::span<std::byte const> bytes)
{
    m_length += bytes.size();
    auto const* at = bytes.data();
    auto const* end = at + bytes.size();
    // Fill the pending tail first, then whole little-endian words straight from the bytes.
    while (m_tail_len != 0 && at != end) {
        m_tail |= std::uint64_t(*at++) << (8 * m_tail_len);
        if (++m_tail_len == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_len = 0;
        }
    }
    for (; end - at >= 8; at += 8)
        compress(load_le64(at));
    // Bytes are left here only when the tail is empty, and they are fewer than eight, so the shift
    // stays below 64.
    for (; at != end; ++at)
        m_tail |= std::uint64_t(*at) << (8 * m_tail_len++);
}

void SipHasher13::write_u32(std::uint32_t v)
{
    std::byte bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = std::byte(v >> (8 * i));
    write(bytes);
}

void SipHasher13::write_u64(std::uint64_t v)
{
    // On a word's edge the value already is the word that its little-endian bytes would load as.
    if (m_tail_len == 0) {
        m_length += 8;
        compress(v);
        return;
    }
    std::byte bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::byte(v >> (8 * i));
    write(bytes);
}

std::uint64_t SipHasher13::finish() const
{
    // The tail holds at most seven bytes, which leaves the top byte for the length modulo 256:
    // "abc" gives 0x0300000000636261.
    std::uint64_t last = (std::uint64_t(m_length & 0xff) << 56) | m_tail;
    State s { m_v0, m_v1, m_v2, m_v3 ^ last };
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}

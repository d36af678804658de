#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_ipc {

using Payload = std::vector<std::uint8_t>;

// Field builders: each takes the growing payload and hands it back, so a request is a chain
// starting from an empty payload: put_text(put_u64({}, doc), "A1").
Payload put_u64(Payload payload, std::uint64_t value);
Payload put_bytes(Payload payload, std::span<std::uint8_t const> bytes);
Payload put_text(Payload payload, std::string_view text);

// Signed 32-bit values travel sign-extended, so -1 is eight 0xFF bytes.
inline std::uint64_t from_i32(std::int32_t value)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}
inline std::int32_t to_i32(std::uint64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A forward-only cursor over one received payload. Bytes left after the fields a reader takes
// are ignored.
class PayloadReader {
public:
    explicit PayloadReader(std::span<std::uint8_t const> payload)
        : m_payload(payload)
    {
    }

    base::Result<std::uint64_t> u64();
    base::Result<std::vector<std::uint8_t>> bytes();
    base::Result<std::string> text();
    std::span<std::uint8_t const> rest() const { return m_payload.subspan(m_position); }

private:
    std::size_t remaining() const { return m_payload.size() - m_position; }

    std::span<std::uint8_t const> m_payload;
    std::size_t m_position { 0 };
};

}

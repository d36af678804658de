/*
 * Builds and reads the fields inside a payload: eight-byte numbers, and bytes or text behind a
 * four-byte length, all little-endian. Fields carry no tag, so they must be read in the order they
 * were put.
 */
#include "ipc/payload.h"

#include "base/utf8.h"

namespace ulvo_ipc {

using base::Error;

static base::Error short_frame()
{
    return Error::invalid_data("a short frame");
}

Payload put_u64(Payload payload, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return payload;
}

Payload put_bytes(Payload payload, std::span<std::uint8_t const> bytes)
{
    auto length = static_cast<std::uint32_t>(bytes.size());
    payload.reserve(payload.size() + 4 + bytes.size());
    for (int i = 0; i < 4; ++i)
        payload.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return payload;
}

// The text "A1" becomes 02 00 00 00 41 31. Its encoding is not checked here but in
// PayloadReader::text.
Payload put_text(Payload payload, std::string_view text)
{
    return put_bytes(std::move(payload), { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() });
}

base::Result<std::uint64_t> PayloadReader::u64()
{
    if (remaining() < 8)
        return short_frame();
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(m_payload[m_position + i]) << (8 * i);
    m_position += 8;
    return value;
}

base::Result<std::vector<std::uint8_t>> PayloadReader::bytes()
{
    if (remaining() < 4)
        return short_frame();
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::size_t>(m_payload[m_position + i]) << (8 * i);
    m_position += 4;
    // Tested before the copy is allocated, so a huge announced length costs no memory. On this
    // failure the cursor already stands past the length, so the field cannot be read again.
    if (remaining() < length)
        return short_frame();
    std::vector<std::uint8_t> out(m_payload.begin() + m_position, m_payload.begin() + m_position + length);
    m_position += length;
    return out;
}

base::Result<std::string> PayloadReader::text()
{
    auto raw = TRY(bytes());
    std::string text(raw.begin(), raw.end());
    if (!base::is_valid_utf8(text))
        return Error::invalid_data("payload is no text");
    return text;
}

}

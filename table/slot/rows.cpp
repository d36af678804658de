/*
 * Turns a picker's choice id into one character by decoding the whole id, so "ab" gives "a" and
 * trailing bad bytes give none.
 */
#include "table/slot/rows.h"

#include <cstdint>
#include <string>

#include "base/text/decode.h"

namespace ulvo_table::slot {

std::optional<char32_t> first_char(std::string_view id)
{
    std::u32string decoded;
    if (id.empty()
        || !base::text::decode(base::text::Codec::Utf8, { reinterpret_cast<std::uint8_t const*>(id.data()), id.size() }, [&](std::u32string_view run) { decoded += run; })
        || decoded.empty())
        return std::nullopt;
    return decoded[0];
}

}

/*
 * Narrows a view from both ends, one code point at a time, and returns a part of the caller's own
 * bytes, valid only as long as they are.
 */
#include "office/chart/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ulvo_office {

std::string_view trim_white_space(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    // Going back stops at `start`, so white space alone gives an empty view: for two spaces both
    // ends meet at 2.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(std::size_t(start), std::size_t(end - start));
}

}

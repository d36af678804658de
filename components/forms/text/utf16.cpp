/*
 * Converts between UTF-8 byte offsets and UTF-16 unit counts by walking the text and counting lead
 * bytes, so a call costs time in proportion to the bytes it passes.
 */
#include "components/forms/text/utf16.h"

namespace ulvo_ivra_component::forms::text {

namespace {

// A four-byte character is a surrogate pair; every other character is one unit.
std::size_t units_of_lead(unsigned char lead)
{
    return lead >= 0xF0 ? 2 : 1;
}

bool is_lead(unsigned char byte)
{
    // Continuation bytes have the form 10xxxxxx.
    return (byte & 0xC0) != 0x80;
}

}

std::size_t utf16_offset(std::string_view text, std::size_t offset)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (is_lead(byte))
            units += units_of_lead(byte);
    }
    return units;
}

std::pair<std::size_t, std::size_t> utf16_range(std::string_view text, std::size_t start, std::size_t end)
{
    std::size_t first = utf16_offset(text, start);
    // Counting on from start avoids walking the prefix twice; substr throws if start is past the
    // end.
    return { first, first + utf16_offset(text.substr(start), end - start) };
}

std::size_t byte_offset(std::string_view text, std::size_t units)
{
    std::size_t passed = 0;
    std::size_t at = 0;
    // For "a😀" and 2 units, passed goes 1, then 3, giving byte 5.
    while (passed < units && at < text.size()) {
        passed += units_of_lead(static_cast<unsigned char>(text[at]));
        ++at;
        while (at < text.size() && !is_lead(static_cast<unsigned char>(text[at])))
            ++at;
    }
    return at;
}

}

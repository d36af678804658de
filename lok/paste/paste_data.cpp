/*
 * Decides whether paste data is acceptable, going from cheap tests to costly ones and stopping at
 * the first failure. A PNG goes straight to the decoder; the two text flavours must be UTF-8, and
 * HTML is then scanned for "data:image/", with each payload cut out, turned back into bytes and
 * decoded. Errors from the base64 and image steps arrive as InvalidData and leave as InvalidInput,
 * with the inner reason kept in the message.
 */
#include "lok/paste/paste_data.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "lok/paste/image_check.h"
#include "lok/sheet/tokens.h"

namespace ulvo_lok::paste {

namespace {

using base::Error;

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The end of an inline image's payload: white space, a quote or a closing parenthesis.
std::size_t payload_end(std::string_view html, std::size_t start)
{
    for (std::size_t at = start; at < html.size(); ++at) {
        char c = html[at];
        if (c == '"' || c == '\'' || c == ')')
            return at;
        // Trimming moves the start of the view only if this character is white space, so a changed
        // pointer marks the payload's end.
        if (sheet::trim_white_space(html.substr(at)).data() != html.data() + at)
            return at;
    }
    return html.size();
}

base::Result<void> check_inline_images(std::string_view html)
{
    static constexpr std::string_view IMAGE = "data:image/";
    static constexpr std::string_view BASE64 = ";base64,";
    // The search covers the whole text and not just img tags, so a picture in a style's "url(...)"
    // is checked too.
    for (auto at = html.find(IMAGE); at != std::string_view::npos; at = html.find(IMAGE, at + IMAGE.size())) {
        auto marker = html.find(BASE64, at);
        if (marker == std::string_view::npos)
            return Error::invalid_input("an inline image is not base64");
        auto start = marker + BASE64.size();
        auto payload = html.substr(start, payload_end(html, start) - start);
        auto bytes = decode_base64(payload);
        if (!bytes)
            return Error::invalid_input(fmt::format("an inline image is bad base64: {}", bytes.error().message()));
        if (auto decoded = check_image(*bytes); !decoded)
            return Error::invalid_input(fmt::format("an inline image does not decode: {}", decoded.error().message()));
    }
    return {};
}

}

base::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // An empty text passes and yields no bytes.
    if (text.size() % 4 != 0)
        return Error::invalid_data(fmt::format("a length of {} is not a multiple of 4", text.size()));
    std::size_t padding = 0;
    // At most two "=" count as padding; an earlier one, as in "T===", reaches the loop and fails
    // as a bad character.
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        int value = base64_value(text[i]);
        if (value < 0)
            return Error::invalid_data(fmt::format("a bad character at {}", i));
        // The bits are not cleared between groups: old ones move up, and the cast to a byte cuts
        // them off. "TWFu" gives 19, 22, 5 and 46, together 0x4D616E, which is written as 4D, 61
        // and 6E.
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3)
            for (int shift : { 16, 8, 0 })
                bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    // The last group carries 18 or 12 bits for two or one padding characters.
    if (padding == 1) {
        // Three characters carry 18 bits for two bytes, so the lowest two must be zero.
        if ((bits & 0x3) != 0)
            return Error::invalid_data("stray bits before the padding");
        bytes.push_back(static_cast<std::uint8_t>(bits >> 10));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 2));
    } else if (padding == 2) {
        // Two characters carry 12 bits for one byte. "TQ==" gives 1232, whose low four bits are
        // zero, and 1232 >> 4 is 77, "M"; "TR==" gives 1233 and is refused.
        if ((bits & 0xF) != 0)
            return Error::invalid_data("stray bits before the padding");
        bytes.push_back(static_cast<std::uint8_t>(bits >> 4));
    }
    return bytes;
}

base::Result<void> check_paste(std::string_view type, std::span<std::uint8_t const> data)
{
    if (std::ranges::find(PASTE_FLAVOURS, type) == std::end(PASTE_FLAVOURS))
        return Error::invalid_input("unsupported paste flavor");
    if (data.empty())
        return Error::invalid_input("an empty paste");
    // This branch returns before the UTF-8 test, which binary data would not pass.
    if (type == "image/png") {
        if (auto decoded = check_png(data); !decoded)
            return Error::invalid_input(fmt::format("the png does not decode: {}", decoded.error().message()));
        return {};
    }
    std::string_view text(reinterpret_cast<char const*>(data.data()), data.size());
    if (!base::is_valid_utf8(text))
        return Error::invalid_input("the text is not UTF-8");
    if (type == "text/html")
        return check_inline_images(text);
    return {};
}

}

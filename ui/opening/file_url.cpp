#include "ui/opening/file_url.h"

namespace ulvo_ui::opening {

namespace {

std::optional<int> hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

}

std::optional<std::string> file_url_to_path(std::string_view url)
{
    constexpr std::string_view SCHEME = "file://";
    if (!url.starts_with(SCHEME))
        return std::nullopt;
    auto rest = url.substr(SCHEME.size());
    // "localhost" has nine characters. For "localhostx/a" this leaves "x/a", which the test for a
    // leading '/' refuses.
    if (rest.size() > 8 && rest.starts_with("localhost"))
        rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Two digits exactly: a sign or a space before them would smuggle in a byte the URL does not
        // spell.
        if (i + 2 >= rest.size())
            return std::nullopt;
        auto high = hex_digit(rest[i + 1]);
        auto low = hex_digit(rest[i + 2]);
        if (!high || !low)
            return std::nullopt;
        // For "%2F" this is 2 * 16 + 15 = 47, the byte '/'.
        char byte = char((*high << 4) | *low);
        if (byte == '\0')
            return std::nullopt;
        path += byte;
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return path;
}

}

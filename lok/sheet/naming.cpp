#include "lok/sheet/naming.h"

#include <algorithm>

#include <fmt/format.h>

namespace ulvo_lok::sheet {

std::string column_name(std::uint32_t column)
{
    std::uint32_t n = column + 1;
    std::string letters;
    if (n == 0)
        return letters;
    for (;;) {
        std::uint32_t c = n - 1;
        letters.push_back(static_cast<char>('A' + c % 26));
        n = c / 26;
        if (c < 26)
            break;
    }
    std::reverse(letters.begin(), letters.end());
    return letters;
}

std::string cell_name(std::uint32_t column, std::uint32_t row)
{
    return fmt::format("{}{}", column_name(column), static_cast<std::uint32_t>(row + 1));
}

std::string query_escape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain)
            escaped.push_back(c);
        else
            fmt::format_to(std::back_inserter(escaped), "%{:02X}", static_cast<unsigned char>(c));
    }
    return escaped;
}

std::string cell_query(std::string_view command, std::uint32_t column, std::uint32_t row)
{
    return fmt::format("{}?col={}&row={}", command, column, row);
}

}

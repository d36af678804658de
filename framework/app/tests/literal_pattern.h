#pragma once

#include <string>
#include <string_view>

namespace ivra::testing {

// The text as a regular expression that matches only itself, for death tests of stop messages.
inline std::string literally(std::string_view text)
{
    std::string pattern;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}

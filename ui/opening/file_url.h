#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvo_ui::opening {

// The local path a "file://" URL names: an empty host or "localhost", an absolute path, each "%"
// followed by exactly two hexadecimal digits. None for any other URL, a broken escape, or an
// escape that decodes to a NUL, which no path can hold. The bytes need not be valid text.
std::optional<std::string> file_url_to_path(std::string_view url);

}

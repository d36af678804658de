#pragma once

#include <string>
#include <string_view>

namespace ulvo_lok::protocol {

// "file://" and the path's bytes (invalid UTF-8 replaced first), every byte outside
// A-Z a-z 0-9 - . / : _ ~ written as %XX with upper-case digits.
std::string path_to_file_url(std::string_view path);

}

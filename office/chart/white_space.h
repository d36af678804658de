#pragma once

#include <string_view>

// What the dialogs take from a field the user typed into: the text without the Unicode white
// space (ICU's White_Space property) at either end.
namespace ulvo_office {

// Bytes that are not valid UTF-8 count as text, so nothing is trimmed past them.
std::string_view trim_white_space(std::string_view text);

}

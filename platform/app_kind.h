#pragma once

#include <cstdint>
#include <string_view>

namespace ulvo_platform {

// The members of the app family. The program name doubles as the member's folder name.
enum class AppKind : std::uint8_t {
    UlvoDoc = 0,
    UlvoTable = 1,
    UlvoShow = 2,
    UlvoPdf = 3,
    UlvoMail = 4,
    UlvoTree = 5,
    UlvoMark = 6,
    UlvoAgent = 7,
};

// "UlvoTable"
std::string_view display_name(AppKind kind);
// "ulvo-table"
std::string_view program_name(AppKind kind);

}

/*
 * Keeps both names of each app in one table, indexed by the number of its AppKind.
 */
#include "platform/app_kind.h"

#include <array>

namespace ulvo_platform {

namespace {

struct Member {
    std::string_view display;
    std::string_view program;
};

// Row order must follow the enum's values: UlvoPdf is 3 and finds the fourth row.
constexpr std::array<Member, 8> FAMILY { {
    { "UlvoDoc", "ulvo-doc" },
    { "UlvoTable", "ulvo-table" },
    { "UlvoShow", "ulvo-show" },
    { "UlvoPDF", "ulvo-pdf" },
    { "UlvoMail", "ulvo-mail" },
    { "UlvoTree", "ulvo-tree" },
    { "UlvoMark", "ulvo-mark" },
    { "UlvoAgent", "ulvo-agent" },
} };

Member const& member(AppKind kind)
{
    // The remainder keeps the index inside the table: a cast value of 8 would give row 0.
    return FAMILY[static_cast<std::size_t>(kind) % FAMILY.size()];
}

}

std::string_view display_name(AppKind kind)
{
    return member(kind).display;
}

std::string_view program_name(AppKind kind)
{
    return member(kind).program;
}

}

#include <cstdio>

#include "table/desktop.h"
#include "table/run.h"

// The document window on a file of any kind the engine reads: for tests of what only text
// documents have, such as table borders.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: show_any_document FILE...\n", stderr);
        return 2;
    }
    ulvo_table::wire_desktop_services();
    return ulvo_table::run(std::span<char const* const>(argv, std::size_t(argc)), ulvo_lok::protocol::Wanted::Any);
}

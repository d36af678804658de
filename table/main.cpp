/*
 * Desktop services are wired before the window runs; run gets every argument, the program's name
 * included.
 */
#include "table/desktop.h"
#include "table/run.h"

int main(int argc, char** argv)
{
    ulvo_table::wire_desktop_services();
    return ulvo_table::run(std::span<char const* const>(argv, std::size_t(argc)));
}

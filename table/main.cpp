#include <cstdio>

#include "table/desktop.h"
#include "table/document_window.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: ulvo-table FILE...\n", stderr);
        return 2;
    }
    ulvo_table::wire_desktop_services();
    return ulvo_table::run_document_window(std::span<char const* const>(argv, std::size_t(argc)));
}

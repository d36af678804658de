
#include "table/desktop.h"
#include "table/document_window.h"

int main(int argc, char** argv)
{
    ulvo_table::wire_desktop_services();
    return ulvo_table::run_document_window(std::span<char const* const>(argv, std::size_t(argc)));
}

#include "table/desktop.h"

int main()
{
    ulvo_table::wire_desktop_services();
    return 0;
}

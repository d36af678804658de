#include "table/desktop.h"

#include "base/text_clipboard.h"
#include "platform/clipboard/clipboard.h"

namespace ulvo_table {

void wire_desktop_services()
{
    base::set_text_clipboard(ulvo_platform::clipboard::text_port());
}

}

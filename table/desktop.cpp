/*
 * Installs the clipboard service's text port and the portal's file chooser as the base layer's
 * desktop services.
 */
#include "table/desktop.h"

#include "base/file_chooser.h"
#include "base/text_clipboard.h"
#include "platform/clipboard/clipboard.h"
#include "platform/portal/file_chooser.h"

namespace ulvo_table {

void wire_desktop_services()
{
    base::set_text_clipboard(ulvo_platform::clipboard::text_port());
    base::set_file_chooser(ulvo_platform::portal::file_chooser());
}

}

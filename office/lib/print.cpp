/*
 * Supplies the printer that hands a PDF to the desktop portal, and words a failed print as a
 * logged Danger notice.
 */
#include "office/lib/print.h"

#include "office/lib/notices.h"

namespace ulvo_office {

Printer portal_printer()
{
    return [](std::filesystem::path pdf) { return ulvo_platform::print::linux::print_via_portal(std::move(pdf)); };
}

void show_print_failure(Office const& office, base::Error const& error, ivra::App& app)
{
    show_notice(office, t(app, "office.print.failed", { { "error", error.text() } }), Tone::Danger, app);
}

}

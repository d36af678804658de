// Prints a PDF through the session's desktop portal and writes the outcome: "printed true",
// "printed false" or "error: ...". Used against the real portal, whose dialog a test drives.
#include <cstdio>

#include "base/log.h"
#include "platform/print/portal.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: print_probe <pdf>\n");
        return 2;
    }
    auto filter = base::log::Filter::parse("info");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(2, filter), filter);
    auto operation = ulvo_platform::print::linux::print_via_portal(argv[1]);
    auto outcome = operation.outcome().recv().value();
    if (!outcome) {
        std::printf("error: %s\n", outcome.error().text().c_str());
        return 1;
    }
    std::printf("printed %s\n", *outcome ? "true" : "false");
    return 0;
}

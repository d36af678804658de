// Asks the session's desktop portal for a file and prints the answer: "chosen <path>" a line,
// "cancelled" or "error: ...". Used against the real portal, whose panel a test drives.
//   file_panel_probe open
//   file_panel_probe save <folder> <name>
#include <cstdio>
#include <string_view>

#include "base/log.h"
#include "platform/portal/file_chooser.h"

int main(int argc, char** argv)
{
    bool open = argc == 2 && std::string_view(argv[1]) == "open";
    bool save = argc == 4 && std::string_view(argv[1]) == "save";
    if (!open && !save) {
        std::fprintf(stderr, "usage: file_panel_probe open | save <folder> <name>\n");
        return 2;
    }
    auto filter = base::log::Filter::parse("info");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(2, filter), filter);
    auto chooser = ulvo_platform::portal::file_chooser();
    base::PathsAnswer answer = std::nullopt;
    if (open) {
        answer = chooser->choose_paths({ .files = true, .folders = false, .several = false, .prompt = std::nullopt }).recv().value();
    } else {
        auto chosen = chooser->choose_new_path(std::filesystem::path(argv[2]), argv[3]).recv().value();
        if (!chosen)
            answer = chosen.error();
        else if (*chosen)
            answer = std::vector<std::filesystem::path> { **chosen };
    }
    if (!answer) {
        std::printf("error: %s\n", answer.error().text().c_str());
        return 1;
    }
    if (!*answer) {
        std::printf("cancelled\n");
        return 0;
    }
    for (auto const& path : **answer)
        std::printf("chosen %s\n", path.c_str());
    return 0;
}

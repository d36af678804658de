// Runs the sibling-app calls from wherever a test put this program, so the running program's own
// path is the one they start from.
//   apps_probe find <kind>             the found path, or "none"
//   apps_probe launch <kind> <args...> "launched" or the error; then "reaped" once no child is left
//   apps_probe export <path>           "opened" or the error
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/apps/apps.h"

using namespace ulvo_platform;
namespace fs = std::filesystem;

namespace {

// Children of this process still in the process table, zombies included.
int children()
{
    int count = 0;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            ++count;
    }
    return count;
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string verb = argv[1];
    if (verb == "export") {
        auto opened = apps::open_export(argv[2]);
        std::puts(opened ? "opened" : opened.error().text().c_str());
        return 0;
    }
    auto kind = AppKind(std::stoi(argv[2]));
    if (verb == "find") {
        auto found = apps::find(kind);
        std::puts(!found ? found.error().text().c_str() : *found ? (*found)->c_str()
                                                                 : "none");
        return 0;
    }
    if (verb == "launch") {
        auto launched = apps::launch(kind, std::vector<std::string>(argv + 3, argv + argc));
        std::puts(launched ? "launched" : launched.error().text().c_str());
        std::fflush(stdout);
        for (int i = 0; i < 200 && children() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (children() == 0)
            std::puts("reaped");
        return 0;
    }
    return 2;
}

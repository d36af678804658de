// What a focused text input costs while nobody types: the gallery's text page on a private X server
// with openbox, its field clicked, then 10 s of nothing but the caret's blink. It reports the
// processor time the process used (all its threads, from the kernel's count) as a share of one
// core, and its wake-ups a second (voluntary context switches of all its threads, and of the main
// thread that runs the event loop), beside the same for the field left unfocused.
// Usage: text_input_idle_bench [seconds, default 10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "framework/platform/tests/x11_harness.h"

namespace {

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

struct Usage {
    double cpu_seconds = 0;
    long switches = 0;
    // Of the main thread alone, which runs the event loop.
    long main_switches = 0;
};

Usage usage(pid_t pid)
{
    Usage total;
    for (auto const& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        total.cpu_seconds += nanoseconds / 1e9;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) {
                long switches = std::atol(line.c_str() + 24);
                total.switches += switches;
                if (task.path().filename() == std::to_string(pid))
                    total.main_switches += switches;
            }
    }
    return total;
}

void measure(char const* what, pid_t pid, double seconds)
{
    auto before = usage(pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto after = usage(pid);
    std::printf("%-16s %5.2f %% of a core, %6.1f wake-ups a second (main thread %5.1f) over %.1f s   (goal focused <= 1 %%, 2 wake-ups a second)\n", what,
        100 * (after.cpu_seconds - before.cpu_seconds) / wall, double(after.switches - before.switches) / wall, double(after.main_switches - before.main_switches) / wall,
        wall);
}

}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    auto display = PrivateDisplay::start();
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto gallery = Process::start({ test_program("component_gallery"), "text", "light" }, display->name(), true);
    auto ready = gallery ? gallery->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready || !display->wait_until_managed(ready->substr(6))) {
        std::fprintf(stderr, "the gallery did not show its window\n");
        return 1;
    }
    auto at = window_info(*display, ready->substr(6));
    std::this_thread::sleep_for(1s);
    measure("unfocused field", gallery->pid(), seconds);
    display->run({ "xdotool", "mousemove", "--sync", std::to_string(at->x + 30), std::to_string(at->y + 56) });
    display->run({ "xdotool", "click", "1" });
    std::this_thread::sleep_for(1s);
    measure("focused field", gallery->pid(), seconds);
    gallery->write_line("quit");
    gallery->wait();
    return 0;
}

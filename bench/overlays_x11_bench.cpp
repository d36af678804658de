// A key that opens a dialog to the dialog on screen, on a private X server under a window manager,
// the screen read every 2 ms: the component gallery's overlays page opening its dialog with F2
// (first change at a spot inside the panel, and the panel there fully drawn), against the engine's
// own GUI (`soffice --calc` on a new sheet) opening its Format Cells dialog with ctrl+1 on the same
// server in the same run (first change of the screen's centre). Keys go through XTest.
//
// Usage: overlays_x11_bench [rounds, default 20].
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/x_screen.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using bench::changed;
using bench::Screen;
using bench::until;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using namespace bench::keys;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> first, whole;
};

Figures gallery(PrivateDisplay& display, Screen& screen, int rounds)
{
    Figures figures;
    auto app = Process::start({ test_program("component_gallery"), "overlays", "light" }, display.name(), true);
    auto ready = app ? app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready || !display.wait_until_managed(ready->substr(6))) {
        std::fprintf(stderr, "the gallery did not show\n");
        return figures;
    }
    auto at = window_info(display, ready->substr(6));
    display.run({ "xdotool", "windowactivate", "--sync", ready->substr(6) });
    // Just inside the panel's left border, at its middle: the panel's own fill once it is whole.
    int x = at->x + 22, y = at->y + 180;
    std::this_thread::sleep_for(500ms);
    for (int round = 0; round < rounds; ++round) {
        auto before = screen.pixel(x, y);
        auto from = Clock::now();
        screen.keys({ KEY_F2 });
        auto first = until([&] { return screen.pixel(x, y) != before; }, 5s, from);
        auto whole = until([&] { return screen.pixel(x, y) == 0xffffff; }, 5s, from);
        if (first)
            figures.first.push_back(*first);
        if (whole)
            figures.whole.push_back(*whole);
        screen.keys({ KEY_ESCAPE });
        until([&] { return screen.pixel(x, y) == before; }, 5s, Clock::now());
        std::this_thread::sleep_for(100ms);
    }
    app->write_line("quit");
    app->wait(10s);
    return figures;
}

std::vector<double> calc(PrivateDisplay& display, Screen& screen, int rounds)
{
    std::vector<double> figures;
    auto profile = std::filesystem::temp_directory_path() / fmt::format("overlays-bench-{}", getpid());
    std::filesystem::create_directories(profile);
    auto office = Process::start({ "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string() }, display.name(), false);
    auto [status, found] = display.run({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "LibreOffice Calc" });
    std::string id = found.substr(0, found.find('\n'));
    if (status != 0 || id.empty()) {
        std::fprintf(stderr, "soffice did not show\n");
        return figures;
    }
    display.run({ "xdotool", "windowactivate", "--sync", id });
    auto at = window_info(display, id);
    // Settled: the window's centre unchanged for a second.
    int cx = at->x + at->width / 2 - 32, cy = at->y + at->height / 2 - 32;
    auto still = screen.area(cx, cy, 64, 64);
    for (auto settle = Clock::now(); Clock::now() - settle < 1s;) {
        std::this_thread::sleep_for(100ms);
        auto now = screen.area(cx, cy, 64, 64);
        if (changed(now, still))
            settle = Clock::now();
        still = std::move(now);
    }
    for (int round = 0; round < rounds; ++round) {
        auto from = Clock::now();
        screen.keys({ KEY_CONTROL, KEY_1 });
        // A tenth of the area changed: more than a caret or a cell cursor does.
        auto first = until([&] { return changed(screen.area(cx, cy, 64, 64), still) > 64 * 64 / 10; }, 10s, from);
        if (first)
            figures.push_back(*first);
        std::this_thread::sleep_for(300ms);
        screen.keys({ KEY_ESCAPE });
        until([&] { return changed(screen.area(cx, cy, 64, 64), still) == 0; }, 10s, Clock::now());
        std::this_thread::sleep_for(300ms);
    }
    // The launcher's own child draws the window: ended by its id, then the launcher.
    auto [pid_status, pid] = display.run({ "xdotool", "getwindowpid", id });
    if (pid_status == 0 && std::atoi(pid.c_str()) > 0)
        kill(pid_t(std::atoi(pid.c_str())), SIGTERM);
    office.reset();
    std::filesystem::remove_all(profile);
    return figures;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    auto display = PrivateDisplay::start(1280, 800);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    Screen screen(display->name());
    auto ours = gallery(*display, screen, rounds);
    auto theirs = calc(*display, screen, rounds);
    double whole = median(ours.whole), office = median(theirs);
    std::printf("F2 to the gallery's dialog: first change %.1f ms, panel whole %.1f ms median over %zu (goal <= 33, two frames)\n", median(ours.first), whole, ours.whole.size());
    std::printf("ctrl+1 to soffice --calc's Format Cells: first change %.1f ms median over %zu\n", office, theirs.size());
    std::printf("ours against theirs: %.3fx (goal <= 0.2x)\n", whole / office);
    return 0;
}

// Page Setup… picked in its menu to the page-setup dialog on screen, on a private X server under a
// window manager, the screen read every 2 ms: the real program with its engine on a new document
// (Page ▸ Page Setup…, both by the pointer), against the engine's own GUI (`soffice --calc` on a new
// sheet, Format ▸ Page Style…, both by the pointer too) on the same server in the same run. The menu is opened
// first and not timed; the figure runs from the pick to the first time a tenth of the area at the
// window's middle, where both dialogs open, differs from what it showed with the menu open.
// Escape closes the dialog before the next round, and each side's first round is not counted.
//
// Usage: page_setup_bench [rounds, default 20]. Data go to a temporary folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/side_by_side.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using bench::at_rest;
using bench::changed;
using bench::Screen;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace bench::keys;

namespace {

constexpr int SIDE = 96;

// `open_menu`, then the timed `pick`, `rounds` times after one not counted: the milliseconds to
// the dialog.
std::vector<double> dialogs(Screen& screen, WindowInfo const& at, std::function<void()> const& open_menu, std::function<void()> const& pick, int rounds)
{
    std::vector<double> figures;
    auto read = [&] { return screen.area(at.x + at.width / 2 - SIDE / 2, at.y + at.height / 2 - SIDE / 2, SIDE, SIDE); };
    for (int round = 0; round <= rounds; ++round) {
        open_menu();
        std::this_thread::sleep_for(300ms);
        auto before = at_rest(read);
        if (!before) {
            std::fprintf(stderr, "the window never rests\n");
            break;
        }
        auto from = Clock::now();
        pick();
        auto shown = bench::until([&] { return changed(read(), *before) > SIDE * SIDE / 10; }, 10s, from);
        if (!shown) {
            std::fprintf(stderr, "round %d: no dialog showed\n", round);
            break;
        }
        if (round > 0)
            figures.push_back(*shown);
        (void)at_rest(read);
        screen.keys({ KEY_ESCAPE });
        (void)bench::until([&] { return changed(read(), *before) < SIDE * SIDE / 100; }, 10s, Clock::now());
        (void)at_rest(read);
    }
    return figures;
}

std::vector<double> ours(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    // The menu bar under the window's title row; "Page" its last title, its first entry below it.
    return bench::on_program(display, scratch, bus, "lok: first tile drawn", [&](WindowInfo const& at) {
        return dialogs(
            screen, at, [&] { screen.click(at.x + 514, at.y + 50, LEFT_BUTTON); }, [&] { screen.click(at.x + 563, at.y + 86, LEFT_BUTTON); }, rounds);
    });
}

std::vector<double> calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    // Format in its menu bar, Page Style… the first entry of its fifth group.
    return bench::on_calc(display, scratch, bus, [&](WindowInfo const& at) {
        return dialogs(
            screen, at, [&] { screen.click(at.x + 172, at.y + 9, LEFT_BUTTON); }, [&] { screen.click(at.x + 214, at.y + 255, LEFT_BUTTON); }, rounds);
    });
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return bench::run_side_by_side("page-setup-bench", 1600, 1000, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        auto mine = ours(display, screen, scratch, bus, rounds);
        auto theirs = calc(display, screen, scratch, bus, rounds);
        bench::report("Page Setup… to its dialog", mine, "goal: median <= 100 ms", "Format ▸ Page Style… to soffice --calc's dialog", theirs, "goal <= 0.5x");
    });
}

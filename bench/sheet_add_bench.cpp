// A click on "+" beside the sheet tabs to the new sheet's tab drawn, on a private X server under a
// window manager, the screen read every 2 ms: the real program with its engine on a new document,
// against the engine's own GUI (`soffice --calc` on a new sheet) clicking its own "+" on the same
// server in the same run. The watched area is the lower half of the tab row's labels from the "+"
// on ("+"'s tooltip shows above or below it); the figure is the first time it shows what it showed once the first,
// uncounted round had settled (the new tab and the moved selection drawn). Ctrl+Z takes the sheet
// back out before the next round, so that every round starts from one sheet. The clicks go through
// XTest; the pointer rests on "+" throughout.
//
// Usage: sheet_add_bench [rounds, default 20]. Data go to a temporary folder.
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

constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;

// Where a side's "+" is on the screen, and the tab row's area that the new tab changes.
struct Strip {
    int plus_x = 0;
    int plus_y = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Clicks "+" `rounds` times after one not counted: the milliseconds to the new tab on screen.
std::vector<double> additions(PrivateDisplay& display, Screen& screen, Strip const& strip, int rounds)
{
    // The pointer rests on "+" from the start, so that its hover is part of every picture.
    display.run({ "xdotool", "mousemove", std::to_string(strip.plus_x), std::to_string(strip.plus_y) });
    std::vector<double> figures;
    auto read = [&] { return screen.area(strip.x, strip.y, strip.width, strip.height); };
    // A few pixels of slack: a caret or a hover edge may differ, a tab's label does not fit in it.
    auto tolerance = std::size_t(strip.width * strip.height / 200);
    std::vector<std::uint8_t> added;
    for (int round = 0; round <= rounds; ++round) {
        auto before = at_rest(read);
        if (!before) {
            std::fprintf(stderr, "the tab row never rests\n");
            break;
        }
        auto from = Clock::now();
        screen.click(strip.plus_x, strip.plus_y, LEFT_BUTTON);
        if (round == 0) {
            // The first round learns what the added tab looks like; a window's first click may
            // only give it the keyboard.
            for (int tries = 1; tries < 3 && !bench::until([&] { return changed(read(), *before) > tolerance; }, 3s, from); ++tries) {
                screen.click(strip.plus_x, strip.plus_y, LEFT_BUTTON);
                from = Clock::now();
            }
            auto settled = at_rest(read);
            if (!settled || changed(*settled, *before) <= tolerance) {
                std::fprintf(stderr, "\"+\" added no tab\n");
                break;
            }
            added = std::move(*settled);
        } else {
            auto shown = bench::until([&] { return changed(read(), added) <= tolerance; }, 10s, from);
            if (!shown) {
                std::fprintf(stderr, "round %d: the tab row never showed the added tab\n", round);
                break;
            }
            figures.push_back(*shown);
        }
        // Undo the insertion: the next round starts from one sheet again, read anew at rest.
        (void)at_rest(read);
        screen.keys({ KEY_CONTROL, KEY_Z });
        if (!bench::until([&] { return changed(read(), added) > tolerance; }, 10s, Clock::now())) {
            std::fprintf(stderr, "round %d: Ctrl+Z did not take the sheet back out\n", round);
            break;
        }
    }
    return figures;
}

std::vector<double> ours(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    return bench::on_program(display, scratch, bus, " has 1 sheets", [&](WindowInfo const& at) {
        // The tab row sits over the status bar, "+" right after the one tab; the new tab comes
        // where "+" was.
        int row = at.y + at.height - 39;
        return additions(display, screen, { at.x + 78, row, at.x + 66, row - 1, 300, 10 }, rounds);
    });
}

std::vector<double> calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    return bench::on_calc(display, scratch, bus, [&](WindowInfo const& at) {
        // Its tab row over the status bar, its "+" after the four scroll buttons, the tabs after it.
        int row = std::min(at.y + at.height, SCREEN_HEIGHT) - 35;
        return additions(display, screen, { at.x + 106, row, at.x + 122, row - 7, 300, 14 }, rounds);
    });
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return bench::run_side_by_side("sheet-add-bench", SCREEN_WIDTH, SCREEN_HEIGHT, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        auto mine = ours(display, screen, scratch, bus, rounds);
        auto theirs = calc(display, screen, scratch, bus, rounds);
        bench::report("\"+\" to the new sheet's tab", mine, "goal: median <= 100 ms", "\"+\" to soffice --calc's new tab", theirs, "goal <= 1x");
    });
}

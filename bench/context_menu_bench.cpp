// A right click on a cell to its context menu on screen, on a private X server under a window
// manager, the screen read every 2 ms: the real program with its engine on a new document, against
// the engine's own GUI (`soffice --calc` on a new sheet) on the same server in the same run. Both
// menus open down and right of the pointer; the figure is the first time a tenth of the area there
// differs from what it showed before the click (more than a cell cursor changes). The pointer's
// press goes through XTest; Escape closes the menu before the next round, and the first round of
// each side, which also moves the cell cursor there, is not counted.
//
// Usage: context_menu_bench [rounds, default 20]. Data go to a temporary folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/side_by_side.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using bench::changed;
using bench::Screen;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace bench::keys;

namespace {

// The watched area's side, and its corner's distance from the pointer.
constexpr int SIDE = 96;
constexpr int GAP = 12;

// Right clicks at (x, y), `rounds` times after one not counted: the milliseconds to the menu.
std::vector<double> right_clicks(Screen& screen, int x, int y, int rounds)
{
    std::vector<double> figures;
    auto read = [&] { return screen.area(x + GAP, y + GAP, SIDE, SIDE); };
    for (int round = 0; round <= rounds; ++round) {
        // At rest: the area unchanged for half a second.
        auto before = read();
        for (auto since = Clock::now(); Clock::now() - since < 500ms;) {
            std::this_thread::sleep_for(20ms);
            auto now = read();
            if (changed(now, before))
                since = Clock::now();
            before = std::move(now);
        }
        auto from = Clock::now();
        screen.click(x, y, RIGHT_BUTTON);
        auto shown = bench::until([&] { return changed(read(), before) > SIDE * SIDE / 10; }, 10s, from);
        if (shown && round > 0)
            figures.push_back(*shown);
        std::this_thread::sleep_for(200ms);
        screen.keys({ KEY_ESCAPE });
        (void)bench::until([&] { return changed(read(), before) < SIDE * SIDE / 100; }, 10s, Clock::now());
    }
    return figures;
}

std::vector<double> ours(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    // A cell well inside the grid, below the bars and right of the row headers.
    return bench::on_program(display, scratch, bus, "lok: first tile drawn", [&](WindowInfo const& at) { return right_clicks(screen, at.x + 300, at.y + 300, rounds); });
}

std::vector<double> calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    // Below its toolbars, formula bar and column headers, inside the sheet.
    return bench::on_calc(display, scratch, bus, [&](WindowInfo const& at) { return right_clicks(screen, at.x + 300, at.y + at.height / 2, rounds); });
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return bench::run_side_by_side("context-menu-bench", 1600, 1000, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        auto mine = ours(display, screen, scratch, bus, rounds);
        auto theirs = calc(display, screen, scratch, bus, rounds);
        bench::report("right click to the cells menu", mine, "goal: median <= 40, p95 <= 80 ms", "right click to soffice --calc's menu", theirs, "goal <= 0.5x");
    });
}

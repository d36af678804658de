// Ctrl+Shift+P to the command palette on screen with its entries, on a private X server under a
// window manager, the screen read every 2 ms: the real program with its engine on a new document
// against the engine's own GUI (`soffice --calc` on a new sheet) showing its own command search by
// Shift+Escape, on the same server in the same run. The watched area lies where each one's list
// opens (ours in the middle of the window over the page, soffice's right of the window's middle
// below its toolbars); the figures run from the key's delivery (XTest) to the area's first change
// and to its last change before it rests. Escape closes it before the next round, and each side's
// first round is not counted.
//
// Usage: palette_x11_bench [rounds, default 20]. Data go to a temporary folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/side_by_side.h"

using namespace ivra::platform::testing;
using bench::Screen;
namespace fs = std::filesystem;

using namespace bench::keys;

namespace {

constexpr int WIDTH = 300;
constexpr int HEIGHT = 240;

bench::Shown keys(Screen& screen, std::vector<std::uint32_t> const& open, int x, int y, int rounds)
{
    return bench::each_round(
        rounds, [&] { return screen.area(x, y, WIDTH, HEIGHT); }, [&] { screen.keys(open); }, [&] { screen.keys({ KEY_ESCAPE }); });
}

bench::Shown ours(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    bench::Shown shown;
    // The palette's rows begin some 265 px below the window's top, across its middle.
    bench::on_program(display, scratch, bus, "lok: first tile drawn", [&](WindowInfo const& at) {
        shown = keys(screen, { KEY_CONTROL, KEY_SHIFT, KEY_P }, at.x + at.width / 2 - WIDTH / 2, at.y + 200, rounds);
        return std::vector<double> {};
    });
    return shown;
}

bench::Shown calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    bench::Shown shown;
    // Its search field and list open at the right of the window's middle, from 20 px down.
    bench::on_calc(display, scratch, bus, [&](WindowInfo const& at) {
        shown = keys(screen, { KEY_SHIFT, KEY_ESCAPE }, at.x + at.width * 55 / 100, at.y + 60, rounds);
        return std::vector<double> {};
    });
    return shown;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return bench::run_side_by_side("palette-x11-bench", 1600, 1000, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        auto mine = ours(display, screen, scratch, bus, rounds);
        auto theirs = calc(display, screen, scratch, bus, rounds);
        bench::report("ctrl+shift+p to the palette and its entries", mine, "goal: median <= 16.7 ms", "shift+Escape to soffice --calc's command search", theirs,
            "goal <= 0.3x");
    });
}

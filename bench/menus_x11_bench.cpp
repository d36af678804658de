// A click on a menu bar title to its menu on screen, on a private X server under a window manager,
// the screen read every 2 ms: the component gallery's menus page (its first title, "File") against
// the engine's own GUI (`soffice --calc` on a new sheet) opening its Format menu by a click, on the
// same server in the same run. The watched area lies inside where each menu opens, below its title;
// the figures run from the click's delivery (XTest) to the area's first change and to its last
// change before it rests. Escape closes the menu before the next round, and each side's first round
// (soffice builds a menu the first time it opens it) is not counted.
//
// Usage: menus_x11_bench [rounds, default 20].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/side_by_side.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using bench::Screen;
namespace fs = std::filesystem;

using namespace bench::keys;

namespace {

constexpr int SIDE = 96;

bench::Shown clicks(Screen& screen, int title_x, int title_y, int area_x, int area_y, int rounds)
{
    return bench::each_round(
        rounds, [&] { return screen.area(area_x, area_y, SIDE, SIDE); }, [&] { screen.click(title_x, title_y, LEFT_BUTTON); }, [&] { screen.keys({ KEY_ESCAPE }); });
}

bench::Shown gallery(PrivateDisplay& display, Screen& screen, std::string const& bus, int rounds)
{
    auto app = Process::start({ test_program("component_gallery"), "menus", "light" }, display.name(), true, { "DBUS_SESSION_BUS_ADDRESS=" + bus });
    auto ready = app ? app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    auto id = ready ? ready->substr(6) : std::string();
    auto at = !id.empty() && display.wait_until_managed(id) ? window_info(display, id) : std::nullopt;
    if (!at) {
        std::fprintf(stderr, "the gallery did not show\n");
        return {};
    }
    display.run({ "xdotool", "windowactivate", "--sync", id });
    // The page says where its titles' centres are; the bar is 24 px high along the window's top.
    app->write_line("menus");
    auto titles = app->wait_for("titles", 20s);
    std::istringstream in(titles ? titles->substr(6) : std::string());
    int first = 0;
    if (!(in >> first)) {
        std::fprintf(stderr, "the gallery named no titles\n");
        return {};
    }
    auto shown = clicks(screen, at->x + first, at->y + 12, at->x + 10, at->y + 36, rounds);
    app->write_line("quit");
    app->wait(10s);
    return shown;
}

bench::Shown calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    bench::Shown shown;
    // Format in its menu bar along the window's top; its menu opens down from x 148.
    bench::on_calc(display, scratch, bus, [&](WindowInfo const& at) {
        shown = clicks(screen, at.x + 172, at.y + 9, at.x + 160, at.y + 40, rounds);
        return std::vector<double> {};
    });
    return shown;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return bench::run_side_by_side("menus-x11-bench", 1600, 1000, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        auto mine = gallery(display, screen, bus, rounds);
        auto theirs = calc(display, screen, scratch, bus, rounds);
        bench::report("click on a title to the gallery's menu", mine, "goal: median <= 16.7 ms", "click on Format to soffice --calc's menu", theirs, "goal <= 0.3x");
    });
}

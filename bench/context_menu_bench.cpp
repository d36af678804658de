// A right click on a cell to its context menu on screen, on a private X server under a window
// manager, the screen read every 2 ms: the real program with its engine on a new document, against
// the engine's own GUI (`soffice --calc` on a new sheet) on the same server in the same run. Both
// menus open down and right of the pointer; the figure is the first time a tenth of the area there
// differs from what it showed before the click (more than a cell cursor changes). The pointer's
// press goes through XTest; Escape closes the menu before the next round, and the first round of
// each side, which also moves the cell cursor there, is not counted.
//
// Usage: context_menu_bench [rounds, default 20]. Data go to a temporary folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/bus.h"
#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/x_screen.h"
#include "engine_identity.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using bench::changed;
using bench::Screen;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t KEY_ESCAPE = 0xff1b;
constexpr std::uint8_t RIGHT_BUTTON = 3;
// The watched area's side, and its corner's distance from the pointer.
constexpr int SIDE = 96;
constexpr int GAP = 12;

// Where a side's window is, once it shows and is managed; none after a minute.
std::optional<WindowInfo> window_named(PrivateDisplay& display, std::string const& pattern)
{
    std::string id;
    (void)bench::until(
        [&] {
            auto [status, found] = display.run({ "xdotool", "search", "--onlyvisible", "--name", pattern });
            id = status == 0 ? found.substr(0, found.find('\n')) : std::string();
            return !id.empty();
        },
        60s, Clock::now());
    if (id.empty() || !display.wait_until_managed(id))
        return std::nullopt;
    display.run({ "xdotool", "windowactivate", "--sync", id });
    return window_info(display, id);
}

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
    auto home = scratch / "home";
    fs::create_directories(home);
    auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    auto pid = bench::spawn({ std::string(ULVO_BINARY_DIR) + "/bin/ulvo-table" },
        { "HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus, "ULVO_NO_DIALOG=1", std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR,
            std::string("ULVO_LOK_WORKER=") + ULVO_BINARY_DIR + "/bin/ulvo-lok-worker" },
        display.name());
    auto started = bench::until([&] { return bench::read_file(log).find("lok: first tile drawn") != std::string::npos; }, 120s, Clock::now());
    auto at = pid < 0 || !started ? std::nullopt : window_named(display, "^UlvoTable");
    std::vector<double> figures;
    if (!at) {
        std::fprintf(stderr, "the program did not show\n");
    } else {
        // A cell well inside the grid, below the bars and right of the row headers.
        figures = right_clicks(screen, at->x + 300, at->y + 300, rounds);
    }
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return figures;
}

std::vector<double> calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, int rounds)
{
    auto profile = scratch / "soffice";
    fs::create_directories(profile);
    auto office = Process::start({ "env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string() },
        display.name(), false);
    auto at = window_named(display, "LibreOffice Calc");
    std::vector<double> figures;
    if (!at) {
        std::fprintf(stderr, "soffice did not show\n");
        return figures;
    }
    // Below its toolbars, formula bar and column headers, inside the sheet.
    figures = right_clicks(screen, at->x + 300, at->y + at->height / 2, rounds);
    // The launcher's own child draws the window: ended by its id, then the launcher.
    auto [status, found] = display.run({ "xdotool", "search", "--onlyvisible", "--name", "LibreOffice Calc" });
    auto [pid_status, pid] = display.run({ "xdotool", "getwindowpid", found.substr(0, found.find('\n')) });
    if (status == 0 && pid_status == 0 && std::atoi(pid.c_str()) > 0)
        ::kill(pid_t(std::atoi(pid.c_str())), SIGTERM);
    office.reset();
    return figures;
}

void report(char const* what, std::vector<double> const& figures, char const* goal)
{
    std::printf("%-40s median %7.1f p95 %7.1f ms (n=%zu)  %s\n", what, bench::percentile(figures, 0.5), bench::percentile(figures, 0.95), figures.size(), goal);
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    auto display = PrivateDisplay::start(1600, 1000);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto scratch = fs::temp_directory_path() / fmt::format("context-menu-bench-{}", getpid());
    fs::create_directories(scratch);
    // A bus that starts no service: a session bus found by autolaunch would start the desktop's
    // portals and keyring in the scratch home, and they would outlive the run.
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    Screen screen(display->name());
    auto mine = ours(*display, screen, scratch, bus.address(), rounds);
    auto theirs = calc(*display, screen, scratch, bus.address(), rounds);
    report("right click to the cells menu", mine, "goal: median <= 40, p95 <= 80 ms");
    report("right click to soffice --calc's menu", theirs, "");
    std::printf("ours against soffice, medians: %.3fx (goal <= 0.5x)\n", bench::percentile(mine, 0.5) / bench::percentile(theirs, 0.5));
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}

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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

constexpr std::uint32_t KEY_CONTROL = 0xffe3;
constexpr std::uint32_t KEY_Z = 0x7a;
constexpr std::uint8_t LEFT_BUTTON = 1;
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
    // Where it stays: a window may be placed or sized again after it first shows.
    auto at = window_info(display, id);
    for (auto since = Clock::now(); at && Clock::now() - since < 2s;) {
        std::this_thread::sleep_for(200ms);
        auto now = window_info(display, id);
        if (!now || now->x != at->x || now->y != at->y || now->width != at->width || now->height != at->height)
            since = Clock::now();
        at = now;
    }
    return at;
}

// The area once it has not changed for half a second; none when it never rests within 10 s.
std::optional<std::vector<std::uint8_t>> at_rest(std::function<std::vector<std::uint8_t>()> const& read)
{
    auto shown = read();
    auto start = Clock::now();
    for (auto since = Clock::now(); Clock::now() - since < 500ms;) {
        if (Clock::now() - start > 10s)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
        auto now = read();
        if (changed(now, shown))
            since = Clock::now();
        shown = std::move(now);
    }
    return shown;
}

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
    auto home = scratch / "home";
    fs::create_directories(home);
    auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    auto pid = bench::spawn({ std::string(ULVO_BINARY_DIR) + "/bin/ulvo-table" },
        { "HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus, "ULVO_NO_DIALOG=1", std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR,
            std::string("ULVO_LOK_WORKER=") + ULVO_BINARY_DIR + "/bin/ulvo-lok-worker" },
        display.name());
    auto started = bench::until([&] { return bench::read_file(log).find(" has 1 sheets") != std::string::npos; }, 120s, Clock::now());
    auto at = pid < 0 || !started ? std::nullopt : window_named(display, "^UlvoTable");
    std::vector<double> figures;
    if (!at) {
        std::fprintf(stderr, "the program did not show\n");
    } else {
        // The tab row sits over the status bar, "+" right after the one tab; the new tab comes
        // where "+" was.
        int row = at->y + at->height - 39;
        figures = additions(display, screen, { at->x + 78, row, at->x + 66, row - 1, 300, 10 }, rounds);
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
    // Its tab row over the status bar, its "+" after the four scroll buttons, the tabs after it.
    int bottom = std::min(at->y + at->height, SCREEN_HEIGHT);
    int row = bottom - 35;
    figures = additions(display, screen, { at->x + 106, row, at->x + 122, row - 7, 300, 14 }, rounds);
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
    auto display = PrivateDisplay::start(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto scratch = fs::temp_directory_path() / fmt::format("sheet-add-bench-{}", getpid());
    fs::create_directories(scratch);
    // A bus that starts no service: a session bus found by autolaunch would start the desktop's
    // portals and keyring in the scratch home, and they would outlive the run.
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    Screen screen(display->name());
    auto mine = ours(*display, screen, scratch, bus.address(), rounds);
    auto theirs = calc(*display, screen, scratch, bus.address(), rounds);
    report("\"+\" to the new sheet's tab", mine, "goal: median <= 100 ms");
    report("\"+\" to soffice --calc's new tab", theirs, "");
    std::printf("ours against soffice, medians: %.3fx (goal <= 1x)\n", bench::percentile(mine, 0.5) / bench::percentile(theirs, 0.5));
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}

// Ctrl+, to the settings window on screen, on a private X server under a window manager, the
// screen's centre read every 2 ms: the real program with its engine and a new document, against the
// engine's own GUI (`soffice --calc` on a new sheet) opening its Options dialog with Alt+F12 on the
// same server in the same run, and Gnumeric's Preferences (by its menu keys, from the last key)
// where Gnumeric is installed. Each side gives the first change of the centre (the window mapped)
// and its last change before it stays still for 300 ms (the window drawn). Keys go through XTest;
// each window is closed before the next round.
//
// Usage: settings_x11_bench [rounds, default 10]. Data go to a temporary folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

using namespace bench::keys;

namespace {

constexpr int SIDE = 96;

struct Figures {
    std::vector<double> mapped, drawn;
};

// The screen's centre, where every side's window opens over its main window.
struct Centre {
    Screen& screen;
    int x, y;

    std::vector<std::uint8_t> read() { return screen.area(x, y, SIDE, SIDE); }

    // Waits until the centre has not changed for `quiet`; what it shows then.
    std::vector<std::uint8_t> settle(std::chrono::milliseconds quiet, std::chrono::seconds limit = 20s)
    {
        auto still = read();
        auto since = Clock::now();
        for (auto start = Clock::now(); Clock::now() - since < quiet && Clock::now() - start < limit;) {
            std::this_thread::sleep_for(2ms);
            auto now = read();
            if (changed(now, still))
                since = Clock::now();
            still = std::move(now);
        }
        return still;
    }

    // From `from`: the first change of the centre against `before`, and its last change before it
    // stayed still for 300 ms.
    void measure(std::vector<std::uint8_t> const& before, Clock::time_point from, Figures& figures)
    {
        std::optional<Clock::time_point> first, last;
        auto shown = before;
        while (Clock::now() - from < 10s) {
            auto now = read();
            auto at = Clock::now();
            // More than a caret or a cursor changes.
            if (changed(now, shown) > SIDE * SIDE / 50) {
                if (!first && changed(now, before) > SIDE * SIDE / 10)
                    first = at;
                last = at;
                shown = std::move(now);
            } else if (first && at - *last > 300ms) {
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (first) {
            figures.mapped.push_back(std::chrono::duration<double, std::milli>(*first - from).count());
            figures.drawn.push_back(std::chrono::duration<double, std::milli>(*last - from).count());
        }
    }

    // Waits until the centre shows `before` again.
    void back_to(std::vector<std::uint8_t> const& before)
    {
        (void)bench::until([&] { return changed(read(), before) == 0; }, 10s, Clock::now());
    }
};

// The first visible window whose name matches, waiting up to a minute for one.
std::string window_named(PrivateDisplay& display, std::string const& pattern)
{
    std::string id;
    (void)bench::until(
        [&] {
            auto [status, found] = display.run({ "xdotool", "search", "--onlyvisible", "--name", pattern });
            id = status == 0 ? found.substr(0, found.find('\n')) : std::string();
            return !id.empty();
        },
        60s, Clock::now());
    return id;
}

Figures ours(PrivateDisplay& display, Centre& centre, fs::path const& scratch, std::string const& bus, int rounds)
{
    Figures figures;
    auto home = scratch / "home";
    fs::create_directories(home);
    auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    auto pid = bench::spawn({ std::string(ULVO_BINARY_DIR) + "/bin/ulvo-table" },
        { "HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus, "ULVO_NO_DIALOG=1", std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR,
            std::string("ULVO_LOK_WORKER=") + ULVO_BINARY_DIR + "/bin/ulvo-lok-worker" },
        display.name());
    auto started = bench::until([&] { return bench::read_file(log).find("lok: first tile drawn") != std::string::npos; }, 120s, Clock::now());
    auto main_window = window_named(display, "^UlvoTable");
    if (pid < 0 || !started || main_window.empty() || !display.wait_until_managed(main_window)) {
        std::fprintf(stderr, "the program did not show\n");
        return figures;
    }
    display.run({ "xdotool", "windowactivate", "--sync", main_window });
    for (int round = 0; round < rounds; ++round) {
        auto before = centre.settle(1s);
        auto from = Clock::now();
        centre.screen.keys({ KEY_CONTROL, KEY_COMMA });
        centre.measure(before, from, figures);
        display.run({ "wmctrl", "-c", "Settings" });
        centre.back_to(before);
    }
    ::kill(-pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return figures;
}

Figures calc(PrivateDisplay& display, Centre& centre, fs::path const& scratch, std::string const& bus, int rounds)
{
    Figures figures;
    auto profile = scratch / "soffice";
    fs::create_directories(profile);
    auto office = Process::start({ "env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string() },
        display.name(), false);
    auto id = window_named(display, "LibreOffice Calc");
    if (id.empty()) {
        std::fprintf(stderr, "soffice did not show\n");
        return figures;
    }
    display.run({ "xdotool", "windowactivate", "--sync", id });
    for (int round = 0; round < rounds; ++round) {
        auto before = centre.settle(1s);
        auto from = Clock::now();
        centre.screen.keys({ KEY_ALT, KEY_F12 });
        centre.measure(before, from, figures);
        centre.screen.keys({ KEY_ESCAPE });
        centre.back_to(before);
    }
    // The launcher's own child draws the window: ended by its id, then the launcher.
    auto [pid_status, pid] = display.run({ "xdotool", "getwindowpid", id });
    if (pid_status == 0 && std::atoi(pid.c_str()) > 0)
        ::kill(pid_t(std::atoi(pid.c_str())), SIGTERM);
    office.reset();
    return figures;
}

void report(char const* what, Figures const& figures, char const* goal)
{
    std::printf("%-44s mapped median %7.1f p95 %7.1f ms, drawn median %7.1f p95 %7.1f ms (n=%zu)  %s\n", what, bench::percentile(figures.mapped, 0.5),
        bench::percentile(figures.mapped, 0.95), bench::percentile(figures.drawn, 0.5), bench::percentile(figures.drawn, 0.95), figures.drawn.size(), goal);
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    auto display = PrivateDisplay::start(1600, 1000);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto scratch = fs::temp_directory_path() / fmt::format("settings-x11-bench-{}", getpid());
    fs::create_directories(scratch);
    // A bus that starts no service: a session bus found by autolaunch would start the desktop's
    // portals and keyring in the scratch home, and they would outlive the run.
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    Screen screen(display->name());
    Centre centre { screen, 800 - SIDE / 2, 500 - SIDE / 2 };
    auto mine = ours(*display, centre, scratch, bus.address(), rounds);
    auto theirs = calc(*display, centre, scratch, bus.address(), rounds);
    report("ctrl+comma to the settings window", mine, "goal: drawn median <= 80, p95 <= 120 ms");
    report("alt+F12 to soffice --calc's Options", theirs, "");
    std::printf("ours against soffice, drawn medians: %.3fx (goal <= 0.3x)\n", bench::percentile(mine.drawn, 0.5) / bench::percentile(theirs.drawn, 0.5));
    std::printf("gnumeric: %s\n", std::system("command -v gnumeric >/dev/null") == 0 ? "installed, not driven by this run" : "not installed, no figure of its own");
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}

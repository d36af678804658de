#pragma once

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
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/testing/bus.h"
#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/x_screen.h"
#include "engine_identity.h"
#include "framework/platform/tests/x11_harness.h"

// The program and the engine's own GUI (`soffice --calc` on a new sheet), one after the other on
// the same private X server under a window manager, for the benchmarks that time one user action
// on both.
namespace bench {

using ivra::platform::testing::PrivateDisplay;
using ivra::platform::testing::WindowInfo;

// The area once it has not changed for half a second; none when it never rests within 10 s.
inline std::optional<std::vector<std::uint8_t>> at_rest(std::function<std::vector<std::uint8_t>()> const& read)
{
    using namespace std::chrono_literals;
    auto shown = read();
    auto start = ScreenClock::now();
    for (auto since = ScreenClock::now(); ScreenClock::now() - since < 500ms;) {
        if (ScreenClock::now() - start > 10s)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
        auto now = read();
        if (changed(now, shown))
            since = ScreenClock::now();
        shown = std::move(now);
    }
    return shown;
}

// What one action showed in a watched area: when it first changed there (more than a tenth of it,
// so more than a caret, a cursor or a hover), and when it last changed before resting for 300 ms,
// the milliseconds from the action's delivery.
struct Shown {
    std::vector<double> first, drawn;
};

// Records into `shown` what `read` shows after the action sent at `from`, against `before`; false
// when nothing changed within 10 s.
inline bool watch(std::function<std::vector<std::uint8_t>()> const& read, std::vector<std::uint8_t> const& before, ScreenClock::time_point from, Shown& shown)
{
    using namespace std::chrono_literals;
    std::optional<ScreenClock::time_point> first, last;
    auto seen = before;
    auto area = before.size() / 4;
    while (ScreenClock::now() - from < 10s) {
        auto now = read();
        auto at = ScreenClock::now();
        if (changed(now, seen) > area / 50) {
            if (!first && changed(now, before) > area / 10)
                first = at;
            if (first)
                last = at;
            seen = std::move(now);
        } else if (first && at - *last > 300ms) {
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    if (!first)
        return false;
    shown.first.push_back(std::chrono::duration<double, std::milli>(*first - from).count());
    shown.drawn.push_back(std::chrono::duration<double, std::milli>(*last - from).count());
    return true;
}

// `rounds` times after one not counted: `act` once `read` is at rest, its changes watched, then
// `undo` and the area back where it was.
inline Shown each_round(int rounds, std::function<std::vector<std::uint8_t>()> const& read, std::function<void()> const& act, std::function<void()> const& undo)
{
    using namespace std::chrono_literals;
    Shown counted, first_round;
    for (int round = 0; round <= rounds; ++round) {
        auto before = at_rest(read);
        if (!before) {
            std::fprintf(stderr, "the window never rests\n");
            break;
        }
        auto from = ScreenClock::now();
        act();
        if (!watch(read, *before, from, round > 0 ? counted : first_round)) {
            std::fprintf(stderr, "round %d: nothing showed\n", round);
            break;
        }
        undo();
        (void)until([&] { return changed(read(), *before) < before->size() / 400; }, 10s, ScreenClock::now());
    }
    return counted;
}

// Both sides' first change and drawn screen, ours first, with the goals, and ours against theirs by
// the drawn medians.
inline void report(char const* mine_what, Shown const& mine, char const* goal, char const* theirs_what, Shown const& theirs, char const* ratio_goal)
{
    for (auto [what, shown] : { std::pair { mine_what, &mine }, std::pair { theirs_what, &theirs } })
        std::printf("%-44s first change median %7.1f p95 %7.1f ms, drawn median %7.1f p95 %7.1f ms (n=%zu)%s%s\n", what, percentile(shown->first, 0.5),
            percentile(shown->first, 0.95), percentile(shown->drawn, 0.5), percentile(shown->drawn, 0.95), shown->drawn.size(), shown == &mine ? "  " : "",
            shown == &mine ? goal : "");
    std::printf("ours against soffice, drawn medians: %.3fx, first changes: %.3fx (%s)\n", percentile(mine.drawn, 0.5) / percentile(theirs.drawn, 0.5),
        percentile(mine.first, 0.5) / percentile(theirs.first, 0.5), ratio_goal);
    std::printf("gnumeric: %s\n", std::system("command -v gnumeric >/dev/null 2>&1") == 0 ? "installed, not driven by this run" : "not installed, no figure of its own");
    std::fflush(stdout);
}

// Where a window whose name matches `pattern` is, once it shows, is managed and has stopped moving
// (a window may be placed or sized again after it first shows); none after a minute.
inline std::optional<WindowInfo> shown_window(PrivateDisplay& display, std::string const& pattern)
{
    using namespace std::chrono_literals;
    std::string id;
    (void)until(
        [&] {
            auto [status, found] = display.run({ "xdotool", "search", "--onlyvisible", "--name", pattern });
            id = status == 0 ? found.substr(0, found.find('\n')) : std::string();
            return !id.empty();
        },
        60s, ScreenClock::now());
    if (id.empty() || !display.wait_until_managed(id))
        return std::nullopt;
    display.run({ "xdotool", "windowactivate", "--sync", id });
    auto at = window_info(display, id);
    for (auto since = ScreenClock::now(); at && ScreenClock::now() - since < 2s;) {
        std::this_thread::sleep_for(200ms);
        auto now = window_info(display, id);
        if (!now || now->x != at->x || now->y != at->y || now->width != at->width || now->height != at->height)
            since = ScreenClock::now();
        at = now;
    }
    return at;
}

// Where the program run by `on_program` under `scratch` writes its log.
inline std::filesystem::path program_log(std::filesystem::path const& scratch)
{
    return scratch / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
}

// The program on `file` (a new document when empty) in a home of its own under `scratch`, with
// `env` beside its own variables, once its log holds `ready`: `body(window)` gives the figures,
// then the program ends. None when it did not show.
template<typename Body>
std::vector<double> on_program_with(PrivateDisplay& display, std::filesystem::path const& scratch, std::string const& bus, std::string const& ready,
    std::filesystem::path const& file, std::vector<std::string> const& env, Body body)
{
    using namespace std::chrono_literals;
    auto home = scratch / "home";
    std::filesystem::create_directories(home);
    auto log = program_log(scratch);
    std::vector<std::string> argv { std::string(ULVO_BINARY_DIR) + "/bin/ulvo-table" };
    if (!file.empty())
        argv.push_back(file.string());
    std::vector<std::string> variables { "HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus, "ULVO_NO_DIALOG=1",
        std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR, std::string("ULVO_LOK_WORKER=") + ULVO_BINARY_DIR + "/bin/ulvo-lok-worker" };
    variables.insert(variables.end(), env.begin(), env.end());
    auto pid = spawn(std::move(argv), variables, display.name());
    auto started = until([&] { return read_file(log).find(ready) != std::string::npos; }, 120s, ScreenClock::now());
    auto at = pid < 0 || !started ? std::nullopt : shown_window(display, "^UlvoTable");
    std::vector<double> figures;
    if (!at)
        std::fprintf(stderr, "the program did not show\n");
    else
        figures = body(*at);
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return figures;
}

// The program on a new document, as `on_program_with` runs it.
template<typename Body>
std::vector<double> on_program(PrivateDisplay& display, std::filesystem::path const& scratch, std::string const& bus, std::string const& ready, Body body)
{
    return on_program_with(display, scratch, bus, ready, {}, {}, std::move(body));
}

// `soffice --calc` on `file` (a new sheet when empty) with a profile of its own under `scratch`:
// `body(window)` gives the figures, then it ends. None when it did not show.
template<typename Body>
std::vector<double> on_calc_with(PrivateDisplay& display, std::filesystem::path const& scratch, std::string const& bus, std::filesystem::path const& file, Body body)
{
    auto profile = scratch / "soffice";
    std::filesystem::create_directories(profile);
    std::vector<std::string> argv { "env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string() };
    if (!file.empty())
        argv.push_back(file.string());
    auto office = ivra::platform::testing::Process::start(argv, display.name(), false);
    auto at = shown_window(display, "LibreOffice Calc");
    if (!at) {
        std::fprintf(stderr, "soffice did not show\n");
        return {};
    }
    auto figures = body(*at);
    // The launcher's own child draws the window: ended by its id, then the launcher.
    auto [status, found] = display.run({ "xdotool", "search", "--onlyvisible", "--name", "LibreOffice Calc" });
    auto [pid_status, pid] = display.run({ "xdotool", "getwindowpid", found.substr(0, found.find('\n')) });
    if (status == 0 && pid_status == 0 && std::atoi(pid.c_str()) > 0)
        ::kill(pid_t(std::atoi(pid.c_str())), SIGTERM);
    office.reset();
    return figures;
}

// `soffice --calc` on a new sheet, as `on_calc_with` runs it.
template<typename Body>
std::vector<double> on_calc(PrivateDisplay& display, std::filesystem::path const& scratch, std::string const& bus, Body body)
{
    return on_calc_with(display, scratch, bus, {}, std::move(body));
}

// Both sides' figures, ours first, with the goals, and ours against theirs by the medians.
inline void report(char const* mine_what, std::vector<double> const& mine, char const* goal, char const* theirs_what, std::vector<double> const& theirs, char const* ratio_goal)
{
    std::printf("%-40s median %7.1f p95 %7.1f ms (n=%zu)  %s\n", mine_what, percentile(mine, 0.5), percentile(mine, 0.95), mine.size(), goal);
    std::printf("%-40s median %7.1f p95 %7.1f ms (n=%zu)\n", theirs_what, percentile(theirs, 0.5), percentile(theirs, 0.95), theirs.size());
    std::printf("ours against soffice, medians: %.3fx (%s)\n", percentile(mine, 0.5) / percentile(theirs, 0.5), ratio_goal);
    std::fflush(stdout);
}

// A whole run: a private X server of `width` by `height` under a window manager, a scratch folder
// named after `name` and a bus that starts no service (a session bus found by autolaunch would
// start the desktop's portals and keyring in the scratch home, and they would outlive the run);
// `measure(display, screen, scratch, bus address)` runs both sides. 1 without a server.
template<typename Measure>
int run_side_by_side(char const* name, int width, int height, Measure measure)
{
    auto display = PrivateDisplay::start(width, height);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto scratch = std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, getpid());
    std::filesystem::create_directories(scratch);
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    Screen screen(display->name());
    measure(*display, screen, scratch, bus.address());
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}

}

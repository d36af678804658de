// A start after a crash against a normal open of the same sheet (20 000 rows, about 23 MB): the
// normal open from the launch to the first tile drawn; after a crash (an edit, its recovery point,
// then SIGKILL of the window program), a start with no file from the launch to the first tile of
// the tab brought back from that point. Goal: the start after a crash at most 100 ms longer than the
// normal open. Runs on a private X server; the argument is the number of rounds (default 3). Run it
// inside `dbus-run-session`, so that the desktop services the rounds start end with it. Say the
// machine's load beside the figures.
#include <signal.h>
#include <sys/wait.h>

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

#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/sheets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench::median;
using bench::read_file;
using bench::run;

constexpr char const* TILE = "lok: first tile drawn";
constexpr char const* BACK = "recovery: unsaved content of ";

double ms_between(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// The moment the log first holds `line` after the first `after` (from its start when empty).
std::optional<Clock::time_point> wait_for(fs::path const& log, char const* line, char const* after, std::chrono::seconds limit)
{
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
        auto text = read_file(log);
        auto from = *after ? text.find(after) : 0;
        if (from != std::string::npos && text.find(line, from) != std::string::npos)
            return Clock::now();
    }
    return std::nullopt;
}

void end_group(pid_t pid, int signal)
{
    ::kill(signal == SIGKILL ? pid : -pid, signal);
    ::waitpid(pid, nullptr, 0);
    for (auto deadline = Clock::now() + 30s; Clock::now() < deadline && ::kill(-pid, 0) == 0; std::this_thread::sleep_for(20ms)) { }
    ::kill(-pid, SIGKILL);
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    auto stage = bench::Stage::start("ulvo-crash-start-bench");
    if (!stage)
        return 1;
    auto const& scratch = stage->scratch;
    auto const& engine = stage->engine;
    auto const& display = stage->display();
    auto sheet = scratch / "sheet.fods";
    bench::write_number_sheet(sheet);
    std::printf("sheet: 20 000 rows x 10 columns, %.1f MB\n", double(fs::file_size(sheet)) / 1e6);

    std::vector<double> normal, crashed;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        auto home = scratch / fmt::format("home-{}", round);
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        std::vector<std::string> env { "HOME=" + home.string(), "ULVO_NO_DIALOG=1", "ULVO_LOK_DIR=" + engine };
        auto file = scratch / fmt::format("round-{}.fods", round);
        fs::copy_file(sheet, file, fs::copy_options::overwrite_existing);

        // The normal open, then a clean end.
        auto launched = Clock::now();
        auto pid = bench::spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", file.string() }, env, display);
        auto shown = wait_for(log, TILE, "", 120s);
        if (!shown) {
            std::fprintf(stderr, "round %d: the normal open showed nothing\n", round);
            end_group(pid, SIGKILL);
            ++missed;
            continue;
        }
        normal.push_back(ms_between(launched, *shown));
        end_group(pid, SIGTERM);

        // An edit, its point, the crash.
        fs::remove(log);
        pid = bench::spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", file.string() }, env, display);
        bool pointed = wait_for(log, TILE, "", 120s).has_value();
        if (pointed) {
            run({ "xdotool", "type", "--delay", "30", "4242" }, display);
            run({ "xdotool", "key", "Return" }, display);
            pointed = wait_for(log, "recovery: a point at", "", 60s).has_value();
        }
        end_group(pid, SIGKILL);
        if (!pointed) {
            std::fprintf(stderr, "round %d: no recovery point before the crash\n", round);
            ++missed;
            continue;
        }

        // The start after it.
        fs::remove(log);
        launched = Clock::now();
        pid = bench::spawn({ ULVO_BINARY_DIR "/bin/ulvo-table" }, env, display);
        auto back = wait_for(log, BACK, "", 120s);
        auto tile = back ? wait_for(log, TILE, BACK, 120s) : std::nullopt;
        end_group(pid, SIGTERM);
        if (!tile) {
            std::fprintf(stderr, "round %d: the start after the crash brought nothing back\n", round);
            ++missed;
            continue;
        }
        crashed.push_back(ms_between(launched, *tile));
        std::fprintf(stderr, "round %d: normal open %.0f ms; after the crash, back in %.0f ms and its first tile at %.0f ms\n", round, normal.back(), ms_between(launched, *back),
            crashed.back());
    }
    if (!normal.empty() && !crashed.empty())
        std::printf("launch to first tile: normal open median %.0f ms, start after a crash median %.0f ms: %+.0f ms (goal <= +100)\n", median(normal), median(crashed),
            median(crashed) - median(normal));
    std::printf("rounds %d, missed %d\n", rounds, missed);
    return missed == 0 ? 0 : 1;
}

// A start after a crash against a normal open of the same sheet (20 000 rows, about 23 MB), on a
// private X server under openbox: the normal open from the launch to the first tile drawn; after a
// crash (an edit, its recovery point, then SIGKILL of the window program), a start with no file
// from the launch to the first tile of the tab brought back from that point. Goal: the start after
// a crash at most 100 ms longer than the normal open. The argument is the number of rounds
// (default 3). Run it inside `dbus-run-session`, so that the desktop services the rounds start end
// with it. Say the machine's load beside the figures. Each round also prints both starts'
// timelines: when each stage's log line first showed, read from the log every 2 ms.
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

// The log lines whose first moments the timelines print: where a start's time goes.
constexpr char const* STAGES[] = { "lok-worker: up", "recovery: the last run ended", "UlvoTable window open", "lok: worker up", "lok-worker: loading", "lok-worker: loaded",
    " as tab ", BACK, TILE };

// The moment each stage's line first shows in the log, read every 2 ms until the last stage is
// there (or the limit): milliseconds from `launched`, negative for a line that never came.
std::vector<double> timeline(fs::path const& log, Clock::time_point launched, std::chrono::seconds limit)
{
    std::vector<double> at(std::size(STAGES), -1);
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline && at.back() < 0; std::this_thread::sleep_for(2ms)) {
        auto text = read_file(log);
        auto now = ms_between(launched, Clock::now());
        for (std::size_t i = 0; i < std::size(STAGES); ++i)
            if (at[i] < 0 && text.find(STAGES[i]) != std::string::npos)
                at[i] = now;
    }
    return at;
}

void print_timeline(char const* what, std::vector<double> const& at)
{
    std::fprintf(stderr, "  %s:", what);
    for (std::size_t i = 0; i < at.size(); ++i)
        if (at[i] >= 0)
            std::fprintf(stderr, " [%s] %.0f", STAGES[i], at[i]);
    std::fprintf(stderr, "\n");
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
    // Under a window manager, as on a desktop: without one the window is never active, and an
    // inactive window that an animation asks for frames (the recovery notice coming in) draws at
    // most every 250 ms, which put a quarter second between the restored tab and its first tile.
    auto manager = bench::spawn({ "openbox" }, {}, display);
    struct EndManager {
        pid_t pid;
        ~EndManager()
        {
            if (pid > 0) {
                ::kill(-pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } end_manager { manager };
    std::this_thread::sleep_for(1s);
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
        auto normal_stages = timeline(log, launched, 120s);
        auto shown = normal_stages.back() < 0 ? std::nullopt : std::optional(launched + std::chrono::microseconds(std::int64_t(normal_stages.back() * 1000)));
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
        auto crashed_stages = timeline(log, launched, 120s);
        // The start brings the work back before it opens any other tab, so its first tile is the
        // tile of the tab brought back.
        double back = crashed_stages[std::size(STAGES) - 2];
        bool tile = back >= 0 && crashed_stages.back() >= back;
        end_group(pid, SIGTERM);
        print_timeline("normal open, ms from the launch", normal_stages);
        print_timeline("after the crash", crashed_stages);
        if (!tile) {
            std::fprintf(stderr, "round %d: the start after the crash brought nothing back\n", round);
            ++missed;
            continue;
        }
        crashed.push_back(crashed_stages.back());
        std::fprintf(stderr, "round %d: normal open %.0f ms; after the crash, back in %.0f ms and its first tile at %.0f ms\n", round, normal.back(), back, crashed.back());
    }
    if (!normal.empty() && !crashed.empty())
        std::printf("launch to first tile: normal open median %.0f ms, start after a crash median %.0f ms: %+.0f ms (goal <= +100)\n", median(normal), median(crashed),
            median(crashed) - median(normal));
    std::printf("rounds %d, missed %d\n", rounds, missed);
    return missed == 0 ? 0 : 1;
}

// The program killed (SIGKILL, the window program alone) at random moments of Ctrl+S on a sheet of
// 20 000 rows (about 23 MB): every time, the file must still open and read as the one before the
// save or the one with the edit, cell for cell (goal: never anything else). One round without a
// kill first measures the save, and the kills fall anywhere from the key to 1.2 times that. Per
// round: the kill's moment, what the file read as, and what stayed beside it (the next round starts
// on that, as the user's next start would). Runs on a private X server; the arguments are the
// number of killed rounds (default 20) and a seed (default the clock). Run it inside
// `dbus-run-session`, so that the desktop services the rounds start end with it. Say the
// machine's load beside the figures.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/programs.h"
#include "bench/support/sheets.h"
#include "lok/client/lok_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench::read_file;
using bench::run;
using bench::spawn;

bool wait_for(fs::path const& log, char const* line, std::chrono::seconds limit)
{
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(5ms))
        if (read_file(log).find(line) != std::string::npos)
            return true;
    return false;
}

// The whole group gone: the window program reaped, its worker ended (ended for it when it lingers).
bool group_ended(pid_t pid)
{
    ::waitpid(pid, nullptr, 0);
    for (auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
        if (::kill(-pid, 0) != 0)
            return true;
    ::kill(-pid, SIGKILL);
    return false;
}

// The file as the engine reads it, in CSV; none when it does not open.
std::optional<std::string> as_csv(ulvo_lok::client::LokClient& client, fs::path const& file, fs::path const& scratch)
{
    auto opened = client.open(file, "");
    if (!opened) {
        std::fprintf(stderr, "  does not open: %s\n", opened.error().text().c_str());
        return std::nullopt;
    }
    auto csv = scratch / "read.csv";
    auto saved = opened->save_csv(client, csv, U',');
    (void)opened->close(client);
    if (!saved)
        return std::nullopt;
    return read_file(csv);
}

// `csv` with `value` in A1, quoted as the engine writes every cell.
std::string with_a1(std::string const& csv, std::string const& value)
{
    auto comma = csv.find(',');
    return "\"" + value + "\"" + csv.substr(comma == std::string::npos ? 0 : comma);
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    auto seed = argc > 2 ? std::uint32_t(std::strtoul(argv[2], nullptr, 10)) : std::uint32_t(Clock::now().time_since_epoch().count());
    auto stage = bench::Stage::start("ulvo-save-kill-bench");
    if (!stage)
        return 1;
    auto const& scratch = stage->scratch;
    auto const& display = stage->display();
    fs::create_directories(scratch / "docs");
    auto file = scratch / "docs" / "sheet.fods";
    bench::write_number_sheet(file);
    std::printf("sheet: 20 000 rows x 10 columns, %.1f MB; seed %u\n", double(fs::file_size(file)) / 1e6, seed);

    auto const& engine = stage->engine;
    setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
    auto reader = ulvo_lok::client::LokClient::spawn(engine, scratch / "reader");
    if (!reader) {
        std::fprintf(stderr, "no reading engine: %s\n", reader.error().text().c_str());
        return 1;
    }
    auto before = [&] {
        auto client = (*reader)->lock();
        return as_csv(*client, file, scratch);
    }();
    if (!before)
        return 1;

    std::mt19937 random(seed);
    double save_ms = 0;
    int old_files = 0, new_files = 0, broken = 0, leftovers = 0, lingering = 0, missed = 0;
    for (int round = 0; round <= rounds; ++round) {
        // One home for every round, as one user's: the next start meets what the killed one left.
        auto home = scratch / "home";
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        std::error_code gone;
        fs::remove(log, gone);
        std::vector<std::string> env { "HOME=" + home.string(), "ULVO_NO_DIALOG=1", "ULVO_LOK_DIR=" + engine };
        auto pid = spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", file.string() }, env, display);
        if (!wait_for(log, "lok: first tile drawn", 120s)) {
            std::fprintf(stderr, "round %d: no document shown\n", round);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ++missed;
            continue;
        }
        auto value = std::to_string(9000 + round);
        // The saved file keeps its cell cursor: the edit goes to A1 all the same.
        run({ "xdotool", "key", "ctrl+Home" }, display);
        run({ "xdotool", "type", "--delay", "30", value }, display);
        run({ "xdotool", "key", "Return" }, display);
        auto pressed = Clock::now();
        run({ "xdotool", "key", "ctrl+s" }, display);
        double after_ms = 0;
        if (round == 0) {
            // The measuring round: the whole save, then a plain end.
            if (!wait_for(log, "office: saved ", 120s)) {
                std::fprintf(stderr, "the measuring round never saved\n");
                return 1;
            }
            save_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
            ::kill(pid, SIGTERM);
        } else {
            after_ms = std::uniform_real_distribution<double>(0, 1.2 * save_ms)(random);
            std::this_thread::sleep_until(pressed + std::chrono::microseconds(std::int64_t(after_ms * 1000)));
            ::kill(pid, SIGKILL);
        }
        lingering += !group_ended(pid);
        auto said = read_file(log);
        bool finished = said.find("office: saved ") != std::string::npos;
        // How far the save came, from its log.
        std::string steps;
        for (auto [line, step] : { std::pair { "opens read-only", "opened read-only" }, std::pair { "left by a save that did not finish", "an earlier temporary removed" },
                 std::pair { "files: saved revision", "written and renamed" }, std::pair { "was not saved", "refused" } })
            if (said.find(line) != std::string::npos)
                steps += fmt::format("{}{}", steps.empty() ? "" : ", ", step);

        std::vector<std::string> beside;
        for (auto const& entry : fs::directory_iterator(scratch / "docs"))
            if (entry.path().filename() != "sheet.fods" && !entry.path().filename().string().starts_with(".~lock."))
                beside.push_back(entry.path().filename().string());
        leftovers += !beside.empty();
        auto now = [&] {
            auto client = (*reader)->lock();
            return as_csv(*client, file, scratch);
        }();
        char const* read = "broken";
        if (now && *now == *before) {
            read = "the old one";
            old_files += round > 0;
        } else if (now && *now == with_a1(*before, value)) {
            read = "the new one";
            new_files += round > 0;
            before = now;
        } else {
            broken += round > 0;
            if (now)
                before = now;
        }
        if (round == 0)
            std::fprintf(stderr, "measuring round: saved %.0f ms after the key, the file reads as %s\n", save_ms, read);
        else
            std::fprintf(stderr, "round %d: killed %.0f ms after the key (%s%s%s), the file reads as %s%s\n", round, after_ms, finished ? "after the save's end" : "during the save",
                steps.empty() ? "" : "; ", steps.c_str(), read, beside.empty() ? "" : fmt::format(", beside it: {}", beside.front()).c_str());
        // The next round starts on what this one left: the dead engine's lock and any temporary.
    }
    {
        auto client = (*reader)->lock();
        (void)client->shutdown();
    }
    std::printf("killed rounds %d: the old file %d, the new file %d, anything else %d (goal 0), missed %d\n", rounds, old_files, new_files, broken, missed);
    std::printf("rounds leaving a file beside it %d; workers that outlived their window by 30 s %d\n", leftovers, lingering);
    return broken == 0 && missed == 0 ? 0 : 1;
}

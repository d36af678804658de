// Ctrl+S on a sheet of 10 000 rows x 10 columns, as .ods and as .xlsx: from the key to the file
// renamed into place (inotify's moved-to of its name), against the bare worker doing the same work
// in the same run (an edit, the engine's save of the document to a temporary file that it takes as
// its own, read back and written with `write_atomic`), and against the engine's own GUI
// (`soffice --calc` on a copy of the same file, its profile told not to ask about the format) from
// its Ctrl+S to its file written (moved into place or closed after writing, whichever comes first).
// Goals: median at most 1.15 times the bare worker's and at most 0.7 times soffice's. Beside them
// the bare worker's save as a copy (which leaves the document where it was).
//
// During each of the program's saves the main thread is sampled about every 0.2 ms through
// /proc: the longest stretch it spent outside its event loop's poll is the longest frame gap the
// save made (goal: none above 16.7 ms; the same figure over a second of rest is printed beside as
// the floor); the peak resident size of the window program and of its worker against their size
// just before Ctrl+S (goal: at most 3 times the file's size above it).
//
// Runs on a private X server; the argument is the number of saves per format (default 7). Run it
// inside `dbus-run-session`. Say the machine's load beside the figures.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/sheets.h"
#include "files/save/atomic.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench::median;
using bench::read_file;
using bench::run;

// The engine's key code of Return.
constexpr std::int32_t KEY_RETURN = 1280;

double ms_since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

bool wait_for_log(fs::path const& log, char const* line, std::chrono::seconds limit)
{
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
        if (read_file(log).find(line) != std::string::npos)
            return true;
    return false;
}

// Waits for `name` to be moved into the watched folder.
bool moved_in(int watch, std::string const& name, std::chrono::seconds limit)
{
    alignas(inotify_event) char buffer[8192];
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        pollfd ready { watch, POLLIN, 0 };
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        auto n = ::read(watch, buffer, sizeof buffer);
        for (char* at = buffer; n > 0 && at < buffer + n;) {
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            if ((event->mask & IN_MOVED_TO) && event->len && name == event->name)
                return true;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return false;
}

// The moment `name` was last written in the watched folder (moved in, or closed after writing)
// before the folder's events rested for two seconds: the engine's GUI opens its file for writing
// when a save starts, before it writes anything, so the first such event is not the save's end.
// None when nothing was written within `limit`. With `said`, every event is printed.
std::optional<Clock::time_point> last_written(int watch, std::string const& name, std::chrono::seconds limit, Clock::time_point from, bool said)
{
    alignas(inotify_event) char buffer[8192];
    std::optional<Clock::time_point> last;
    bool moved = false;
    auto quiet_since = Clock::now();
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline && !(last && Clock::now() - quiet_since > 2s);) {
        pollfd ready { watch, POLLIN, 0 };
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        auto n = ::read(watch, buffer, sizeof buffer);
        auto now = Clock::now();
        for (char* at = buffer; n > 0 && at < buffer + n;) {
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            quiet_since = now;
            if (said)
                std::fprintf(stderr, "  %8.1f ms %08x %s\n", std::chrono::duration<double, std::milli>(now - from).count(), event->mask, event->len ? event->name : "");
            // Its save writes a temporary sibling and moves it in, then opens the file again: the
            // move is the moment comparable with ours, a close after writing where nothing moved.
            if ((event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) && event->len && name == event->name && !(moved && (event->mask & IN_CLOSE_WRITE))) {
                last = now;
                moved = moved || (event->mask & IN_MOVED_TO);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    return last;
}

std::string first_line(fs::path const& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The resident size in bytes, 0 when the process is gone.
std::uint64_t resident(pid_t pid)
{
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:"))
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// The window program's worker: its child of that name.
pid_t worker_of(pid_t program)
{
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        auto stat = first_line(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(ulvo-lok-worker)") == std::string::npos)
            continue;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) == 1 && parent == program)
            return pid_t(std::atoi(name.c_str()));
    }
    return -1;
}

// What a sampler saw of the program while it ran: the main thread's longest stretch outside its
// poll, and both processes' peak resident sizes.
struct Sampled {
    double longest_gap_ms { 0 };
    std::uint64_t program_peak { 0 };
    std::uint64_t worker_peak { 0 };
};

// Samples `program`'s main thread (its syscall: 7 is poll, where its event loop waits) and both
// processes' resident sizes until `stop` is set.
Sampled sample_until(pid_t program, pid_t worker, std::atomic<bool> const& stop)
{
    Sampled seen;
    auto syscall_file = fmt::format("/proc/{}/task/{}/syscall", program, program);
    std::optional<Clock::time_point> busy_since;
    int round = 0;
    while (!stop.load()) {
        auto now = Clock::now();
        auto line = first_line(syscall_file);
        bool waiting = line.starts_with("7 ");
        if (waiting) {
            if (busy_since)
                seen.longest_gap_ms = std::max(seen.longest_gap_ms, std::chrono::duration<double, std::milli>(now - *busy_since).count());
            busy_since.reset();
        } else if (!busy_since) {
            busy_since = now;
        }
        // The sizes less often: reading status costs more than the syscall line.
        if (round++ % 10 == 0) {
            seen.program_peak = std::max(seen.program_peak, resident(program));
            if (worker > 0)
                seen.worker_peak = std::max(seen.worker_peak, resident(worker));
        }
        std::this_thread::sleep_for(200us);
    }
    if (busy_since)
        seen.longest_gap_ms = std::max(seen.longest_gap_ms, ms_since(*busy_since));
    seen.program_peak = std::max(seen.program_peak, resident(program));
    if (worker > 0)
        seen.worker_peak = std::max(seen.worker_peak, resident(worker));
    return seen;
}

// A profile of the engine's own GUI that skips its first-start dialogs and saves an .xlsx
// without asking whether to keep the format.
void prepare_calc_profile(fs::path const& profile)
{
    fs::create_directories(profile / "user");
    std::ofstream(profile / "user" / "registrymodifications.xcu") << R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="WarnAlienFormat" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="CreateBackup" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="AutoSave" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";
    fs::create_directories(profile / "home");
}

// The engine's own GUI on `file`: Ctrl+S after an edit, `saves` times, to the file written.
std::vector<double> calc_saves(fs::path const& scratch, fs::path const& engine, fs::path const& file, int saves, std::string const& display, int& failed)
{
    auto profile = scratch / "calc-profile";
    prepare_calc_profile(profile);
    auto soffice = fs::path(engine) / "soffice";
    auto pid = bench::spawn({ fs::exists(soffice) ? soffice.string() : std::string("soffice"), "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string(), file.string() },
        { "HOME=" + (profile / "home").string() }, display);
    std::vector<double> figures;
    std::string window;
    for (auto deadline = Clock::now() + 120s; window.empty() && Clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
        auto list = scratch / "calc-window";
        auto found = run({ "sh", "-c", fmt::format("xdotool search --onlyvisible --name '^{} .* LibreOffice Calc$' > '{}'", file.filename().string(), list.string()) }, display);
        if (found == 0)
            window = first_line(list);
    }
    if (window.empty()) {
        std::fprintf(stderr, "soffice did not show %s\n", file.filename().c_str());
        ++failed;
    } else {
        // Its cells come after its frame; what it draws next is not waited on.
        std::this_thread::sleep_for(3s);
        run({ "xdotool", "windowfocus", "--sync", window }, display);
        int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MODIFY);
        for (int round = 0; round < saves; ++round) {
            run({ "xdotool", "type", "--delay", "30", std::to_string(5000 + round) }, display);
            run({ "xdotool", "key", "Return" }, display);
            std::this_thread::sleep_for(300ms);
            // What its typing wrote is not this save's.
            alignas(inotify_event) char drain[8192];
            while (::read(watch, drain, sizeof drain) > 0) { }
            auto pressed = Clock::now();
            run({ "xdotool", "key", "ctrl+s" }, display);
            if (round == 0)
                std::fprintf(stderr, "soffice's Ctrl+S of %s, the folder's events:\n", file.filename().c_str());
            auto written = last_written(watch, file.filename().string(), 60s, pressed, round == 0);
            if (!written) {
                std::fprintf(stderr, "soffice's Ctrl+S wrote no %s\n", file.filename().c_str());
                ++failed;
                break;
            }
            figures.push_back(std::chrono::duration<double, std::milli>(*written - pressed).count());
        }
        ::close(watch);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return figures;
}

}

int main(int argc, char** argv)
{
    int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto stage = bench::Stage::start("ulvo-save-speed-bench");
    if (!stage)
        return 1;
    auto const& scratch = stage->scratch;
    auto const& engine = stage->engine;
    auto const& display = stage->display();
    setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
    auto flat = scratch / "sheet.fods";
    bench::write_number_sheet(flat, 10000);
    auto bare = ulvo_lok::client::LokClient::spawn(engine, scratch / "bare");
    if (!bare) {
        std::fprintf(stderr, "no bare worker: %s\n", bare.error().text().c_str());
        return 1;
    }
    int failed = 0;
    for (char const* format : { "ods", "xlsx" }) {
        auto folder = scratch / format;
        fs::create_directories(folder);
        auto file = folder / fmt::format("sheet.{}", format);
        // The bare worker as the program saves: after an edit, the engine's save that makes the
        // written file the document's own (its saved state is the file's from then on); beside it
        // the same save as a copy, which leaves the document where it was.
        std::vector<double> worker_ms;
        std::vector<double> copy_ms;
        {
            auto client = (*bare)->lock();
            auto doc = client->open(flat, "");
            if (!doc || !doc->save_to(*client, file, format)) {
                std::fprintf(stderr, "%s: the bare worker could not write the sheet\n", format);
                return 1;
            }
            for (int round = 0; round < saves; ++round) {
                for (bool own : { true, false }) {
                    auto typed = doc->text_input(*client, ulvo_lok::client::TextInputType::Text, std::to_string(4000 + round));
                    if (!typed || !doc->text_input(*client, ulvo_lok::client::TextInputType::End, "") || !doc->key(*client, 13, KEY_RETURN)) {
                        ++failed;
                        continue;
                    }
                    auto started = Clock::now();
                    auto temporary = folder / fmt::format("bare.{}", format);
                    auto written = own ? doc->save_and_own(*client, temporary, format) : doc->save_to(*client, temporary, format);
                    auto bytes = read_file(temporary);
                    auto renamed = written ? ulvo_files::save::write_atomic(folder / fmt::format("bare-target.{}", format), bytes, std::uint64_t(round + 1)) : base::Result<ulvo_files::save::DiskStamp>(written.error());
                    (own ? worker_ms : copy_ms).push_back(ms_since(started));
                    if (!renamed)
                        ++failed;
                    fs::remove(temporary);
                }
            }
            (void)doc->close(*client);
        }

        auto home = scratch / fmt::format("home-{}", format);
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        auto pid = bench::spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", file.string() }, { "HOME=" + home.string(), "ULVO_NO_DIALOG=1", "ULVO_LOK_DIR=" + engine }, display);
        std::vector<double> program_ms;
        std::vector<double> gaps_ms;
        std::vector<double> program_grew;
        std::vector<double> worker_grew;
        double resting_gap_ms = 0;
        std::vector<double> typing_gaps_ms;
        if (wait_for_log(log, "lok: first tile drawn", 120s)) {
            auto worker = worker_of(pid);
            {
                // The floor: the longest stretch outside the poll over a second of rest.
                std::this_thread::sleep_for(2s);
                std::atomic<bool> stop { false };
                std::thread sampler([&] { resting_gap_ms = sample_until(pid, worker, stop).longest_gap_ms; });
                std::this_thread::sleep_for(1s);
                stop = true;
                sampler.join();
            }
            int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO);
            for (int round = 0; round < saves; ++round) {
                {
                    // The same figure while typing the edit: the frames of typing, as a floor.
                    std::atomic<bool> stop { false };
                    std::thread sampler([&] { typing_gaps_ms.push_back(sample_until(pid, worker, stop).longest_gap_ms); });
                    run({ "xdotool", "type", "--delay", "30", std::to_string(4000 + round) }, display);
                    run({ "xdotool", "key", "Return" }, display);
                    // The typed cell's own frames are not the save's.
                    std::this_thread::sleep_for(300ms);
                    stop = true;
                    sampler.join();
                }
                auto program_before = resident(pid);
                auto worker_before = worker > 0 ? resident(worker) : 0;
                std::atomic<bool> stop { false };
                Sampled seen;
                std::thread sampler([&] { seen = sample_until(pid, worker, stop); });
                auto pressed = Clock::now();
                run({ "xdotool", "key", "ctrl+s" }, display);
                bool renamed = moved_in(watch, file.filename().string(), 60s);
                auto took = ms_since(pressed);
                // The save's last step on the main thread follows the rename.
                std::this_thread::sleep_for(100ms);
                stop = true;
                sampler.join();
                if (!renamed) {
                    std::fprintf(stderr, "%s: no rename within 60 s of Ctrl+S; the program's log:\n%s\n", format, read_file(log).c_str());
                    ++failed;
                    break;
                }
                program_ms.push_back(took);
                gaps_ms.push_back(seen.longest_gap_ms);
                program_grew.push_back(double(seen.program_peak) - double(program_before));
                worker_grew.push_back(double(seen.worker_peak) - double(worker_before));
            }
            ::close(watch);
        } else {
            std::fprintf(stderr, "%s: the program drew no tile; its log:\n%s\n", format, read_file(log).c_str());
            ++failed;
        }
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);

        auto calc_file = folder / "calc" / file.filename();
        fs::create_directories(calc_file.parent_path());
        fs::copy_file(file, calc_file, fs::copy_options::overwrite_existing);
        auto calc_ms = calc_saves(scratch / format, engine, calc_file, saves, display, failed);

        auto ours = median(program_ms), theirs = median(worker_ms), calc = median(calc_ms);
        auto size = double(fs::file_size(file));
        std::printf("%4s: Ctrl+S to the file renamed median %.0f ms over %zu saves; the bare worker's owning save and atomic write median %.0f ms; ratio %.2f (goal <= 1.15); "
                    "the bare worker's copy %.0f ms (ratio %.2f)\n",
            format, ours, program_ms.size(), theirs, theirs > 0 ? ours / theirs : 0.0, median(copy_ms), median(copy_ms) > 0 ? ours / median(copy_ms) : 0.0);
        std::printf("%4s: soffice's own Ctrl+S to its file written median %.0f ms over %zu saves; ours against it %.2f (goal <= 0.7)\n", format, calc, calc_ms.size(),
            calc > 0 ? ours / calc : 0.0);
        std::printf("%4s: the main thread's longest stretch outside its poll during a save median %.1f ms, worst %.1f ms (goal: none above 16.7 ms); at rest %.1f ms; "
                    "while typing the edit median %.1f ms, worst %.1f ms\n",
            format, median(gaps_ms), gaps_ms.empty() ? 0.0 : *std::ranges::max_element(gaps_ms), resting_gap_ms, median(typing_gaps_ms),
            typing_gaps_ms.empty() ? 0.0 : *std::ranges::max_element(typing_gaps_ms));
        std::printf("%4s: the file %.2f MB; peak resident size above the size before Ctrl+S, window program median %.2f MB, worst %.2f MB (%.2f times the file; goal <= 3), "
                    "its worker median %.2f MB\n",
            format, size / 1e6, median(program_grew) / 1e6, program_grew.empty() ? 0.0 : *std::ranges::max_element(program_grew) / 1e6,
            program_grew.empty() ? 0.0 : *std::ranges::max_element(program_grew) / size, median(worker_grew) / 1e6);
        std::fflush(stdout);
    }
    {
        auto client = (*bare)->lock();
        (void)client->shutdown();
    }
    return failed == 0 ? 0 : 1;
}

// Ctrl+S on a sheet of 10 000 rows x 10 columns, as .ods and as .xlsx: from the key to the file
// renamed into place (inotify's moved-to of its name), against the bare worker doing the same work
// in the same run (an edit, the engine's save of the document to a temporary file that it takes as
// its own, read back and written with `write_atomic`). Goal: median at most 1.15 times the bare
// worker's. Per format the medians and the ratio, and beside them the bare worker's save as a copy
// (which leaves the document where it was). The engine's own GUI's Ctrl+S, frame gaps and memory
// during the save are not measured here. Runs on a private X server; the argument is the number of
// saves per format (default 7). Run it inside `dbus-run-session`. Say the machine's load beside
// the figures.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
        if (wait_for_log(log, "lok: first tile drawn", 120s)) {
            int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO);
            for (int round = 0; round < saves; ++round) {
                run({ "xdotool", "type", "--delay", "30", std::to_string(4000 + round) }, display);
                run({ "xdotool", "key", "Return" }, display);
                auto pressed = Clock::now();
                run({ "xdotool", "key", "ctrl+s" }, display);
                if (!moved_in(watch, file.filename().string(), 60s)) {
                    ++failed;
                    break;
                }
                program_ms.push_back(ms_since(pressed));
            }
            ::close(watch);
        } else {
            ++failed;
        }
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        auto ours = median(program_ms), theirs = median(worker_ms);
        std::printf("%4s: Ctrl+S to the file renamed median %.0f ms over %zu saves; the bare worker's owning save and atomic write median %.0f ms; ratio %.2f (goal <= 1.15); "
                    "the bare worker's copy %.0f ms (ratio %.2f)\n",
            format, ours, program_ms.size(), theirs, theirs > 0 ? ours / theirs : 0.0, median(copy_ms), median(copy_ms) > 0 ? ours / median(copy_ms) : 0.0);
    }
    {
        auto client = (*bare)->lock();
        (void)client->shutdown();
    }
    return failed == 0 ? 0 : 1;
}

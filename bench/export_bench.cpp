// A 20-page PDF export as the program makes it (`ulvo_office::export_sheet`: a private folder
// beside the target, the engine's export into it, the flush and the rename over the old file)
// against the bare worker's export request of the same document to a path, each on a worker of
// its own, taken in turns. Goal: median at most 1.05 times the bare worker's.
// Then the same document exported from the program's window on the stage's X server, as a user
// does it (Ctrl+E, the dialog's Export… by the keyboard, a stand-in desktop portal choosing the
// target), with the main thread's stall watch on (`ULVO_STALLS=1`): the stalls it logs from the
// confirm until the "Exported" notice had time to draw. Goal: none (a stall is the main thread
// busy over 100 ms). The arguments are the number of exports per side (default 15) and of the
// window's (default 10). Run it inside `dbus-run-session`. Say the machine's load beside the
// figures.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/testing/bus.h"
#include "base/testing/files.h"
#include "base/testing/processes.h"
#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/sheets.h"
#include "lok/client/lok_client.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"
#include "platform/tests/support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// Ten columns of seven digits fill two pages across; 490 rows make ten pages down.
constexpr int ROWS = 490;

// What the window's exports showed: each export's time from the confirm to its notice in the log,
// and every stall the watch logged meanwhile.
struct WindowExports {
    std::vector<double> ms;
    std::vector<int> stalls;
    // The stalls from Ctrl+E to the confirm, and every stall of the run, its start included.
    std::vector<int> opening;
    std::vector<int> all;
};

std::vector<int> stalls_in(std::string const& text)
{
    static std::regex const busy("ui: the main thread was busy ([0-9]+) ms");
    std::vector<int> found;
    for (std::sregex_iterator at(text.begin(), text.end(), busy), end; at != end; ++at)
        found.push_back(std::stoi((*at)[1]));
    return found;
}

// The program on `sheet` with its stall watch on, a stand-in desktop portal on a bus of their own
// choosing `target` in the save panel; `rounds` exports of it as PDF. None when the program never
// showed its document or an export was never told done.
std::optional<WindowExports> export_from_window(bench::Stage const& stage, fs::path const& sheet, fs::path const& target, int rounds)
{
    using namespace std::chrono_literals;
    auto const& scratch = stage.scratch;
    auto portal_dir = scratch / "portal";
    fs::create_directories(portal_dir);
    base::testing::write_file(portal_dir / "scenario.json", fmt::format(R"({{"uris": ["file://{}"]}})", target.native()));
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    ulvo_platform::testing::Child portal({ "/usr/bin/python3", ULVO_SOURCE_DIR "/platform/portal/tests/stand_in_portal.py", bus.address(), (portal_dir / "scenario.json").string(), portal_dir.string() },
        {}, portal_dir);
    if (!portal.wait_for_out("ready")) {
        std::fprintf(stderr, "the stand-in portal did not start: %s\n", portal.err().c_str());
        return std::nullopt;
    }
    auto home = scratch / "home";
    fs::create_directories(home);
    auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    auto pid = bench::spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", sheet.string() },
        { "HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "ULVO_NO_DIALOG=1", "ULVO_STALLS=1",
            std::string("ULVO_LOK_DIR=") + stage.engine },
        stage.display());
    auto wait_for = [](auto holds, std::chrono::seconds limit) {
        for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(5ms))
            if (holds())
                return true;
        return false;
    };
    auto keys = [&](std::vector<std::string> const& names) {
        for (auto const& name : names) {
            bench::run({ "xdotool", "key", name }, stage.display());
            std::this_thread::sleep_for(100ms);
        }
    };
    std::optional<WindowExports> out;
    if (pid > 0 && wait_for([&] { return bench::read_file(log).find("lok: first tile drawn") != std::string::npos; }, 120s)) {
        // Without a window manager the keys go to the window under the pointer.
        bench::run({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "^UlvoTable", "mousemove", "--window", "%1", "200", "200" }, stage.display());
        std::this_thread::sleep_for(1s);
        out.emplace();
        for (int round = 0; round < rounds; ++round) {
            // The dialog's Export… is the fifth stop of its keyboard walk: PDF, CSV, TSV, Cancel.
            auto asked = bench::read_file(log).size();
            keys({ "ctrl+e" });
            std::this_thread::sleep_for(400ms);
            keys({ "Tab", "Tab", "Tab", "Tab", "Tab" });
            auto before = bench::read_file(log).size();
            auto opening = stalls_in(bench::read_file(log).substr(asked, before - asked));
            out->opening.insert(out->opening.end(), opening.begin(), opening.end());
            auto exported = [&] { return bench::read_file(log).find("ulvo-table: Exported ", before) != std::string::npos; };
            auto start = Clock::now();
            bench::run({ "xdotool", "key", "Return" }, stage.display());
            if (!wait_for(exported, 60s)) {
                std::fprintf(stderr, "round %d: no export was told done\n", round);
                out.reset();
                break;
            }
            out->ms.push_back(ms_since(start));
            // The notice's first frames are the export's too.
            std::this_thread::sleep_for(500ms);
            auto during = stalls_in(bench::read_file(log).substr(before));
            out->stalls.insert(out->stalls.end(), during.begin(), during.end());
            // The notice goes before the next round.
            std::this_thread::sleep_for(5s);
        }
        if (out)
            out->all = stalls_in(bench::read_file(log));
    } else {
        std::fprintf(stderr, "the program did not show its document\n");
    }
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return out;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    int window_rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    auto stage = bench::Stage::start("ulvo-export-bench");
    if (!stage) {
        std::fprintf(stderr, "no scratch folder or X server\n");
        return 1;
    }
    auto const& scratch = stage->scratch;
    ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    auto sheet = scratch / "pages.fods";
    bench::write_number_sheet(sheet, ROWS);

    auto program = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "program");
    auto bare = ulvo_lok::client::LokClient::spawn(stage->engine, scratch / "bare");
    if (!program || !bare) {
        std::fprintf(stderr, "no worker: %s\n", (!program ? program.error() : bare.error()).text().c_str());
        return 1;
    }
    auto program_doc = (*program)->lock()->open(sheet, "");
    auto bare_doc = (*bare)->lock()->open(sheet, "");
    if (!program_doc || !bare_doc) {
        std::fprintf(stderr, "no document: %s\n", (!program_doc ? program_doc.error() : bare_doc.error()).text().c_str());
        return 1;
    }
    auto chosen = scratch / "chosen";
    fs::create_directory(chosen);
    auto target = chosen / "Report.pdf";
    auto bare_target = chosen / "bare.pdf";

    auto program_export = [&] { return ulvo_office::export_sheet(*program, *program_doc, target, ulvo_office::ExportFormat::Pdf); };
    auto bare_export = [&] { return bare_doc->export_pdf(*(*bare)->lock(), bare_target, {}); };
    // One of each first: the engines' first export loads the PDF filter.
    if (auto first = program_export(); !first) {
        std::fprintf(stderr, "the program's export failed: %s\n", first.error().text().c_str());
        return 1;
    }
    if (auto first = bare_export(); !first) {
        std::fprintf(stderr, "the bare export failed: %s\n", first.error().text().c_str());
        return 1;
    }
    auto pages = base::testing::command_output(fmt::format("pdfinfo '{}' | sed -n 's/^Pages: *//p'", target.native()));
    auto bare_pages = base::testing::command_output(fmt::format("pdfinfo '{}' | sed -n 's/^Pages: *//p'", bare_target.native()));

    std::vector<double> program_ms;
    std::vector<double> bare_ms;
    for (int round = 0; round < rounds; ++round) {
        // Turns alternate which side goes first, so a drift of the machine's load falls on both.
        for (int side = 0; side < 2; ++side) {
            bool mine = (side == 0) == (round % 2 == 0);
            auto start = Clock::now();
            auto done = mine ? program_export() : bare_export();
            auto took = ms_since(start);
            if (!done) {
                std::fprintf(stderr, "an export failed: %s\n", done.error().text().c_str());
                return 1;
            }
            (mine ? program_ms : bare_ms).push_back(took);
        }
    }
    auto mine = bench::median(program_ms);
    auto theirs = bench::median(bare_ms);
    std::printf("PDF export of %s pages (the bare worker's %s): the program's median %.0f ms (p95 %.0f), the bare worker's export request "
                "median %.0f ms (p95 %.0f), %d each; ratio %.3f (goal <= 1.05)\n",
        std::string(pages.substr(0, pages.find('\n'))).c_str(), std::string(bare_pages.substr(0, bare_pages.find('\n'))).c_str(), mine,
        bench::percentile(program_ms, 0.95), theirs, bench::percentile(bare_ms, 0.95), rounds, mine / theirs);
    std::fflush(stdout);

    auto window = export_from_window(*stage, sheet, chosen / "Window.pdf", window_rounds);
    if (!window)
        return 1;
    auto longest = window->stalls.empty() ? 0 : *std::ranges::max_element(window->stalls);
    auto window_pages = base::testing::command_output(fmt::format("pdfinfo '{}' | sed -n 's/^Pages: *//p'", (chosen / "Window.pdf").native()));
    std::printf("from the window, %zu exports of %s pages: confirm to the notice median %.0f ms (p95 %.0f); main-thread stalls over 100 ms "
                "meanwhile: %zu, longest %d ms (goal: none)\n",
        window->ms.size(), std::string(window_pages.substr(0, window_pages.find('\n'))).c_str(), bench::median(window->ms),
        bench::percentile(window->ms, 0.95), window->stalls.size(), longest);
    std::printf("stalls from Ctrl+E to the confirm: [%s] ms; every stall of the window's run, its start included: [%s] ms\n",
        fmt::format("{}", fmt::join(window->opening, ", ")).c_str(), fmt::format("{}", fmt::join(window->all, ", ")).c_str());
    return 0;
}

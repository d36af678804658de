// A 20-page PDF export as the program makes it (`ulvo_office::export_sheet`: a private folder
// beside the target, the engine's export into it, the flush and the rename over the old file)
// against the bare worker's export request of the same document to a path, each on a worker of
// its own, taken in turns. Goal: median at most 1.05 times the bare worker's. The argument is the
// number of exports per side (default 15). Run it inside `dbus-run-session`. Say the machine's
// load beside the figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing/processes.h"
#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/sheets.h"
#include "lok/client/lok_client.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// Ten columns of seven digits fill two pages across; 490 rows make ten pages down.
constexpr int ROWS = 490;

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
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
    return 0;
}

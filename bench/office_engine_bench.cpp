// The window's engine calls on a sheet of 10 000 rows by 20 columns, in one run: how long each
// query holds the worker lock (the p95 of its repetitions counts), a save through the engine against
// the engine's own converter writing the same file, and the start's main-thread part with a 1 GiB
// leftover in the work folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "lok/client/view_ops.h"
#include "office/files/work_folders.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"

namespace {

namespace fs = std::filesystem;
using ulvo_lok::client::LokDoc;
using ulvo_lok::client::SharedClient;

// Everything the benchmarks share: one worker, one document open in it, and the folder that holds
// every file they write. `ods` is the file `doc` was opened from, and `work` is the folder handed
// to each save through the engine.
struct Sheet {
    fs::path scratch;
    SharedClient worker;
    LokDoc doc;
    fs::path work;
    fs::path ods;
    std::string first_sheet;
};

// A CSV of the sheet's cells opened by the engine and stored once as .ods, the file both saves
// write.
Sheet& sheet()
{
    // Built on the first call and shared from then on. Each benchmark calls `sheet()` before its
    // timing loop, so whichever runs first pays for the CSV, the worker's start and the conversion
    // outside the measured time.
    static Sheet made = [] {
        Sheet sheet;
        std::string scratch = (fs::temp_directory_path() / "ulvo-office-bench-XXXXXX").native();
        // `mkdtemp` writes the folder's real name over the X's in place, so the path is taken from
        // the string only afterwards.
        if (!::mkdtemp(scratch.data()))
            std::abort();
        sheet.scratch = scratch;
        ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
        ::setenv("XDG_DATA_HOME", (sheet.scratch / "data").c_str(), 1);
        auto csv = sheet.scratch / "cells.csv";
        {
            // The stream has a block of its own so that it is flushed and closed before the engine
            // reads the file.
            std::ofstream out(csv);
            // Column 0 is text and the others are numbers unique to their cell: row 2 gives "item
            // 2", then 41, 42 and so on to 59.
            for (int row = 0; row < 10000; ++row)
                for (int column = 0; column < 20; ++column)
                    out << (column == 0 ? fmt::format("item {}", row) : std::to_string(row * 20 + column)) << (column == 19 ? '\n' : ',');
        }
        auto worker = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, sheet.scratch / "profile");
        if (!worker)
            std::abort();
        sheet.worker = *worker;
        // Held until the lambda returns, for the calls below that take the lock. The queries are
        // passed the worker itself, not this lock.
        auto held = sheet.worker->lock();
        auto text = held->open_text(csv, {});
        if (!text)
            std::abort();
        sheet.ods = sheet.scratch / "cells.ods";
        if (!text->save_as(*held, sheet.ods, "ods", ""))
            std::abort();
        (void)text->close(*held);
        auto doc = held->open(sheet.ods, "");
        if (!doc)
            std::abort();
        sheet.doc = *doc;
        auto parts = doc->parts(*held);
        // `front()` needs at least one sheet; its name is what the SheetReferences query asks
        // about.
        if (!parts || parts->parts.empty())
            std::abort();
        sheet.first_sheet = parts->parts.front().name;
        sheet.work = *ulvo_office::files::doc_work_dir(sheet.scratch / "work", 1);
        return sheet;
    }();
    return made;
}

double p95(std::vector<double> const& values)
{
    // The statistic gets its values as const, so a copy is sorted.
    auto sorted = values;
    std::ranges::sort(sorted);
    // For the 40 repetitions the index is 40 * 0.95 = 38, the second largest value. Needs at least
    // one value.
    return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
}

template<typename Query>
void hold(benchmark::State& state, Query query)
{
    // Fetched before the loop to keep the setup untimed. A query that fails ends the whole run, so
    // the time of an error never enters the figures.
    auto& s = sheet();
    for (auto _ : state)
        if (!query(s))
            std::abort();
}

void register_queries()
{
    using namespace ulvo_office;
    std::pair<char const*, std::function<bool(Sheet&)>> const queries[] {
        { "DataArea", [](Sheet& s) { return query_data_area(s.worker, s.doc, true).has_value(); } },
        { "SelectedRange", [](Sheet& s) { return query_selected_range(s.worker, s.doc).has_value(); } },
        { "DefinedNames", [](Sheet& s) { return query_defined_names(s.worker, s.doc).has_value(); } },
        { "SheetProtection", [](Sheet& s) { return query_sheet_protection(s.worker, s.doc).has_value(); } },
        { "PrintLayout", [](Sheet& s) { return query_print_layout(s.worker, s.doc).has_value(); } },
        { "SheetReferences", [](Sheet& s) { return query_sheet_references(s.worker, s.doc, s.first_sheet, 0).has_value(); } },
        { "CommandStates", [](Sheet& s) { return query_command_states(s.worker, s.doc, { ".uno:Copy", ".uno:Undo", ".uno:DataSort" }).has_value(); } },
        { "Validation", [](Sheet& s) { return query_validation(s.worker, s.doc).has_value(); } },
        { "UndoText", [](Sheet& s) { return query_undo_text(s.worker, s.doc).has_value(); } },
    };
    // The lambda copies `query` because the array is gone by the time the benchmarks run. One
    // iteration per repetition makes each of the 40 values a single call, not an average that
    // would hide a slow one. Real time counts because the worker is another process, whose work
    // this process's CPU time would miss.
    for (auto const& [name, query] : queries)
        benchmark::RegisterBenchmark(fmt::format("WorkerLockHold/{}", name).c_str(), [query](benchmark::State& state) { hold(state, query); })
            ->Iterations(1)
            ->Repetitions(40)
            ->ComputeStatistics("p95", p95)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

void SaveThroughEngine(benchmark::State& state)
{
    auto& s = sheet();
    for (auto _ : state)
        if (!ulvo_office::save_through_engine(s.worker, s.doc, s.work, "ods"))
            std::abort();
}
BENCHMARK(SaveThroughEngine)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's own converter of the same file, on a profile it has made once before.
void ConvertToOdsWithTheEngine(benchmark::State& state)
{
    auto& s = sheet();
    auto out = s.scratch / "converted";
    // The profile is separate from the worker's, which is in use meanwhile, and the output folder
    // keeps the result from overwriting the .ods that the worker has open.
    auto command = fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{}/soffice --headless --convert-to ods --outdir '{}' '{}' >/dev/null 2>&1",
        s.scratch.native(), out.native(), s.ods.native());
    // An untimed conversion first, which creates the profile. The library calls this function anew
    // for each repetition, so one precedes every timed run.
    if (std::system(command.c_str()) != 0)
        std::abort();
    // The timed run covers the shell, the program's start and the load as well as the write,
    // whereas the save through the engine starts with the document already open.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            std::abort();
}
BENCHMARK(ConvertToOdsWithTheEngine)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the main thread spends on the work folder when the last run left 1 GiB in it.
void FreshWorkRootOverAGibibyte(benchmark::State& state)
{
    auto app = sheet().scratch / "app";
    for (auto _ : state) {
        // The leftover is laid down again for every iteration with the clock stopped, so that only
        // `fresh_work_root` is timed.
        state.PauseTiming();
        fs::create_directories(app / "work" / "doc-1");
        int fd = ::open((app / "work" / "doc-1" / "save.ods").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Allocates real blocks for the 1 GiB (1 << 30 bytes), where merely setting the length
        // could leave a sparse file that costs little to remove.
        if (fd < 0 || ::posix_fallocate(fd, 0, off_t(1) << 30) != 0)
            std::abort();
        ::close(fd);
        state.ResumeTiming();
        if (!ulvo_office::files::fresh_work_root(app))
            std::abort();
    }
}
BENCHMARK(FreshWorkRootOverAGibibyte)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    // The `BENCHMARK` macros register during static initialization, so these queries come after
    // them in the list. They must be registered before the run starts.
    register_queries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& s = sheet();
    // Lets go of the worker before its profile and open document are deleted with the scratch
    // folder. A run that aborts never gets here and leaves the folder behind.
    s.worker.reset();
    fs::remove_all(s.scratch);
}

// A recovery point's capture of a workbook of 1 000, 100 000 and 1 000 000 cells: how long the
// capture takes, and how long the worker lock stays taken meanwhile, as a keystroke sent during the
// capture would wait for it (another thread takes the lock every millisecond and notes its longest
// wait). Goal: under 200 ms for 100 000 cells; a keystroke waits no longer than the capture's hold
// plus 16.7 ms. Each size is captured in the document's own format (ods) and, beside it, as a flat
// document (fods), which the engine writes without compressing: where the hold's time goes. Run as
// `build/bench/recovery_bench [rounds]`.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p)
{
    std::ranges::sort(v);
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::string scratch_text = (fs::temp_directory_path() / "ulvo-recovery-bench-XXXXXX").native();
    if (!::mkdtemp(scratch_text.data()))
        return 1;
    fs::path scratch = scratch_text;
    ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    struct Size {
        char const* name;
        int rows;
    };
    // Ten columns: a text and nine numbers a row.
    Size const sizes[] = { { "1k", 100 }, { "100k", 10000 }, { "1M", 100000 } };
    for (auto const& size : sizes) {
        auto csv = scratch / fmt::format("{}.csv", size.name);
        {
            std::ofstream out(csv);
            for (int row = 0; row < size.rows; ++row)
                for (int column = 0; column < 10; ++column)
                    out << (column == 0 ? fmt::format("item {}", row) : std::to_string(row * 10 + column)) << (column == 9 ? '\n' : ',');
        }
        auto command = fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{} --headless --infilter=CSV:44,34,76 --convert-to ods --outdir '{}' '{}' >/dev/null 2>&1",
            (scratch / "office").native(), scratch.native(), csv.native());
        if (std::system(command.c_str()) != 0)
            return 1;
    }
    auto engine = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "worker" / "run" / "profile");
    if (!engine) {
        std::fprintf(stderr, "no worker: %s\n", engine.error().text().c_str());
        return 1;
    }
    for (auto const& size : sizes) {
        auto path = scratch / fmt::format("{}.ods", size.name);
        auto doc = (*engine)->lock()->open(path, "");
        if (!doc) {
            std::fprintf(stderr, "%s did not open: %s\n", path.c_str(), doc.error().text().c_str());
            return 1;
        }
        for (char const* format : { "ods", "fods" }) {
            auto work = scratch / fmt::format("work-{}-{}", size.name, format);
            fs::create_directories(work);
            std::vector<double> captures;
            bool failed = false;
            std::vector<double> waits;
            std::uintmax_t bytes = 0;
            for (int round = 0; round < rounds; ++round) {
                auto store = scratch / fmt::format("store-{}-{}-{}", size.name, format, round);
                std::atomic<bool> done { false };
                double longest = 0;
                std::thread keys([&] {
                    while (!done) {
                        auto asked = Clock::now();
                        {
                            auto held = (*engine)->lock();
                        }
                        longest = std::max(longest, ms(Clock::now() - asked));
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
                auto start = Clock::now();
                auto written = ulvo_office::write_recovery_point(*engine, *doc, { work, format, store, false, ulvo_platform::AppKind::UlvoTable });
                captures.push_back(ms(Clock::now() - start));
                done = true;
                keys.join();
                waits.push_back(longest);
                // A flat copy of the largest sheet is past the point's cap: said, and the next goes on.
                if (!written) {
                    std::printf("%5s cells as %4s: the capture failed: %s\n", size.name, format, written.error().text().c_str());
                    failed = true;
                    break;
                }
                bytes = 0;
                for (auto const& entry : fs::recursive_directory_iterator(store))
                    if (entry.is_regular_file())
                        bytes += entry.file_size();
            }
            if (failed)
                continue;
            std::printf("%5s cells as %4s: capture p50 %.1f ms, max %.1f ms; a keystroke's longest wait for the worker lock p50 %.1f ms, max %.1f ms; point %.0f KiB%s\n", size.name, format,
                percentile(captures, 0.5), percentile(captures, 1.0), percentile(waits, 0.5), percentile(waits, 1.0), static_cast<double>(bytes) / 1024.0,
                std::string_view(size.name) == "100k" ? " (goal: under 200 ms)" : "");
        }
        (void)doc->close(*(*engine)->lock());
    }
    (void)(*engine)->lock()->shutdown();
    fs::remove_all(scratch);
}

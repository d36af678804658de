// The macro check of a 200 MB package against `unzip -l` listing it, and of a 64 MB flat XML
// document without a marker (read to its end) against `xmllint --stream --noout`, both from a warm
// page cache.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "office/files/macros.h"

namespace {

namespace fs = std::filesystem;

// Times detect_macros() in this process against command-line tools run through the shell, each
// pair on the same generated file. The first benchmark to call files() creates the folder and both
// documents with a Python script, and later ones reuse them. Detect and Run both fetch the path
// before their loops, so making the files is never timed.
constexpr std::array<std::string_view, 2> macro_extensions { "xlsm", "xltm" };
// Neither generated file has an extension from this list: they end in xlsx and fods.
ulvo_office::files::DocumentProfile const profile { {}, {}, macro_extensions };

// A package with a 200 MB sheet stored as it is (random bytes do not shrink), and a flat document
// of 64 MB of rows.
constexpr std::string_view make_files = R"(
import os, sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(os.path.join(folder, "big.xlsx"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("_rels/.rels", "<Relationships/>")
    z.writestr("xl/workbook.xml", "<workbook/>")
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as part:
        for _ in range(200):
            part.write(os.urandom(1 << 20))
    z.writestr("xl/styles.xml", "<styleSheet/>")
row = '<table:table-row><table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell></table:table-row>\n'
with open(os.path.join(folder, "big.fods"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:ooo="http://openoffice.org/2004/office"><office:body><office:spreadsheet><table:table table:name="Sheet1">\n')
    for _ in range((64 << 20) // len(row)):
        f.write(row)
    f.write('</table:table></office:spreadsheet></office:body></office:document>\n')
)";

fs::path const& files()
{
    // A function-local static, so the lambda runs once, on the first call. The process id in the
    // folder's name keeps two runs at the same time apart.
    static fs::path folder = [] {
        auto path = fs::temp_directory_path() / fmt::format("ulvo-macro-bench-{}", ::getpid());
        fs::create_directories(path);
        // The temporary stream closes at the end of this statement, so the script is completely
        // written before Python opens it.
        std::ofstream(path / "make.py") << make_files;
        auto command = fmt::format("/usr/bin/python3 '{}' '{}'", (path / "make.py").native(), path.native());
        // Without both files there is nothing to measure, so a failed script ends the whole
        // program.
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::atexit([] { fs::remove_all(folder); });
        return path;
    }();
    return folder;
}

void Detect(benchmark::State& state, char const* name)
{
    auto file = files() / name;
    for (auto _ : state) {
        auto result = ulvo_office::files::detect_macros(profile, file);
        // Both a failed read and a found macro are reported as errors, since the generated files
        // hold no macros and a wrong answer's time would be worthless.
        if (!result || *result)
            state.SkipWithError("the file should read as clean");
        benchmark::DoNotOptimize(result);
    }
}

// The time includes starting a shell and the tool. The work happens in a child process, so it
// shows in the wall time and not in this process's CPU time. Output is discarded to keep terminal
// speed out of it.
void Run(benchmark::State& state, char const* command, char const* name)
{
    auto line = fmt::format("{} '{}' >/dev/null 2>&1", command, (files() / name).native());
    for (auto _ : state)
        if (std::system(line.c_str()) != 0)
            state.SkipWithError(line.c_str());
}

}

// Each Detect line is followed by the tool it is compared with, on the same file.
BENCHMARK_CAPTURE(Detect, Package200MB, "big.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, UnzipList200MB, "unzip -l", "big.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Detect, FlatXml64MB, "big.fods")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, XmllintStream64MB, "xmllint --stream --noout", "big.fods")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

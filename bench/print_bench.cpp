// The PDF work of a print against a plain rewrite of the same file by qpdf, on spreadsheets the
// engine turns into PDFs of about 200 and 1000 pages: reading the page sizes and building the
// sheets should take at most 1.5 times the rewrite, with a peak memory below 4 times the file.
// Run by hand: build/bench/print_bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/print/sheets.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sheet of rows of numbers and words, about 50 rows to an A4 page.
void write_spreadsheet(fs::path const& path, int pages)
{
    std::ofstream out(path);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Data">
)";
    for (int row = 0; row < pages * 50; ++row) {
        out << "<table:table-row>";
        for (int column = 0; column < 6; ++column) {
            if (column % 2)
                out << fmt::format(R"(<table:table-cell><text:p>item {} {}</text:p></table:table-cell>)", row, column);
            else
                out << fmt::format(R"(<table:table-cell office:value-type="float" office:value="{}"><text:p>{}</text:p></table:table-cell>)",
                    row * 7 + column, row * 7 + column);
        }
        out << "</table:table-row>\n";
    }
    out << "</table:table></office:spreadsheet></office:body></office:document>\n";
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Measure {
    double seconds { -1 };
    long peak_kib { -1 };
    long growth_kib { -1 };
};

long peak_kib()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the step in a child process: its time, the child's peak resident memory and how far the
// step raised it, in KiB.
template<typename F>
Measure measured(F&& step)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        long before = peak_kib();
        auto start = Clock::now();
        bool ok = step();
        Measure measure { ok ? seconds_since(start) : -1, peak_kib(), peak_kib() - before };
        (void)!::write(pipe_fds[1], &measure, sizeof measure);
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    Measure measure;
    (void)!::read(pipe_fds[0], &measure, sizeof measure);
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    return measure;
}

}

int main()
{
    auto dir = fs::temp_directory_path() / fmt::format("ulvo-print-bench-{}", ::getpid());
    fs::create_directories(dir);
    std::printf("%-6s %8s %9s %9s %9s %7s %13s %13s %10s %9s\n", "pages", "file KiB", "qpdf s", "sizes s", "sheets s",
        "ratio", "qpdf peak", "print peak", "growth", "grow/file");
    for (int pages : { 200, 1000 }) {
        auto source = dir / fmt::format("rows-{}.fods", pages);
        write_spreadsheet(source, pages);
        auto command = fmt::format("soffice --headless -env:UserInstallation=file://{}/profile --convert-to pdf --outdir '{}' '{}' >/dev/null 2>&1",
            dir.string(), dir.string(), source.string());
        if (std::system(command.c_str()) != 0)
            return 1;
        auto pdf = dir / fmt::format("rows-{}.pdf", pages);
        auto file_kib = static_cast<long>(fs::file_size(pdf) / 1024);

        // qpdf's own peak comes from its process; its time from the same wall clock as ours.
        auto rewrite = dir / "rewrite.pdf";
        auto qpdf = fmt::format("qpdf '{}' '{}'", pdf.string(), rewrite.string());
        auto start = Clock::now();
        pid_t child = ::fork();
        if (child == 0) {
            ::execlp("sh", "sh", "-c", qpdf.c_str(), nullptr);
            ::_exit(127);
        }
        rusage qpdf_usage {};
        ::wait4(child, nullptr, 0, &qpdf_usage);
        double qpdf_time = seconds_since(start);

        auto print = measured([&] {
            auto sizes = ulvo_platform::print::linux::sheets::page_sizes(pdf);
            if (!sizes)
                return false;
            auto paper = ulvo_platform::print::linux::sheets::choose_paper(*sizes).value();
            ulvo_platform::print::PrintPlan plan;
            plan.sheet_width = paper.first;
            plan.sheet_height = paper.second;
            return ulvo_platform::print::linux::sheets::build_sheets(pdf, plan).has_value();
        });
        auto start_sizes = Clock::now();
        auto sizes = ulvo_platform::print::linux::sheets::page_sizes(pdf);
        double sizes_time = seconds_since(start_sizes);

        std::printf("%-6zu %8ld %9.3f %9.3f %9.3f %7.2f %9ld KiB %9ld KiB %6ld KiB %9.2f\n", sizes ? sizes->size() : 0,
            file_kib, qpdf_time, sizes_time, print.seconds - sizes_time, print.seconds / qpdf_time, qpdf_usage.ru_maxrss,
            print.peak_kib, print.growth_kib, static_cast<double>(print.growth_kib) / static_cast<double>(file_kib));
    }
    fs::remove_all(dir);
    return 0;
}

// The text import's own work on CSV files of 1, 10 and 50 MB (10 columns, quoted fields), UTF-8
// and GB18030: the read, the separator and encoding guess, the decode, the split and the column
// kind scan, as the import dialog's first preview does them on one core. Median of 10 runs, and
// the peak resident memory above the start against the file's size.
//   build/bench/text_import_bench [folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text/import.h"

namespace {

namespace fs = std::filesystem;

// Two-byte GB18030 forms of 中, 文, 数 and 据.
constexpr char const* GB_WORDS[] = { "\xD6\xD0", "\xCE\xC4", "\xCA\xFD", "\xBE\xDD" };

// Whole rows are written until the count reaches `bytes`, so the file runs over by less than one
// row. Binary mode keeps each "\r\n" as counted. Row 0 begins `0,"name 0, 1",café 0,000,4` in
// UTF-8.
void write_file(fs::path const& path, std::size_t bytes, bool gb)
{
    std::ofstream out(path, std::ios::binary);
    std::string row;
    std::size_t written = 0;
    for (std::size_t n = 0; written < bytes; ++n) {
        row.clear();
        for (int column = 0; column < 10; ++column) {
            if (column)
                row += ',';
            switch (column % 4) {
            case 0: row += fmt::format("{}", n * 7 + column); break;
            // The comma inside the quotes makes the split honour quoting: cutting at every comma
            // would give 13 columns, not 10, as columns 1, 5 and 9 take this form.
            case 1: row += fmt::format("\"name {}, {}\"", n, column); break;
            // Only these columns hold bytes outside ASCII, so they alone tell the two encodings
            // apart.
            case 2: row += gb ? std::string(GB_WORDS[n % 4]) + GB_WORDS[(n + column) % 4] : fmt::format("caf\xC3\xA9 {}", n % 97); break;
            default: row += fmt::format("00{}", n % 1000); break;
            }
        }
        row += "\r\n";
        out << row;
        written += row.size();
    }
}

// The kernel's high-water mark of resident memory; `substr(6)` drops the label and `stol` stops
// before the unit. 0 when the line is absent.
long peak_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

// On Linux, writing 5 here lowers the high-water mark to the current resident size; the temporary
// stream flushes as it is destroyed, before the function returns.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}

int main(int argc, char** argv)
{
    fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "ulvo-text-import-bench";
    fs::create_directories(folder);
    fmt::print("{:>8} {:>8} {:>10} {:>10} {:>12}\n", "size", "encoding", "median ms", "MB/s", "peak/size");
    for (std::size_t megabytes : { 1, 10, 50 }) {
        for (bool gb : { false, true }) {
            auto path = folder / fmt::format("f{}{}.csv", megabytes, gb ? "gb" : "");
            write_file(path, megabytes << 20, gb);
            auto size = fs::file_size(path);
            std::vector<double> times;
            double peak_ratio = 0;
            for (int run = 0; run < 10; ++run) {
                // Must come before each run, or the peak of an earlier run would still be what
                // `peak_kib` reads.
                reset_peak();
                long before = resident_kib();
                auto start = std::chrono::steady_clock::now();
                auto bytes = base::text::read_import_bytes(path);
                if (!bytes) {
                    fmt::print("read failed: {}\n", bytes.error().text());
                    return 1;
                }
                auto separator = base::text::detect_separator(**bytes, path);
                auto encoding = base::text::detect_encoding(**bytes, gb);
                auto preview = base::text::parse_preview(encoding, separator, U'"', **bytes);
                // The clock is read before the checks and the /proc reads below, which keeps them
                // out of the figure.
                times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                if (preview.broken || preview.column_kinds.size() != 10) {
                    fmt::print("unexpected preview: broken {}, {} columns\n", preview.broken, preview.column_kinds.size());
                    return 1;
                }
                // KiB to bytes, then over the file's size: growth of 20480 KiB on a 10 MB file
                // gives about 2.0. The worst run is kept, not the median.
                peak_ratio = std::max(peak_ratio, double(peak_kib() - before) * 1024 / double(size));
            }
            std::sort(times.begin(), times.end());
            // The two middle values of ten sorted times; the indexes depend on the run count
            // above.
            double median = (times[4] + times[5]) / 2;
            // MiB over seconds: 10 MB in 50 ms prints about 200.
            fmt::print("{:>6}MB {:>8} {:>10.1f} {:>10.1f} {:>12.2f}\n", megabytes, gb ? "GB18030" : "UTF-8", median, double(size) / (1 << 20) / (median / 1000),
                peak_ratio);
            fs::remove(path);
        }
    }
}

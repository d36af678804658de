// The grid as a user drives it, on a private X server under a window manager, the screen read
// every 2 ms: the real program with its engine against the engine's own GUI (`soffice --calc`) on
// the same server in the same run, one after the other. Each side's first round is not counted.
//
// grid_x11_bench drag: column C's header edge pressed, dragged 100 px right in steps and held
// still, then let go: from the release to the first screen where the cells' grid line has left
// C's old edge and stands 100 px further right (soffice draws a guide at the pointer while the
// drag lasts, so the new line alone proves nothing), at zoom 1 on a new sheet. Ctrl+Z puts the
// width back before the next round. Goal: median at most 80 ms and at most 0.5 times soffice's.
//
// grid_x11_bench find: a sheet of 100 000 cells (1 000 rows by 100 columns, its columns "apple"
// and "apples" in turn). In the program the find bar holds "apple" (100 000 matches); "s" typed
// into it, then Backspace, in turn, each to the frame whose count area shows the new count
// ("50000 found", "100000 found", as the first round drew them). In soffice the same queries in
// its Find and Replace dialog, Find All (Alt+A) to its Search Results window on screen. Goal:
// the program's p95 at most soffice's.
//
// Usage: grid_x11_bench drag|find [rounds, default 20]. Data go to a temporary folder. Gnumeric,
// the other program the figures could stand beside, is not installed here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/side_by_side.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using bench::at_rest;
using bench::changed;
using bench::Screen;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace bench::keys;

namespace {

constexpr int DRAG = 100;

// Where a program's grid is, from its window's corner: the column headers' row, a row of cells
// below the cursor's, and the stretch of that row from column A's left edge on.
struct Grid {
    int header_y;
    int cells_y;
    int cells_x;
    int cells_end;
};
constexpr Grid OURS { 139, 194, 50, 770 };
constexpr Grid CALC { 114, 166, 38, 1500 };

// The x of each vertical grid line crossing a row of empty cells (relative to the window): the
// runs of pixels that differ from the row's most common colour, the cells' background.
std::vector<int> grid_lines(Screen& screen, WindowInfo const& at, Grid const& grid)
{
    auto width = grid.cells_end - grid.cells_x;
    auto bytes = screen.area(at.x + grid.cells_x, at.y + grid.cells_y, width, 1);
    if (bytes.size() < std::size_t(width) * 4)
        return {};
    auto colour = [&](int x) { return std::uint32_t(bytes[std::size_t(x) * 4]) | std::uint32_t(bytes[std::size_t(x) * 4 + 1]) << 8 | std::uint32_t(bytes[std::size_t(x) * 4 + 2]) << 16; };
    std::vector<std::uint32_t> sorted;
    for (int x = 0; x < width; ++x)
        sorted.push_back(colour(x));
    std::ranges::sort(sorted);
    std::uint32_t background = sorted.front();
    std::size_t best = 0;
    for (std::size_t i = 0, run = 0; i < sorted.size(); ++i) {
        run = i > 0 && sorted[i] == sorted[i - 1] ? run + 1 : 1;
        if (run > best) {
            best = run;
            background = sorted[i];
        }
    }
    std::vector<int> lines;
    for (int x = 0; x < width; ++x)
        if (colour(x) != background && (x == 0 || colour(x - 1) == background))
            lines.push_back(grid.cells_x + x);
    return lines;
}

bool line_near(std::vector<int> const& lines, int x, int slack)
{
    return std::ranges::any_of(lines, [&](int line) { return std::abs(line - x) <= slack; });
}

// `rounds` drags of column C's right edge after one not counted: the milliseconds from each
// release to the grid line painted at its new place.
std::vector<double> drags(Screen& screen, WindowInfo const& at, Grid const& grid, int rounds)
{
    std::vector<double> figures;
    auto lines = grid_lines(screen, at, grid);
    if (lines.size() < 4) {
        std::fprintf(stderr, "no grid lines found (%zu)\n", lines.size());
        return figures;
    }
    // The first line is A's right edge: C's is the third.
    int edge = lines[2];
    std::fprintf(stderr, "column C's right edge at %d, the grid lines from %d\n", edge, lines[0]);
    auto read = [&] { return screen.area(at.x + edge - 20, at.y + grid.header_y - 8, DRAG + 60, grid.cells_y - grid.header_y + 16); };
    for (int round = 0; round <= rounds; ++round) {
        if (!at_rest(read)) {
            std::fprintf(stderr, "the window never rests\n");
            break;
        }
        screen.press(at.x + edge, at.y + grid.header_y, LEFT_BUTTON);
        for (int step = 1; step <= 10; ++step) {
            std::this_thread::sleep_for(15ms);
            screen.move(at.x + edge + step * DRAG / 10, at.y + grid.header_y);
        }
        std::this_thread::sleep_for(300ms);
        auto from = Clock::now();
        screen.release(LEFT_BUTTON);
        auto shown = bench::until(
            [&] {
                auto now = grid_lines(screen, at, grid);
                return !line_near(now, edge, 1) && line_near(now, edge + DRAG, 3);
            },
            10s, from);
        if (!shown) {
            auto now = grid_lines(screen, at, grid);
            std::fprintf(stderr, "round %d: the line never moved (%zu lines, first %d)\n", round, now.size(), now.empty() ? -1 : now.front());
            break;
        }
        if (round > 0)
            figures.push_back(*shown);
        (void)at_rest(read);
        screen.move(at.x + edge - 150, at.y + grid.cells_y + 100);
        screen.keys({ KEY_CONTROL, 'z' });
        if (!bench::until([&] { return line_near(grid_lines(screen, at, grid), edge, 0); }, 10s, Clock::now())) {
            std::fprintf(stderr, "round %d: undo left the width\n", round);
            break;
        }
    }
    return figures;
}

void write_apples(fs::path const& file)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">)";
    for (int row = 0; row < 1000; ++row) {
        out << "<table:table-row>";
        for (int column = 0; column < 100; ++column)
            out << "<table:table-cell office:value-type=\"string\"><text:p>" << (column % 2 == 0 ? "apple" : "apples") << "</text:p></table:table-cell>";
        out << "</table:table-row>\n";
    }
    out << "</table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

std::size_t occurrences(std::string const& text, std::string const& line)
{
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++found;
    return found;
}

// The count at the find bar's right, from the window's corner.
constexpr int COUNT_X = 585, COUNT_Y = 165, COUNT_WIDTH = 110, COUNT_HEIGHT = 24;

// `rounds` keystrokes in the program's find bar after two not counted ("s", then Backspace, by
// turns): the milliseconds to the count area showing the new count as the first two drew it.
std::vector<double> our_finds(Screen& screen, WindowInfo const& at, fs::path const& log, int rounds)
{
    std::vector<double> figures;
    auto read = [&] { return screen.area(at.x + COUNT_X, at.y + COUNT_Y, COUNT_WIDTH, COUNT_HEIGHT); };
    auto said = [&](std::string const& line, std::size_t times) {
        return bench::until([&] { return occurrences(bench::read_file(log), line) >= times; }, 60s, Clock::now()).has_value();
    };
    std::string const many = "ulvo-table: 100000 matches, at none", half = "ulvo-table: 50000 matches, at none";
    screen.keys({ KEY_CONTROL, 'f' });
    std::this_thread::sleep_for(500ms);
    for (char letter : std::string_view("apple")) {
        screen.keys({ std::uint32_t(letter) });
        std::this_thread::sleep_for(60ms);
    }
    if (!said(many, 1)) {
        std::fprintf(stderr, "the find bar never counted \"apple\"\n");
        return figures;
    }
    std::optional<std::vector<std::uint8_t>> shown[2];
    for (int round = 0; round < rounds + 2; ++round) {
        bool adds = round % 2 == 0;
        auto before = at_rest(read);
        if (!before) {
            std::fprintf(stderr, "the count never rests\n");
            break;
        }
        auto& wanted = shown[adds ? 0 : 1];
        auto times = occurrences(bench::read_file(log), adds ? half : many) + 1;
        auto from = Clock::now();
        screen.keys({ adds ? std::uint32_t('s') : KEY_BACKSPACE });
        std::optional<double> took;
        if (wanted)
            took = bench::until([&] { return changed(read(), *wanted) == 0; }, 60s, from);
        if (!said(adds ? half : many, times)) {
            std::fprintf(stderr, "round %d: no count\n", round);
            break;
        }
        if (!wanted) {
            // The first of each kind: the count as drawn once nothing moves any more.
            wanted = at_rest(read);
            if (!wanted || changed(*wanted, *before) == 0) {
                std::fprintf(stderr, "round %d: the count area did not change (not at %d,%d?)\n", round, COUNT_X, COUNT_Y);
                break;
            }
            continue;
        }
        if (!took) {
            std::fprintf(stderr, "round %d: the count never showed\n", round);
            break;
        }
        figures.push_back(*took);
        std::fprintf(stderr, "%s: %.1f ms\n", adds ? "apples" : "apple", *took);
        std::this_thread::sleep_for(300ms);
    }
    return figures;
}

std::string window_named(PrivateDisplay& display, std::string const& name)
{
    auto [status, found] = display.run({ "xdotool", "search", "--onlyvisible", "--name", name });
    return status == 0 ? found.substr(0, found.find('\n')) : std::string();
}

// `rounds` Find Alls in soffice's Find and Replace dialog after one not counted ("apple", then
// "apples", by turns, the counted ones starting with "apples"): the milliseconds from Alt+A to its Search Results window on screen.
std::vector<double> calc_finds(PrivateDisplay& display, Screen& screen, int rounds)
{
    std::vector<double> figures;
    screen.keys({ KEY_CONTROL, 'h' });
    if (!bench::until([&] { return !window_named(display, "^Find and Replace$").empty(); }, 20s, Clock::now())) {
        std::fprintf(stderr, "no Find and Replace dialog\n");
        return figures;
    }
    for (int round = 0; round <= rounds; ++round) {
        if (auto results = window_named(display, "^Search Results$"); !results.empty()) {
            display.run({ "xdotool", "windowactivate", "--sync", results, "key", "Escape" });
            if (!bench::until([&] { return window_named(display, "^Search Results$").empty(); }, 10s, Clock::now())) {
                std::fprintf(stderr, "round %d: the results stay\n", round);
                break;
            }
        }
        auto dialog = window_named(display, "^Find and Replace$");
        display.run({ "xdotool", "windowactivate", "--sync", dialog });
        screen.keys({ KEY_ALT, 'f' });
        std::this_thread::sleep_for(100ms);
        screen.keys({ KEY_CONTROL, 'a' });
        // Delete takes away what the field's history completes the typed text with.
        display.run({ "xdotool", "type", "--delay", "20", round % 2 == 0 ? "apple" : "apples" });
        display.run({ "xdotool", "key", "Delete" });
        std::this_thread::sleep_for(500ms);
        auto from = Clock::now();
        screen.keys({ KEY_ALT, 'a' });
        auto shown = bench::until([&] { return !window_named(display, "^Search Results$").empty(); }, 60s, from);
        if (!shown) {
            std::fprintf(stderr, "round %d: no search results\n", round);
            break;
        }
        if (round > 0)
            figures.push_back(*shown);
        std::this_thread::sleep_for(300ms);
    }
    return figures;
}

}

int main(int argc, char** argv)
{
    std::string_view mode = argc > 1 ? argv[1] : "";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (mode != "drag" && mode != "find") {
        std::fprintf(stderr, "usage: grid_x11_bench drag|find [rounds]\n");
        return 2;
    }
    return bench::run_side_by_side("grid-x11-bench", 1600, 1000, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        if (mode == "drag") {
            auto mine = bench::on_program(display, scratch, bus, "lok: first tile drawn", [&](WindowInfo const& at) { return drags(screen, at, OURS, rounds); });
            auto theirs = bench::on_calc(display, scratch, bus, [&](WindowInfo const& at) { return drags(screen, at, CALC, rounds); });
            bench::report("column edge release to its new width", mine, "goal: median <= 80 ms", "the same in soffice --calc", theirs, "goal <= 0.5x");
            return;
        }
        auto file = scratch / "apples.fods";
        write_apples(file);
        auto mine = bench::on_program_with(display, scratch, bus, "lok: first tile drawn", file, {}, [&](WindowInfo const& at) { return our_finds(screen, at, bench::program_log(scratch), rounds); });
        // The program may leave its lock beside the file; soffice would open it read-only.
        for (auto const& entry : fs::directory_iterator(scratch))
            if (entry.path().filename().string().starts_with(".~lock."))
                fs::remove(entry.path());
        auto theirs = bench::on_calc_with(display, scratch, bus, file, [&](WindowInfo const&) { return calc_finds(display, screen, rounds); });
        // Both lists start with a query of 50 000 matches and go on by turns.
        auto kind = [](std::vector<double> const& all, std::size_t first) {
            std::vector<double> some;
            for (std::size_t i = first; i < all.size(); i += 2)
                some.push_back(all[i]);
            return some;
        };
        bench::report("find keystroke to the count shown", mine, "goal: p95 <= soffice's p95", "soffice --calc's Find All to its results", theirs, "");
        bench::report("  of them 50 000 matches (\"apples\")", kind(mine, 0), "", "  soffice, 50 000 matches", kind(theirs, 0), "");
        bench::report("  of them 100 000 matches (\"apple\")", kind(mine, 1), "", "  soffice, 100 000 matches", kind(theirs, 1), "");
    });
}

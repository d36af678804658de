// Sorting a table as a user sorts it, on a private X server under a window manager, the screen
// read every 2 ms; the real program with its engine against the engine's own GUI (`soffice --calc`)
// on the same files, one after the other in the same run. Each side's first round is not counted.
//
// 1. Data ▸ Sort… picked (the menu opened first and not timed) to the dialog on screen, on a
//    table of 100 000 rows: the first time a tenth of the area at the window's middle, where both
//    dialogs open, differs from what it showed with the menu open. Escape closes it.
// 2. The program alone, on the same table: Return on its Sort dialog (one ascending key, the
//    header row on) to the first change of the cells' text at the grid's top left, beside the
//    engine's own time for the sort, from the worker's stamps of the command's start and of its
//    proof, and the time from that proof to the cells on screen.
// 3. A sort of a table of 10 000 rows by three keys (Item, Qty, Price, ascending), from the click
//    on the dialog's confirm to the first change of the cells' text: in the program the two later
//    keys added by Add sort, in soffice chosen in its dialog's lists in the first round, which its
//    dialog keeps for the later ones; in the program beside the same two parts as in 2.
// Undo puts the rows back after each sort.
//
// Usage: sort_bench [rounds, default 10]. Data go to a temporary folder. Gnumeric, the other
// program the figures could stand beside, is not installed here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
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

constexpr int SIDE = 96;

// A headed table in A:C: Item, a text in an order that sorting changes everywhere; Qty and Price,
// numbers with many repeats, so that a sort by them needs the later keys.
void write_table(fs::path const& file, int rows)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
  <table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Qty</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell></table:table-row>
)";
    auto number = [&](long value) { out << "<table:table-cell office:value-type=\"float\" office:value=\"" << value << "\"><text:p>" << value << "</text:p></table:table-cell>"; };
    for (long row = 0; row < rows; ++row) {
        out << "  <table:table-row><table:table-cell office:value-type=\"string\"><text:p>" << fmt::format("item{:06}", row * 7919 % rows) << "</text:p></table:table-cell>";
        number(row * 31 % 97);
        number(row * 17 % 13);
        out << "</table:table-row>\n";
    }
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

// Where the two programs' controls are, from the window's corner.
struct Places {
    int data_x, data_y;
    int sort_x, sort_y;
    // A part of the cells at the grid's top left, clear of the dialogs.
    int cells_x, cells_y, cells_width, cells_height;
};
constexpr Places OURS { 465, 50, 495, 84, 55, 185, 150, 150 };
constexpr Places CALC { 300, 9, 340, 32, 40, 200, 120, 160 };

struct Side {
    Screen& screen;
    WindowInfo const& at;
    Places const& places;

    std::vector<std::uint8_t> middle() { return screen.area(at.x + at.width / 2 - SIDE / 2, at.y + at.height / 2 - SIDE / 2, SIDE, SIDE); }
    std::vector<std::uint8_t> cells() { return screen.area(at.x + places.cells_x, at.y + places.cells_y, places.cells_width, places.cells_height); }
    void click(int x, int y) { screen.click(at.x + x, at.y + y, LEFT_BUTTON); }
    void open_menu() { click(places.data_x, places.data_y); }

    // The menu opened, then Sort… picked: the milliseconds to its dialog on screen, and the
    // middle as it showed before; none when no dialog showed.
    std::optional<std::pair<double, std::vector<std::uint8_t>>> open_dialog()
    {
        open_menu();
        std::this_thread::sleep_for(300ms);
        auto before = at_rest([&] { return middle(); });
        if (!before) {
            std::fprintf(stderr, "the window never rests\n");
            return std::nullopt;
        }
        auto from = Clock::now();
        click(places.sort_x, places.sort_y);
        auto shown = bench::until([&] { return changed(middle(), *before) > SIDE * SIDE / 10; }, 10s, from);
        if (!shown) {
            std::fprintf(stderr, "no dialog showed\n");
            return std::nullopt;
        }
        (void)at_rest([&] { return middle(); });
        return std::pair { *shown, std::move(*before) };
    }

    // The milliseconds to the dialog, `rounds` times after one not counted; Escape closes it.
    std::vector<double> dialogs(int rounds)
    {
        std::vector<double> figures;
        for (int round = 0; round <= rounds; ++round) {
            auto opened = open_dialog();
            if (!opened)
                break;
            if (round > 0)
                figures.push_back(opened->first);
            screen.keys({ KEY_ESCAPE });
            (void)bench::until([&] { return changed(middle(), opened->second) < SIDE * SIDE / 100; }, 10s, Clock::now());
        }
        return figures;
    }

    // `rounds` sorts after one not counted, each with its dialog opened, `choose(round)` picking
    // its keys and `confirm` sorting: the milliseconds to the sorted cells.
    std::vector<double> sorts(int rounds, std::function<void(int)> const& choose, std::function<void()> const& confirm)
    {
        std::vector<double> figures;
        for (int round = 0; round <= rounds; ++round) {
            auto before = ink();
            if (!open_dialog())
                break;
            choose(round);
            auto shown = sorted(before, confirm);
            if (!shown) {
                std::fprintf(stderr, "round %d: no three-key sort on screen\n", round);
                break;
            }
            if (round > 0)
                figures.push_back(*shown);
        }
        return figures;
    }

    // The cells' text: the pixels less than half as bright as the area's most common brightness,
    // its background, which a dialog's dimmed backdrop or a selection's tint darkens alike.
    std::vector<bool> ink()
    {
        auto bytes = cells();
        std::vector<int> luma;
        std::vector<int> counts(256);
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            luma.push_back((bytes[i] * 114 + bytes[i + 1] * 587 + bytes[i + 2] * 299) / 1000);
            ++counts[std::size_t(luma.back())];
        }
        auto background = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
        std::vector<bool> dark;
        for (auto value : luma)
            dark.push_back(value * 2 < background);
        return dark;
    }
    static std::size_t differ(std::vector<bool> const& a, std::vector<bool> const& b)
    {
        std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            count += a[i] != b[i];
        return count;
    }

    // The milliseconds from `confirm` to the first change of the cells' text; none without one.
    std::optional<double> sorted(std::vector<bool> const& before, std::function<void()> const& confirm)
    {
        auto from = Clock::now();
        confirm();
        // Rows in a new order move about 1 000 pixels of ink here, the backdrop's edges under 200.
        auto shown = bench::until([&] { return differ(ink(), before) > 400; }, 30s, from);
        // Undo puts the rows back for the next round.
        std::this_thread::sleep_for(300ms);
        screen.keys({ KEY_CONTROL, KEY_Z });
        (void)bench::until([&] { return differ(ink(), before) == 0; }, 30s, Clock::now());
        (void)at_rest([&] { return cells(); });
        return shown;
    }
};

// The last stamp of `moment` in the program's log, in microseconds of the machine's clock.
std::optional<double> stamp(fs::path const& log, std::string const& moment)
{
    auto text = bench::read_file(log);
    auto at = text.rfind("lok-worker: " + moment + " at ");
    if (at == std::string::npos)
        return std::nullopt;
    return std::atof(text.c_str() + at + moment.size() + 16);
}

double now_us() { return double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count()); }

// One sort's figures in the program: confirm to the cells on screen, the engine's own time from
// the worker's stamps of the command's start and proof, and that proof to the cells on screen.
struct Split {
    std::vector<double> on_screen, engine, after_proof;

    // The sort `confirm` starts, timed; false when it showed nothing or left no stamps.
    bool add(Side& side, fs::path const& log, std::vector<bool> const& before, std::function<void()> const& confirm, bool counted)
    {
        double pressed = 0;
        auto shown = side.sorted(before, [&] {
            pressed = now_us();
            confirm();
        });
        auto runs = stamp(log, "runs data.sort");
        auto ran = stamp(log, "ran data.sort");
        if (!shown || !runs || !ran || *runs < pressed)
            return false;
        if (counted) {
            on_screen.push_back(*shown);
            engine.push_back((*ran - *runs) / 1000);
            after_proof.push_back(pressed / 1000 + *shown - *ran / 1000);
        }
        return true;
    }

    // The engine's share and the rest; the whole under `what` first unless reported beside soffice's.
    void print(char const* what) const
    {
        if (what)
            std::printf("%-40s median %7.1f p95 %7.1f ms (n=%zu)\n", what, bench::percentile(on_screen, 0.5), bench::percentile(on_screen, 0.95), on_screen.size());
        std::printf("%-40s median %7.1f p95 %7.1f ms\n", "  the engine's sort, start to proof", bench::percentile(engine, 0.5), bench::percentile(engine, 0.95));
        std::printf("%-40s median %7.1f p95 %7.1f ms  goal: <= 33 ms (2 frames)\n", "  the proof to the cells on screen", bench::percentile(after_proof, 0.5), bench::percentile(after_proof, 0.95));
    }
};

struct Ours {
    std::vector<double> dialog;
    Split one_key, three_keys;
};

std::vector<std::string> const STAMPED { "ULVO_LOG=info,ulvo_lok::worker::clock=debug" };

Ours ours(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, fs::path const& large, fs::path const& small, int rounds)
{
    Ours figures;
    auto log = bench::program_log(scratch);
    bench::on_program_with(display, scratch, bus, "lok: first tile drawn", large, STAMPED, [&](WindowInfo const& at) {
        Side side { screen, at, OURS };
        figures.dialog = side.dialogs(rounds);
        for (int round = 0; round <= rounds; ++round) {
            auto before = side.ink();
            if (!side.open_dialog() || !figures.one_key.add(
                    side, log, before, [&] { screen.keys({ KEY_RETURN }); }, round > 0)) {
                std::fprintf(stderr, "round %d: no sort on screen or in the log\n", round);
                break;
            }
        }
        return std::vector<double> {};
    });
    std::error_code ignored;
    fs::remove_all(scratch / "home", ignored);
    bench::on_program_with(display, scratch, bus, "lok: first tile drawn", small, STAMPED, [&](WindowInfo const& at) {
        Side side { screen, at, OURS };
        for (int round = 0; round <= rounds; ++round) {
            auto before = side.ink();
            if (!side.open_dialog())
                break;
            // Add sort, twice: the next unused column each time, ascending; the dialog, centred,
            // grows by a row each time.
            side.click(at.width / 2, at.height / 2 + 39);
            std::this_thread::sleep_for(300ms);
            side.click(at.width / 2, at.height / 2 + 57);
            std::this_thread::sleep_for(300ms);
            if (!figures.three_keys.add(
                    side, log, before, [&] { side.click(at.width / 2 + 167, at.height / 2 + 122); }, round > 0)) {
                std::fprintf(stderr, "round %d: no three-key sort on screen or in the log\n", round);
                break;
            }
        }
        return std::vector<double> {};
    });
    return figures;
}

struct Theirs {
    std::vector<double> dialog, three_keys;
};

Theirs calc(PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus, fs::path const& large, fs::path const& small, int rounds)
{
    Theirs figures;
    bench::on_calc_with(display, scratch, bus, large, [&](WindowInfo const& at) {
        figures.dialog = Side { screen, at, CALC }.dialogs(rounds);
        return std::vector<double> {};
    });
    std::error_code ignored;
    fs::remove_all(scratch / "soffice", ignored);
    bench::on_calc_with(display, scratch, bus, small, [&](WindowInfo const& at) {
        Side side { screen, at, CALC };
        // The second and third keys' lists by the pointer, each entry by its first letter, in the
        // first round; the dialog keeps the table's last sort for the later ones.
        figures.three_keys = side.sorts(
            rounds,
            [&](int round) {
                if (round > 0)
                    return;
                side.click(781, 439);
                std::this_thread::sleep_for(300ms);
                screen.keys({ KEY_Q });
                screen.keys({ KEY_RETURN });
                std::this_thread::sleep_for(300ms);
                side.click(781, 503);
                std::this_thread::sleep_for(300ms);
                screen.keys({ KEY_P });
                screen.keys({ KEY_RETURN });
                std::this_thread::sleep_for(300ms);
            },
            [&] { side.click(947, 643); });
        return std::vector<double> {};
    });
    return figures;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    return bench::run_side_by_side("sort-bench", 1600, 1000, [&](PrivateDisplay& display, Screen& screen, fs::path const& scratch, std::string const& bus) {
        auto large = scratch / "table-100000.fods";
        auto small = scratch / "table-10000.fods";
        write_table(large, 100000);
        write_table(small, 10000);
        auto mine = ours(display, screen, scratch, bus, large, small, rounds);
        auto theirs = calc(display, screen, scratch, bus, large, small, rounds);
        bench::report("Sort… to its dialog, 100 000 rows", mine.dialog, "goal: median <= 100 ms, p95 <= 150 ms", "soffice --calc's Sort… to its dialog", theirs.dialog, "goal <= 1.0x");
        mine.one_key.print("Return to the sorted cells on screen");
        bench::report("3-key sort of 10 000 rows, confirm to cells", mine.three_keys.on_screen, "", "soffice --calc, the same sort", theirs.three_keys, "goal <= 1.1x");
        mine.three_keys.print(nullptr);
        std::printf("load: %s", bench::read_file("/proc/loadavg").c_str());
    });
}

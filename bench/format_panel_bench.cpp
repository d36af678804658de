// The format side panel of the spreadsheet window, on the headless platform at 1100 by 720 with a
// real worker and one new document, as the program shows it: beside the grid.
//
// format_panel_bench frames [frames, default 400]: frames of the window with the panel shown
// against the same window's with it put away, in turns of blocks after the slide has ended, the
// first frame after a switch not counted: the difference is what the panel costs a frame. The
// frames timed are the ones the document draws, its view notified as a tile's arrival or a state
// notifies it; goal at most 0.5 ms. Frames the whole window is drawn afresh in (a refresh, as a
// resize or a theme change makes) are timed too, for what they are. Under callgrind
// (valgrind --tool=callgrind --collect-atstart=no build/bench/format_panel_bench frames 50) it
// counts both kinds with and without the panel, one dump each.
//
// format_panel_bench center [rounds, default 40]: a click in the middle of Center (found once in
// the screen-reader tree) to the end of the first frame that draws it pressed: the command through
// the tab's lane, the engine's state back and the frame. Each round's second click puts it back,
// timed the same way. Goal p95 at most 100 ms.
//
// format_panel_bench moves [moves, default 50]: Down moves of the cell cursor, each waited for
// until the engine has moved it and the panel's read is answered, then bursts of ten moves sent at
// once; the panel's number-format reads are counted. Goal: at most one read a move.
//
// format_panel_bench merge [rounds, default 20]: Merge Cells on A1:A1048576 of a sheet whose every
// row holds a value in A, and of one whose A holds only its first and last cells, to the end of
// the frame that draws the merge question. Goal p95 at most 200 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "bench/support/book_window.h"
#include "bench/support/instructions.h"
#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "office/lok/engine.h"
#include "table/actions/actions.h"
#include "table/format/panel.h"
#include "table/i18n/tables.h"
#include "table/tests/headless_window.h"
#include "ui/i18n/catalog.h"

namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::Window;
using ulvo_table::book::Book;
using ulvo_table::format::NumberFormat;
using ulvo_table::format::Panel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The panel's reads of the cursor cell's number format, counted on their way to the worker.
struct CountedEngine final : ulvo_table::format::PanelEngine {
    std::shared_ptr<PanelEngine> inner;
    std::size_t reads = 0;
    // From each read's start to its answer on the main thread.
    std::vector<double> took;
    explicit CountedEngine(std::shared_ptr<PanelEngine> engine)
        : inner(std::move(engine))
    {
    }
    void read_number_format(ulvo_lok::client::LokDoc const& doc, FormatDone done, ivra::Context<Panel>& cx) override
    {
        ++reads;
        inner->read_number_format(
            doc,
            [done = std::move(done), start = Clock::now(), took = &took](Panel& panel, base::Result<NumberFormat> read, ivra::Context<Panel>& context) {
                took->push_back(since(start));
                done(panel, std::move(read), context);
            },
            cx);
    }
    void check_code(ulvo_lok::client::LokDoc const& doc, std::string const& code, CheckDone done, ivra::Context<Panel>& cx) override
    {
        inner->check_code(doc, code, std::move(done), cx);
    }
};

struct Subject : bench::BookWindow {
    std::shared_ptr<CountedEngine> counted;

    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        return with_window([&](Window&, App& app) { return app.update_entity(window->book, [&](Book& book, ivra::Context<Book>& cx) { return work(book, cx); }); });
    }
    template<typename F>
    decltype(auto) in_view(F&& work)
    {
        return update([&](App& app) { return app.update_entity(app.read(window->book).office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& cx) { return work(view, cx); }); });
    }
    Subject()
    {
        open(std::nullopt);
        update([&](App& app) {
            app.update_entity(*app.read(window->book).panel, [&](Panel& panel, ivra::Context<Panel>&) {
                counted = std::make_shared<CountedEngine>(panel.engine);
                panel.engine = counted;
            });
        });
        show_panel(true);
    }

    // The tab's screen in and nothing left moving: the slide of the panel ended, the tiles painted.
    void settle()
    {
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(5ms);
            advance(16ms);
            redraw();
        }
        if (!wait_for([&] { return update([&](App& app) { return !app.read(app.read(window->book).office.active_tab()->view).screen_in_progress(); }); }, 30s))
            base::fatal("the tab's screen came in");
    }
    double timed_redraw()
    {
        auto start = Clock::now();
        redraw();
        return since(start);
    }
    // A frame the document asks for: its view notified, as it is when a tile comes in.
    void document_frame()
    {
        in_view([](ulvo_lok::view::LokView&, auto& cx) { cx.notify(); });
        frame();
    }
    double timed_document_frame()
    {
        in_view([](ulvo_lok::view::LokView&, auto& cx) { cx.notify(); });
        auto start = Clock::now();
        frame();
        return since(start);
    }
    std::optional<std::string> state(char const* command)
    {
        return update([&](App& app) { return app.read(app.read(window->book).office.active_tab()->view).command_state(command); });
    }
    std::string cell()
    {
        return update([&](App& app) { return app.read(app.read(window->book).office.active_tab()->view).sheet.cell_address; });
    }
    bool panel_idle()
    {
        return update([&](App& app) {
            auto const& book = app.read(window->book);
            auto const& panel = app.read(*book.panel);
            auto const& view = app.read(book.office.active_tab()->view);
            return !panel.in_flight && panel.key && std::get<0>(*panel.key) == view.sheet.cell_address && view.served_input == view.input_count;
        });
    }
    std::string describe()
    {
        return update([&](App& app) {
            auto const& book = app.read(window->book);
            auto const& panel = app.read(*book.panel);
            auto const& view = app.read(book.office.active_tab()->view);
            return fmt::format("cell {}, in flight {}, key {}, input {}/{}", view.sheet.cell_address, panel.in_flight, panel.key ? std::get<0>(*panel.key) : "none", view.served_input, view.input_count);
        });
    }
    void show_panel(bool shown)
    {
        in_book([&](Book& book, auto& cx) {
            book.panel_shown = shown;
            cx.notify();
        });
        settle();
    }
};

void frames_run(Subject& subject, int frames)
{
    if (bench_support::under_valgrind()) {
        bench_support::dump_part("settling");
        for (bool shown : { true, false }) {
            subject.show_panel(shown);
            subject.redraw();
            subject.document_frame();
            for (int i = 0; i < frames; ++i) {
                subject.in_view([](ulvo_lok::view::LokView&, auto& cx) { cx.notify(); });
                bench_support::counted([&] { subject.frame(); });
            }
            bench_support::dump_part(shown ? "document-with-panel" : "document-without-panel");
            for (int i = 0; i < frames; ++i)
                bench_support::counted([&] { subject.redraw(); });
            bench_support::dump_part(shown ? "refresh-with-panel" : "refresh-without-panel");
        }
        return;
    }
    constexpr int BLOCK = 25;
    std::vector<double> with, without, refreshed_with, refreshed_without;
    for (int done = 0; done < frames; done += BLOCK) {
        for (bool shown : { true, false }) {
            subject.show_panel(shown);
            subject.redraw();
            subject.document_frame();
            for (int i = 0; i < BLOCK; ++i)
                (shown ? with : without).push_back(subject.timed_document_frame());
            for (int i = 0; i < BLOCK; ++i)
                (shown ? refreshed_with : refreshed_without).push_back(subject.timed_redraw());
        }
    }
    auto line = [](char const* kind, std::vector<double> const& on, std::vector<double> const& off, char const* goal) {
        double median = bench::percentile(on, 0.5), plain = bench::percentile(off, 0.5);
        std::printf("%s with the panel: %zu frames, median %.3f ms p95 %.3f ms; without it median %.3f ms p95 %.3f ms; the panel's part %.3f ms%s\n", kind, on.size(), median,
            bench::percentile(on, 0.95), plain, bench::percentile(off, 0.95), median - plain, goal);
    };
    line("frames the document draws", with, without, " (goal 0.5 ms)");
    line("frames drawn afresh", refreshed_with, refreshed_without, "");
}

void center_run(Subject& subject, int rounds)
{
    auto nodes = subject.nodes();
    if (!nodes.contains("align.center"))
        base::fatal("Center is on screen");
    auto bounds = nodes["align.center"].bounds.value();
    float x = float((bounds[0] + bounds[2]) / 2), y = float((bounds[1] + bounds[3]) / 2);
    std::vector<double> pressed, released;
    for (int round = 0; round < rounds; ++round) {
        for (char const* wanted : { "true", "false" }) {
            auto start = Clock::now();
            subject.click(x, y);
            // The frame drawn once the state has come is the first to draw the toggle in it.
            if (!subject.wait_for([&] { return subject.state(".uno:AlignHorizontalCenter") == wanted; }, 10s))
                base::fatal(fmt::format("Center's state became {}", wanted));
            subject.redraw();
            (std::string_view(wanted) == "true" ? pressed : released).push_back(since(start));
            auto drawn = subject.nodes()["align.center"].toggled;
            if ((drawn == ivra::a11y::Toggled::On) != (std::string_view(wanted) == "true"))
                base::fatal(fmt::format("Center drawn as its state {}", wanted));
            subject.settle();
        }
    }
    std::printf("Center clicked to drawn pressed: %zu clicks, median %.1f ms p95 %.1f ms (goal p95 100 ms); to drawn released median %.1f ms p95 %.1f ms\n", pressed.size(),
        bench::percentile(pressed, 0.5), bench::percentile(pressed, 0.95), bench::percentile(released, 0.5), bench::percentile(released, 0.95));
}

void moves_run(Subject& subject, int moves)
{
    auto down = [&] { subject.in_view([](ulvo_lok::view::LokView& view, auto& cx) { view.on_key_down({ *ivra::Keystroke::parse("down"), false, false }, cx); }); };
    auto moved = [&](std::string const& from) {
        if (!subject.wait_for([&] { return subject.cell() != from && subject.panel_idle(); }, 10s))
            base::fatal(fmt::format("the cursor moved from {} and the panel read its cell: {}", from, subject.describe()));
        // Anything the panel would still ask comes within a few frames.
        for (int i = 0; i < 10; ++i)
            (void)subject.wait_for([] { return false; }, 2ms);
    };
    std::size_t most = 0, reads = 0;
    for (int move = 0; move < moves; ++move) {
        auto before = subject.counted->reads;
        auto from = subject.cell();
        down();
        moved(from);
        auto made = subject.counted->reads - before;
        most = std::max(most, made);
        reads += made;
    }
    std::printf("%d single moves: %zu reads, at most %zu a move (goal at most 1)\n", moves, reads, most);
    constexpr int BURST = 10;
    std::size_t burst_most = 0, burst_reads = 0;
    for (int burst = 0; burst < 10; ++burst) {
        auto before = subject.counted->reads;
        auto from = subject.cell();
        for (int i = 0; i < BURST; ++i)
            down();
        moved(from);
        auto made = subject.counted->reads - before;
        burst_most = std::max(burst_most, made);
        burst_reads += made;
    }
    std::printf("10 bursts of %d moves: %zu reads, at most %zu a burst (goal at most %d)\n", BURST, burst_reads, burst_most, BURST);
    auto const& took = subject.counted->took;
    std::printf("a read, start to answer: median %.3f ms p95 %.3f ms (n=%zu)\n", bench::percentile(took, 0.5), bench::percentile(took, 0.95), took.size());
}

// A sheet of 1 048 576 rows with a value in A, each row or only the first and the last.
void write_column(fs::path const& file, bool every_row)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    auto filled = R"(<table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>)";
    if (every_row) {
        out << "  <table:table-row table:number-rows-repeated=\"1048576\">" << filled << "</table:table-row>\n";
    } else {
        out << "  <table:table-row>" << filled << "</table:table-row>\n";
        out << "  <table:table-row table:number-rows-repeated=\"1048574\"><table:table-cell/></table:table-row>\n";
        out << "  <table:table-row>" << filled << "</table:table-row>\n";
    }
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

void merge_run(Subject& subject, int rounds)
{
    for (bool every_row : { true, false }) {
        auto file = subject.scratch.path() / (every_row ? "full-column.fods" : "first-and-last.fods");
        write_column(file, every_row);
        auto tabs = subject.update([&](App& app) { return app.read(subject.window->book).office.tabs.size(); });
        subject.in_book([&](Book& book, auto& cx) { book.open_file(file, cx); });
        if (!subject.wait_for([&] { return subject.update([&](App& app) { return app.read(subject.window->book).office.tabs.size(); }) == tabs + 1; }, 120s))
            base::fatal(fmt::format("{} opened", file.string()));
        subject.settle();
        subject.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "A1:A1048576" }, cx.app()); });
        if (!subject.wait_for([&] { return subject.cell() == "A1:A1048576"; }, 20s))
            base::fatal(fmt::format("A:A selected, not {}", subject.cell()));
        subject.settle();
        std::vector<double> asked;
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            subject.with_window([](Window& shown, App& app) { shown.dispatch_action(std::make_unique<table::Merge>(), app); });
            if (!subject.wait_for([&] { return subject.update([&](App& app) { return !app.read(subject.window->book).dialogs.empty(); }); }, 10s))
                base::fatal("the merge asked its question");
            subject.redraw();
            asked.push_back(since(start));
            if (!subject.nodes().contains("table-merge-move"))
                base::fatal("the merge question is drawn");
            subject.in_book([](Book& book, auto& cx) { book.close_dialog(cx); });
            subject.settle();
        }
        std::printf("Merge Cells on A1:A1048576, %s: %zu merges to the question drawn, median %.1f ms p95 %.1f ms (goal p95 200 ms)\n", every_row ? "every row filled" : "first and last filled",
            asked.size(), bench::percentile(asked, 0.5), bench::percentile(asked, 0.95));
    }
}

}

int main(int argc, char** argv)
{
    std::string_view part = argc > 1 ? argv[1] : "";
    int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    if (part != "frames" && part != "center" && part != "moves" && part != "merge") {
        std::fprintf(stderr, "usage: format_panel_bench frames|center|moves|merge [count]\n");
        return 2;
    }
    Subject subject;
    if (part == "frames")
        frames_run(subject, count ? count : 400);
    else if (part == "center")
        center_run(subject, count ? count : 40);
    else if (part == "moves")
        moves_run(subject, count ? count : 50);
    else
        merge_run(subject, count ? count : 20);
    std::printf("load: %s", bench::read_file("/proc/loadavg").c_str());
    return 0;
}

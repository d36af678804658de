// The Insert menu's dialogs of the spreadsheet window, on the headless platform at 1100 by 720 with
// a real worker, as the program shows them.
//
// analysis_bench pivot [frames, default 400]: frames of the window holding the pivot dialog of a
// source of 200 columns (every fourth a value, every fourth a row) against the same window's
// without it, in turns of blocks, the first frame after a switch not counted. Goal: a frame with
// the dialog at most 2 ms.
//
// analysis_bench chart [rounds, default 20]: Insert ▸ Chart… with the cursor in an area of 10 000
// rows and three columns, from the action's dispatch to the end of the first frame that draws the
// chart dialog: the question what sits at the cursor, the data area and the frame. Goal: median at
// most 100 ms.
//
// analysis_bench drawn [rounds, default 10]: Insert in that dialog (a chart of A1:C20) to the end of
// the first frame after the engine's tiles of the new chart came in, against the worker's own
// chart.insert of the same range sent straight to it and its painting of the tiles in view, in
// turns, each chart taken back again. Goal: the window's median at most the worker's and 33 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/testing/files.h"
#include "bench/support/book_window.h"
#include "bench/support/percentiles.h"
#include "lok/sheet/analysis.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "table/analysis/arguments.h"
#include "table/analysis/window.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/tests/headless_window.h"
#include "ui/i18n/catalog.h"

namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::Window;
using ulvo_table::book::Book;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace slot = ulvo_table::slot;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Subject : bench::BookWindow {
    template<typename F>
    decltype(auto) read_view(F&& read)
    {
        return update([&](App& app) { return read(app.read(app.read(window->book).office.active_tab()->view)); });
    }
    // With `file` that file, else a new document.
    explicit Subject(std::optional<fs::path> const& file)
    {
        open(file);
        settle();
    }

    // Nothing left moving: the dialog's own fade ended, the tiles painted.
    void settle()
    {
        BookWindow::settle();
        if (!wait_for([&] { return !read_view([](auto const& view) { return view.screen_in_progress(); }); }, 30s))
            base::fatal("the tab's screen came in");
    }
    double timed_redraw()
    {
        auto start = Clock::now();
        redraw();
        return since(start);
    }
    template<typename Kind>
    bool holds()
    {
        return update([&](App& app) {
            auto const& slot = app.read(window->book).dialogs;
            return slot.dialog && std::holds_alternative<Kind>(*slot.dialog);
        });
    }
    void close_dialog()
    {
        in_book([](Book& book, Window&, auto& cx) { book.close_dialog(cx); });
        settle();
    }
    void go_to(std::string const& cell)
    {
        in_book([&](Book& book, Window&, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
        if (!wait_for([&] { return read_view([](auto const& view) { return view.served_input == view.input_count; }); }, 10s))
            base::fatal("the cursor moved");
        settle();
    }
};

void pivot_run(int frames)
{
    Subject subject(std::nullopt);
    ulvo_office::DataArea area;
    for (int column = 0; column < 200; ++column)
        area.reading.top.push_back(fmt::format("Field {}", column));
    area.reading.data = "A1:GR50";
    area.reading.area = std::array<std::uint32_t, 4> { 0, 0, 199, 49 };
    area.reading.header = true;
    auto open = [&] {
        subject.in_book([&](Book& book, Window& shown, auto& cx) {
            auto tab = book.office.active_tab()->id;
            ulvo_table::answers::apply(book, ulvo_table::answers::dialogs::Dialog { ulvo_table::answers::dialogs::Analysis { tab, ulvo_table::analysis::Kind::MakePivot, area } }, shown, cx);
            auto& pivot = std::get<slot::PivotTable>(*book.dialogs.dialog);
            for (int column = 0; column < 200; column += 4) {
                ulvo_table::analysis::set_field_role(pivot.layout, pivot.fields[column], "data");
                ulvo_table::analysis::set_field_role(pivot.layout, pivot.fields[column + 1], "rows");
            }
        });
        subject.settle();
    };
    constexpr int BLOCK = 25;
    std::vector<double> with, without;
    for (int done = 0; done < frames; done += BLOCK) {
        for (bool shown : { true, false }) {
            if (shown)
                open();
            else
                subject.close_dialog();
            subject.redraw();
            for (int i = 0; i < BLOCK; ++i)
                (shown ? with : without).push_back(subject.timed_redraw());
        }
    }
    double median = bench::percentile(with, 0.5), plain = bench::percentile(without, 0.5);
    std::printf("window with the pivot dialog of 200 fields: %zu frames, median %.3f ms p95 %.3f ms (goal 2 ms); without it median %.3f ms p95 %.3f ms; the dialog's part %.3f ms\n",
        with.size(), median, bench::percentile(with, 0.95), plain, bench::percentile(without, 0.95), median - plain);
}

// Region, Name and Price over `rows` rows under their headers.
fs::path write_area(fs::path const& folder, int rows)
{
    auto file = folder / "area.fods";
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sales">
  <table:table-row><table:table-cell office:value-type="string"><text:p>Region</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell></table:table-row>
)";
    char const* regions[] { "North", "South", "East", "West" };
    for (int row = 0; row < rows; ++row)
        out << "  <table:table-row><table:table-cell office:value-type=\"string\"><text:p>" << regions[row % 4] << "</text:p></table:table-cell><table:table-cell office:value-type=\"string\"><text:p>"
            << fmt::format("name{:05}", row) << "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" << (row * 37 % 101)
            << "\"><text:p>" << (row * 37 % 101) << "</text:p></table:table-cell></table:table-row>\n";
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
    return file;
}

void chart_run(int rounds)
{
    base::testing::TempDir folder;
    Subject subject(write_area(folder.path(), 10000));
    std::vector<double> shown;
    for (int round = 0; round < rounds + 1; ++round) {
        subject.go_to("B2");
        auto start = Clock::now();
        subject.with_window([&](Window& window, App& app) { window.dispatch_action(std::make_unique<::table::MakeChart>(), app); });
        if (!subject.wait_for([&] { return subject.holds<slot::Chart>(); }, 20s))
            base::fatal("the chart dialog opened");
        // The slot holds the dialog: the frame drawn now is the first to show it.
        subject.redraw();
        if (!subject.nodes().contains("table-chart"))
            base::fatal("the chart dialog is drawn");
        // The first round pays for the engine's first reads of the area.
        if (round > 0)
            shown.push_back(since(start));
        subject.close_dialog();
    }
    std::printf("Insert ▸ Chart… on 10 000 rows to its dialog drawn: %zu rounds, median %.1f ms p95 %.1f ms (goal median 100 ms)\n", shown.size(), bench::percentile(shown, 0.5),
        bench::percentile(shown, 0.95));
}

void drawn_run(int rounds)
{
    base::testing::TempDir folder;
    Subject subject(write_area(folder.path(), 10000));
    auto settings = ulvo_lok::sheet::analysis::chart_settings_json({ "column", "Prices", true, "", "" });
    std::vector<double> window, worker, served, invalidated;
    std::size_t tiles = 0, in_flight = 0;
    for (int round = 0; round < rounds; ++round) {
        // The window's way: the dialog opened, its range typed, Insert.
        subject.go_to("B2");
        subject.with_window([&](Window& shown, App& app) { shown.dispatch_action(std::make_unique<::table::MakeChart>(), app); });
        if (!subject.wait_for([&] { return subject.holds<slot::Chart>(); }, 20s))
            base::fatal("the chart dialog opened");
        subject.settle();
        subject.in_book([&](Book& book, Window&, auto& cx) {
            auto& chart = std::get<slot::Chart>(*book.dialogs.dialog);
            cx->update_entity(*chart.range, [&](slot::TextInput& input, auto& input_cx) { input.set_value("A1:C20", input_cx); });
        });
        subject.redraw();
        auto before = subject.read_view([](auto const& view) { return view.invalidation_count; });
        auto start = Clock::now();
        subject.in_book([](Book& book, Window&, auto& cx) { ulvo_table::analysis::apply_chart_dialog(book, cx); });
        std::optional<double> at_served, at_invalidated;
        std::size_t most_asked = 0;
        auto done = [&] {
            auto [served_now, invalidated_now, in, asked] = subject.read_view([&](auto const& view) {
                return std::tuple(view.served_input == view.input_count, view.invalidation_count > before, !view.screen_in_progress(), view.in_flight.size());
            });
            most_asked = std::max(most_asked, asked);
            if (served_now && !at_served)
                at_served = since(start);
            if (invalidated_now && !at_invalidated)
                at_invalidated = since(start);
            return served_now && invalidated_now && in;
        };
        if (!subject.wait_for(done, 30s))
            base::fatal("the chart's tiles came in");
        subject.redraw();
        window.push_back(since(start));
        served.push_back(at_served.value_or(0));
        invalidated.push_back(at_invalidated.value_or(0));
        tiles = subject.read_view([](auto const& view) { return view.visible.size(); });
        in_flight = std::max(in_flight, most_asked);
        subject.settle();

        // Taken back, so that every round draws one chart.
        subject.in_book([](Book& book, Window&, auto& cx) { book.send_command("edit.undo", {}, cx.app()); });
        subject.settle();

        // The worker's own: the same command straight to it, then the tiles in view painted.
        auto doc = subject.update([&](App& app) { return app.read(subject.window->book).office.active_tab()->work_handle(); });
        auto keys = subject.read_view([](auto const& view) { return view.visible; });
        auto direct = Clock::now();
        {
            ulvo_office::lok::Hold held(subject.worker, "the chart");
            if (auto ran = doc.run_action(*held, "chart.insert", { "A1:C20", "false", settings }); !ran)
                base::fatal(fmt::format("the worker inserts the chart: {}", ran.error().text()));
            for (auto key : keys)
                if (auto painted = doc.paint_tile(*held, key.column * 3840, key.row * 3840, 3840, 3840, 256, 256); !painted)
                    base::fatal(fmt::format("the worker paints a tile: {}", painted.error().text()));
        }
        worker.push_back(since(direct));
        subject.settle();
        subject.in_book([](Book& book, Window&, auto& cx) { book.send_command("edit.undo", {}, cx.app()); });
        subject.settle();
    }
    double mine = bench::percentile(window, 0.5), theirs = bench::percentile(worker, 0.5);
    std::printf("Insert to the chart's tiles drawn: %zu rounds, median %.1f ms p95 %.1f ms; the worker's own chart.insert and paint of the tiles in view median %.1f ms p95 %.1f ms; the window adds %.1f ms (goal 33 ms)\n",
        window.size(), mine, bench::percentile(window, 0.95), theirs, bench::percentile(worker, 0.95), mine - theirs);
    std::printf("  of which the command was served at a median %.1f ms and the engine's first invalidation came at %.1f ms; %zu tiles in view, at most %zu asked for at once\n", bench::percentile(served, 0.5), bench::percentile(invalidated, 0.5), tiles, in_flight);
}

}

int main(int argc, char** argv)
{
    std::string_view mode = argc > 1 ? argv[1] : "pivot";
    int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    if (mode == "pivot")
        pivot_run(count ? count : 400);
    else if (mode == "chart")
        chart_run(count ? count : 20);
    else if (mode == "drawn")
        drawn_run(count ? count : 10);
    else {
        std::fprintf(stderr, "usage: analysis_bench pivot|chart|drawn [count]\n");
        return 2;
    }
    return 0;
}

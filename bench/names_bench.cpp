// Formula ▸ Names… on a workbook of 1 000 names, on the headless platform at 1100 by 720 with a real
// worker, as the program shows it: from the action's dispatch to the end of the first frame that
// draws the Names dialog (the wait for typed input, the worker's reading of every name and the
// frame), and then the click on the name list to the end of the frame that draws its open list.
// Goal: the dialog at most 150 ms after the click, median and p95.
//
// Usage: names_bench [rounds, default 20]. Data go to a temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/testing/files.h"
#include "bench/support/book_window.h"
#include "bench/support/percentiles.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "table/actions/actions.h"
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

constexpr int NAMES = 1000;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// One sheet of 1 000 rows, each row's cell named workbook-wide.
void write_book(fs::path const& path)
{
    std::ofstream out(path);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    for (int row = 1; row <= NAMES; ++row)
        out << "  <table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" << row << "\"><text:p>" << row << "</text:p></table:table-cell></table:table-row>\n";
    out << " </table:table>\n <table:named-expressions>\n";
    for (int row = 1; row <= NAMES; ++row)
        out << fmt::format("  <table:named-range table:name=\"Item_{:04}\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A${}\"/>\n", row, row);
    out << " </table:named-expressions>\n</office:spreadsheet></office:body>\n</office:document>\n";
}

struct Subject : bench::BookWindow {
    Subject()
    {
        auto file = scratch.path() / "names.fods";
        write_book(file);
        open(file);
        settle();
    }
    std::size_t listed()
    {
        return update([&](App& app) {
            auto const& slot = app.read(window->book).dialogs;
            auto const* names = slot.dialog ? std::get_if<slot::ManageNames>(&*slot.dialog) : nullptr;
            return names ? names->names.size() : 0;
        });
    }
    // The node of the name list's select, once the dialog is drawn.
    std::optional<ivra::platform::accessibility::Node> picker()
    {
        auto found = nodes();
        if (!found.contains("table-names-pick"))
            return std::nullopt;
        for (auto const& node : below(found["table-names-pick"]))
            if (node.role == ivra::a11y::Role::ComboBox)
                return node;
        return std::nullopt;
    }
    bool list_open()
    {
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::ListBox)
                return true;
        return false;
    }
};

void report(char const* what, std::vector<double> const& figures, double goal)
{
    std::printf("%-44s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (goal %.0f ms)\n", what, bench::percentile(figures, 0.5), bench::percentile(figures, 0.95),
        *std::ranges::max_element(figures), goal);
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    Subject subject;
    std::vector<double> dialog, list;
    for (int round = 0; round <= rounds; ++round) {
        auto start = Clock::now();
        subject.with_window([](Window& shown, App& app) { shown.dispatch_action(std::make_unique<table::ManageNames>(), app); });
        if (!subject.wait_for([&] { return subject.listed() == NAMES; }, 30s))
            base::fatal("the Names dialog opened with every name");
        // Drawn: the frame after the slot took the answer.
        subject.frame();
        auto opened = since(start);
        subject.platform_window().simulate_a11y_activation();
        auto select = subject.picker();
        if (!select)
            base::fatal("the Names dialog shows its list");
        auto bounds = select->bounds.value();
        start = Clock::now();
        subject.click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
        subject.frame();
        subject.frame();
        if (!subject.wait_for([&] { return subject.list_open(); }, 10s))
            base::fatal("the name list opens");
        auto shown = since(start);
        // The first round warms the caches and is not counted.
        if (round > 0) {
            dialog.push_back(opened);
            list.push_back(shown);
        }
        subject.press("escape");
        subject.in_book([](Book& book, Window&, auto& cx) { book.close_dialog(cx); });
        subject.settle();
    }
    std::printf("Formula \u25b8 Names\u2026 with %d names, %d rounds\n", NAMES, rounds);
    report("the dispatch to the dialog drawn", dialog, 150);
    report("a click on the list to its rows drawn", list, 150);
    return 0;
}

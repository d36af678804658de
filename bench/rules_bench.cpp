// The cursor cell's input help, on the headless platform at 1100 by 720 with a real worker: a rule
// with input help over A1:A200, the cursor moved from a plain cell in column C onto the ruled cell
// of the next row. Timed from the moment the window holds the engine's answer for that cell to the
// end of the frame that draws its help, the frame drawn as soon as the answer is in, as a display
// would at its next refresh. Goal: the help on screen at most 33 ms after its reply, median and
// p95. The move's whole way, from the command to the help drawn, is reported beside it.
//
// Then Down held at 30 Hz from the top of the ruled column and of a plain one, in turn and twice
// each: the rule questions the window started (a question out holds the next back; a new revision
// of the same cell asks again), the longest turn of the main thread (goal: none past 100 ms), and
// how long after the last repeat's 33 ms the stopped cell's rule was in. The ruled column also
// holds a conditional format the tiles paint (every cell "Good"), and both columns stand in the
// same tiles; the tiles the scroll brings are counted from their request to their arrival, as
// tiles a second from the first repeat to the last tile in, and as each tile's wait (goal: the
// ruled column's throughput at least 0.9 times the plain one's). A tile's arrival is seen at the
// main thread's next turn, so its wait holds what the thread did meanwhile. Last, the worker's
// answer to one rule question asked straight from this thread (goal: 2 ms median).
//
// Usage: rules_bench [rounds, default 40]. Data go to a temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "bench/support/book_window.h"
#include "bench/support/percentiles.h"
#include "lok/sheet/data.h"
#include "lok/view/lok_view.h"
#include "lok/view/tile.h"
#include "office/lib/worker_calls.h"
#include "table/book.h"
#include "table/rules/arguments.h"

namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::Window;
using ulvo_table::book::Book;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int ROWS = 200;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void write_book(fs::path const& path)
{
    std::ofstream out(path);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    for (int row = 1; row <= ROWS; ++row)
        out << "  <table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" << row << "\"><text:p>" << row << "</text:p></table:table-cell></table:table-row>\n";
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

struct Subject : bench::BookWindow {
    Subject()
    {
        auto file = scratch.path() / "ruled.fods";
        write_book(file);
        open(file);
        settle();
    }
    void go_to(std::string const& cell)
    {
        in_book([&](Book& book, Window&, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
    }
    // The cell the window last holds a rule for.
    std::string ruled_cell()
    {
        return update([&](App& app) {
            auto const& book = app.read(window->book);
            auto const* tab = book.office.active_tab();
            if (!tab)
                return std::string();
            auto facts = std::ranges::find(book.facts, tab->id, &Book::Facts::tab);
            return facts != book.facts.end() && facts->rule ? facts->rule->cell : std::string();
        });
    }
    template<typename F>
    decltype(auto) in_view(F&& work)
    {
        return update([&](App& app) { return app.update_entity(app.read(window->book).office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& cx) { return work(view, cx); }); });
    }
    std::string cell()
    {
        return update([&](App& app) { return app.read(app.read(window->book).office.active_tab()->view).sheet.cell_address; });
    }
    // The rule question the window last started, and whether one is out.
    std::pair<std::string, bool> asked()
    {
        return update([&](App& app) {
            auto const& book = app.read(window->book);
            auto const* tab = book.office.active_tab();
            auto facts = tab ? std::ranges::find(book.facts, tab->id, &Book::Facts::tab) : book.facts.end();
            if (facts == book.facts.end())
                return std::pair<std::string, bool> {};
            return std::pair(facts->rule_asked_for ? fmt::format("{}@{}", facts->rule_asked_for->cell, facts->rule_asked_for->revision) : std::string(), facts->rule_in_flight);
        });
    }
    std::string help()
    {
        auto found = nodes();
        return found.contains("table-input-help") ? found["table-input-help"].label.value_or("") : std::string();
    }
};

struct Held {
    std::size_t asks = 0;
    double longest = 0;
    double settled = 0;
    std::size_t tiles = 0;
    // From the first repeat to the last tile in.
    double tiles_took = 0;
    std::vector<double> tile_waits;

    Held& operator+=(Held const& more)
    {
        asks += more.asks;
        longest = std::max(longest, more.longest);
        settled = std::max(settled, more.settled);
        tiles += more.tiles;
        tiles_took += more.tiles_took;
        tile_waits.insert(tile_waits.end(), more.tile_waits.begin(), more.tile_waits.end());
        return *this;
    }
};

// The view's tiles asked for and not come, followed from poll to poll: a tile gone from the set
// has come (or failed, which the view asks again for).
struct TileWatch {
    std::unordered_map<ulvo_lok::view::TileKey, Clock::time_point, ulvo_lok::view::TileKeyHash> out;
    Clock::time_point start = Clock::now();
    Clock::time_point last = start;

    // Whether none is out.
    bool poll(Subject& subject, Held& held)
    {
        auto now_out = subject.in_view([](ulvo_lok::view::LokView& view, auto&) { return view.in_flight; });
        auto now = Clock::now();
        for (auto it = out.begin(); it != out.end();) {
            if (now_out.contains(it->first)) {
                ++it;
                continue;
            }
            ++held.tiles;
            held.tile_waits.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
            last = now;
            it = out.erase(it);
        }
        for (auto const& key : now_out)
            out.try_emplace(key, now);
        return out.empty();
    }
};

// Down held from the top of `column` for `moves` rows, repeating at 30 Hz: the rule questions the
// window started, the longest the main thread went without coming back to the loop (one
// dispatch and any frame asked for), and the time from the last repeat to the rule of the cell
// the cursor stopped on.
Held hold_down(Subject& subject, char column, int moves)
{
    subject.go_to(fmt::format("{}1", column));
    if (!subject.wait_for([&] { return subject.ruled_cell() == fmt::format("{}1", column); }, 10s))
        base::fatal("the first cell's rule came");
    subject.settle();
    Held held;
    auto last_asked = subject.asked().first;
    TileWatch tiles;
    auto next = Clock::now();
    for (int move = 0; move < moves; ++move) {
        subject.in_view([](ulvo_lok::view::LokView& view, auto& cx) { view.on_key_down({ *ivra::Keystroke::parse("down"), false, false }, cx); });
        next += 33ms;
        while (Clock::now() < next) {
            auto start = Clock::now();
            subject.app.dispatcher->run_until([until = Clock::now() + 1ms] { return Clock::now() > until; });
            if (subject.wants_frame())
                subject.frame();
            held.longest = std::max(held.longest, since(start));
            tiles.poll(subject, held);
            auto asked = subject.asked().first;
            if (asked != last_asked) {
                ++held.asks;
                last_asked = asked;
            }
        }
    }
    auto stop = Clock::now();
    auto last = fmt::format("{}{}", column, moves + 1);
    if (!subject.wait_for([&] { return subject.cell() == last && subject.ruled_cell() == last; }, 10s))
        base::fatal(fmt::format("the cursor stopped on {} with its rule", last));
    held.settled = since(stop);
    auto deadline = Clock::now() + 10s;
    while (!tiles.poll(subject, held) && Clock::now() < deadline) {
        subject.app.dispatcher->run_until([until = Clock::now() + 1ms] { return Clock::now() > until; });
        if (subject.wants_frame())
            subject.frame();
    }
    if (!tiles.out.empty())
        base::fatal("the scroll's tiles came");
    held.tiles_took = std::chrono::duration<double, std::milli>(tiles.last - tiles.start).count();
    return held;
}

// The worker's answer to the rule question of a ruled cell, asked straight from this thread.
std::vector<double> worker_answers(Subject& subject, int count)
{
    subject.go_to("A5");
    subject.settle();
    auto doc = subject.update([&](App& app) { return app.read(subject.window->book).office.active_tab()->doc; });
    std::vector<double> took;
    for (int i = 0; i <= count; ++i) {
        auto start = Clock::now();
        auto rule = ulvo_office::query_validation(subject.worker, doc);
        if (!rule || rule->type != "whole")
            base::fatal("the worker answers with the cell's rule");
        if (i > 0)
            took.push_back(since(start));
    }
    return took;
}

void report(char const* what, std::vector<double> const& figures, double goal)
{
    std::printf("%-44s median %7.2f ms  p95 %7.2f ms  max %7.2f ms", what, bench::percentile(figures, 0.5), bench::percentile(figures, 0.95), *std::ranges::max_element(figures));
    if (goal > 0)
        std::printf("  (goal %.0f ms)", goal);
    std::printf("\n");
}

}

int main(int argc, char** argv)
{
    int rounds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 40, 1, ROWS - 1);
    Subject subject;
    auto rule = ulvo_table::rules::default_validation();
    rule.type = "whole";
    rule.operator_ = "greater";
    rule.value1 = "0";
    rule.show_input = true;
    rule.input_title = "Count";
    rule.input_message = "A whole number above zero";
    subject.go_to(fmt::format("A1:A{}", ROWS));
    subject.in_book([&](Book& book, Window&, auto& cx) {
        book.send_command("rules.validation", { ulvo_lok::sheet::data::validation_json(rule) }, cx.app());
        book.send_command("rules.conditional", { ulvo_lok::sheet::data::conditional_change_json(ulvo_lok::sheet::data::CellCondition { "greater", "Good", "0", "" }) }, cx.app());
    });
    subject.settle();
    std::vector<double> drawn, whole;
    for (int round = 0; round <= rounds; ++round) {
        auto plain = fmt::format("C{}", round + 1);
        subject.go_to(plain);
        if (!subject.wait_for([&] { return subject.ruled_cell() == plain; }, 10s))
            base::fatal("the plain cell's rule came");
        subject.settle();
        auto target = fmt::format("A{}", round + 2);
        auto start = Clock::now();
        subject.go_to(target);
        std::optional<Clock::time_point> replied;
        auto deadline = Clock::now() + 10s;
        while (!replied && Clock::now() < deadline) {
            subject.app.dispatcher->run_until([until = Clock::now() + 1ms] { return Clock::now() > until; });
            if (subject.ruled_cell() == target)
                replied = Clock::now();
            else if (subject.wants_frame())
                subject.frame();
        }
        if (!replied)
            base::fatal("the ruled cell's rule came");
        subject.frame();
        auto help = since(*replied);
        auto all = since(start);
        if (subject.help() != rule.input_message)
            base::fatal("the frame after the reply shows the input help");
        // The first round warms the caches and is not counted.
        if (round > 0) {
            drawn.push_back(help);
            whole.push_back(all);
        }
    }
    std::printf("Input help over %d ruled cells, %d moves onto one from a plain cell\n", ROWS, rounds);
    report("the reply to the help drawn", drawn, 33);
    report("the move to the help drawn", whole, 0);
    constexpr int HELD = ROWS - 1;
    // Taken in turn, twice each, so that neither column has the engine's warm caches to itself.
    Held ruled, plain;
    for (int turn = 0; turn < 2; ++turn) {
        ruled += hold_down(subject, 'A', HELD);
        plain += hold_down(subject, 'C', HELD);
    }
    std::printf("Down held at 30 Hz over %d rows, twice per column (at most one rule question out at a time, by construction):\n", HELD);
    std::printf("  ruled column: %zu questions, longest main-thread turn %.2f ms, its rule in %.2f ms after the last repeat's turn\n", ruled.asks, ruled.longest, ruled.settled);
    std::printf("  plain column: %zu questions, longest main-thread turn %.2f ms, its rule in %.2f ms after the last repeat's turn (goal: no turn past 100 ms)\n", plain.asks, plain.longest,
        plain.settled);
    auto throughput = [](Held const& held) { return held.tiles_took > 0 ? 1000.0 * static_cast<double>(held.tiles) / held.tiles_took : 0.0; };
    std::printf("  tiles the scroll brought: ruled column %zu in %.0f ms (%.1f a second), plain column %zu in %.0f ms (%.1f a second): %.2f times (goal: at least 0.9)\n",
        ruled.tiles, ruled.tiles_took, throughput(ruled), plain.tiles, plain.tiles_took, throughput(plain), throughput(plain) > 0 ? throughput(ruled) / throughput(plain) : 0.0);
    if (!ruled.tile_waits.empty() && !plain.tile_waits.empty()) {
        report("  a tile's wait, ruled column", ruled.tile_waits, 0);
        report("  a tile's wait, plain column", plain.tile_waits, 0);
    }
    report("the worker's answer to a rule question", worker_answers(subject, 50), 2);
    return 0;
}

// The main thread's share of the engine's answers: each decision on a large answer and, where it
// opens a dialog, the dialog made into the slot's kind (its inputs not made: that is the window's
// allocation of an entity, the same for every answer). Goal: each at most 1 ms for 1 000 names or
// 10 000 filter values.
//
// Usage: answers_bench [runs, default 2000].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "bench/support/percentiles.h"
#include "table/answers/answers.h"
#include "table/answers/window.h"

namespace {

using namespace ulvo_table::answers;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t TAB = 1;
WindowState const SHOWN { .active = TAB };

void measure(char const* what, int runs, std::function<void()> const& once)
{
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        once();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("%-52s median %.4f ms p95 %.4f ms max %.4f ms (goal 1 ms)\n", what, bench::percentile(times, 0.5), bench::percentile(times, 0.95), *std::ranges::max_element(times));
}

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
    InputMaker none = [](std::string_view, bool, std::string_view) -> std::optional<ivra::Entity<ulvo_table::slot::TextInput>> { return std::nullopt; };

    std::vector<ulvo_lok::sheet::DefinedName> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back({ fmt::format("Straße_{}", i), i % 3 ? "" : "Data", fmt::format("$Data.$A${}", i + 1), fmt::format("$Data.$A${}", i + 1), false });
    ulvo_lok::sheet::data::FilterValues filter;
    for (int i = 0; i < 10000; ++i)
        filter.values.push_back({ fmt::format("value {}", i), i % 7 == 0, i % 7 != 0 });
    std::vector<std::string> choices;
    for (int i = 0; i < 10000; ++i)
        choices.push_back(fmt::format("choice {}", i));
    // A sheet of wrapped rows: a run per row for the first 10 000.
    std::vector<ulvo_lok::sheet::AxisRun> rows;
    for (std::uint32_t i = 0; i < 10000; ++i)
        rows.push_back({ i, static_cast<std::int32_t>(256 + i % 300) });
    rows.push_back({ 1048575, 256 });
    ulvo_lok::sheet::SheetGeometry sheets { ulvo_lok::sheet::SheetAxis(rows), ulvo_lok::sheet::SheetAxis({ { 16383, 1280 } }) };
    ulvo_lok::client::CommandStates states;
    for (int i = 0; i < 1000; ++i)
        states.enabled.emplace(fmt::format(".uno:Command{}", i), i % 2 == 0);

    std::size_t sink = 0;
    measure("a typed name checked against 1 000 names", runs, [&] {
        auto outcome = define_name_check(TAB, { "STRASSE_1000", "$Data.$B$2", "" }, ulvo_office::NameCheckReply { names, ulvo_lok::sheet::NameCheck::Valid });
        sink += outcome.index();
    });
    measure("names: 1 000 into the slot", runs, [&] {
        auto outcome = defined_names(TAB, names, SHOWN);
        sink += into_slot(std::get<dialogs::Dialog>(std::move(outcome)), none).index();
    });
    measure("a filter list of 10 000 values into the slot", runs, [&] {
        auto outcome = filter_values(TAB, 2, 0, filter, SHOWN);
        sink += into_slot(std::get<dialogs::Dialog>(std::move(outcome)), none).index();
    });
    measure("a choice list of 10 000 under row 9 999 of 10 001 runs", runs, [&] {
        auto outcome = cell_choices(TAB, 3, 9999, choices, SHOWN, &sheets);
        sink += std::get<ChoiceList>(outcome).values.size();
    });
    measure("a menu's 1 000 states", runs, [&] {
        auto outcome = menu_states(TAB, MenuAsk { 0, {}, {} }, states, SHOWN);
        sink += outcome.index();
    });
    std::printf("(%zu)\n", sink);
    return 0;
}

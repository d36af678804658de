// Matching one keystroke against 600 bindings with a context stack 8 deep, as a key press in a
// nested editor does.
#include <benchmark/benchmark.h>

#include "framework/keymap/keymap.h"

namespace {

// Builds the bindings and the context stack once, outside the timed loop, so that the measured
// time is the lookup of one already parsed keystroke.
struct Bound : ivra::UnitAction<Bound> {
    static constexpr std::string_view NAME = "bench::Bound";
};

void MatchOneKeystroke(benchmark::State& state)
{
    ivra::Keymap keymap;
    std::vector<ivra::KeyBinding> bindings;
    char const* contexts[] = { "workspace", "pane", "editor", "Book", "LokView", "UlvoInput", "menu", "dialog" };
    char const* keys[] = { "a", "b", "enter", "tab", "f5", "home", "end", "left", "right", "up" };
    char const* modifiers[] = { "", "ctrl-", "shift-", "alt-", "ctrl-shift-", "secondary-alt-" };
    for (int i = 0; i < 600; ++i) {
        // The texts repeat every 60 steps, so each is bound ten times: ctrl-enter comes at i = 13,
        // 73 and so on up to 553.
        auto text = std::string(modifiers[i % 6]) + keys[(i / 6) % 10];
        // Every fourth binding has no context. There i % 8 is 0 or 4, so workspace and LokView
        // never appear in a predicate; the ctrl-enter bindings alternate between UlvoInput and
        // pane.
        if (i % 4 == 0)
            bindings.push_back(ivra::KeyBinding::make(text, Bound {}));
        else
            bindings.push_back(ivra::KeyBinding::make(text, Bound {}, std::string(contexts[i % 8]) + " && !readonly"));
    }
    keymap.add_bindings(std::move(bindings));
    std::vector<ivra::KeyContext> stack;
    for (auto context : contexts)
        stack.push_back(ivra::KeyContext::parse(context).value());
    std::vector<ivra::Keystroke> input { ivra::Keystroke::parse("ctrl-enter").value() };
    for (auto _ : state)
        benchmark::DoNotOptimize(keymap.match_input(input, stack));
}

BENCHMARK(MatchOneKeystroke);

}

BENCHMARK_MAIN();

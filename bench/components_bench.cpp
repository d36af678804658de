// The component library's own costs: its start-up (the asset check and the fonts, aim at most
// 30 ms), one step of the theme's crossfade (aim at most 5 us), and format_number against
// fmt::format of the same numbers in the same run (aim at most 2x).
// Run by hand: build/bench/components_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <random>
#include <vector>

#include "components/assets/assets.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "components/typography/format.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/text/fontconfig_text_system.h"

namespace {

using namespace ulvo_ivra_component;

// init on a fresh App with a fresh font stack, as the program starts: every file of the table is
// asked of the app's source, the seven fonts are registered, the theme and the focus keys go in.
void BM_Init(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto stack = ivra::platform::FontconfigTextSystem::create();
        auto fixture = std::make_unique<ivra::testing::AppFixture>(stack);
        fixture->update([](ivra::App& app) { app.set_asset_source(std::make_shared<AssetsSource const>()); });
        state.ResumeTiming();
        auto done = fixture->update([](ivra::App& app) { return init(app); });
        if (!done)
            state.SkipWithError(done.error().message().c_str());
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond);

// What one crossfade step does inside its update: blend the whole palette at the eased factor
// (the ends turned into RGB once, as the crossfade does before its first step), store it in the
// theme and ask every window to redraw.
void BM_CrossfadeStep(benchmark::State& state)
{
    ivra::testing::AppFixture fixture;
    auto from = theme::palette::light(false);
    auto to = theme::palette::dark(false);
    fixture.update([](ivra::App& app) { theme::Theme::init(app); });
    theme::PaletteBlend blend(from, to);
    float t = 0;
    for (auto _ : state) {
        t = t >= 1 ? 0 : t + 1.0f / 35;
        fixture.update([&](ivra::App& app) {
            app.global_mut<theme::Theme>().palette = blend.at(t);
            app.refresh_windows();
        });
    }
}
BENCHMARK(BM_CrossfadeStep)->Unit(benchmark::kMicrosecond);

std::vector<double> numbers()
{
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> wide(-1e7, 1e7);
    std::vector<double> out(1024);
    for (auto& n : out)
        n = wide(random);
    return out;
}

void BM_FormatNumber(benchmark::State& state)
{
    auto values = numbers();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(typography::format::format_number(2, U',', U'.', values[i++ % values.size()]));
}
BENCHMARK(BM_FormatNumber);

// The same numbers with the same two decimals, without groups or the minus sign.
void BM_FmtFormat(benchmark::State& state)
{
    auto values = numbers();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fmt::format("{:.2f}", values[i++ % values.size()]));
}
BENCHMARK(BM_FmtFormat);

}

BENCHMARK_MAIN();

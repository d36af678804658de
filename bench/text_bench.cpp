// Text on the real font stack (DejaVu Sans through fontconfig, HarfBuzz and FreeType): a cached
// line, the first shaping of a line, and wrapping a long paragraph.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "framework/text/fontconfig_text_system.h"
#include "framework/text/window_text_system.h"

namespace {

using namespace ivra;

std::shared_ptr<platform::FontconfigTextSystem> fonts()
{
    static auto shared = platform::FontconfigTextSystem::create();
    return shared;
}

TextRun run_of(std::size_t len)
{
    return { len, Font { SharedString("DejaVu Sans"), nullptr, nullptr, 400, FontStyle::Normal }, Hsla::black(), std::nullopt, std::nullopt, std::nullopt };
}

std::string paragraph(std::size_t chars)
{
    static constexpr std::string_view words[] = { "revenue", "of", "the", "quarter", "grew", "by", "twelve", "percent", "against", "forecast" };
    std::string text;
    for (std::size_t i = 0; text.size() < chars; ++i)
        text += fmt::format("{}{}", text.empty() ? "" : " ", words[i % std::size(words)]);
    text.resize(chars);
    return text;
}

// A line already shaped in this frame.
void CacheHitSameFrame(benchmark::State& state)
{
    text_system::WindowTextSystem window(text_system::TextSystem::create(fonts()));
    SharedString label("Quarterly revenue by region");
    TextRun run = run_of(label.size());
    window.shape_line(label, Pixels(14), std::span(&run, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(window.shape_line(label, Pixels(14), std::span(&run, 1)));
}
BENCHMARK(CacheHitSameFrame);

// Steady frames of 1 000 labels: every line moves over from the frame before.
void CacheHitNextFrame(benchmark::State& state)
{
    text_system::WindowTextSystem window(text_system::TextSystem::create(fonts()));
    std::vector<SharedString> labels;
    for (int i = 0; i < 1000; ++i)
        labels.emplace_back(fmt::format("Cell label number {}", i));
    auto frame = [&] {
        for (SharedString const& label : labels) {
            TextRun run = run_of(label.size());
            benchmark::DoNotOptimize(window.shape_line(label, Pixels(14), std::span(&run, 1)));
        }
        window.finish_frame();
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * std::int64_t(labels.size()));
}
BENCHMARK(CacheHitNextFrame)->Unit(benchmark::kMicrosecond);

// The first shaping of a 40-character line, straight from the font stack.
void FirstShaping40Chars(benchmark::State& state)
{
    auto stack = fonts();
    FontId sans = stack->font_id(run_of(0).font).value();
    std::string text = paragraph(40);
    FontRun run { text.size(), sans };
    for (auto _ : state)
        benchmark::DoNotOptimize(stack->layout_line(text, Pixels(14), std::span(&run, 1)));
}
BENCHMARK(FirstShaping40Chars)->Unit(benchmark::kMicrosecond);

// The same through a window's cache that has never seen the line.
void FirstShaping40CharsThroughTheCache(benchmark::State& state)
{
    text_system::WindowTextSystem window(text_system::TextSystem::create(fonts()));
    std::string text = paragraph(40);
    TextRun run = run_of(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.layout_line(text, Pixels(14), std::span(&run, 1)));
        state.PauseTiming();
        window.finish_frame();
        window.finish_frame();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstShaping40CharsThroughTheCache)->Unit(benchmark::kMicrosecond);

// Finding the rows of a 10 000-character paragraph already shaped.
void WrapBoundaries10k(benchmark::State& state)
{
    auto stack = fonts();
    std::string text = paragraph(10000);
    FontRun run { text.size(), stack->font_id(run_of(0).font).value() };
    LineLayout layout = stack->layout_line(text, Pixels(14), std::span(&run, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_wrap_boundaries(layout, text, Pixels(400), std::nullopt));
}
BENCHMARK(WrapBoundaries10k)->Unit(benchmark::kMicrosecond);

// Shaping and wrapping a 10 000-character paragraph that is not cached.
void ShapeAndWrap10k(benchmark::State& state)
{
    text_system::WindowTextSystem window(text_system::TextSystem::create(fonts()));
    SharedString text(paragraph(10000));
    TextRun run = run_of(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.shape_text(text, Pixels(14), std::span(&run, 1), Pixels(400), std::nullopt));
        state.PauseTiming();
        window.finish_frame();
        window.finish_frame();
        state.ResumeTiming();
    }
}
BENCHMARK(ShapeAndWrap10k)->Unit(benchmark::kMicrosecond);

// Truncating a 10 000-character paragraph to three lines with the line wrapper.
void TruncateToThreeLines10k(benchmark::State& state)
{
    auto text_system = text_system::TextSystem::create(fonts());
    SharedString text(paragraph(10000));
    TextRun run = run_of(text.size());
    auto wrapper = text_system->line_wrapper(run.font, Pixels(14));
    for (auto _ : state)
        benchmark::DoNotOptimize(wrapper->truncate_line_with_limit(text, 3, "\xe2\x80\xa6", Pixels(400), std::span(&run, 1), text_system::TruncateFrom::End));
}
BENCHMARK(TruncateToThreeLines10k)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();

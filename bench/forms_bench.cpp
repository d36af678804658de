// The form controls on the headless platform in this process: an open select with 1 000 and with
// 10 000 choices (the frame that opens it, and then steady frames with the list open, which redraw
// the whole window), and a number input dragged by its label for a second of 60 Hz moves, which
// reports how many commits its owner would have to send on.
//
// Usage: forms_bench [frames, default 300].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "bench/support/percentiles.h"
#include "components/assets/assets.h"
#include "components/forms/number.h"
#include "components/forms/select.h"
#include "components/init.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/window/tests/input_fixture.h"

namespace {

using namespace ivra;
using Clock = std::chrono::steady_clock;
namespace forms = ulvo_ivra_component::forms;

// Started by the first frame's tree, before anything reads the theme.
void start_library(App& app)
{
    if (app.has_global<ulvo_ivra_component::theme::Theme>())
        return;
    app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
    if (auto started = ulvo_ivra_component::init(app); !started)
        base::fatal(fmt::format("the component library starts: {}", started.error().message()));
}

template<typename F>
double timed(F&& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double open;
    double median;
    double p95;
};

Figures open_select(std::size_t count, int frames)
{
    std::vector<forms::options::Choice> made;
    for (std::size_t i = 0; i < count; ++i)
        made.emplace_back(SharedString(fmt::format("k{}", i)), SharedString(fmt::format("Choice number {}", i)));
    // Kept by the owner and handed over shared every frame, as a long list's owner does.
    auto choices = std::make_shared<std::vector<forms::options::Choice> const>(std::move(made));
    testing::InputFixture fx(
        [&](Window&, App& app) {
            start_library(app);
            auto select = forms::select::Select(ElementId::name(SharedString::from_static("many")), choices).selected(SharedString(fmt::format("k{}", count / 2)));
            return elements::div::div().size(Length::pixels(1100), Length::pixels(720)).child(ElementBox::make(ulvo_ivra_component::primitives::layer::Layer(into_element(testing::at(20, 20, 240, 28).child(into_element(std::move(select)))))));
        },
        { px(1100), px(720) });
    for (int i = 0; i < 5; ++i)
        fx.redraw();
    fx.move(60, 34);
    double open = timed([&] { fx.down(60, 34); });
    fx.up(60, 34);
    for (int i = 0; i < 20; ++i)
        fx.wait(std::chrono::milliseconds(16));
    // The open list's rows are in the scene: hundreds of glyphs against the closed field's few.
    if (fx.platform_window().last_scene().monochrome_sprites().size() + fx.platform_window().last_scene().polychrome_sprites().size()
            + fx.platform_window().last_scene().subpixel_sprites().size()
        < 100)
        base::fatal("the select opens in the benchmark");
    std::vector<double> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(timed([&] { fx.redraw(); }));
    return { open, bench::percentile(times, 0.5), bench::percentile(times, 0.95) };
}

std::size_t drag_commits()
{
    std::size_t commits = 0;
    auto counted = std::make_shared<std::function<void(double, Window&, App&)> const>([&](double, Window&, App&) { ++commits; });
    testing::InputFixture fx([&](Window&, App& app) {
        start_library(app);
        auto input = forms::number::NumberInput(ElementId::name(SharedString::from_static("n")), 0).label(SharedString::from_static("W")).range(-1000, 1000).on_commit(counted);
        return elements::div::div().child(testing::at(20, 20, 240, 28).child(into_element(std::move(input))));
    });
    fx.move(24, 34);
    fx.down(24, 34);
    for (int i = 1; i <= 60; ++i) {
        fx.move(24 + float(i), 34, MouseButton::Left);
        fx.wait(std::chrono::microseconds(16667));
    }
    fx.up(84, 34);
    return commits;
}

}

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    auto small = open_select(1000, frames);
    auto large = open_select(10000, frames);
    for (auto [count, figures] : { std::pair { 1000, small }, std::pair { 10000, large } })
        std::printf("select of %5d choices: opening frame %7.3f ms (goal 16.7) | open frames median %7.3f ms (goal 4)  p95 %7.3f ms (goal 8)\n", count, figures.open, figures.median,
            figures.p95);
    std::printf("10 000 against 1 000 choices: median %.2fx (goal 1.2x)\n", large.median / small.median);
    std::printf("number drag of 1 s at 60 Hz, one pixel a move: %zu commits; a host coalesces its engine requests\n", drag_commits());
    return 0;
}

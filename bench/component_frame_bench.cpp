// A window's frame (render, layout, prepaint, paint) of the page shell around a scroll area of a
// thousand rows of an icon, a label and a tabular number, in the library's components and, as the
// reference, in the same tree of plain framework containers, both in this process on the headless
// platform. Three runs: steady (the root renders again, nothing changed), scrolling (3 px a frame)
// and during a theme crossfade (one crossfade step and the frame it asks for). The two trees take
// turns in blocks of frames, so the machine's load falls on both alike while each tree's frames
// follow their own as in a window, not the other tree's 1 000 rows, which would push this tree's
// out of the processor's cache between two of its frames. The first frame after a switch warms
// the cache and is not counted.
//
// Usage: component_frame_bench [frames per run, default 400]. Pin it to one core for steadier
// figures: taskset -c 2 build/bench/component_frame_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "components/assets/assets.h"
#include "components/init.h"
#include "components/tests/shell_rows.h"
#include "components/theme/theme.h"
#include "framework/window/tests/window_fixture.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Subject {
    testing::WindowFixture fx;
    elements::div::ScrollHandle handle;
    std::optional<Entity<testing::TestView>> root;
    ulvo_ivra_component::theme::Mode mode = ulvo_ivra_component::theme::Mode::Light;
    int step = 0;

    explicit Subject(bool components)
    {
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
        });
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
        auto body = [this, components](Window&, Context<testing::TestView>& context) {
            auto& app = context.app();
            auto tree = components ? ulvo_ivra_component::testing::shell_of_rows(handle, app) : ulvo_ivra_component::testing::plain_shell_of_rows(handle, app);
            return ElementBox::make(ulvo_ivra_component::testing::window_root(app).child(std::move(tree)));
        };
        root = fx.open(body, options).second;
        for (int i = 0; i < 10; ++i)
            draw();
    }

    // The frame the root's notify brings, timed alone.
    double draw()
    {
        fx.update([&](App& app) { app.notify(root->entity_id()); });
        auto start = Clock::now();
        fx.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    double scroll()
    {
        auto offset = handle.offset();
        float max = handle.max_offset().height.value;
        offset.y = offset.y.value - 3 < -max ? px(0) : px(offset.y.value - 3);
        handle.set_offset(offset);
        return draw();
    }
    // One step of a crossfade and the frame it asks for; a new crossfade starts whenever one ends.
    double crossfade()
    {
        constexpr int STEPS = int(ulvo_ivra_component::theme::Theme::CROSSFADE / ulvo_ivra_component::theme::Theme::CROSSFADE_STEP);
        auto& dispatcher = *fx.app.dispatcher;
        if (step++ % STEPS == 0) {
            mode = mode == ulvo_ivra_component::theme::Mode::Light ? ulvo_ivra_component::theme::Mode::Dark : ulvo_ivra_component::theme::Mode::Light;
            fx.update([&](App& app) { ulvo_ivra_component::theme::Theme::set_mode(mode, app); });
            dispatcher.run_until_parked();
        }
        auto start = Clock::now();
        dispatcher.advance_clock(ulvo_ivra_component::theme::Theme::CROSSFADE_STEP);
        dispatcher.run_until_parked();
        fx.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void run(char const* name, int frames, Subject& components, Subject& plain, double (Subject::*frame)())
{
    constexpr int BLOCK = 25;
    std::vector<double> ours, theirs;
    auto block = [&](Subject& subject, std::vector<double>& times, int count) {
        (subject.*frame)();
        for (int i = 0; i < count; ++i)
            times.push_back((subject.*frame)());
    };
    for (int done = 0; done < frames; done += BLOCK) {
        int count = std::min(BLOCK, frames - done);
        block(components, ours, count);
        block(plain, theirs, count);
    }
    double median = percentile(ours, 0.5), p95 = percentile(ours, 0.95);
    double ref_median = percentile(theirs, 0.5), ref_p95 = percentile(theirs, 0.95);
    std::printf("%-10s components median %7.3f ms  p95 %7.3f ms | plain median %7.3f ms  p95 %7.3f ms | ratio median %.2fx  p95 %.2fx\n", name, median, p95, ref_median,
        ref_p95, median / ref_median, p95 / ref_p95);
}

}

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    Subject components(true);
    Subject plain(false);
    std::printf("%d frames a run, 1100 by 720, %d rows\n", frames, ulvo_ivra_component::testing::SHELL_ROWS);
    run("steady", frames, components, plain, &Subject::draw);
    run("scrolling", frames, components, plain, &Subject::scroll);
    run("crossfade", frames, components, plain, &Subject::crossfade);
    return 0;
}

// The overlays and notices on the headless platform in this process, with a manual clock:
// - a dialog opened by a key over a tree of about 2 000 elements (frame_bench's page of six columns
//   of sections): how many frames until one holds the dialog, and that frame's processor time
//   against a steady frame with the dialog open;
// - the toast stack: 100 toasts pushed in one frame, then 100 more at one a frame, with the clock
//   stepping 16.7 ms a frame until every exit is over: the slowest frame, and a frame of the stack
//   with 4 live and 96 leaving toasts against one with the 4 live alone, each as the processor time
//   of the thread that runs the headless frame (on a shared machine a frame's wall time holds
//   whatever ran instead of it);
// - afterwards, whether a frame is still asked for, and the entities alive after 100 dialog and
//   100 popover open/close cycles against before them.
//
// Usage: overlays_bench [steady frames, default 200].
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "bench/support/percentiles.h"
#include "bench/support/processor_time.h"
#include "components/assets/assets.h"
#include "components/feedback/toast.h"
#include "components/init.h"
#include "components/overlays/dialog.h"
#include "components/overlays/popover.h"
#include "components/primitives/focus.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"
#include "framework/window/tests/input_fixture.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
namespace component = ulvo_ivra_component;

void start_library(App& app)
{
    if (app.has_global<component::theme::Theme>())
        return;
    app.set_asset_source(std::make_shared<component::AssetsSource const>());
    if (auto started = component::init(app); !started)
        base::fatal(fmt::format("the component library starts: {}", started.error().message()));
    component::primitives::focus::bind_focus_keys(app);
}

// frame_bench's page: six columns of ten sections, each a heading over eight rows of a label and
// a framed value.
elements::div::Div page_tree()
{
    auto ink = hsla(0.6f, 0.2f, 0.2f, 1);
    auto pages = elements::div::div().flex().style([](StyleRefinement& s) { s.gap = { DefiniteLength::pixels(6), DefiniteLength::pixels(6) }; });
    for (int p = 0; p < 6; ++p) {
        auto page = elements::div::div().flex().bg(hsla(0, 0, 0.97f, 1)).style([](StyleRefinement& s) {
            s.flex_direction = FlexDirection::Column;
            s.flex_grow = 1;
        });
        for (int c = 0; c < 10; ++c) {
            auto section = elements::div::div().flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; }).child(elements::text::Text { "Section" });
            for (int r = 0; r < 8; ++r)
                section = std::move(section).child(
                    elements::div::div().flex().child(elements::text::Text { "Label" }).child(elements::div::div().border(1, ink).child(elements::text::Text { "Value" })));
            page = std::move(page).child(std::move(section));
        }
        pages = std::move(pages).child(std::move(page));
    }
    return pages;
}

struct Page {
    bool dialog = false;
    bool popover = false;
    bool page = true;
    std::optional<Entity<component::feedback::toast::Toaster>> toaster;
    // Held by the page, as a sheet holds it, so keys reach the page's listener.
    std::optional<FocusHandle> focus;
};

ElementId named(char const* name)
{
    return ElementId::name(SharedString(name));
}

elements::div::Div tree(Page& state, App& app)
{
    start_library(app);
    if (!state.focus)
        state.focus = app.new_focus_handle();
    auto root = elements::div::div().size(Length::pixels(1100), Length::pixels(720)).track_focus(*state.focus);
    if (state.page)
        root = std::move(root).child(page_tree());
    root = std::move(root).on_key_down([&state](KeyDownEvent const& event, DispatchPhase phase, Window& window, App&) {
        if (phase == DispatchPhase::Bubble && event.keystroke.key == "f2") {
            state.dialog = true;
            window.refresh();
        }
    });
    if (state.popover) {
        auto pop = component::overlays::popover::Popover(named("pop"), [](component::overlays::dialog::Callback const&, Window&, App&) {
            return ElementBox::make(elements::div::div().size(Length::pixels(120), Length::pixels(60)));
        }).trigger([](component::overlays::dialog::Callback const& toggle) {
            return ElementBox::make(testing::at(0, 0, 40, 20).id(named("trigger")).on_click([toggle](auto const&, Window& window, App& app) { (*toggle)(window, app); }));
        });
        root = std::move(root).child(testing::at(20, 600, 40, 20).child(into_element(std::move(pop))));
    }
    if (state.toaster)
        root = std::move(root).child(into_element(component::feedback::toast::ToastViewport(named("toasts"), *state.toaster)));
    if (state.dialog) {
        root = std::move(root).child(into_element(component::overlays::dialog::Dialog(named("dialog"), SharedString("Format"), component::overlays::dialog::callback([&state](Window& window, App&) {
            state.dialog = false;
            window.refresh();
        }))
                                                      .description(SharedString("Number, font and borders of the selected cells."))
                                                      .child(ElementBox::make(elements::div::div().size(Length::pixels(200), Length::pixels(120))))));
    }
    return elements::div::div().size(Length::pixels(1100), Length::pixels(720)).child(ElementBox::make(component::primitives::layer::Layer(into_element(std::move(root)))));
}

bool shows_panel(testing::InputFixture& fx)
{
    for (auto const& quad : fx.platform_window().last_scene().quads())
        if (quad.bounds.size.width == 27.5f * 16)
            return true;
    return false;
}

}

int main(int argc, char** argv)
{
    int steady = argc > 1 ? std::atoi(argv[1]) : 200;
    Page state;
    testing::InputFixture fx([&](Window&, App& app) { return tree(state, app); }, { px(1100), px(720) });
    fx.platform_window().simulate_active_status_change(true);
    fx.with_window([&](Window& window, App& app) { window.focus(*state.focus, app); });
    for (int i = 0; i < 5; ++i)
        fx.redraw();

    // The dialog, opened by a key over the page.
    std::vector<double> opening, open_steady;
    int frames_to_show = 0;
    for (int round = 0; round < 20; ++round) {
        // The key's dispatch and the frame it asks for, then as many more as it takes.
        int frames = 1;
        double cpu = bench::thread_cpu_ms_of([&] { fx.key_down("f2"); });
        while (!shows_panel(fx) && frames <= 10) {
            cpu += bench::thread_cpu_ms_of([&] { fx.redraw(); });
            ++frames;
        }
        fx.key_up("f2");
        frames_to_show = std::max(frames_to_show, frames);
        opening.push_back(cpu);
        for (int i = 0; i < steady / 20; ++i)
            open_steady.push_back(bench::thread_cpu_ms_of([&] { fx.redraw(); }));
        fx.press("escape");
        fx.wait(1ms);
    }
    double open_median = bench::percentile(opening, 0.5), steady_median = bench::percentile(open_steady, 0.5);
    std::printf("dialog over the 2 000-element page: shown in frame %d of the key (goal 1) | that frame %.3f ms processor time, a steady frame with it open %.3f ms: %.2fx (goal <= 2x)\n",
        frames_to_show, open_median, steady_median, open_median / steady_median);

    // The toast stack, over an empty page so that its own frames are what is timed.
    state.page = false;
    state.toaster = fx.update([](App& app) { return app.new_entity<component::feedback::toast::Toaster>([](auto&) { return component::feedback::toast::Toaster {}; }); });
    fx.update([&](App& app) { app.observe_detached(*state.toaster, fx.root->entity_id()); });
    fx.redraw();
    auto push = [&](int n) {
        fx.update([&](App& app) {
            app.update_entity(*state.toaster, [&](component::feedback::toast::Toaster& toaster, Context<component::feedback::toast::Toaster>& cx) {
                for (int i = 0; i < n; ++i) {
                    component::feedback::toast::Toast toast;
                    toast.message = SharedString(fmt::format("Saved copy {}", i));
                    toast.duration = 5s;
                    toaster.push(std::move(toast), cx);
                }
            });
        });
    };
    auto counts = [&] {
        std::size_t live = 0, leaving = 0;
        for (auto const& entry : fx.update([&](App& app) -> component::feedback::toast::Toaster const& { return app.read(*state.toaster); }).entries)
            ++(entry.leaving ? leaving : live);
        return std::pair { live, leaving };
    };
    // The frames that drew, each timed with the pushes before it: a step with nothing asked for
    // draws nothing.
    std::vector<double> frames;
    auto step = [&](int pushes) {
        bool drew = false;
        double taken = bench::thread_cpu_ms_of([&] {
            if (pushes)
                push(pushes);
            fx.app.dispatcher->advance_clock(std::chrono::microseconds(16700));
            fx.app.dispatcher->run_until_parked();
            if (!fx.platform_window().frame_requested())
                return;
            fx.frame();
            drew = true;
        });
        if (drew)
            frames.push_back(taken);
    };
    auto slowest = [&](std::size_t from) { return from < frames.size() ? *std::max_element(frames.begin() + std::ptrdiff_t(from), frames.end()) : 0.0; };
    // One toast shown and gone first: the first card ever drawn rasterises its icons and glyphs,
    // timed apart.
    double cold = bench::thread_cpu_ms_of([&] {
        push(1);
        fx.app.dispatcher->advance_clock(std::chrono::microseconds(16700));
        fx.app.dispatcher->run_until_parked();
        fx.frame();
    });
    for (int i = 0; i < 400; ++i)
        step(0);
    frames.clear();
    double pushing = bench::thread_cpu_ms_of([&] { push(100); });
    frames.push_back(bench::thread_cpu_ms_of([&] {
        fx.app.dispatcher->advance_clock(std::chrono::microseconds(16700));
        fx.app.dispatcher->run_until_parked();
        fx.frame();
    }));
    frames.back() += pushing;
    double burst = slowest(0);
    // 4 live and the other 96 on their way out: the same viewport timed as it is and, below, once
    // they have gone.
    std::vector<double> crowded;
    auto [live_now, leaving_now] = counts();
    for (int i = 0; i < 20; ++i)
        crowded.push_back(bench::thread_cpu_ms_of([&] { fx.redraw(); }));
    std::size_t mark = frames.size();
    for (int i = 0; i < 100; ++i)
        step(1);
    double one_a_frame = slowest(mark);
    mark = frames.size();
    // Every exit and the 5 s of the last four, at 60 Hz.
    for (int i = 0; i < 400; ++i)
        step(0);
    double exits = slowest(mark);
    auto [live_end, leaving_end] = counts();
    std::printf("toasts: 100 in one frame, then 100 at one a frame, %zu frames drawn at 16.7 ms steps, each with its pushes: slowest frame %.3f ms (goal <= 4; the burst's %.3f, "
                "of it the pushes %.3f; one a frame %.3f, the exits after %.3f), median %.3f ms; %zu live and %zu leaving at the end; the first card ever drawn, before them, %.3f ms\n",
        frames.size(), slowest(0), burst, pushing, one_a_frame, exits, bench::percentile(frames, 0.5), live_end, leaving_end, cold);
    step(4);
    for (int i = 0; i < 40; ++i)
        step(0);
    std::vector<double> calm;
    for (int i = 0; i < 20; ++i)
        calm.push_back(bench::thread_cpu_ms_of([&] { fx.redraw(); }));
    std::printf("viewport with %zu live and %zu leaving %.3f ms against %zu live alone %.3f ms: %.2fx (goal <= 3x)\n", live_now, leaving_now, bench::percentile(crowded, 0.5), counts().first,
        bench::percentile(calm, 0.5), bench::percentile(crowded, 0.5) / bench::percentile(calm, 0.5));
    for (int i = 0; i < 400; ++i)
        step(0);
    fx.frame();
    std::printf("after the last exit a frame is asked for: %s (goal no)\n", fx.platform_window().frame_requested() ? "yes" : "no");

    // Open and close cycles, over the page again.
    state.page = true;
    state.popover = true;
    fx.redraw();
    auto alive = [&] { return fx.update([](App& app) { return app.entities().state_count(); }); };
    std::size_t before = alive(), dialog_open = 0, popover_open = 0;
    for (int i = 0; i < 100; ++i) {
        fx.press("f2");
        fx.wait(1ms);
        dialog_open = std::max(dialog_open, alive());
        fx.press("escape");
        fx.wait(1ms);
        fx.click(30, 610);
        fx.wait(1ms);
        popover_open = std::max(popover_open, alive());
        fx.press("escape");
        fx.wait(1ms);
    }
    fx.redraw();
    std::printf("entities alive before 100 dialog and popover open/close cycles %zu, after %zu (goal equal); at most %zu with the dialog open, %zu with the popover\n", before,
        alive(), dialog_open, popover_open);
    return 0;
}

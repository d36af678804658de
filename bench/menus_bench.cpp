// The menus and tab strips on the headless platform in this process, with a manual clock:
// - continuous pointer motion over an open context menu of 30 rows, every third opening a submenu
//   of 10 rows: each movement's hover handling and the frame it asks for, the clock stepping 16 ms
//   a movement so the submenus open and switch as they would under a hand;
// - a steady frame of a strip of 200 icon tabs against the same tree of plain framework containers
//   (each tab's box with its id, pointer cursor, hover style and press and click listeners, its
//   icon and its text, as component_frame_bench writes its controls out), and against the boxes,
//   icons and texts alone, the three taking turns in blocks of frames;
// - an open menu, and the strip, left alone for 10 s of the clock: the frames they still ask for.
//
// Usage: menus_bench [frames per run, default 400]. Pin it to one core for steadier figures:
// taskset -c 2 build/bench/menus_bench
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no build/bench/menus_bench 50) it
// counts the strip's frames and the plain tree's apart, one dump each, and stops.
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
#include "bench/support/instructions.h"
#include "bench/support/percentiles.h"
#include "bench/support/processor_time.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "components/menus/hosts.h"
#include "components/navigation/tabs.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "framework/elements/text.h"
#include "framework/window/tests/input_fixture.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
namespace component = ulvo_ivra_component;
using component::menus::model::Items;
using component::menus::model::MenuItem;

void start_library(App& app)
{
    if (app.has_global<component::theme::Theme>())
        return;
    app.set_asset_source(std::make_shared<component::AssetsSource const>());
    if (auto started = component::init(app); !started)
        base::fatal(fmt::format("the component library starts: {}", started.error().message()));
    component::primitives::focus::bind_focus_keys(app);
}

component::menus::menu::Model two_levels()
{
    auto none = std::make_shared<std::function<void(Window&, App&)> const>([](Window&, App&) {});
    Items items;
    for (int i = 0; i < 30; ++i) {
        auto row = MenuItem::make_row(SharedString(fmt::format("Row {}", i))).shortcut("ctrl-k");
        if (i % 3 == 1) {
            Items children;
            for (int j = 0; j < 10; ++j)
                children.push_back(MenuItem::make_row(SharedString(fmt::format("Item {}.{}", i, j))).on_activate(none));
            items.push_back(std::move(row).submenu(std::move(children)));
        } else {
            items.push_back(std::move(row).on_activate(none));
        }
    }
    return std::make_shared<Items const>(std::move(items));
}

struct Shown {
    enum class Kind { Menu,
        Strip,
        Plain,
        Boxes } kind
        = Kind::Menu;
    component::menus::menu::Model model = two_levels();
};

ElementBox strip(Window& window, App& app)
{
    std::vector<component::forms::options::Choice> tabs;
    for (int i = 0; i < 200; ++i) {
        component::forms::options::Choice tab { SharedString(fmt::format("s{}", i)), SharedString(fmt::format("Sheet {}", i)) };
        tab.icon = std::uint16_t(component::primitives::icon::IconKind::Table);
        tabs.push_back(std::move(tab));
    }
    return component::navigation::tabs::Tabs(ElementId::name(SharedString::from_static("sheets"))).tabs(std::move(tabs)).selected(SharedString("s7")).render(window, app);
}

// The strip's tree in plain containers: a row of bordered boxes, each an icon and a text, with the
// listeners and state style of a tab that takes clicks unless `listens` is false.
ElementBox plain(App& app, bool listens)
{
    auto const& palette = app.global<component::theme::Theme>().palette;
    auto row = elements::div::div().flex().style([](StyleRefinement& s) { s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) }; });
    for (int i = 0; i < 200; ++i) {
        auto tab = elements::div::div()
                       .flex()
                       .border(1, Hsla::transparent_black())
                       .rounded(6)
                       .style([](StyleRefinement& s) {
                           s.align_items = AlignItems::Center;
                           s.flex_shrink = 0;
                           s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
                           s.size.height = Length::rems(1.75f);
                           s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
                       })
                       .child(into_element(component::primitives::icon::Icon(component::primitives::icon::IconKind::Table).size(0).color(palette.fg_muted)))
                       .child(elements::text::Text { SharedString(fmt::format("Sheet {}", i)) });
        if (listens)
            tab = std::move(tab)
                      .id(ElementId::named_integer(SharedString::from_static("tab"), std::uint64_t(i)))
                      .cursor(CursorStyle::PointingHand)
                      .hover([fg = palette.fg](StyleRefinement& s) { s.text().color = fg; })
                      .on_mouse_down([](MouseDownEvent const&, DispatchPhase, Hitbox const&, Window&, App&) {})
                      .on_click([](auto const&...) {});
        row = std::move(row).child(std::move(tab));
    }
    return ElementBox::make(std::move(row));
}

elements::div::Div tree(Shown& scene, Window& window, App& app)
{
    start_library(app);
    auto root = elements::div::div().size(Length::pixels(1200), Length::pixels(800));
    switch (scene.kind) {
    case Shown::Kind::Menu:
        root = std::move(root).child(component::menus::hosts::ContextMenu(ElementId::name(SharedString::from_static("ctx")), testing::at(0, 0, 1200, 800), scene.model)
                                         .on_pointer()
                                         .render(window, app));
        break;
    case Shown::Kind::Strip:
        root = std::move(root).child(strip(window, app));
        break;
    case Shown::Kind::Plain:
        root = std::move(root).child(plain(app, true));
        break;
    case Shown::Kind::Boxes:
        root = std::move(root).child(plain(app, false));
        break;
    }
    return elements::div::div().size(Length::pixels(1200), Length::pixels(800)).child(ElementBox::make(component::primitives::layer::Layer(into_element(std::move(root)))));
}

// Frames the window asks for over 10 s of the clock once what it shows has settled.
int frames_at_rest(testing::InputFixture& fx)
{
    for (int i = 0; i < 64 && fx.platform_window().frame_requested(); ++i) {
        fx.app.dispatcher->advance_clock(16ms);
        fx.app.dispatcher->run_until_parked();
        fx.frame();
    }
    int asked = 0;
    for (int i = 0; i < 625; ++i) {
        fx.app.dispatcher->advance_clock(16ms);
        fx.app.dispatcher->run_until_parked();
        if (fx.platform_window().frame_requested()) {
            ++asked;
            fx.frame();
        }
    }
    return asked;
}

}

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    Shown scene;
    testing::InputFixture fx([&](Window& window, App& app) { return tree(scene, window, app); }, { px(1200), px(800) });
    fx.platform_window().simulate_active_status_change(true);
    for (int i = 0; i < 5; ++i)
        fx.redraw();
    if (bench_support::under_valgrind()) {
        for (auto [kind, name] : { std::pair { Shown::Kind::Strip, "strip" }, std::pair { Shown::Kind::Plain, "plain" } }) {
            scene.kind = kind;
            fx.redraw();
            for (int i = 0; i < frames; ++i)
                bench_support::counted([&] { fx.redraw(); });
            bench_support::dump_part(name);
        }
        return 0;
    }

    // The menu, opened at (20, 20): its rows are 28 px high from y 25, its panel 200 px or more wide.
    fx.click(20, 20, MouseButton::Right);
    for (int i = 0; i < 10; ++i)
        fx.redraw();
    std::vector<double> hover;
    float y = 26;
    float step = 3;
    for (int i = 0; i < frames; ++i) {
        y += step;
        if (y > 25 + 30 * 28 - 2 || y < 26)
            step = -step;
        float x = 60 + float(i % 7);
        hover.push_back(bench::thread_cpu_ms_of([&] {
            fx.move(x, y);
            fx.app.dispatcher->advance_clock(16ms);
            fx.app.dispatcher->run_until_parked();
            if (fx.platform_window().frame_requested())
                fx.frame();
        }));
    }
    std::printf("pointer motion over a 30-row, two-level menu, hover handling and its frame: median %.3f ms (goal <= 2), p95 %.3f ms (goal <= 4)\n", bench::percentile(hover, 0.5),
        bench::percentile(hover, 0.95));
    fx.move(600, 700);
    std::printf("an open menu at rest asks for %d frames over 10 s (goal 0)\n", frames_at_rest(fx));
    fx.press("escape");
    fx.redraw();

    // The strip against plain containers, in blocks of 20 frames each.
    std::vector<double> strip_frames, plain_frames, box_frames;
    for (int block = 0; block < std::max(1, frames / 20); ++block)
        for (auto [kind, times] : { std::pair { Shown::Kind::Strip, &strip_frames }, std::pair { Shown::Kind::Plain, &plain_frames }, std::pair { Shown::Kind::Boxes, &box_frames } }) {
            scene.kind = kind;
            fx.redraw();
            for (int i = 0; i < 20; ++i)
                times->push_back(bench::thread_cpu_ms_of([&] { fx.redraw(); }));
        }
    double ours = bench::percentile(strip_frames, 0.5), theirs = bench::percentile(plain_frames, 0.5), boxes = bench::percentile(box_frames, 0.5);
    std::printf("a steady frame of a 200-tab strip: median %.3f ms (goal <= 2), plain containers %.3f ms: %.2fx (goal <= 1.3x); boxes, icons and texts alone %.3f ms: %.2fx\n", ours,
        theirs, ours / theirs, boxes, ours / boxes);
    scene.kind = Shown::Kind::Strip;
    fx.redraw();
    std::printf("the strip at rest asks for %d frames over 10 s (goal 0)\n", frames_at_rest(fx));
    return 0;
}

// A frame (render, layout, prepaint, paint) of an app window's whole chrome at 1100 by 720: the
// window root with its toast layer holding four toasts over a bare shell (resize band, title bar,
// the app and File menus in the menu bar, the page), against the same tree of plain framework
// containers, both in this process on the headless platform; the two take turns in blocks of
// frames so the machine's load falls on both alike, and the first frame after a switch is not
// counted. Then a side panel's edge is dragged: the time each pointer move of the drag takes to
// dispatch (the width clamped and stored, the save put off), and with the frame it asks for.
//
// Then the shell with its four notices is left still for 10 s of the clock: the frames it asks for
// (goal none) and the processor time its timers and callbacks take meanwhile, as a share of the
// 10 s (goal at most 0.1 %).
//
// Usage: shell_frame_bench [frames per run, default 400]. Pin it to one core for steadier figures:
// taskset -c 2 build/bench/shell_frame_bench
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no build/bench/shell_frame_bench 50)
// it counts the shell's frames and the plain tree's apart, one dump each, and stops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "bench/support/instructions.h"
#include "components/assets/assets.h"
#include "components/feedback/toast.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/svg.h"
#include "framework/elements/text.h"
#include "framework/window/tests/window_fixture.h"
#include "table/i18n/tables.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/panels.h"
#include "ui/shell/root.h"
#include "ui/shell/shell.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using elements::div::div;
using ulvo_ivra_component::feedback::toast::Toast;
using ulvo_ivra_component::feedback::toast::Toaster;

constexpr int TOASTS = 4;

std::vector<ulvo_ui::commands::Command> six()
{
    std::vector<ulvo_ui::commands::Command> list;
    for (auto const& command : ulvo_ui::commands::COMMANDS)
        if (command.id != "file.rename")
            list.push_back(command);
    return list;
}

void start(testing::WindowFixture& fx)
{
    fx.update([](App& app) {
        app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
        if (auto started = ulvo_ivra_component::init(app); !started)
            base::fatal(fmt::format("the component library starts: {}", started.error().message()));
        ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
        ulvo_ui::settings::panels::init_panels({}, nullptr, app);
    });
}

WindowOptions options()
{
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
    options.client_decorations = true;
    return options;
}

// The same shape in plain containers: a band, the title row with its three round buttons, the menu
// row's two titles, the page, and four cards in the corner, each an icon, its text and a close button.
ElementBox plain_tree(Window& window, App& app)
{
    auto const& theme = app.global<ulvo_ivra_component::theme::Theme>();
    auto const& p = theme.palette;
    float band = window.rem_size().value * 0.625f;
    auto text = [](std::string t) { return ElementBox::make(elements::text::Text { SharedString(std::move(t)) }); };
    auto row = [](float height, Hsla colour) {
        return div().bg(colour).style([height](StyleRefinement& s) {
            s.display = Display::Flex;
            s.align_items = AlignItems::Center;
            s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
            s.size.height = Length::pixels(height);
            s.flex_shrink = 0;
        });
    };
    auto icon = [&](char const* path, float side, Hsla colour) {
        return ElementBox::make(elements::svg::svg().path(SharedString::from_static(path)).size(Length::pixels(side), Length::pixels(side)).text_color(colour));
    };
    auto button = [&](char const* path, float side, float icon_side, Hsla bg, Hsla colour) {
        return div().size(Length::pixels(side), Length::pixels(side)).bg(bg).rounded(9999).style([](StyleRefinement& s) {
                                                                                              s.display = Display::Flex;
                                                                                              s.align_items = AlignItems::Center;
                                                                                              s.justify_content = JustifyContent::Center;
                                                                                          })
            .child(icon(path, icon_side, colour));
    };
    auto title = row(38, p.bg)
                     .child(text("UlvoTable"))
                     .child(button("icons/minus.svg", 24, 12, p.hover, p.fg))
                     .child(button("icons/square.svg", 24, 12, p.hover, p.fg))
                     .child(button("icons/x.svg", 24, 12, p.hover, p.fg));
    auto menus = row(24, p.bg).child(text("UlvoTable")).child(text("File"));
    auto page = div().style([](StyleRefinement& s) {
        s.flex_grow = 1;
        s.flex_basis = Length::fraction(0);
    });
    auto cards = div().style([](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.right = Length::pixels(24);
        s.extras().inset.bottom = Length::pixels(24);
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
    });
    for (int i = 0; i < TOASTS; ++i) {
        auto card = row(48, p.surface).border(1, p.border).rounded(8).shadow(theme.elevation_shadows(2)).size(Length::rems(22.5f), Length::auto_());
        card = std::move(card)
                   .child(icon("icons/circle-alert.svg", 16, p.danger))
                   .child(text(fmt::format("The file did not open: reason {}", i)))
                   .child(button("icons/x.svg", 24, 14, Hsla::transparent_black(), p.fg));
        cards = std::move(cards).child(std::move(card));
    }
    auto inner = div().bg(p.bg).border(1, p.border_strong).rounded(8).shadow(theme.elevation_shadows(1)).style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.overflow_x = s.overflow_y = Overflow::Hidden;
    });
    inner = std::move(inner).child(std::move(title)).child(std::move(menus)).child(std::move(page)).child(std::move(cards));
    return ElementBox::make(div()
                                .style([band](StyleRefinement& s) {
                                    s.size = { Length::fraction(1), Length::fraction(1) };
                                    s.padding = { DefiniteLength::pixels(band), DefiniteLength::pixels(band), DefiniteLength::pixels(band), DefiniteLength::pixels(band) };
                                })
                                .child(std::move(inner)));
}

struct Subject {
    testing::WindowFixture fx;
    std::optional<Entity<testing::TestView>> view;
    std::optional<Entity<ulvo_ui::shell::root::Root>> root;

    explicit Subject(bool components)
    {
        start(fx);
        auto body = [this, components](Window& window, Context<testing::TestView>& context) {
            if (!components)
                return plain_tree(window, context.app());
            if (!root)
                return ElementBox::make(div());
            return into_element(*root);
        };
        view = fx.open(body, options()).second;
        fx.platform_window().request_decorations(platform::Decorations::Client);
        if (components) {
            fx.update([&](App& app) {
                auto windows = app.windows();
                app.update_window(windows.front().id, [&](Window& window, App& app) {
                    root = ulvo_ui::shell::root::Root::create(ulvo_platform::AppKind::UlvoTable, std::nullopt, true, six(), {}, window, app);
                    auto toaster = app.read(*root).toaster;
                    for (int i = 0; i < TOASTS; ++i) {
                        Toast toast;
                        toast.message = SharedString(fmt::format("The file did not open: reason {}", i));
                        toast.tone = ulvo_ivra_component::feedback::Tone::Danger;
                        app.update_entity(toaster, [&](Toaster& stack, Context<Toaster>& cx) { stack.push(std::move(toast), cx); });
                    }
                });
            });
            // The cards' entrance ends before anything is counted.
            for (int i = 0; i < 40; ++i) {
                fx.app.dispatcher->advance_clock(16ms);
                fx.app.dispatcher->run_until_parked();
                draw();
            }
        }
        for (int i = 0; i < 10; ++i)
            draw();
    }

    double draw()
    {
        fx.update([&](App& app) { app.notify(view->entity_id()); });
        auto start = Clock::now();
        fx.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

struct Blank {
    ElementBox render(Window&, Context<Blank>&) { return into_element(div().size(Length::fraction(1), Length::fraction(1))); }
};

double process_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The shell once what it shows has settled, over 10 s of the clock in 16 ms steps: the frames it
// asks for, each drawn, and the processor time the whole process takes for them.
void still(Subject& shell)
{
    auto& window = shell.fx.platform_window();
    for (int i = 0; i < 64 && window.frame_requested(); ++i) {
        shell.fx.app.dispatcher->advance_clock(16ms);
        shell.fx.app.dispatcher->run_until_parked();
        shell.fx.frame();
    }
    int asked = 0;
    double start = process_seconds();
    for (int i = 0; i < 625; ++i) {
        shell.fx.app.dispatcher->advance_clock(16ms);
        shell.fx.app.dispatcher->run_until_parked();
        if (window.frame_requested()) {
            ++asked;
            shell.fx.frame();
        }
    }
    double used = process_seconds() - start;
    std::printf("the shell with its notices still for 10 s: %d frames asked for (goal 0), %.4f %% of a core (goal 0.1 %%)\n", asked, used / 10.0 * 100.0);
}

// A shell with a left panel whose edge the pointer drags: each move's dispatch, then with its frame.
void drag_moves()
{
    testing::WindowFixture fx;
    start(fx);
    auto focus = fx.update([](App& app) { return app.new_focus_handle(); });
    auto panel = fx.update([](App& app) { return AnyView::of(app.new_entity<Blank>([](auto&) { return Blank {}; })); });
    fx.update([](App& app) { app.global_mut<ulvo_ivra_component::theme::Theme>().reduce_motion = true; });
    auto plain_window = options();
    plain_window.client_decorations = false;
    fx.open([&](Window&, Context<testing::TestView>&) { return into_element(ulvo_ui::shell::Shell(SharedString::from_static("UlvoTable"), focus).panels(panel, std::nullopt)); },
        plain_window);
    auto& window = fx.platform_window();
    window.simulate_hover(true);
    for (int i = 0; i < 4; ++i) {
        fx.app.dispatcher->advance_clock(16ms);
        fx.app.dispatcher->run_until_parked();
        fx.frame();
    }
    // The edge's middle: 3 px inside the panel's inner side, under the header.
    float x = 220 - 3, y = 400;
    window.simulate_input(MouseMoveEvent { { px(x), px(y) }, std::nullopt, {} });
    window.simulate_input(MouseDownEvent { { px(x), px(y) }, 1, MouseButton::Left, {}, false });
    window.simulate_input(MouseMoveEvent { { px(x + 4), px(y) }, MouseButton::Left, {} });
    fx.frame();
    std::vector<double> moves, with_frames;
    for (int i = 0; i < 600; ++i) {
        float to = x + 4 + float(i % 200);
        auto start = Clock::now();
        window.simulate_input(MouseMoveEvent { { px(to), px(y) }, MouseButton::Left, {} });
        auto moved = Clock::now();
        fx.frame();
        auto drawn = Clock::now();
        moves.push_back(std::chrono::duration<double, std::milli>(moved - start).count());
        with_frames.push_back(std::chrono::duration<double, std::milli>(drawn - start).count());
        fx.app.dispatcher->advance_clock(8ms);
        fx.app.dispatcher->run_until_parked();
    }
    window.simulate_input(MouseUpEvent { { px(x), px(y) }, 1, MouseButton::Left, {} });
    auto stored = fx.update([](App& app) { return app.global<ulvo_ui::settings::panels::Panels>().widths.left; });
    std::printf("panel edge drag: 600 moves, the move median %.4f ms p95 %.4f ms (goal 0.5 ms); with its frame median %.3f ms p95 %.3f ms; stored width %.0f\n",
        percentile(moves, 0.5), percentile(moves, 0.95), percentile(with_frames, 0.5), percentile(with_frames, 0.95), stored.value_or(-1));
}

}

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    ulvo_ui::commands::register_actions();
    Subject components(true);
    Subject plain(false);
    if (bench_support::under_valgrind()) {
        for (auto [subject, name] : { std::pair { &components, "shell" }, std::pair { &plain, "plain" } }) {
            subject->draw();
            for (int i = 0; i < frames; ++i)
                bench_support::counted([&] { return subject->draw(); });
            bench_support::dump_part(name);
        }
        return 0;
    }
    constexpr int BLOCK = 25;
    std::vector<double> ours, theirs;
    for (int done = 0; done < frames; done += BLOCK) {
        int count = std::min(BLOCK, frames - done);
        for (auto [subject, times] : { std::pair { &components, &ours }, std::pair { &plain, &theirs } }) {
            subject->draw();
            for (int i = 0; i < count; ++i)
                times->push_back(subject->draw());
        }
    }
    double median = percentile(ours, 0.5), p95 = percentile(ours, 0.95);
    double ref_median = percentile(theirs, 0.5), ref_p95 = percentile(theirs, 0.95);
    std::printf("%d frames, 1100 by 720, %d toasts\n", frames, TOASTS);
    std::printf("shell      components median %7.3f ms  p95 %7.3f ms (goal 2 ms) | plain median %7.3f ms  p95 %7.3f ms | ratio median %.2fx (goal 1.30x)  p95 %.2fx\n",
        median, p95, ref_median, ref_p95, median / ref_median, p95 / ref_p95);
    still(components);
    drag_moves();
    return 0;
}

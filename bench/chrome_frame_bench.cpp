// A window's frame (render, layout, prepaint, paint) of the window's own frame at 1100 by 720: the
// resize band, the title bar with its controls, a downloading update strip, and a status bar of
// twelve items and the zoom control, in the library's components and, as the reference, in the
// same tree of plain framework containers, both in this process on the headless platform. The two
// trees take turns in blocks of frames, so the machine's load falls on both alike; the first frame
// after a switch warms the cache and is not counted. Then the pointer moves over the page of the
// components' window, and the frames those moves ask for are counted (none is the goal).
//
// Usage: chrome_frame_bench [frames per run, default 400]. Pin it to one core for steadier
// figures: taskset -c 2 build/bench/chrome_frame_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "bench/support/percentiles.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "components/shell/bars.h"
#include "components/shell/chrome.h"
#include "components/shell/frame.h"
#include "components/shell/status.h"
#include "components/shell/update.h"
#include "components/theme/theme.h"
#include "framework/elements/svg.h"
#include "framework/elements/text.h"
#include "framework/window/tests/window_fixture.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
using namespace ulvo_ivra_component;
using Clock = std::chrono::steady_clock;
using elements::div::div;
using elements::div::Div;

constexpr int ITEMS = 12;

ElementBox chrome_tree(Window& window, App& app)
{
    auto status = shell::bars::StatusBar();
    for (int i = 0; i < ITEMS; ++i) {
        auto item = shell::bars::StatusBarItem(ElementId::named_integer(SharedString::from_static("item"), std::uint64_t(i))).label(SharedString(fmt::format("Item {}", i)));
        if (i % 2 == 0)
            status = std::move(status).start(into_element(std::move(item)));
        else
            status = std::move(status).end(into_element(std::move(item)));
    }
    status = std::move(status).end(into_element(shell::status::ZoomControl(ElementId::name(SharedString::from_static("zoom")))));
    auto page = div().style([](StyleRefinement& s) {
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::fraction(0);
    });
    auto banner = shell::update::UpdateBanner(shell::update::Downloading { 0.426f }, ElementId::name(SharedString::from_static("update-banner")), SharedString::from_static("0.2.0"))
                      .on_dismiss(std::make_shared<std::function<void(elements::div::ClickEvent const&, Window&, App&)> const>([](auto const&, Window&, App&) {}));
    auto column = div()
                      .style([](StyleRefinement& s) {
                          s.display = Display::Flex;
                          s.flex_direction = FlexDirection::Column;
                          s.size = { Length::fraction(1), Length::fraction(1) };
                      })
                      .child(into_element(shell::chrome::TitleBar(ElementId::name(SharedString::from_static("titlebar"))).title(SharedString::from_static("Budget 2027.ods"))))
                      .child(into_element(std::move(banner)))
                      .child(std::move(page))
                      .child(into_element(std::move(status)));
    return shell::frame::ResizeBorder().child(ElementBox::make(std::move(column))).render(window, app);
}

// The same shape in plain containers: boxes of the same sizes and colours with the same texts and
// icons, the frame's border, rounding and shadow.
ElementBox plain_tree(Window& window, App& app)
{
    auto const& theme = app.global<theme::Theme>();
    auto const& p = theme.palette;
    float band = window.rem_size().value * 0.625f;
    auto row = [](float height, Hsla colour) {
        return div().bg(colour).style([height](StyleRefinement& s) {
            s.display = Display::Flex;
            s.flex_direction = FlexDirection::Row;
            s.align_items = AlignItems::Center;
            s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
            s.size.height = Length::pixels(height);
            s.flex_shrink = 0;
        });
    };
    auto text = [](std::string t) { return ElementBox::make(elements::text::Text { SharedString(std::move(t)) }); };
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
                     .child(text("Budget 2027.ods"))
                     .child(button("icons/minus.svg", 24, 12, p.hover, p.fg))
                     .child(button("icons/square.svg", 24, 12, p.hover, p.fg))
                     .child(button("icons/x.svg", 24, 12, p.hover, p.fg));
    auto banner = row(36, p.surface)
                      .child(icon("icons/download.svg", 14, p.fg_muted))
                      .child(text("Downloading 0.2.0… 43%"))
                      .child(button("icons/x.svg", 24, 14, Hsla::transparent_black(), p.fg))
                      .child(div().size(Length::pixels(400), Length::pixels(2)).bg(p.border).child(div().size(Length::pixels(170), Length::pixels(2)).bg(p.fg)));
    auto status = row(24, p.bg);
    for (int i = 0; i < ITEMS; ++i)
        status = std::move(status).child(text(fmt::format("Item {}", i)));
    status = std::move(status).child(button("icons/zoom-out.svg", 24, 14, Hsla::transparent_black(), p.fg)).child(text("100")).child(text("%")).child(button("icons/zoom-in.svg", 24, 14, Hsla::transparent_black(), p.fg));
    auto page = div().style([](StyleRefinement& s) {
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::fraction(0);
    });
    auto inner = div().bg(p.bg).border(1, p.border_strong).rounded(8).shadow(theme.elevation_shadows(1)).style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.overflow_x = s.overflow_y = Overflow::Hidden;
    });
    inner = std::move(inner).child(std::move(title)).child(std::move(banner)).child(std::move(page)).child(std::move(status));
    return ElementBox::make(div()
                                .style([band](StyleRefinement& s) {
                                    s.size = { Length::fraction(1), Length::fraction(1) };
                                    s.padding = { DefiniteLength::pixels(band), DefiniteLength::pixels(band), DefiniteLength::pixels(band), DefiniteLength::pixels(band) };
                                })
                                .child(std::move(inner)));
}

struct Subject {
    testing::WindowFixture fx;
    std::optional<Entity<testing::TestView>> root;

    explicit Subject(bool components)
    {
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
        });
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
        options.client_decorations = true;
        auto body = [components](Window& window, Context<testing::TestView>& context) {
            return components ? chrome_tree(window, context.app()) : plain_tree(window, context.app());
        };
        root = fx.open(body, options).second;
        fx.platform_window().request_decorations(platform::Decorations::Client);
        for (int i = 0; i < 10; ++i)
            draw();
    }

    double draw()
    {
        fx.update([&](App& app) { app.notify(root->entity_id()); });
        auto start = Clock::now();
        fx.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

}

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    Subject components(true);
    Subject plain(false);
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
    double median = bench::percentile(ours, 0.5), p95 = bench::percentile(ours, 0.95);
    double ref_median = bench::percentile(theirs, 0.5), ref_p95 = bench::percentile(theirs, 0.95);
    std::printf("%d frames, 1100 by 720, %d status items\n", frames, ITEMS);
    std::printf("chrome     components median %7.3f ms  p95 %7.3f ms | plain median %7.3f ms  p95 %7.3f ms | ratio median %.2fx  p95 %.2fx (goal 1.30x)\n", median, p95,
        ref_median, ref_p95, median / ref_median, p95 / ref_p95);

    // Pointer moves over the page: none of them may ask for a frame.
    auto& window = components.fx.platform_window();
    components.fx.frame();
    auto before = window.frame_request_count();
    // The strip's glide and the zoom's roll end first; then a move every 16 ms, as a hand moves
    // the pointer; the first one enters the page.
    window.simulate_hover(true);
    for (int i = 0; i < 30; ++i) {
        components.fx.app.dispatcher->advance_clock(50ms);
        components.fx.app.dispatcher->run_until_parked();
        components.fx.frame();
    }
    window.simulate_input(MouseMoveEvent { { px(200), px(300) }, std::nullopt, {} });
    components.fx.frame();
    before = window.frame_request_count();
    for (int i = 1; i <= 200; ++i) {
        components.fx.app.dispatcher->advance_clock(16ms);
        components.fx.app.dispatcher->run_until_parked();
        window.simulate_input(MouseMoveEvent { { px(200.0f + float(i)), px(300.0f + float(i % 50)) }, std::nullopt, {} });
    }
    std::printf("pointer moves over the page: 200, frames asked %zu (goal 0)\n", window.frame_request_count() - before);
    return 0;
}

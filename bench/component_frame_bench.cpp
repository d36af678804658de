// A window's frame (render, layout, prepaint, paint) of the page shell around a scroll area of a
// thousand rows of an icon, a label and a tabular number, in the library's components and, as the
// reference, in the same tree of plain framework containers, both in this process on the headless
// platform. Three runs: steady (the root renders again, nothing changed), scrolling (3 px a frame)
// and during a theme crossfade (one crossfade step and the frame it asks for). The two trees take
// turns in blocks of frames, so the machine's load falls on both alike while each tree's frames
// follow their own as in a window, not the other tree's 1 000 rows, which would push this tree's
// out of the processor's cache between two of its frames. The first frame after a switch warms
// the cache and is not counted. A fourth run draws a steady frame of 300 push buttons, 50 toggle
// buttons and 10 segmented controls against the same boxes, state styles, listeners and texts in
// plain containers, and counts the lines it lays out (a steady frame lays out none).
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

#include "bench/support/percentiles.h"
#include "components/assets/assets.h"
#include "components/buttons/button.h"
#include "components/buttons/group.h"
#include "components/buttons/segmented.h"
#include "components/init.h"
#include "components/tests/shell_rows.h"
#include "components/theme/theme.h"
#include "framework/elements/text.h"
#include "framework/text/fontconfig_text_system.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/window/tests/window_fixture.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int BUTTONS = 300;
constexpr int TOGGLES = 50;
constexpr int SEGMENTED = 10;

using elements::div::Div;
using elements::div::div;

Div wrapping_row()
{
    return div().style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_wrap = FlexWrap::Wrap;
        s.gap = { DefiniteLength::pixels(4), DefiniteLength::pixels(4) };
    });
}

SharedString label(char const* what, int i)
{
    return SharedString(fmt::format("{} {}", what, i));
}

// The controls in the library's components.
Div controls(Window& window, App& app)
{
    namespace b = ulvo_ivra_component::buttons;
    auto buttons = wrapping_row();
    for (int i = 0; i < BUTTONS; ++i)
        buttons = Div(std::move(buttons).child(b::button::Button(ElementId::named_integer(SharedString::from_static("button"), std::uint64_t(i)), label("Button", i), b::ButtonVariant(i % 8))
                                                   .on_click(b::click_callback([](auto const&, Window&, App&) {}))
                                                   .render(window, app)));
    auto toggles = wrapping_row();
    for (int i = 0; i < TOGGLES; ++i)
        toggles = Div(std::move(toggles).child(b::group::ToggleButton(ElementId::named_integer(SharedString::from_static("toggle"), std::uint64_t(i)), b::group::ToggleItem { label("t", i), label("Toggle", i), std::nullopt, std::nullopt })
                                                   .pressed(i % 2 == 0)
                                                   .on_click(b::group::toggle_callback([](bool, Window&, App&) {}))
                                                   .render(window, app)));
    auto strips = div().flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; });
    for (int i = 0; i < SEGMENTED; ++i)
        strips = Div(std::move(strips).child(b::segmented::SegmentedControl(ElementId::named_integer(SharedString::from_static("strip"), std::uint64_t(i)), SharedString::from_static("b"))
                                                 .segment(SharedString::from_static("a"), "First", ulvo_ivra_component::primitives::icon::IconKind::AlignLeft)
                                                 .segment(SharedString::from_static("b"), "Second", ulvo_ivra_component::primitives::icon::IconKind::AlignCenter)
                                                 .segment(SharedString::from_static("c"), "Third", ulvo_ivra_component::primitives::icon::IconKind::AlignRight)
                                                 .on_change(b::segmented::change_callback([](SharedString const&, Window&, App&) {}))
                                                 .render(window, app)));
    return div().child(std::move(buttons)).child(std::move(toggles)).child(std::move(strips));
}

// The same tree in plain framework containers: each control's boxes with their styles, state
// styles and listeners, written out by hand, with its label as a plain text and fixed colours.
Div plain_box(SharedString text, bool listens)
{
    auto noop = [](auto const&...) {};
    auto content = div()
                       .style([](StyleRefinement& s) {
                           s.display = Display::Flex;
                           s.min_size.width = Length::pixels(0);
                           s.align_items = AlignItems::Center;
                           s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
                       })
                       .child(div().style([](StyleRefinement& s) { s.min_size.width = Length::pixels(0); }).child(elements::text::Text { std::move(text) }));
    auto root = div()
                    .style([](StyleRefinement& s) {
                        s.display = Display::Flex;
                        s.min_size.width = Length::pixels(0);
                        s.align_items = AlignItems::Center;
                        s.justify_content = JustifyContent::Center;
                        s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
                        s.size.height = Length::rems(1.75f);
                        s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
                        s.background = Background::solid_color(Hsla::white());
                        s.extras().border_widths = Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
                        s.extras().border_color = Hsla::black();
                        s.extras().corner_radii = Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(0.375f));
                        s.text().font_size = AbsoluteLength::rems(0.8125f);
                        s.text().font_weight = 500;
                        s.text().color = Hsla::black();
                    })
                    .child(std::move(content));
    if (!listens)
        return root;
    return std::move(root)
        .cursor(CursorStyle::PointingHand)
        .hover([](StyleRefinement& s) { s.background = Background::solid_color(Hsla::black().opacity(0.1f)); })
        .active([](StyleRefinement& s) { s.background = Background::solid_color(Hsla::black().opacity(0.2f)); })
        .on_mouse_down([](MouseDownEvent const&, DispatchPhase, Hitbox const&, Window&, App&) {})
        .on_click(noop);
}

Div plain_controls()
{
    auto buttons = wrapping_row();
    for (int i = 0; i < BUTTONS; ++i)
        buttons = Div(std::move(buttons).child(plain_box(label("Button", i), true).id(ElementId::named_integer(SharedString::from_static("button"), std::uint64_t(i)))));
    auto toggles = wrapping_row();
    for (int i = 0; i < TOGGLES; ++i)
        toggles = Div(std::move(toggles).child(plain_box(label("Toggle", i), true).id(ElementId::named_integer(SharedString::from_static("toggle"), std::uint64_t(i)))));
    auto strips = div().flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; });
    for (int i = 0; i < SEGMENTED; ++i) {
        auto strip = div().flex().border(1, Hsla::black()).rounded(8).style([](StyleRefinement& s) {
            s.position = Position::Relative;
            s.overflow_x = Overflow::Scroll;
            s.padding = Edges<Maybe<DefiniteLength>>::all(DefiniteLength::rems(0.125f));
        });
        strip = Div(std::move(strip).child(div().bg(Hsla::white()).style([](StyleRefinement& s) {
            s.position = Position::Absolute;
            s.extras().inset.top = s.extras().inset.bottom = s.extras().inset.left = Length::pixels(3);
            s.size.width = Length::pixels(60);
        })));
        std::uint64_t n = 0;
        for (char const* name : { "First", "Second", "Third" })
            strip = Div(std::move(strip).child(plain_box(SharedString::from_static(name), true).id(ElementId::named_integer(SharedString::from_static("segment"), n++))));
        strips = Div(std::move(strips).child(div().id(ElementId::named_integer(SharedString::from_static("strip"), std::uint64_t(i))).flex().child(std::move(strip))));
    }
    return div().child(std::move(buttons)).child(std::move(toggles)).child(std::move(strips));
}

enum class Tree { ShellComponents,
    ShellPlain,
    Controls,
    PlainControls };

struct Subject {
    // The system's fonts, with a count of the lines laid out: a steady frame lays out none.
    std::shared_ptr<text_test::CountingPlatform> fonts = std::make_shared<text_test::CountingPlatform>(platform::FontconfigTextSystem::create());
    testing::WindowFixture fx { testing::AppFixture(fonts) };
    elements::div::ScrollHandle handle;
    std::optional<Entity<testing::TestView>> root;
    ulvo_ivra_component::theme::Mode mode = ulvo_ivra_component::theme::Mode::Light;
    int step = 0;

    explicit Subject(Tree kind)
    {
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
        });
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
        auto body = [this, kind](Window& window, Context<testing::TestView>& context) {
            auto& app = context.app();
            auto root = ulvo_ivra_component::testing::window_root(app);
            switch (kind) {
            case Tree::ShellComponents:
                return ElementBox::make(std::move(root).child(ulvo_ivra_component::testing::shell_of_rows(handle, app)));
            case Tree::ShellPlain:
                return ElementBox::make(std::move(root).child(ulvo_ivra_component::testing::plain_shell_of_rows(handle, app)));
            case Tree::Controls:
                return ElementBox::make(std::move(root).child(controls(window, app)));
            case Tree::PlainControls:
                break;
            }
            return ElementBox::make(std::move(root).child(plain_controls()));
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
    double median = bench::percentile(ours, 0.5), p95 = bench::percentile(ours, 0.95);
    double ref_median = bench::percentile(theirs, 0.5), ref_p95 = bench::percentile(theirs, 0.95);
    std::printf("%-10s components median %7.3f ms  p95 %7.3f ms | plain median %7.3f ms  p95 %7.3f ms | ratio median %.2fx  p95 %.2fx\n", name, median, p95, ref_median,
        ref_p95, median / ref_median, p95 / ref_p95);
}

}

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    Subject components(Tree::ShellComponents);
    Subject plain(Tree::ShellPlain);
    std::printf("%d frames a run, 1100 by 720, %d rows\n", frames, ulvo_ivra_component::testing::SHELL_ROWS);
    run("steady", frames, components, plain, &Subject::draw);
    run("scrolling", frames, components, plain, &Subject::scroll);
    run("crossfade", frames, components, plain, &Subject::crossfade);
    Subject controls(Tree::Controls);
    Subject plain_controls(Tree::PlainControls);
    std::printf("%d push buttons, %d toggle buttons, %d segmented controls\n", BUTTONS, TOGGLES, SEGMENTED);
    int laid_out = controls.fonts->layout_calls.load();
    run("controls", frames, controls, plain_controls, &Subject::draw);
    std::printf("lines laid out during the steady controls frames: %d\n", controls.fonts->layout_calls.load() - laid_out);
    return 0;
}

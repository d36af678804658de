// A window of the library's moving and focus-taking parts on X11, for the tests that drive it with
// real input: a root scope holding a stop X, a trapping scope with stops A and B and a stop Y; an
// outer scroll area around an inner one; an area whose thumb is dragged; a reorderable list of
// three 40 px rows; a strip of four tabs that scroll into view when focused.
//
// Commands: sync | focus <name> | offsets | quit
// Reports: ready 0x<window> | sync | wheel | focus <name> | offsets outer=<y> inner=<y> thumb=<y>
// strip=<x> | reorder <from> <to> | log <target>: <message>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "components/assets/assets.h"
#include "components/layout/scroll.h"
#include "components/motion/reorder.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/window/tests/input_fixture.h"
#include "framework/window/tests/programs/x11_program.h"

using namespace ivra;
using namespace ulvo_ivra_component;
using elements::div::div;
using elements::div::Div;
using elements::div::ScrollHandle;
using testing::at;
using testing::run_on_x11;
using testing::say;
using testing::TestView;
using testing::x11_window_id;

namespace {

// Passes log messages on to the driving test as report lines. Messages from other targets are
// dropped, and the level plays no part.
class Printer final : public base::log::Logger {
public:
    void write(base::log::Level, std::string_view target, std::string_view message) override
    {
        if (target.starts_with("ulvo_ivra_component"))
            say(fmt::format("log {}: {}", target, message));
    }
};

// Shrinking is turned off so that rows keep their size in a smaller container. Otherwise flex
// layout could squeeze them to fit and leave nothing to scroll.
Div row(float width, float height, float hue)
{
    return div().size(Length::pixels(width), Length::pixels(height)).bg(Hsla { hue, 0.6f, 0.6f, 1 }).style([](StyleRefinement& s) { s.flex_shrink = 0; });
}

ElementId named(std::string const& name)
{
    return ElementId::name(SharedString(name));
}

// State that outlives a single frame. The tree is rebuilt from it each time, and the callbacks
// hold references to it, so it must live as long as the app runs.
struct Demo {
    // Empty until the window has opened, and it stays empty if opening fails.
    std::optional<AnyWindowHandle> main;
    std::map<std::string, FocusHandle> stops;
    std::optional<FocusHandle> root;
    std::optional<FocusHandle> trap;
    // Shared between the tree, which attaches them to the areas, and the offsets command, which
    // reads the positions from them.
    ScrollHandle outer, inner, thumb, strip;
    // The keys in their present order. A finished drag changes this list, and the next tree lays
    // the rows out from it.
    std::vector<std::string> order { "r0", "r1", "r2" };
};

// Builds the whole window from the demo state. Layout sizes are chosen so that each scroll
// container holds more than it can show.
ElementBox tree(Demo& demo, Window& window, App& app)
{
    // The handles need an App, so they are made on the first build and then kept. New ones on each
    // build would carry new ids, and the focused id would match none of them.
    if (!demo.root) {
        demo.root = app.new_focus_handle();
        demo.trap = app.new_focus_handle();
        for (char const* name : { "x", "a", "b", "y", "tab0", "tab1", "tab2", "tab3" })
            demo.stops.emplace(name, app.new_focus_handle().tab_stop(true));
    }
    // The name must be a key of the stops map, since at() throws for an unknown one.
    auto stop = [&](char const* name, float x, float y) { return ElementBox::make(at(x, y, 30, 30).bg(Hsla { 0.6f, 0.5f, 0.5f, 1 }).track_focus(demo.stops.at(name))); };

    auto trap = primitives::focus::FocusScope(*demo.trap).trap().style([](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(100);
        s.extras().inset.top = Length::pixels(20);
        s.size = { Length::pixels(200), Length::pixels(40) };
    });
    // Positions count from the scope's corner at (100, 20), so stop a starts at x = 100 in the
    // window and stop b at 150.
    trap = decltype(trap)(std::move(trap).child(stop("a", 0, 0)).child(stop("b", 50, 0)));

    auto inner = ulvo_ivra_component::layout::scroll::ScrollArea(named("inner")).handle(demo.inner).vertical_only().style([](StyleRefinement& s) {
        s.size = { Length::pixels(150), Length::pixels(100) };
        s.flex_shrink = 0;
    });
    // Four rows of 40 px make 160 px in an area 100 px high, which leaves 60 px to scroll.
    for (int i = 0; i < 4; ++i)
        inner = decltype(inner)(std::move(inner).child(ElementBox::make(row(150, 40, 0.1f * float(i)))));
    auto outer = ulvo_ivra_component::layout::scroll::ScrollArea(named("outer")).handle(demo.outer).vertical_only().style([](StyleRefinement& s) {
        s.size = { Length::pixels(200), Length::pixels(200) };
    });
    // The inner area's 100 px and a row of 500 px make 600 px in a height of 200, so the outer
    // area has 400 px of its own to scroll.
    outer = decltype(outer)(std::move(outer).child(into_element(std::move(inner))).child(ElementBox::make(row(200, 500, 0.5f))));

    auto dragged = ulvo_ivra_component::layout::scroll::ScrollArea(named("dragged")).handle(demo.thumb).vertical_only().style([](StyleRefinement& s) {
        s.size = { Length::pixels(200), Length::pixels(100) };
    });
    // Ten rows of 40 px make 400 px in a height of 100, which gives the thumb 300 px of content to
    // move through.
    for (int i = 0; i < 10; ++i)
        dragged = decltype(dragged)(std::move(dragged).child(ElementBox::make(row(200, 40, 0.05f * float(i)))));

    auto list = motion::reorder::Reorder(named("list")).on_reorder(std::make_shared<std::function<void(std::size_t, std::size_t, Window&, App&)> const>([&demo](std::size_t from, std::size_t to, Window&, App&) {
        say(fmt::format("reorder {} {}", from, to));
        // Copied before the erase, which destroys the element. The target index counts in the list
        // without the moved row: from 0 to 2 turns r0 r1 r2 into r1 r2, and inserting at 2 gives
        // r1 r2 r0.
        auto moved = demo.order[from];
        demo.order.erase(demo.order.begin() + std::ptrdiff_t(from));
        demo.order.insert(demo.order.begin() + std::ptrdiff_t(to), moved);
    }));
    // Key and colour both belong to the row and not to its position, so a row stays recognisable
    // after it has moved.
    for (auto const& key : demo.order)
        list = decltype(list)(std::move(list).row(SharedString(key), ElementBox::make(row(200, 40, key == "r0" ? 0.0f : key == "r1" ? 0.3f
                                                                                                                                    : 0.6f))));
    auto list_box = at(550, 100, 200, 120).child(into_element(std::move(list)));

    auto tabs = div().id(named("strip")).track_scroll(demo.strip).style([](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(20);
        s.extras().inset.top = Length::pixels(400);
        s.display = Display::Flex;
        s.overflow_x = Overflow::Scroll;
        s.size = { Length::pixels(150), Length::pixels(30) };
    });
    // Four tabs of 60 px make 240 px in a strip 150 px wide, so the last ones start out of view
    // and have 90 px to scroll.
    for (int i = 0; i < 4; ++i) {
        auto name = fmt::format("tab{}", i);
        auto tab = row(60, 30, 0.15f * float(i)).style([](StyleRefinement& s) { s.position = Position::Relative; }).track_focus(demo.stops.at(name));
        // The stop gets the same focus handle as the tab and the scroll handle of the strip, which
        // ties focusing this tab to moving this strip. The index keeps the four ids apart.
        tab = decltype(tab)(std::move(tab).child(ulvo_ivra_component::layout::scroll::scroll_stop(ElementId::named_integer(SharedString("tab"), std::uint64_t(i)), demo.strip, demo.stops.at(name),
            ulvo_ivra_component::layout::scroll::Axis::Horizontal, window, app)));
        tabs = decltype(tabs)(std::move(tabs).child(ElementBox::make(std::move(tab))));
    }

    auto shell = primitives::focus::FocusScope(*demo.root).root().style([](StyleRefinement& s) {
        s.size = { Length::pixels(800), Length::pixels(600) };
        s.position = Position::Relative;
    });
    shell = decltype(shell)(std::move(shell)
                                .child(stop("x", 20, 20))
                                .child(into_element(std::move(trap)))
                                .child(stop("y", 350, 20))
                                // An area is positioned relatively; a box places it.
                                .child(ElementBox::make(at(20, 100, 200, 200).child(into_element(std::move(outer)))))
                                .child(ElementBox::make(at(300, 100, 200, 100).child(into_element(std::move(dragged)))))
                                .child(ElementBox::make(std::move(list_box)))
                                .child(ElementBox::make(std::move(tabs))));
    // Each wheel event is reported as it arrives, before any area handles it, so a test knows when
    // the areas have seen all it sent.
    return ElementBox::make(div()
                                .size(Length::pixels(800), Length::pixels(600))
                                .bg(Hsla::white())
                                .on_scroll_wheel([](ScrollWheelEvent const&, DispatchPhase phase, Hitbox const&, Window&, App&) {
                                    // The listener is told the phase of each call; limiting the
                                    // report to the capture phase keeps it to one line per event.
                                    if (phase == DispatchPhase::Capture)
                                        say("wheel");
                                })
                                .child(into_element(std::move(shell))));
}

// Turns the focused id back into the name used in commands. It gives "none" when nothing has focus
// and "other" for a handle that the demo did not make itself.
std::string focus_name(Demo const& demo, Window const& window)
{
    auto focused = window.focused();
    if (!focused)
        return "none";
    for (auto const& [name, handle] : demo.stops)
        if (handle.id() == *focused)
            return name;
    if (demo.root && demo.root->id() == *focused)
        return "root";
    if (demo.trap && demo.trap->id() == *focused)
        return "trap";
    return "other";
}

// Prepares assets, theme and focus keys before the window is opened, because the tree drawn in it
// relies on them. It then opens the window and sets up its reports.
void launch(App& app, Demo& demo)
{
    app.set_asset_source(std::make_shared<AssetsSource const>());
    theme::Theme::init(app);
    primitives::focus::bind_focus_keys(app);
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(800), px(600) } } };
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) { return TestView { [&demo](Window& window, Context<TestView>& context) { return tree(demo, window, context.app()); } }; });
    });
    // On failure the handle in the demo stays empty, so commands that still arrive are not carried
    // out.
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    demo.main = *opened;
    app.update_window(demo.main->id, [&](Window& window, App&) {
        // The focus listener is in place before "ready" is announced, so a test that waits for
        // that line misses no later focus report.
        window
            .on_focus_change([&demo](FocusPathChange const&, Window& window, App&) {
                say("focus " + focus_name(demo, window));
                return true;
            })
            .detach();
        // The announcement waits for a frame instead of being made during the launch itself.
        window.on_next_frame([](Window& window, App&) {
            say("ready " + x11_window_id(window));
        });
    });
}

// Carries out one input line, split at white space. The caller checks first that the window handle
// is set, as the focus command dereferences it without a check.
void command(App& app, Demo& demo, std::string const& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "sync") {
        // Echoed in turn with the other commands, so a test that reads it back knows that the
        // lines it sent earlier have been taken up.
        say("sync");
    } else if (verb == "focus") {
        std::string name;
        words >> name;
        // Only the eight names in the stops map can be focused this way; root and trap are kept
        // apart from them, and at() throws for any other name.
        app.update_window(demo.main->id, [&](Window& window, App& app) { window.focus(demo.stops.at(name), app); });
    } else if (verb == "offsets") {
        // The three areas scroll vertically and report y; the strip scrolls sideways and reports
        // x.
        say(fmt::format("offsets outer={} inner={} thumb={} strip={}", demo.outer.offset().y.value, demo.inner.offset().y.value, demo.thumb.offset().y.value,
            demo.strip.offset().x.value));
    } else {
        say("unknown " + verb);
    }
}

}

// Installs the logger first, so that messages from the start-up are reported too. The demo is a
// local here and thus outlives both callbacks, and lines that come in before the window exists are
// ignored.
int main()
{
    (void)base::log::set_logger(std::make_unique<Printer>(), base::log::Filter::parse("trace"));
    Demo demo;
    return run_on_x11([&](App& app) { launch(app, demo); }, [&demo](App& app, std::string const& line) {
        if (demo.main)
            command(app, demo, line); });
}

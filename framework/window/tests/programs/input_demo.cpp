// A window on X11 whose container tree reacts to real input, reporting on standard output what
// reached which listener. Used by the X11 input tests, which drive it with xdotool.
//
// Layout (window 800 by 600, white):
//   button  (20, 20, 200, 100) red, pointing-hand cursor: "click <count>", "secondary-click <count>"
//   source  (20, 150, 100, 100) blue, a drag source carrying "cargo"
//   target  (300, 150, 150, 100) green, a drop target: "drop <value>"
//   list    (500, 20, 200, 200) a scrolling list of 50 rows of 20 px: "scrolled <y>"
//   fields  f1 (20, 300), f2 (140, 300), f3 (260, 300), 100 by 50 grey tab stops; f2 is a button:
//           "click f2 keyboard"; focus changes: "focus <name>"
//   tip     (20, 450, 100, 50) grey with a yellow 80 by 30 tooltip: "tooltip"
// The root, focused at launch, is in the key context "Demo", where ctrl-f runs demo::Find ("find"),
// and tab and shift-tab move the focus along the tab stops.
// Commands: sync | offset (the list's scroll offset: "offset <y>") | active (whether the window is
// active: "active 0|1") | quit.
// Reports: ready 0x<window> | sync | the lines above.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "framework/app/application.h"
#include "framework/elements/div.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using namespace std::chrono_literals;
using elements::div::ClickEvent;
using elements::div::div;
using elements::div::Div;
using elements::div::DragListener;
using elements::div::ScrollHandle;
using testing::Block;
using testing::run_on_x11;
using testing::say;
using testing::sized;
using testing::TestView;
using testing::x11_window_id;

namespace demo {
struct Find : UnitAction<Find> {
    static constexpr std::string_view NAME = "demo::Find";
};
struct FocusNext : UnitAction<FocusNext> {
    static constexpr std::string_view NAME = "demo::FocusNext";
};
struct FocusPrev : UnitAction<FocusPrev> {
    static constexpr std::string_view NAME = "demo::FocusPrev";
};
}

namespace {

// Opaque: the conversion leaves alpha at 0, which paints nothing.
Hsla rgb(std::uint32_t value)
{
    return rgb_to_hsl(float(value >> 16 & 0xff) / 255, float(value >> 8 & 0xff) / 255, float(value & 0xff) / 255).with_alpha(1);
}

Div at(float x, float y, float width, float height)
{
    return div().style([&](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(x);
        s.extras().inset.top = Length::pixels(y);
        s.size = { Length::pixels(width), Length::pixels(height) };
    });
}

struct Demo {
    std::optional<AnyWindowHandle> main;
    // Focused at launch: keys start from the focused node (the window's root when nothing is
    // focused), and the root element's key context must be on that path for its bindings to run.
    std::optional<FocusHandle> root;
    ScrollHandle list;
    std::vector<std::pair<std::string, FocusHandle>> fields;
    std::optional<Entity<TestView>> tooltip;
};

Div tree(Demo& demo, Window&, App&)
{
    auto root = div().size(Length::pixels(800), Length::pixels(600)).bg(Hsla::white()).key_context("Demo").track_focus(*demo.root).style([](StyleRefinement& s) {
        s.text().line_height = DefiniteLength::pixels(20);
    });
    root.interactivity().reactions().action_listeners.emplace_back(type_id<demo::Find>(),
        std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>([](Action const&, DispatchPhase phase, Window&, App&) {
            if (phase == DispatchPhase::Bubble)
                say("find");
        }));
    root.interactivity().reactions().action_listeners.emplace_back(type_id<demo::FocusNext>(),
        std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>([](Action const&, DispatchPhase phase, Window& window, App& app) {
            if (phase == DispatchPhase::Bubble)
                window.focus_next(app);
        }));
    root.interactivity().reactions().action_listeners.emplace_back(type_id<demo::FocusPrev>(),
        std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>([](Action const&, DispatchPhase phase, Window& window, App& app) {
            if (phase == DispatchPhase::Bubble)
                window.focus_prev(app);
        }));

    auto report = [](std::string what) {
        return [what](ClickEvent const& click, Window&, App&) {
            if (auto const* mouse = std::get_if<ClickEvent::Mouse>(&click.event))
                say(fmt::format("{} {}", what, mouse->up.click_count));
            else
                say(what + " keyboard");
        };
    };
    root = std::move(root).child(at(20, 20, 200, 100).id(ElementId::name(SharedString("button"))).bg(rgb(0xff0000)).cursor(CursorStyle::PointingHand).on_click(report("click")).on_secondary_click(report("secondary-click")));

    auto source = at(20, 150, 100, 100).id(ElementId::name(SharedString("source"))).bg(rgb(0x0000ff));
    source.interactivity().reactions().drag_listener = DragListener {
        std::make_shared<std::string const>("cargo"),
        type_id<std::string>(),
        [&demo](Window&, App&) { return AnyView::of(*demo.tooltip); },
    };
    auto target = at(300, 150, 150, 100).id(ElementId::name(SharedString("target"))).bg(rgb(0x00ff00));
    target.interactivity().reactions().drop_listeners.emplace_back(type_id<std::string>(), [](void const* value, Window&, App&) { say("drop " + *static_cast<std::string const*>(value)); });
    root = std::move(root).child(std::move(source)).child(std::move(target));

    auto list = at(500, 20, 200, 200).id(ElementId::name(SharedString("list"))).overflow_scroll().track_scroll(demo.list).style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
    });
    for (int row = 0; row < 50; ++row)
        list = std::move(list).child(div().style([](StyleRefinement& s) {
                                              s.size = { Length::pixels(200), Length::pixels(20) };
                                              s.flex_shrink = 0;
                                          })
                                         .bg(row % 2 ? rgb(0x000000) : rgb(0xff00ff)));
    list = std::move(list).on_scroll_wheel([&demo](ScrollWheelEvent const&, DispatchPhase phase, Hitbox const&, Window&, App&) {
        if (phase == DispatchPhase::Bubble)
            say(fmt::format("scrolled {}", demo.list.offset().y.value));
    });
    root = std::move(root).child(std::move(list));

    float x = 20;
    for (auto& [name, handle] : demo.fields) {
        auto field = at(x, 300, 100, 50).id(ElementId::name(SharedString(name))).bg(rgb(0x808080)).track_focus(handle).focus([](StyleRefinement& s) {
            s.background = Background::solid_color(rgb(0x404040));
        });
        if (name == "f2")
            field = std::move(field).on_click(report("click f2"));
        root = std::move(root).child(std::move(field));
        x += 120;
    }

    root = std::move(root).child(at(20, 450, 100, 50).id(ElementId::name(SharedString("tip"))).bg(rgb(0x808080)).tooltip([&demo](Window&, App&) {
        say("tooltip");
        return AnyView::of(*demo.tooltip);
    }));
    return root;
}

void launch(App& app, Demo& demo)
{
    demo.root = app.new_focus_handle();
    for (auto name : { "f1", "f2", "f3" })
        demo.fields.emplace_back(name, app.new_focus_handle().tab_stop(true));
    app.keymap()->write()->add_bindings({ KeyBinding::make("ctrl-f", demo::Find {}, "Demo"), KeyBinding::make("tab", demo::FocusNext {}, "Demo"),
        KeyBinding::make("shift-tab", demo::FocusPrev {}, "Demo") });
    demo.tooltip = app.new_entity<TestView>([](auto&) { return TestView { [](Window&, Context<TestView>&) { return ElementBox::make(Block { sized(80, 30), Hsla { 1.0f / 6, 1, 0.5f, 1 } }); } }; });

    WindowOptions options;
    options.app_id = "ulvo-input-demo";
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(800), px(600) } } };
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) {
            return TestView { [&demo](Window& window, Context<TestView>& context) { return ElementBox::make(tree(demo, window, context.app())); } };
        });
    });
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    demo.main = *opened;
    app.update_window(demo.main->id, [&](Window& window, App& app) {
        window
            .on_focus_change([&demo](FocusPathChange const& change, Window&, App&) {
                if (change.current_focus_path.empty())
                    return true;
                for (auto const& [name, handle] : demo.fields)
                    if (handle.id() == change.current_focus_path.back())
                        say("focus " + name);
                return true;
            })
            .detach();
        window.focus(*demo.root, app);
        window.on_next_frame([](Window& window, App&) { say("ready " + x11_window_id(window)); });
    });
}

}

int main()
{
    Demo demo;
    return run_on_x11([&](App& app) { launch(app, demo); }, [&demo](App& app, std::string const& line) {
        if (line == "sync")
            say("sync");
        else if (line == "offset")
            say(fmt::format("offset {}", demo.list.offset().y.value));
        else if (line == "active")
            app.update_window(demo.main->id, [](Window& window, App&) { say(fmt::format("active {}", int(window.is_window_active()))); }); });
}

// Opens the program's main window through the App on X11, with the options start-up uses, showing a
// tree of solid blocks: a white root, a red block, and a block of its own view that is green, or
// yellow after an odd number of notifies. Reports on standard output what the window hears;
// commands on standard input drive it. Standard error joins standard output, so frame-duration
// lines come in order with the reports. Used by the X11 tests.
//
// Commands: notify | route no|none | activate | zoom | other | bounds | sync | quit
// Reports: ready 0x<window> | render <count> | notified | bounds-observed <x> <y> <width> <height> |
// close-asked | route-set | other 0x<window> | bounds ... | sync

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "framework/app/application.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using namespace std::chrono_literals;
using testing::Block;
using testing::run_on_x11;
using testing::say;
using testing::sized;
using testing::TestView;
using testing::x11_window_id;

namespace {

// The main window as start-up opens it.
WindowOptions start_up_options()
{
    WindowOptions options;
    options.app_id = "ulvo-table";
    options.titlebar = TitlebarOptions { SharedString("UlvoTable"), Point<Pixels> { px(14), px(13) }, true };
    options.inactive_frame_interval = 250ms;
    options.kind = 0;
    options.min_size = Size<Pixels> { px(640), px(420) };
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
    options.focus = true;
    options.show = true;
    options.flags = { 1, 0, 1, 1 };
    options.client_decorations = true;
    options.background = 0;
    return options;
}

struct Demo {
    std::optional<AnyWindowHandle> main;
    std::optional<WeakEntity<TestView>> counter;
    std::shared_ptr<int> notifies = std::make_shared<int>(0);
};

void launch(App& app, Demo& demo)
{
    auto notifies = demo.notifies;
    auto renders = std::make_shared<int>(0);
    auto counter = app.new_entity<TestView>([&](auto&) {
        return TestView { [notifies, renders](Window&, Context<TestView>&) {
            say(fmt::format("render {}", ++*renders));
            Hsla green { 1.0f / 3, 1, 0.5f, 1 };
            Hsla yellow { 1.0f / 6, 1, 0.5f, 1 };
            return ElementBox::make(Block { sized(100, 100), *notifies % 2 ? yellow : green });
        } };
    });
    demo.counter = counter.downgrade();
    auto opened = app.open_window<TestView>(start_up_options(), [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) {
            return TestView { [counter](Window&, Context<TestView>&) {
                Style style = sized(1100, 720);
                style.display = Display::Flex;
                style.align_items = AlignItems::Start;
                style.padding = Edges<DefiniteLength>::all(DefiniteLength::pixels(40));
                style.gap = { DefiniteLength::pixels(40), DefiniteLength::pixels(0) };
                Block root { style, Hsla::white() };
                root.children.push_back(ElementBox::make(Block { sized(200, 100), Hsla { 0, 1, 0.5f, 1 } }));
                root.children.push_back(into_element(counter));
                return ElementBox::make(std::move(root));
            } };
        });
    });
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    demo.main = *opened;
    app.update_window(demo.main->id, [&](Window& window, App&) {
        window
            .observe_window_bounds([](Window& window, App&) {
                auto bounds = window.window_bounds().bounds;
                say(fmt::format("bounds-observed {} {} {} {}", bounds.origin.x.value, bounds.origin.y.value, bounds.size.width.value, bounds.size.height.value));
                return true;
            })
            .detach();
        // Announced from the first frame the platform asks for, once the window is on screen.
        window.on_next_frame([](Window& window, App&) { say("ready " + x11_window_id(window)); });
    });
}

void command(App& app, Demo& demo, std::string const& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    auto in_main = [&](auto work) { app.update_window(demo.main->id, work); };
    if (verb == "quit") {
        app.quit();
    } else if (verb == "notify") {
        // From a task, as work finished in the background reaches a view.
        app.spawn([weak = *demo.counter, notifies = demo.notifies](AsyncContext& context) -> Task<void> {
               auto done = context.update_entity(weak, [&](TestView&, Context<TestView>& view) {
                   ++*notifies;
                   view.notify();
               });
               say(done ? "notified" : "not notified");
               co_return;
           })
            .detach();
    } else if (verb == "route") {
        std::string kind;
        words >> kind;
        in_main([&](Window& window, App& app) {
            if (kind == "none") {
                window.set_close_request_callback({});
            } else {
                window.set_close_request_callback(close_request_callback(window.to_async(app), [](Window&, App&) {
                    say("close-asked");
                    return false;
                }));
            }
        });
        say("route-set");
    } else if (verb == "activate") {
        in_main([](Window& window, App&) { window.activate_window(); });
    } else if (verb == "zoom") {
        in_main([](Window& window, App&) { window.zoom_window(); });
    } else if (verb == "other") {
        WindowOptions options;
        options.titlebar = TitlebarOptions { SharedString("other"), std::nullopt, false };
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(500), px(300) }, { px(300), px(200) } } };
        auto other = app.open_window<TestView>(options, [](Window&, App& app) { return app.new_entity<TestView>([](auto&) { return TestView {}; }); });
        if (other)
            app.update_window(other->id(), [](Window& window, App&) { say("other " + x11_window_id(window)); });
    } else if (verb == "bounds") {
        in_main([](Window& window, App&) {
            auto bounds = window.window_bounds();
            say(fmt::format("bounds {} {} {} {} state={}", bounds.bounds.origin.x.value, bounds.bounds.origin.y.value, bounds.bounds.size.width.value,
                bounds.bounds.size.height.value, int(bounds.state)));
        });
    } else if (verb == "sync") {
        say("sync");
    } else {
        say("unknown " + verb);
    }
}

}

int main()
{
    Demo demo;
    auto status = run_on_x11([&](App& app) { launch(app, demo); }, [&demo](App& app, std::string const& line) {
        if (demo.main)
            command(app, demo, line); });
    if (status == 0)
        say("ended");
    return status;
}

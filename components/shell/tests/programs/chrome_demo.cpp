// A window that draws its own frame, for the tests that drive it with real input on a desktop:
// the resize band around a title bar, an empty page and a status bar with the window's zoom. Its
// close goes through a guard that reports each question and answers what it was told.
//
// Arguments: traffic | caption | round (the look; round when none), then --wayland to be a client
// of the compositor WAYLAND_DISPLAY names, where every pointer move is reported too, and
// --report-frames to report the size each frame lays out.
// Commands: sync | answer yes|no | status | colours | second | activate | bounds | drawn | quit
// Reports: ready 0x<window> | sync | asked | status <height> | colours bg=<rgb> danger=<rgb>
// border_strong=<rgb> | second 0x<window> | at <x> <y> | bounds <width> <height> <maximised> |
// drawn server|client shadows <count> [<area>@<x>,<y> ...] | frame <width> <height> (each frame,
// with --report-frames) | log <target>: <message>; on Wayland "ready wayland"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "components/assets/assets.h"
#include "components/shell/bars.h"
#include "components/shell/chrome.h"
#include "components/shell/frame.h"
#include "components/shell/status.h"
#include "components/theme/theme.h"
#include "framework/elements/canvas.h"
#include "framework/platform/wayland/wayland_platform.h"
#include "framework/window/tests/input_fixture.h"
#include "framework/window/tests/programs/x11_program.h"

using namespace ivra;
using namespace ulvo_ivra_component;
using elements::div::div;
using testing::run_on;
using testing::say;
using testing::TestView;

namespace {

// Turns log messages into report lines, so that a test reads them in the same stream as the
// answers to its commands.
class Printer final : public base::log::Logger {
public:
    void write(base::log::Level, std::string_view target, std::string_view message) override
    {
        // Only targets that begin with the components' namespace pass; messages from elsewhere
        // would mix into the reports. The level isn't looked at here, as the filter given to
        // set_logger in main() deals with it.
        if (target.starts_with("ulvo_ivra_component"))
            say(fmt::format("log {}: {}", target, message));
    }
};

// The state shared by the frame, the guard and the commands. main() owns it and the callbacks hold
// references to it, so it has to live until run_on() returns.
struct Demo {
    // 0 is traffic, 1 caption and 2 round; launch() hands the number to the theme as it is.
    std::uint8_t look = 2;
    bool wayland = false;
    // Empty until launch() has opened the window. Commands use it without a check of their own, so
    // main() passes none on before it is set.
    std::optional<AnyWindowHandle> main;
    std::optional<AnyWindowHandle> second;
    bool answer = false;
    // Written by each layout of the status bar and read by the status command; 0 until the first
    // one.
    float status_height = 0;
    // Whether each frame reports the size it lays out.
    bool report_frames = false;
};

// Builds the window's content anew for each frame, from what demo holds at that moment.
ElementBox tree(Demo& demo, Window& window, App& app)
{
    // A canvas that draws nothing and lies over the status bar, so the bounds it is given are the
    // bar's own and their height can be kept for the status command.
    auto measure = elements::canvas::canvas(
        [&demo](Bounds<Pixels> bounds, Window&, App&) { demo.status_height = bounds.size.height.value; }, nullptr);
    measure.style().position = Position::Absolute;
    // Absolute, at the top left and at full size, it covers the nearest positioned box. That is
    // the Relative wrapper around the status bar below; without the wrapper it would measure
    // something larger.
    measure.style().extras().inset.top = measure.style().extras().inset.left = Length::pixels(0);
    measure.style().size = { Length::fraction(1), Length::fraction(1) };
    auto status = shell::bars::StatusBar()
                      .start(into_element(shell::bars::StatusBarItem(ElementId::name(SharedString::from_static("ready"))).label(SharedString::from_static("Ready"))))
                      .end(into_element(shell::status::ZoomControl(ElementId::name(SharedString::from_static("zoom")))));
    // With a basis of 0 and a growth of 1 the page takes all the height the two bars leave, which
    // keeps the status bar at the bottom.
    auto page = div().style([](StyleRefinement& s) {
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::fraction(0);
    });
    auto column = div()
                      .style([](StyleRefinement& s) {
                          s.display = Display::Flex;
                          s.flex_direction = FlexDirection::Column;
                          s.size = { Length::fraction(1), Length::fraction(1) };
                      })
                      .child(into_element(shell::chrome::TitleBar(ElementId::name(SharedString::from_static("titlebar"))).title(SharedString::from_static("Chrome"))))
                      .child(std::move(page))
                      .child(div().style([](StyleRefinement& s) { s.position = Position::Relative; }).child(into_element(std::move(status))).child(std::move(measure)));
    if (demo.report_frames) {
        // Reports the size of the window's viewport, not its own bounds. It is positioned
        // absolutely, so it takes no room in the column and the layout is the same with and
        // without it.
        auto report = elements::canvas::canvas(
            [](Bounds<Pixels>, Window& window, App&) {
                auto size = window.viewport_size();
                say(fmt::format("frame {} {}", size.width.value, size.height.value));
            },
            nullptr);
        report.style().position = Position::Absolute;
        column = std::move(column).child(std::move(report));
    }
    auto framed = shell::frame::ResizeBorder().child(ElementBox::make(std::move(column))).render(window, app);
    if (!demo.wayland)
        return framed;
    // Only on Wayland is the frame put in a box that hears the pointer, filling the window so that
    // the resize band is covered as well.
    return ElementBox::make(div()
                                .size(Length::fraction(1), Length::fraction(1))
                                .on_mouse_move([](MouseMoveEvent const& event, DispatchPhase phase, Hitbox const&, Window&, App&) {
                                    // Taking the capture phase alone keeps a move to one line even
                                    // if the listener is called in another phase too, and reports
                                    // it before the elements inside react.
                                    if (phase == DispatchPhase::Capture)
                                        say(fmt::format("at {} {}", event.position.x.value, event.position.y.value));
                                })
                                .child(std::move(framed)));
}

// Gives six hex digits and drops the alpha. Each channel is clamped before it is scaled, so it
// can't need a third digit; 0.5 becomes 127.5, is rounded to 128 and printed as 80.
std::string rgb(Hsla colour)
{
    auto c = colour.to_rgba();
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return fmt::format("{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// With chrome the window draws its own frame around tree(); without it, it is a plain white page
// that leaves the frame to the desktop. On failure the reason goes to stderr and the caller gets
// nothing.
std::optional<AnyWindowHandle> open(App& app, Demo& demo, Point<Pixels> at, bool chrome)
{
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { at, { px(600), px(400) } } };
    options.client_decorations = chrome;
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) {
            if (!chrome)
                return TestView { [](Window&, Context<TestView>&) { return ElementBox::make(div().size(Length::fraction(1), Length::fraction(1)).bg(Hsla::white())); } };
            // The view keeps this lambda for later frames, so it captures only demo, which
            // outlives the window, and not chrome, a parameter that is gone once open() returns.
            return TestView { [&demo](Window& window, Context<TestView>& context) { return tree(demo, window, context.app()); } };
        });
    });
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        return std::nullopt;
    }
    return *opened;
}

void launch(App& app, Demo& demo)
{
    app.set_asset_source(std::make_shared<AssetsSource const>());
    theme::Theme::init(app);
    // Has to come after init(), which creates the theme, and before the window opens, so that its
    // first frame already has the chosen look.
    app.global_mut<theme::Theme>().platform_style = demo.look;
    demo.main = open(app, demo, { px(100), px(100) }, true);
    // Without its main window the program has nothing to drive, so it ends and never reports
    // ready.
    if (!demo.main) {
        app.quit();
        return;
    }
    // Only the main window's end stops the program; the second window can be closed while the
    // tests go on.
    app.on_window_closed([&demo](App& app, WindowId id) {
           if (demo.main && id == demo.main->id)
               app.quit();
       })
        .detach();
    app.update_window(demo.main->id, [&](Window& window, App& app) {
        // The window's own guard of unsaved work: every close asks it first.
        window.set_close_request_callback(close_request_callback(window.to_async(app), [&demo](Window&, App&) {
            // Reported before the answer is given, so a test sees the question even when the close
            // is refused.
            say("asked");
            return demo.answer;
        }));
        // Ready is reported from a frame callback and not right after opening, so a test that
        // waits for it doesn't act on a window that has yet to get its first frame. The X11 id is
        // looked up only when not on Wayland.
        window.on_next_frame([&demo](Window& window, App&) { say(demo.wayland ? std::string("ready wayland") : "ready " + testing::x11_window_id(window)); });
    });
}

// The first word picks the command and the rest of the line is read only where one takes an
// argument. An empty line falls through to the unknown report.
void command(App& app, Demo& demo, std::string const& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "sync") {
        // Commands such as answer and activate report nothing themselves, so a test can send sync
        // after them and wait for this line.
        say("sync");
    } else if (verb == "answer") {
        std::string answer;
        words >> answer;
        // Any word but yes counts as no, and so does a missing one. The answer holds for all later
        // questions until the next command changes it.
        demo.answer = answer == "yes";
    } else if (verb == "status") {
        say(fmt::format("status {}", demo.status_height));
    } else if (verb == "colours") {
        auto const& p = app.global<theme::Theme>().palette;
        say(fmt::format("colours bg={} danger={} border_strong={}", rgb(p.bg), rgb(p.danger), rgb(p.border_strong)));
    } else if (verb == "second") {
        // It is asked for at 300, 300 while the main window is asked for at 100, 100, both 600 ×
        // 400, so where the desktop honours this they overlap by 400 × 200.
        demo.second = open(app, demo, { px(300), px(300) }, false);
        if (demo.second)
            app.update_window(demo.second->id, [](Window& window, App&) {
                window.on_next_frame([](Window& window, App&) { say("second " + testing::x11_window_id(window)); });
            });
    } else if (verb == "bounds") {
        app.update_window(demo.main->id, [](Window& window, App&) {
            auto size = window.viewport_size();
            say(fmt::format("bounds {} {} {}", size.width.value, size.height.value, window.is_maximized() ? 1 : 0));
        });
    } else if (verb == "drawn") {
        // What the last frame drew of the window's own frame: whose decorations these are, its
        // shadows, and each window-control area with the corner of its box.
        app.update_window(demo.main->id, [](Window& window, App&) {
            auto const& frame = window.rendered_frame();
            auto line = fmt::format("drawn {} shadows {}", window.window_decorations() == platform::Decorations::Server ? "server" : "client", frame.scene.shadows().size());
            // An area only names its hitbox by id, so its position is looked up among the frame's
            // hitboxes. An area whose box isn't there adds nothing to the line; one at 11, 11 adds
            // " Drag@11,11".
            for (auto const& entry : frame.window_control_areas) {
                auto area = entry.area == WindowControlArea::Drag ? "Drag" : entry.area == WindowControlArea::Min ? "Min"
                    : entry.area == WindowControlArea::Max                                                        ? "Max"
                                                                                                                  : "Close";
                for (auto const& hitbox : frame.hitboxes)
                    if (hitbox.id == entry.hitbox)
                        line += fmt::format(" {}@{},{}", area, hitbox.bounds.origin.x.value, hitbox.bounds.origin.y.value);
            }
            say(line);
        });
    } else if (verb == "activate") {
        app.update_window(demo.main->id, [](Window& window, App&) { window.activate_window(); });
    } else {
        say("unknown " + verb);
    }
}

}

int main(int argc, char** argv)
{
    (void)base::log::set_logger(std::make_unique<Printer>(), base::log::Filter::parse("info"));
    Demo demo;
    // The arguments may come in any order. A word that is neither an option nor traffic or caption
    // selects round, so a misspelt option changes the look without a message; of several looks the
    // last wins.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--wayland")
            demo.wayland = true;
        else if (argument == "--report-frames")
            demo.report_frames = true;
        else
            demo.look = argument == "traffic" ? 0 : argument == "caption" ? 1
                                                                          : 2;
    }
    // Both branches end in the same base pointer, so the rest of the program doesn't depend on the
    // platform. A failed connection prints its reason and exits with 1 before anything is
    // reported.
    std::shared_ptr<platform::Platform> connected;
    if (demo.wayland) {
        auto opened = platform::wayland::WaylandPlatform::connect();
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().text().c_str());
            return 1;
        }
        connected = std::move(*opened);
    } else {
        auto opened = platform::x11::X11Platform::connect();
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().text().c_str());
            return 1;
        }
        connected = std::move(*opened);
    }
    return run_on(
        std::move(connected), [&](App& app) { launch(app, demo); }, [&demo](App& app, std::string const& line) {
        // command() dereferences the main window's handle, so lines that arrive before it is open,
        // or after opening failed, are dropped without an answer.
        if (demo.main)
            command(app, demo, line); });
}

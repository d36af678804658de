// A window whose focused root takes typed text, on the desktop's window system: Wayland when
// WAYLAND_DISPLAY names a compositor, X11 otherwise. Used by the typing tests of both, which drive
// it with xdotool (on Wayland through weston nested in an X server).
//
// The root (400 by 300, white) is focused at launch and is in the key context "Typing", where "b"
// runs typing::Bound. Its input handler reports what reaches it; it takes typed text until told
// to refuse it, as a read-only field does.
// Commands: sync | active (whether the window is active: "active 0|1") | accept | refuse | quit.
// Reports: ready 0x<window> (X11) or ready wayland | sync | active 0|1 | "action bound" |
// "text <text>" | "preedit <text>" | "unmark".

#include <memory>
#include <string>

#include <fmt/format.h>

#include "framework/elements/div.h"
#include "framework/platform/desktop.h"
#include "framework/platform/input_handler.h"
#include "framework/window/tests/programs/x11_program.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using elements::div::div;
using elements::div::Div;
using testing::Block;
using testing::say;
using testing::sized;
using testing::TestView;

namespace typing {
struct Bound : UnitAction<Bound> {
    static constexpr std::string_view NAME = "typing::Bound";
};
}

namespace {

class ReportingInput final : public platform::InputHandler {
public:
    bool accepts = true;

    std::optional<platform::TextSelection> selected_text_range(bool) override { return platform::TextSelection {}; }
    std::optional<platform::TextRange> marked_text_range() override { return std::nullopt; }
    void replace_text_in_range(std::optional<platform::TextRange>, std::string const& text) override { say("text " + text); }
    void replace_and_mark_text_in_range(std::optional<platform::TextRange>, std::string const& text, std::optional<platform::TextRange>) override
    {
        say("preedit " + text);
    }
    void unmark_text() override { say("unmark"); }
    std::optional<platform::LogicalBounds> bounds_for_range(platform::TextRange) override { return caret(); }
    std::optional<platform::LogicalBounds> ime_cursor_bounds() override { return caret(); }
    bool accepts_text_input() override { return accepts; }

private:
    static platform::LogicalBounds caret() { return { { px(30), px(40) }, { px(1), px(16) } }; }
};

struct Demo {
    std::optional<AnyWindowHandle> main;
    std::optional<FocusHandle> root;
    std::shared_ptr<ReportingInput> input = std::make_shared<ReportingInput>();
};

Div tree(Demo& demo)
{
    auto root = div().size(Length::pixels(400), Length::pixels(300)).bg(Hsla::white()).key_context("Typing").track_focus(*demo.root);
    root.interactivity().reactions().action_listeners.emplace_back(type_id<typing::Bound>(),
        std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>([](Action const&, DispatchPhase phase, Window&, App&) {
            if (phase == DispatchPhase::Bubble)
                say("action bound");
        }));
    return std::move(root).child(Block { sized(10, 10), std::nullopt, {}, {}, {},
        [&demo](Bounds<Pixels>, Window& window, App&) { window.handle_input(*demo.root, demo.input); } });
}

std::string ready_line(Window& window)
{
    if (auto const* x11 = dynamic_cast<platform::x11::X11Window const*>(&window.platform_window()))
        return fmt::format("ready 0x{:x}", x11->id());
    return "ready wayland";
}

void launch(App& app, Demo& demo)
{
    demo.root = app.new_focus_handle();
    app.keymap()->write()->add_bindings({ KeyBinding::make("b", typing::Bound {}, "Typing") });
    WindowOptions options;
    options.app_id = "ulvo-typing-demo";
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(400), px(300) } } };
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) { return TestView { [&demo](Window&, Context<TestView>&) { return ElementBox::make(tree(demo)); } }; });
    });
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    demo.main = *opened;
    app.update_window(demo.main->id, [&](Window& window, App& app) {
        window.focus(*demo.root, app);
        window.on_next_frame([](Window& window, App&) { say(ready_line(window)); });
    });
}

}

int main()
{
    auto connected = platform::connect_desktop();
    if (!connected) {
        std::fprintf(stderr, "%s\n", connected.error().text().c_str());
        return 1;
    }
    Demo demo;
    return testing::run_on(
        std::move(*connected), [&](App& app) { launch(app, demo); }, [&demo](App& app, std::string const& line) {
        if (line == "sync") {
            say("sync");
        } else if (line == "active") {
            app.update_window(demo.main->id, [](Window& window, App&) { say(fmt::format("active {}", int(window.is_window_active()))); });
        } else if (line == "accept" || line == "refuse") {
            demo.input->accepts = line == "accept";
            app.update_window(demo.main->id, [](Window& window, App&) { window.refresh(); });
        } });
}

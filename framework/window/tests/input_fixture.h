#pragma once

// A window on the headless platform whose root view shows a container tree the test builds; input
// goes in through the platform window's callback as the platform would deliver it, and the window
// draws whenever the platform would.

#include <functional>
#include <string>
#include <vector>

#include "framework/elements/div.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra::testing {

using elements::div::ClickEvent;
using elements::div::div;
using elements::div::Div;

// A box placed at (x, y) inside its parent.
inline Div at(float x, float y, float width, float height)
{
    return div().style([&](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(x);
        s.extras().inset.top = Length::pixels(y);
        s.size = { Length::pixels(width), Length::pixels(height) };
    });
}

struct InputFixture : WindowFixture {
    using Build = std::function<Div(Window&, App&)>;

    std::vector<std::string> log;
    Build build;
    std::optional<WindowHandle<TestView>> handle;
    std::optional<Entity<TestView>> root;

    explicit InputFixture(Build tree, Size<Pixels> size = { px(400), px(300) }) { open_tree(std::move(tree), size); }

    // Opens the window once the fixture is whole: a tree that reads members of a derived fixture
    // must not be built before they are.
    void open_tree(Build tree, Size<Pixels> size = { px(400), px(300) })
    {
        build = std::move(tree);
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, size } };
        auto [h, r] = open([this](Window& window, Context<TestView>& context) { return ElementBox::make(build(window, context.app())); }, std::move(options));
        handle = h;
        root = r;
        platform_window().simulate_hover(true);
        frame();
    }

    // Delivers the input, then a frame, as the display would after it.
    DispatchEventResult send(PlatformInput input)
    {
        auto result = platform_window().simulate_input(std::move(input));
        frame();
        return result;
    }
    void move(float x, float y, std::optional<MouseButton> pressed = std::nullopt) { send(MouseMoveEvent { { px(x), px(y) }, pressed, {} }); }
    void down(float x, float y, MouseButton button = MouseButton::Left, std::uint64_t count = 1)
    {
        send(MouseDownEvent { { px(x), px(y) }, count, button, {}, false });
    }
    void up(float x, float y, MouseButton button = MouseButton::Left, std::uint64_t count = 1) { send(MouseUpEvent { { px(x), px(y) }, count, button, {} }); }
    void click(float x, float y, MouseButton button = MouseButton::Left)
    {
        move(x, y);
        down(x, y, button);
        up(x, y, button);
    }
    DispatchEventResult key_down(std::string const& text)
    {
        auto keystroke = *Keystroke::parse(text);
        return send(KeyDownEvent { keystroke.with_produced_text(), false, false });
    }
    DispatchEventResult key_up(std::string const& text) { return send(KeyUpEvent { *Keystroke::parse(text) }); }
    void press(std::string const& text)
    {
        key_down(text);
        key_up(text);
    }

    // Lets `duration` pass on the manual clock, then draws. Work the last input queued runs first,
    // so timers it starts count from the input, as they do on a running loop.
    void wait(platform::Duration duration)
    {
        app.dispatcher->run_until_parked();
        app.dispatcher->advance_clock(duration);
        app.dispatcher->run_until_parked();
        frame();
    }

    // `work(window, app)` in an update of the window.
    template<typename F>
    auto with_window(F&& work)
    {
        return *in_window(*handle, std::forward<F>(work));
    }
    void redraw()
    {
        with_window([](Window& window, App&) { window.refresh(); });
        frame();
    }

    // A listener that notes `name` in the log.
    auto noting(std::string name)
    {
        return [this, name](auto const&...) { log.push_back(name); };
    }
    std::vector<std::string> take_log() { return std::exchange(log, {}); }

protected:
    InputFixture() = default;
};

}

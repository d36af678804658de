#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/app/tests/app_fixture.h"
#include "framework/element/component.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"

namespace ivra::testing {

// The size and scale a test window opens with.
struct WindowSetup {
    float scale_factor { 1 };
    Size<Pixels> viewport_size { px(800), px(600) };
    // The face the App draws text with; the system's fonts when none.
    std::shared_ptr<platform::PlatformTextSystem> text_system {};
};

// A window on the fixture's headless platform that is not in the App's window map: its platform
// callbacks find no window, so only the test drives it.
inline std::unique_ptr<Window> open_detached_window(AppFixture& fixture, App& app, WindowSetup setup = {})
{
    fixture.platform->set_scale_factor(setup.scale_factor);
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, setup.viewport_size } };
    auto window = Window::create(AnyWindowHandle { WindowId { 0xfffffffe, 1 }, "detached", TypeId {} }, std::move(options), app);
    if (!window)
        base::fatal("a headless window opens");
    return std::move(*window);
}

// A box laid out with its style that paints one solid quad of its colour and runs the test's
// hooks in its steps.
struct Block {
    struct RequestLayoutState {
        std::vector<LayoutId> children;
    };
    struct PrepaintState { };

    Style style;
    std::optional<Hsla> color;
    std::vector<ElementBox> children;
    std::optional<ElementId> own_id;
    std::function<void(Bounds<Pixels>, Window&, App&)> on_prepaint;
    std::function<void(Bounds<Pixels>, Window&, App&)> on_paint;

    std::optional<ElementId> id() const { return own_id; }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app)
    {
        RequestLayoutState state;
        for (auto& child : children)
            state.children.push_back(child.request_layout(window, app));
        return { window.request_layout(style, std::span<LayoutId const>(state.children)), std::move(state) };
    }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, Window& window, App& app)
    {
        if (on_prepaint)
            on_prepaint(bounds, window, app);
        window.with_element_offset(bounds.origin, [&] {
            for (auto& child : children)
                child.prepaint(window, app);
        });
        return {};
    }
    void paint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, PrepaintState&, Window& window, App& app)
    {
        if (color) {
            scene::Quad quad;
            auto s = window.scale_factor();
            quad.bounds = { { bounds.origin.x.value * s, bounds.origin.y.value * s }, { bounds.size.width.value * s, bounds.size.height.value * s } };
            auto mask = window.content_mask().bounds;
            quad.content_mask = { { mask.origin.x.value * s, mask.origin.y.value * s }, { mask.size.width.value * s, mask.size.height.value * s } };
            quad.background = Background::solid_color(*color);
            window.next_frame().scene.insert_primitive(quad);
        }
        if (on_paint)
            on_paint(bounds, window, app);
        for (auto& child : children)
            child.paint(window, app);
    }
};

inline Style sized(float width, float height)
{
    Style style;
    style.size = { Length::pixels(width), Length::pixels(height) };
    return style;
}

inline Style row()
{
    Style style;
    style.display = Display::Flex;
    return style;
}

// A view whose body the test sets; it counts how often it rendered.
struct TestView {
    std::function<ElementBox(Window&, Context<TestView>&)> body;
    int renders { 0 };

    ElementBox render(Window& window, Context<TestView>& context)
    {
        ++renders;
        if (!body)
            return ElementBox::make(Block { sized(10, 10) });
        return body(window, context);
    }
};

// An App with windows on the headless platform; the test drives frames by hand.
struct WindowFixture {
    AppFixture app;

    // Opens a window whose root is a new `TestView` with `body`.
    std::pair<WindowHandle<TestView>, Entity<TestView>> open(std::function<ElementBox(Window&, Context<TestView>&)> body = {}, WindowOptions options = {})
    {
        if (!options.bounds)
            options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(400), px(300) } } };
        std::optional<Entity<TestView>> root;
        auto cell = app.cell->borrow_mut();
        auto handle = cell->open_window<TestView>(std::move(options), [&](Window&, App& app) {
            root = app.new_entity<TestView>([&](auto&) { return TestView { std::move(body) }; });
            return *root;
        });
        if (!handle)
            base::fatal("a headless window opens");
        return { *handle, *root };
    }

    // A view the test keeps without making it a window's root.
    Entity<TestView> view(std::function<ElementBox(Window&, Context<TestView>&)> body = {})
    {
        return app.update([&](App& app) { return app.new_entity<TestView>([&](auto&) { return TestView { std::move(body) }; }); });
    }

    platform::headless::HeadlessWindow& platform_window(std::size_t index = 0) { return *app.platform->windows().at(index); }

    // Delivers a display frame to the window, as the platform would.
    void frame(std::size_t index = 0, platform::RequestFrameOptions options = {}) { platform_window(index).simulate_frame(options); }

    int renders(Entity<TestView> const& view)
    {
        auto cell = app.cell->borrow_mut();
        return cell->read(view).renders;
    }

    template<typename F>
    decltype(auto) update(F&& work)
    {
        return app.update(std::forward<F>(work));
    }

    // `work(window, app)` in an update of the window.
    template<typename F>
    auto in_window(AnyWindowHandle const& handle, F&& work)
    {
        return app.update([&](App& app) { return app.update_window(handle.id, std::forward<F>(work)); });
    }
};

}

#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "framework/app/tests/app_fixture.h"
#include "framework/arena/arena.h"
#include "framework/element/element.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"

namespace ivra::testing {

// What a probe saw in one of its steps.
struct ProbeVisit {
    std::size_t id_depth;
    std::optional<GlobalElementId> global_id;
    std::optional<DispatchNodeId> dispatch_node;
    Bounds<Pixels> bounds;
};

// A leaf of a given content size that notes every step and every time the layout measures it.
struct Probe {
    struct RequestLayoutState {
        int token = 1;
    };
    struct PrepaintState {
        int token = 2;
    };

    std::optional<ElementId> own_id {};
    Size<Pixels> content { px(40), px(10) };
    int* measured = nullptr;
    std::vector<ProbeVisit>* visits = nullptr;
    // Set as the next frame's focus in prepaint, as a focused element does.
    std::optional<FocusId> claims_focus {};

    std::optional<ElementId> id() const { return own_id; }

    void note(GlobalElementId const* id, Window& window, Bounds<Pixels> bounds = {})
    {
        if (visits)
            visits->push_back({ window.element_id_stack().size(), id ? std::optional(*id) : std::nullopt,
                window.next_frame().dispatch.active_node(), bounds });
    }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const* id, Window& window, App&)
    {
        note(id, window);
        auto size = content;
        int* counter = measured;
        auto layout_id = window.request_measured_layout(Style {}, [size, counter](auto, auto, Window&, App&) {
            if (counter)
                ++*counter;
            return size;
        });
        return { layout_id, {} };
    }
    PrepaintState prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState&, Window& window, App&)
    {
        note(id, window, bounds);
        if (claims_focus)
            window.next_frame().focus = claims_focus;
        return {};
    }
    void paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState&, PrepaintState&, Window& window, App&)
    {
        note(id, window, bounds);
    }
};

// A container that lays its children out in a row and drives them through its own steps.
struct Row {
    struct RequestLayoutState {
        std::vector<LayoutId> children;
    };
    struct PrepaintState { };

    std::optional<ElementId> own_id {};
    std::vector<ElementBox> children;

    std::optional<ElementId> id() const { return own_id; }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app)
    {
        RequestLayoutState state;
        for (auto& child : children)
            state.children.push_back(child.request_layout(window, app));
        Style style;
        style.display = Display::Flex;
        return { window.request_layout(style, std::span<LayoutId const>(state.children)), std::move(state) };
    }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, Window& window, App& app)
    {
        for (auto& child : children)
            child.prepaint(window, app);
        return {};
    }
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window& window, App& app)
    {
        for (auto& child : children)
            child.paint(window, app);
    }
};

// A headless window of the application, kept by the fixture rather than the App, with a draw
// scope entered on the App's element arena: element steps run against it as in a frame.
struct ElementFixture {
    AppFixture app_fixture;
    AppCell::Borrow borrow = app_fixture.cell->borrow_mut();
    App& app = borrow.app();
    std::unique_ptr<Window> owned_window;
    Window& window;
    Arena& arena = app.element_arena();
    std::optional<ElementArenaScope> scope { std::in_place, arena };

    explicit ElementFixture(WindowSetup setup = {})
        : app_fixture(setup.text_system)
        , owned_window(open_detached_window(app_fixture, app, setup))
        , window(*owned_window)
    {
    }
    ~ElementFixture()
    {
        scope->exit(arena);
        scope.reset();
    }

    // Ends the frame: the arena and the layout are emptied and the frames swap.
    void end_frame()
    {
        window.finish_frame();
        window.clear_layout();
        arena.clear();
    }
};

inline AvailableSize definite(float width, float height)
{
    return { AvailableSpace::definite(px(width)), AvailableSpace::definite(px(height)) };
}

}

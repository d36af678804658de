#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/element/element.h"
#include "framework/value/style.h"
#include "framework/window/window.h"

namespace ivra {

// Renders an element's content into the frame's arena; bound to the element's one-shot slot.
struct RenderCallback {
    void* context;
    ElementBox (*call)(void* context, Window& window, App& app);

    ElementBox operator()(Window& window, App& app) const { return call(context, window, app); }
};

// What a cached view or component keeps between frames: the views it rendered, the ranges of the
// frame's lists its prepaint and paint produced, and the key under which they may be reused.
struct ViewElementState {
    std::vector<EntityId> rendered_entities;
    std::pair<PrepaintPosition, PrepaintPosition> prepaint_range;
    std::pair<PaintPosition, PaintPosition> paint_range;
    Bounds<Pixels> bounds;
    ContentMask content_mask;
    TextStyle text_style;
};

// The steps that views and component elements share. With an entity id an element renders as its
// view (and may be cached); without one it is keyed by its component type's name.
struct Component {
    static std::pair<LayoutId, std::optional<ElementBox>> request_layout_with_id(EntityId entity, StyleRefinement const* cached_style,
        Window& window, App& app, RenderCallback render);
    static std::pair<LayoutId, ElementBox> request_layout_by_type(std::string_view type_name, Window& window, App& app, RenderCallback render);
    static std::optional<ElementBox> prepaint_with_id(EntityId entity, GlobalElementId const* global_id, Bounds<Pixels> bounds,
        std::optional<ElementBox>& layout_state, Window& window, App& app, RenderCallback render);
    static std::optional<ElementBox> prepaint_by_type(std::string_view type_name, std::optional<ElementBox>& layout_state, Window& window, App& app);
    static void paint_with_id(EntityId entity, bool cached, GlobalElementId const* global_id, std::optional<ElementBox>& prepaint_state,
        Window& window, App& app);
    static void paint_by_type(std::string_view type_name, std::optional<ElementBox>& prepaint_state, Window& window, App& app);

    // Reuses the previous frame's output when nothing the element depends on changed, else renders.
    static std::pair<ViewElementState, std::optional<ElementBox>> prepaint_cached(std::optional<ViewElementState> old, Bounds<Pixels> bounds,
        Window& window, App& app, RenderCallback render);
    static void paint_cached(ViewElementState& state, std::optional<ElementBox>& element, Window& window, App& app);
};

// A value that renders once into elements: a component of the component library.
template<typename C>
concept Renderable = requires(C component, Window& window, App& app)
{
    std::move(component).render(window, app);
};

// Turns what a render returns (an element, an element handle, a view or a component) into an
// element handle in the frame's arena (view.h).
template<typename T>
ElementBox into_element(T&& value);

// A component in a frame: laid out under its type's name, rendered in its layout step, consumed
// doing so. With an entity id it behaves as that entity's view, cache included.
template<typename C>
struct ComponentElement {
    using RequestLayoutState = std::optional<ElementBox>;
    using PrepaintState = std::optional<ElementBox>;

    // Held apart: only an element that stands for a view has one, and every icon, label and row
    // component of a frame carried the whole refinement through its move into the arena.
    std::unique_ptr<StyleRefinement> cached_style;
    std::optional<C> component;
    std::optional<EntityId> view_id;

    explicit ComponentElement(C value)
        : component(std::move(value))
    {
    }

    std::optional<ElementId> id() const
    {
        if (view_id)
            return ElementId::view(*view_id);
        return std::nullopt;
    }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app)
    {
        if (view_id)
            return Component::request_layout_with_id(*view_id, cached_style.get(), window, app, render_callback());
        auto [layout_id, element] = Component::request_layout_by_type(type_name<C>(), window, app, render_callback());
        return { layout_id, std::move(element) };
    }
    // A component without a view is what it rendered; a view's element has a cache and a node.
    std::optional<Bounds<Pixels>> quiet_extent(RequestLayoutState& state, Window& window)
    {
        if (view_id || !state)
            return std::nullopt;
        return state->quiet_extent(window);
    }
    std::optional<QuietReach> quiet_reach(RequestLayoutState& state, Window& window)
    {
        if (view_id || !state)
            return std::nullopt;
        return state->quiet_reach(window);
    }
    PrepaintState prepaint(GlobalElementId const* global_id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app)
    {
        if (view_id)
            return Component::prepaint_with_id(*view_id, global_id, bounds, state, window, app, render_callback());
        return Component::prepaint_by_type(type_name<C>(), state, window, app);
    }
    void paint(GlobalElementId const* global_id, Bounds<Pixels>, RequestLayoutState&, PrepaintState& state, Window& window, App& app)
    {
        if (view_id)
            Component::paint_with_id(*view_id, cached_style != nullptr, global_id, state, window, app);
        else
            Component::paint_by_type(type_name<C>(), state, window, app);
    }

private:
    RenderCallback render_callback()
    {
        return { this, [](void* self, Window& window, App& app) {
                    auto& element = *static_cast<ComponentElement*>(self);
                    if (!element.component)
                        base::fatal("a component element renders its component once");
                    C value = std::move(*element.component);
                    element.component.reset();
                    return into_element(std::move(value).render(window, app));
                } };
    }
};

}

// Views and `into_element` complete what component elements need.
#include "framework/element/view.h"

#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "framework/app/app.h"
#include "framework/element/any_view.h"
#include "framework/element/component.h"
#include "framework/element/element.h"

namespace ivra {

// An entity whose state draws itself: `render(window, context)` returns an element, an element
// handle, a component or another view.
template<typename V>
concept View = requires(V& view, Window& window, Context<V>& context)
{
    view.render(window, context);
};

template<typename V>
AnyView AnyView::of(Entity<V> const& entity)
{
    static_assert(View<V>, "a view's state renders itself with render(window, context)");
    return AnyView(entity.any(), [](AnyEntity const& any, Window& window, App& app) {
        Entity<V> typed(any);
        return app.update_entity(typed, [&](V& view, Context<V>& context) { return into_element(view.render(window, context)); });
    });
}

// A view in a frame. Without a cached style it renders in its layout step every frame; with one
// its layout node comes from that style alone and its output is reused while nothing changed.
struct ViewElement {
    using RequestLayoutState = std::optional<ElementBox>;
    using PrepaintState = std::optional<ElementBox>;

    std::optional<StyleRefinement> cached_style;
    std::optional<AnyView> view;
    EntityId entity;

    explicit ViewElement(AnyView any, std::optional<StyleRefinement> cache = std::nullopt)
        : cached_style(std::move(cache))
        , view(std::move(any))
        , entity(view->entity_id())
    {
    }

    std::optional<ElementId> id() const { return ElementId::view(entity); }
    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app);
    PrepaintState prepaint(GlobalElementId const* global_id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app);
    void paint(GlobalElementId const* global_id, Bounds<Pixels>, RequestLayoutState&, PrepaintState& state, Window& window, App& app);

private:
    RenderCallback render_callback();
};

// The view of an entity as a cached element: laid out with `style`, drawn again only when it was
// notified, its bounds, mask or text style changed, or the window refreshed. A reused view gives
// the frame what its drawing gave: the scene, hit boxes, listeners and screen-reader nodes.
template<typename V>
ElementBox cached_view(Entity<V> const& entity, StyleRefinement style)
{
    return ElementBox::make(ViewElement(AnyView::of(entity), std::move(style)));
}

namespace detail {

template<typename T>
struct EntityState {
};
template<typename V>
struct EntityState<Entity<V>> {
    using type = V;
};

}

template<typename T>
ElementBox into_element(T&& value)
{
    using Value = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<Value, ElementBox>) {
        return std::forward<T>(value);
    } else if constexpr (std::is_same_v<Value, AnyView>) {
        return ElementBox::make(ViewElement(std::forward<T>(value)));
    } else if constexpr (requires { typename detail::EntityState<Value>::type; }) {
        return ElementBox::make(ViewElement(AnyView::of(value)));
    } else if constexpr (Element<Value>) {
        return ElementBox::make(std::forward<T>(value));
    } else {
        static_assert(Renderable<Value>, "a child is an element, an element handle, a view or a component");
        return ElementBox::make(ComponentElement<Value>(Value(std::forward<T>(value))));
    }
}

}

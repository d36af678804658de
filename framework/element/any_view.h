#pragma once

#include <utility>

#include "framework/app/entity.h"

namespace ivra {

class App;
class Window;
class ElementBox;

// A view of any type: the entity and the entry that renders its state into an element. Holding one
// keeps the entity alive.
class AnyView {
public:
    using RenderEntry = ElementBox (*)(AnyEntity const&, Window&, App&);

    AnyView(AnyEntity entity, RenderEntry render)
        : m_entity(std::move(entity))
        , m_render(render)
    {
    }
    // The view of an entity whose state renders itself (view.h).
    template<typename V>
    static AnyView of(Entity<V> const& entity);

    EntityId entity_id() const { return m_entity.entity_id(); }
    AnyEntity const& entity() const { return m_entity; }
    // Renders the view inside an update of its entity, noting the entity as rendered in this draw.
    ElementBox render(Window& window, App& app) const;

private:
    AnyEntity m_entity;
    RenderEntry m_render;
};

}

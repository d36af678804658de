#pragma once

#include <utility>

#include "framework/element/element_id.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::layout::seeded {

// A value kept under an element id: made from the seed the first time the id is drawn, and from
// then on changed only by whoever holds it, whatever seed later frames pass.
template<typename T>
struct Seeded {
    T value;

    static ivra::Entity<Seeded> use(ivra::Window& window, ivra::ElementId id, ivra::App& app, T seed)
    {
        return ivra::use_keyed_state<Seeded>(window, std::move(id), app, Seeded { std::move(seed) });
    }
};

}

#include "components/motion/changes.h"

#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::motion::changes {

template<typename T>
std::uint64_t Changes<T>::sync(ivra::ElementId id, T value, ivra::Window& window, ivra::App& app)
{
    auto state = ivra::use_keyed_state<Changes<T>>(window, std::move(id), app, Changes<T> { 0, value });
    if (app.read(state).value == value)
        return app.read(state).count;
    return app.update_entity(state, [&](Changes<T>& changes, auto&) {
        changes.value = value;
        return ++changes.count;
    });
}

template struct Changes<bool>;

}

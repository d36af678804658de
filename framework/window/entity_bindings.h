#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ivra {

namespace window {

// The error for a stored element state that is not the handle of state type `S` asked for. The
// rejected state is destroyed here.
template<typename S>
base::Error element_state_type_error(std::unique_ptr<AnyElementState> rejected)
{
    rejected.reset();
    return base::Error::invalid_data(fmt::format("invalid element state type for id, requested {:?}", entity_type_name<S>()));
}

}

// The entity of state `S` kept for the element at `key` under the current element: made by
// `init(window, app)` on the first access, which also makes the view being rendered draw again
// whenever the entity notifies; the same entity on every later access.
template<typename S, typename Init>
Entity<S> keyed_state_entity(Window& window, ElementId key, App& app, Init&& init)
{
    auto view = window.current_view();
    auto global_id = window.push_element_id(std::move(key));
    auto [state_key, stored] = window.take_element_state(global_id, type_id<Entity<S>>());
    std::optional<Entity<S>> handle;
    if (stored) {
        if (stored->type() != type_id<Entity<S>>())
            base::fatal(window::element_state_type_error<S>(std::move(stored)).message());
        auto& box = static_cast<ElementStateBox<Entity<S>>&>(*stored);
        if (!box.value)
            base::fatal("reentrant call to with_element_state for the same state type and element id");
        handle = *box.value;
        window.put_element_state(std::move(state_key), std::move(stored));
    } else {
        auto pending = std::make_unique<ElementStateBox<Entity<S>>>(std::nullopt);
        auto* box = pending.get();
        window.put_element_state(state_key, std::move(pending));
        auto created = app.new_entity<S>([&](Context<S>&) { return init(window, app); });
        app.observe_detached(created, view);
        box->value = created;
        handle = std::move(created);
    }
    window.pop_element_id();
    return std::move(*handle);
}

// The keyed state under `key`, made from `initial` on the first access.
template<typename S>
Entity<S> use_keyed_state(Window& window, ElementId key, App& app, S initial)
{
    return keyed_state_entity<S>(window, std::move(key), app, [&](Window&, App&) { return std::move(initial); });
}

// Hears the `E` events of `emitter` with the registering window at hand: `callback(emitter, event,
// window, app)`. The listener goes at the first event after its window or the emitter went.
template<typename E, typename T, typename F>
Subscription subscribe_in_window(Window& window, Entity<T> const& emitter, App& app, F callback)
{
    auto listener = [handle = window.handle(), weak = emitter.downgrade(), callback = std::move(callback)](void const* event, App& app) mutable {
        auto answer = app.update_window(handle.id, [&](Window& window, App& app) {
            auto alive = weak.upgrade();
            if (!alive)
                return false;
            callback(*alive, *static_cast<E const*>(event), window, app);
            return true;
        });
        return answer && *answer;
    };
    return app.subscribe_event(emitter.entity_id(), EventListener { type_id<E>(), std::move(listener) });
}

}

#pragma once

#include <functional>
#include <optional>
#include <variant>

#include "framework/app/entity.h"
#include "framework/app/window_id.h"
#include "framework/arena/arena.h"
#include "framework/core/type_id.h"

namespace ivra {

class App;

// An emitted event in the app's event arena, without its type (the effect carries that); dead once
// the arena is cleared.
struct ArenaRef {
    LiveFlag live;
    void const* value { nullptr };

    bool is_alive() const { return live.is_alive(); }
};

// Stands for `App&` in callbacks that are stored before `App` is a complete type; a callable that
// takes `App&` accepts it.
struct AppRef {
    AppRef(App& app)
        : app(&app)
    {
    }
    operator App&() const { return *app; }
    App* app;
};

// A side effect of an update, carried out in queue order when the outermost update ends. An effect
// owns what it holds: one dropped undispatched releases its callback, event or handle.
struct Effect {
    struct Notify {
        EntityId emitter;
    };
    struct Emit {
        TypeId event_type;
        EntityId emitter;
        ArenaRef event;
    };
    struct RefreshWindows { };
    struct GlobalChanged {
        TypeId global_type;
    };
    struct Defer {
        std::move_only_function<void(AppRef)> callback;
    };
    struct EntityCreated {
        TypeId entity_type;
        std::optional<WindowId> window;
        AnyEntity entity;
    };

    std::variant<Notify, Emit, RefreshWindows, GlobalChanged, Defer, EntityCreated> kind;
};

}

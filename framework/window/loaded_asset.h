#pragma once

#include <optional>
#include <variant>

#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ivra {

// The asset of kind `A` loaded from `source`, for an element while its view renders: the finished
// result (which may be an error), or nothing while it loads, in which case the view being rendered
// is notified once when the load ends. The first call starts the load.
template<typename A>
std::optional<typename A::Output> use_loaded_asset(Window& window, typename A::Source const& source, App& app)
{
    auto& entry = app.asset_cache().get_or_load<A>(app, source);
    auto view = window.current_view();
    if (auto const* output = entry.state->output())
        return *output;
    std::get<0>(entry.state->value).waiters.insert(view);
    return std::nullopt;
}

}

#pragma once

#include <functional>
#include <memory>

#include "framework/app/app.h"
#include "framework/element/any_view.h"
#include "framework/element/element.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::primitives::tooltip {

using Content = std::shared_ptr<std::function<ivra::ElementBox(ivra::Window&, ivra::App&)> const>;

// The bubble the framework shows below a hovered element after its tooltip delay.
struct Tooltip {
    Content content;

    ivra::ElementBox render(ivra::Window& window, ivra::Context<Tooltip>& context);
};

// What a container's tooltip builder takes: a new tooltip view of `content` on each call.
std::function<ivra::AnyView(ivra::Window&, ivra::App&)> builder(Content content);
// A tooltip of plain text.
std::function<ivra::AnyView(ivra::Window&, ivra::App&)> text(ivra::SharedString text);

}

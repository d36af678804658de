/*
 * Groups two receivers of bare signals with one that carries action requests.
 */
#pragma once

#include <variant>

#include "base/channel.h"
#include "framework/window/a11y.h"

namespace ivra::window::a11y {

struct Channels {
    base::Receiver<std::monostate> activated;
    base::Receiver<std::monostate> deactivated;
    base::Receiver<ActionRequest> actions;
};

}

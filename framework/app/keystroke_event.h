#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/action.h"
#include "framework/keymap/context.h"
#include "framework/platform/keystroke.h"

namespace ivra {

class App;
class Window;

// What keystroke interceptors and observers hear of one keystroke.
struct KeystrokeEvent {
    Keystroke keystroke;
    // The action the keystroke ran, if it ran one.
    std::shared_ptr<Action const> action;
    // The key contexts of the focused path, root first.
    std::vector<KeyContext> context_stack;
    // False only when the key went to a text-taking input without trying any binding.
    bool binding_eligible { true };
};

// Answers whether it stays subscribed.
using KeystrokeSubscriber = std::move_only_function<bool(KeystrokeEvent const&, Window&, App&)>;

}

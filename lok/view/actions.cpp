/*
 * Registers the document view's clipboard and field actions and binds their keys.
 */
#include "lok/view/actions.h"

#include "framework/keymap/binding.h"
#include "lok/view/lok_view.h"

namespace ulvo_lok::view {

// Registration makes the action types known; the keys are bound separately, once there is an App
// to hold the keymap.
void register_actions()
{
    ivra::register_action<Cut>();
    ivra::register_action<Copy>();
    ivra::register_action<Paste>();
    ivra::register_action<NextField>();
    ivra::register_action<PreviousField>();
}

void LokView::bind_keys(ivra::App& app)
{
    // Each binding carries this context, so Tab keeps its usual meaning outside the view.
    constexpr std::string_view CONTEXT = "LokView";
    std::vector<ivra::KeyBinding> bindings;
    bindings.push_back(ivra::KeyBinding::make("secondary-c", Copy {}, CONTEXT));
    bindings.push_back(ivra::KeyBinding::make("secondary-x", Cut {}, CONTEXT));
    bindings.push_back(ivra::KeyBinding::make("secondary-v", Paste {}, CONTEXT));
    bindings.push_back(ivra::KeyBinding::make("tab", NextField {}, CONTEXT));
    bindings.push_back(ivra::KeyBinding::make("shift-tab", PreviousField {}, CONTEXT));
    app.keymap()->write()->add_bindings(std::move(bindings));
}

}

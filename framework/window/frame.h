#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "framework/key_dispatch/dispatch_tree.h"
#include "framework/scene/scene.h"
#include "framework/window/element_state.h"

namespace ivra {

// What one frame keeps for the element steps.
struct Frame {
    explicit Frame(std::shared_ptr<KeymapCell> keymap)
        : dispatch(std::move(keymap))
    {
    }

    ElementStateMap element_states;
    std::vector<ElementStateKey> accessed_element_states;
    DispatchTree dispatch;
    Scene scene;

    void clear();
};

}

#pragma once

#include <optional>

#include "components/primitives/icon_kind.h"
#include "framework/app/app.h"
#include "framework/element/element.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::primitives::ghost {

// The chip that follows the pointer while something is dragged: an optional icon and a label.
struct DragGhost {
    ivra::SharedString label;
    std::optional<icon::IconKind> icon;

    ivra::ElementBox render(ivra::Window& window, ivra::Context<DragGhost>& context);
};

}

#pragma once

#include <string_view>

#include "framework/core/slot_id.h"
#include "framework/core/type_id.h"

namespace ivra {

// An open window's identity in the App's window map.
struct WindowSlot;
using WindowId = SlotId<WindowSlot>;

// What callers keep of a window: its id and the type of its root view.
struct AnyWindowHandle {
    WindowId id;
    std::string_view root_type_name;
    TypeId root_type;

    bool operator==(AnyWindowHandle const&) const = default;
};

}

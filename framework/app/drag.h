#pragma once

#include <memory>
#include <optional>

#include "framework/app/type_id.h"
#include "framework/value/cursor_style.h"

namespace ivra {

// What a drag in progress carries: its payload, shared and known by type, and the cursor it shows.
struct AnyDrag {
    std::shared_ptr<void const> value;
    TypeId value_type {};
    std::optional<CursorStyle> cursor_style {};
};

}

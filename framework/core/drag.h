#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "framework/core/type_id.h"
#include "framework/value/cursor_style.h"
#include "framework/value/geometry.h"

namespace ivra {

class AnyView;
class App;
class Window;

// What a drag hands the desktop when it leaves the window: a value the platform window knows how
// to offer, by its type.
struct DragPayload {
    std::shared_ptr<void const> value;
    TypeId type {};
};

// Makes the payload once, when the drag first leaves the window.
using DragExport = std::move_only_function<std::optional<DragPayload>(Window&, App&)>;

// What a drag in progress carries: its payload, shared and known by type, the view drawn under the
// pointer, where the pointer grabbed that view, and the cursor it shows.
struct AnyDrag {
    std::shared_ptr<void const> value;
    TypeId value_type {};
    std::optional<CursorStyle> cursor_style {};
    std::shared_ptr<AnyView const> view {};
    Point<Pixels> cursor_offset {};
    std::shared_ptr<DragExport> export_hook {};
};

}

#pragma once

#include "base/desktop_selection.h"

namespace ivra::platform {

// The drag payload a platform window can hand the desktop: its data forms by type name
// ("text/plain;charset=utf-8", "text/uri-list") with their bytes, as the clipboard offers them.
struct DesktopDragData {
    base::DesktopSelection::Offer forms;
};

}

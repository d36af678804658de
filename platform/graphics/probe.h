#pragma once

#include "base/error.h"

namespace ulvo_platform::graphics {

// Start-up's look at the graphics backend; this platform makes none and records so.
base::Result<void> probe();

}

#pragma once

#include "base/error.h"

namespace ivra {
class App;
}

namespace ulvo_ivra_component {

// The library's start-up, once, before any window opens: proves that the app's asset source serves
// every embedded file, registers the fonts, installs the theme and binds the focus keys and the
// component key tables.
base::Result<void> init(ivra::App& app);

}

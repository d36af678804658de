#pragma once

#include "framework/platform/dispatcher.h"

namespace ivra {
class App;
}

namespace ulvo_ivra_component::motion {

// The duration as given, or exactly 1 ms while the theme asks for reduced motion: never 0, so the
// end state still shows in the first frame.
ivra::platform::Duration duration(ivra::platform::Duration given, ivra::App& app);

}

#pragma once

#include "base/error.h"

namespace ivra {
class App;
}

namespace ulvo_ivra_component::assets {

// Hands the embedded font files (every ".ttf" of the table) to the app's text system in one call;
// their families then resolve by their own names.
base::Result<void> register_fonts(ivra::App& app);

}

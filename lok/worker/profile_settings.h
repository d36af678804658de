#pragma once

#include <filesystem>

#include "base/error.h"

namespace ulvo_lok::worker {

// Before the engine starts on the profile: no macro of any document runs and a spreadsheet never
// updates its external links on load. Embedded objects stay on: charts are embedded objects.
// The settings already in the profile are kept; ours replace any earlier value of the same keys.
base::Result<void> lock_down_profile(std::filesystem::path const& profile);

}

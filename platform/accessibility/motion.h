#pragma once

#include "platform/settings/settings.h"

namespace ulvo_platform::accessibility {

// Whether the user wants reduced motion: ULVO_REDUCE_MOTION first, then the motion setting, then
// the desktop's animation switch, asked afresh on every call. Never fails: without an answer,
// motion is full.
bool reduce_motion(settings::Motion setting);

}

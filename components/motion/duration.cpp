/*
 * Picks how long an animation runs, reading the theme's reduced-motion flag anew on each call.
 */
#include "components/motion/duration.h"

#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::motion {

ivra::platform::Duration duration(ivra::platform::Duration given, ivra::App& app)
{
    if (app.global<theme::Theme>().reduce_motion)
        return std::chrono::milliseconds(1);
    return given;
}

}

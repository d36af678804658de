/*
 * Maps ULVO_SMOKE to a mode by exact, case-sensitive match: unset is silently Off, other text,
 * even empty, is Off with a warning.
 */
#include "ui/run/smoke.h"

#include "base/log.h"
#include "platform/env/env.h"

namespace ulvo_ui::run {

SmokeMode smoke_mode()
{
    auto value = ulvo_platform::env::text_var("ULVO_SMOKE");
    if (!value)
        return SmokeMode::Off;
    if (*value == "hold")
        return SmokeMode::Hold;
    if (*value == "1")
        return SmokeMode::Ready;
    LOG_WARN("ulvo_ui::run", "run: ULVO_SMOKE={} is not 1 or hold, ignored", *value);
    return SmokeMode::Off;
}

}

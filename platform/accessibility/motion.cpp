#include "platform/accessibility/motion.h"

#include <chrono>
#include <optional>

#include "base/log.h"
#include "platform/env/env.h"
#include "platform/process.h"

namespace ulvo_platform::accessibility {

namespace {

constexpr char const* TARGET = "ulvo_platform::accessibility";
// A desktop that does not answer in time has no answer; the caller must not hang on it.
constexpr std::chrono::seconds GSETTINGS_LIMIT { 10 };

// True when the desktop has animations off, false when on, none when it does not say.
std::optional<bool> desktop_reduces_motion()
{
    auto answer = process::capture({ "gsettings", "get", "org.gnome.desktop.interface", "enable-animations" }, GSETTINGS_LIMIT);
    if (!answer) {
        LOG_DEBUG(TARGET, "accessibility: gsettings did not run: {}", answer.error());
        return std::nullopt;
    }
    if (answer->status != 0) {
        LOG_DEBUG(TARGET, "accessibility: gsettings has no enable-animations key");
        return std::nullopt;
    }
    auto value = process::trimmed_text(answer->out);
    if (value == "false")
        return true;
    if (value == "true")
        return false;
    return std::nullopt;
}

}

bool reduce_motion(settings::Motion setting)
{
    auto forced = env::flag_var("ULVO_REDUCE_MOTION");
    auto desktop = desktop_reduces_motion();
    if (forced)
        return *forced;
    if (setting == settings::Motion::Reduce)
        return true;
    if (setting == settings::Motion::Full)
        return false;
    if (desktop)
        return *desktop;
    LOG_INFO(TARGET, "accessibility: no reduce-motion setting found, using full motion");
    return false;
}

}

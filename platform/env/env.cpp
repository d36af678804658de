/*
 * Reads environment variables as text and as switches; flag_var goes through text_var, so its
 * warning prints a value already made valid UTF-8.
 */
#include "platform/env/env.h"

#include <cstdlib>

#include "base/log.h"
#include "base/utf8.h"

namespace ulvo_platform::env {

std::optional<std::string> text_var(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return base::from_utf8_lossy(value);
}

std::optional<bool> flag_var(char const* name)
{
    auto value = text_var(name);
    // Unset stays silent, while a set but empty value goes on to the warning.
    if (!value)
        return std::nullopt;
    if (*value == "1")
        return true;
    if (*value == "0")
        return false;
    LOG_WARN("ulvo_platform::env", "env: {}={} is not 0 or 1, ignored", name, *value);
    return std::nullopt;
}

}

/*
 * Saves three display variables and later writes them into a child's environment, keeping an unset
 * variable apart from an empty one.
 */
#include "framework/app/display_environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ivra {

namespace {

std::optional<std::string> read(char const* name)
{
    auto const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

void set(std::vector<std::string>& environment, std::string_view name, std::optional<std::string> const& value)
{
    // Removes every entry of exactly this name, so "DISPLAY" matches "DISPLAY=:0" but not
    // "DISPLAYS=1". Without a value the name stays absent.
    std::erase_if(environment, [&](std::string const& entry) { return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '='; });
    if (value)
        environment.push_back(std::string(name) + "=" + *value);
}

}

DisplayEnvironment DisplayEnvironment::capture()
{
    return { read("WAYLAND_DISPLAY"), read("DISPLAY"), read("XDG_RUNTIME_DIR") };
}

void DisplayEnvironment::apply(std::vector<std::string>& child_environment) const
{
    set(child_environment, "WAYLAND_DISPLAY", wayland_display);
    set(child_environment, "DISPLAY", display);
    set(child_environment, "XDG_RUNTIME_DIR", xdg_runtime_dir);
}

}

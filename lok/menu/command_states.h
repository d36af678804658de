#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ulvo_lok::client {

// Whether each engine command (".uno:Copy") can run now, as the engine says.
struct CommandStates {
    std::map<std::string, bool, std::less<>> enabled;

    // False for a command the engine was not asked about.
    bool is_enabled(std::string_view command) const;

    bool operator==(CommandStates const&) const = default;
};

// ".uno:CommandStates?commands=" and the commands joined with ","; nothing is escaped, the engine
// reads the list as it stands.
std::string command_states_query(std::span<std::string const> commands);

// Reads the engine's answer to that query; every requested command must have a boolean state.
base::Result<CommandStates> parse_command_states(std::string_view reply, std::span<std::string const> commands);

}

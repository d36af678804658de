#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lok/sheet/json_access.h"

namespace ulvo_lok::client {

class LokClient;
struct LokDoc;

// An engine list (command states, a context menu) as JSON; text that is not JSON fails with the
// invalid-data error "a bad kernel list: {}".
base::Result<sheet::Json> parse_kernel_json(std::string_view text);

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

// Asks the engine whether each command can run now: one command-values request, blocking the
// caller until the reply is read. The request's own errors come back unchanged.
base::Result<CommandStates> query_command_states(LokClient& client, LokDoc const& doc, std::span<std::string const> commands);

// Reads the engine's answer to that query; every requested command must have a boolean state.
base::Result<CommandStates> parse_command_states(std::string_view reply, std::span<std::string const> commands);

}

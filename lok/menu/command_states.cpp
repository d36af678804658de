/*
 * Asks the engine which commands can run now and turns its reply into a lookup by command name.
 * The query and the parser get the same command list, so each requested command is matched against
 * the reply.
 */
#include "lok/menu/command_states.h"

#include <fmt/format.h>

#include "lok/client/lok_client.h"

namespace ulvo_lok::client {

base::Result<sheet::Json> parse_kernel_json(std::string_view text)
{
    return sheet::parse_kernel_list(text);
}

bool CommandStates::is_enabled(std::string_view command) const
{
    // A disabled command and an absent one look alike here; only the map itself tells them apart.
    auto found = enabled.find(command);
    return found != enabled.end() && found->second;
}

std::string command_states_query(std::span<std::string const> commands)
{
    return fmt::format(".uno:CommandStates?commands={}", fmt::join(commands, ","));
}

base::Result<CommandStates> query_command_states(LokClient& client, LokDoc const& doc, std::span<std::string const> commands)
{
    auto reply = TRY(doc.command_values(client, command_states_query(commands)));
    return parse_command_states(reply, commands);
}

base::Result<CommandStates> parse_command_states(std::string_view reply, std::span<std::string const> commands)
{
    auto json = TRY(parse_kernel_json(reply));
    auto const* states = sheet::find_member(json, "commandStates");
    if (!states || !states->is_object())
        return base::Error::invalid_data(fmt::format("no command states: {}", reply));
    CommandStates result;
    for (auto const& command : commands) {
        auto const* state = sheet::find_member(*states, command);
        // One missing or non-boolean state fails the whole reply, so callers never get a partial
        // result.
        if (!state || !state->is_boolean())
            return base::Error::invalid_data(fmt::format("no state for {}: {}", command, reply));
        result.enabled[command] = state->get<bool>();
    }
    return result;
}

}

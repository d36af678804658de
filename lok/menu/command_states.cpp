#include "lok/menu/command_states.h"

#include <fmt/format.h>

#include "lok/sheet/json_access.h"

namespace ulvo_lok::client {

bool CommandStates::is_enabled(std::string_view command) const
{
    auto found = enabled.find(command);
    return found != enabled.end() && found->second;
}

std::string command_states_query(std::span<std::string const> commands)
{
    return fmt::format(".uno:CommandStates?commands={}", fmt::join(commands, ","));
}

base::Result<CommandStates> parse_command_states(std::string_view reply, std::span<std::string const> commands)
{
    auto json = TRY(sheet::parse_kernel_list(reply));
    auto const* states = sheet::find_member(json, "commandStates");
    if (!states || !states->is_object())
        return std::unexpected(base::Error::invalid_data(fmt::format("no command states: {}", reply)));
    CommandStates result;
    for (auto const& command : commands) {
        auto const* state = sheet::find_member(*states, command);
        if (!state || !state->is_boolean())
            return std::unexpected(base::Error::invalid_data(fmt::format("no state for {}: {}", command, reply)));
        result.enabled[command] = state->get<bool>();
    }
    return result;
}

}

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "lok/commands/command_table.h"

namespace ulvo_lok::commands {

// The engine's JSON argument text for a row and its argument texts, which stand in the order of
// the row's value-taking arguments (every argument but a Line). Nothing when the row takes no arguments and
// none were given: the command then runs bare. Every text is checked against its argument; the first
// bad one ends the call.
base::Result<std::optional<std::string>> build_arguments(CommandSpec const& row, std::span<std::string const> texts);

// Whether the texts name a part, sheet, row, column or list entry by number. Such a number holds
// only in the document state it was read in, so the sender ties the batch to the revision first.
bool addresses_position(CommandSpec const& row, std::span<std::string const> texts);

struct Action {
    std::string id;
    std::vector<std::string> texts;
};

// Checks a whole batch before anything is sent: every id is looked up and every argument text
// built. The result holds the table's own ids and copies of the texts, in order.
base::Result<std::vector<Action>> prepare_batch(std::span<std::pair<std::string_view, std::vector<std::string>> const> batch);

}

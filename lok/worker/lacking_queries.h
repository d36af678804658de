#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "lok/worker/doc_table.h"

// The command-values queries this engine does not have (docs/engine.md lists them), answered by
// the worker in the JSON the readers expect: from the callbacks it keeps, or from the document's
// model. Runs on the engine's thread inside the poll, with the docs lock held and the document's
// view current.
namespace ulvo_lok::worker {

class Worker;

// The answer to a query the engine lacks; none for a query the engine answers itself.
std::optional<base::Result<std::string>> answer_lacking_query(Worker& worker, DocEntry& entry, std::uint64_t id,
    std::string_view query);

// The parameters after "?", split at "&" and "=", values percent-decoded; a later key replaces an
// earlier one. A parameter without "=" has an empty value.
std::map<std::string, std::string, std::less<>> query_parameters(std::string_view query);

// The list of ".uno:CommandStates?commands=a,b"; empty entries dropped.
std::vector<std::string> requested_commands(std::string_view list);

using ReportedStates = std::unordered_map<std::string, std::string>;

// The commands of the list that the engine's state callbacks never reported.
std::vector<std::string> unreported_commands(std::span<std::string const> commands, ReportedStates const& reported);

// {"commandStates": {command: enabled}}: from the reported state where there is one, else from
// `asked` (what the model said of the unreported ones; a command missing there is disabled).
std::string command_states_json(std::span<std::string const> commands, ReportedStates const& reported,
    std::map<std::string, bool, std::less<>> const& asked);

// Whether a reported state text means the command can run.
bool state_is_enabled(std::string_view state);

// The verdict on a proposed defined name: "characters" (empty, or a character a name may not
// hold), "address" (it reads as a cell reference in the A1 or R1C1 form) or "valid".
std::string_view name_verdict(std::string_view name);

}

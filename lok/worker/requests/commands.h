#pragma once

#include <string>
#include <string_view>

#include "lok/worker/dispatch.h"

// Requests that run or query engine commands on an open document.
namespace ulvo_lok::worker::requests {

// One of the readable command-values lists; any other query never reaches the engine.
base::Result<Reply> serve_command_values(Worker& worker, ulvo_ipc::PayloadReader& payload);

// One command of the table, proven by its effect and taken back when the proof fails.
base::Result<Reply> serve_run_action(Worker& worker, ulvo_ipc::PayloadReader& payload);

// The engine's answer, or the worker's own for a query this engine lacks.
base::Result<std::string> doc_command_values(Worker& worker, std::uint64_t id, std::string_view query);

}

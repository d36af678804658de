#pragma once

#include "base/error.h"
#include "lok/worker/dispatch.h"

// Whether what the GUI holds of a document is current.
namespace ulvo_lok::worker::requests {

base::Result<Reply> serve_revision_check(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_revision(Worker& worker, ulvo_ipc::PayloadReader& payload);

}

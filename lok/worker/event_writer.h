#pragma once

#include <cstdint>

#include "base/error.h"
#include "ipc/frame.h"
#include "lok/protocol/snapshot.h"

// Sends one state snapshot per changed document to the GUI, on a thread of its own.
namespace ulvo_lok::worker {

class Worker;

// Writes the snapshot of one document as an event frame (id 0), with the document's key and its
// current revision; the caller holds the output lock.
base::Result<void> write_snapshot(Worker& worker, ulvo_ipc::FdWriter& sink, std::uint64_t key, protocol::DocSnapshot snapshot);

// One pass: waits for a change, then writes every changed document under the output lock. A frame
// that cannot be written ends the process.
void write_changed_documents(Worker& worker);

// The same from a thread that holds no request's answer, without waiting: writes what a release let
// through, unless the output is taken (the writer's, which sends it then). False when it was taken.
bool write_released_documents(Worker& worker);

// Starts the writer thread once; it runs until the process ends.
void start_event_writer(Worker& worker);

}

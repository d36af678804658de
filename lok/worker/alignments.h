#pragma once

namespace ulvo_lok::worker {

class Worker;

// The alignment toggles 25.2 reports only as empty states: once the cell cursor moved or a command
// ended, each such document's cursor cell is read through its model, and what changed goes into
// its next snapshot as the engine's own states do. Runs on the engine's thread from the poll, never
// while a request is being served (which holds the documents); a document it cannot reach now
// stays due for the next poll.
void read_due_alignments(Worker& worker);

}

#pragma once

#include "ipc/payload.h"
#include "lok/protocol/snapshot.h"

// The worker's side of the event frame's payload: the same record and layout that
// `decode_snapshot` reads.
namespace ulvo_lok::protocol {

ulvo_ipc::Payload encode_snapshot(DocSnapshot const& snapshot);

}

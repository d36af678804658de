#pragma once

#include "ipc/payload.h"
#include "lok/client/snapshot.h"

// The worker's side of the event frame's payload: the same record and layout that
// `decode_snapshot` reads.
namespace ulvo_lok::client {

ulvo_ipc::Payload encode_snapshot(DocSnapshot const& snapshot);

}

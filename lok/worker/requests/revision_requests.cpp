/*
 * Answers two questions about a document's revision count: whether it still equals the one the
 * caller holds, and what it is now. Both get the count from the worker's revisions, where an
 * unknown document is an error.
 */
#include "lok/worker/requests/revision_requests.h"

#include <fmt/format.h>

#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

base::Result<Reply> serve_revision_check(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto document = TRY(payload.u64());
    auto expected = TRY(payload.u64());
    auto current = TRY(worker.revisions().document_revision(document));
    // Any difference counts as stale, higher or lower; an equal count gives an empty success.
    if (current != expected)
        return base::Error::other(fmt::format("stale: document {} is at {}, not {}", document, current, expected));
    return ulvo_ipc::Payload {};
}

base::Result<Reply> serve_revision(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto document = TRY(payload.u64());
    return ulvo_ipc::put_u64({}, TRY(worker.revisions().document_revision(document)));
}

}

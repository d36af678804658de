/*
 * Answers a request for a document's command values: it reads the id and the query, checks the
 * query, and replies with the text.
 */
#include "lok/worker/commands.h"

#include "lok/sheet/readable_queries.h"
#include "lok/worker/doc_table.h"
#include "lok/worker/lacking_queries.h"

namespace ulvo_lok::worker {

base::Result<std::string> doc_command_values(ffi::Office& office, std::uint64_t id, std::string_view query)
{
    return with_document(id, [&](DocEntry& entry) -> base::Result<std::string> {
        // An empty optional passes the query on to the document; a failure found here is returned
        // as the answer.
        if (auto answer = answer_lacking_query(office, entry, id, query))
            return std::move(*answer);
        return entry.document.command_values(query);
    });
}

base::Result<Reply> serve_command_values(ffi::Office& office, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto query = TRY(payload.text());
    TRY_VOID(sheet::check_readable_query(query));
    auto values = TRY(doc_command_values(office, id, query));
    return Reply { ulvo_ipc::put_text({}, values) };
}

}

/*
 * Turns document actions and state queries into payload fields and sends them through the client.
 * `run_actions` prepares the whole batch before it sends anything, and `run_action` is a batch of
 * one. `run_secret_action` builds its payload itself, so that it can wipe both the caller's text
 * and the payload.
 */
#include "lok/client/lok_client.h"

#include "base/wipe.h"
#include "lok/commands/arguments.h"
#include "lok/protocol/frame_kind.h"

namespace ulvo_lok::client {

using base::Result;

Result<void> LokDoc::run_actions(LokClient& client,
    std::span<std::pair<std::string_view, std::vector<std::string>> const> actions) const
{
    auto batch = TRY(commands::prepare_batch(actions));
    if (batch.empty())
        return {};
    bool positional = false;
    // One action that addresses a position is enough to have the revision checked, once, before
    // the first action goes out.
    for (auto const& action : batch)
        positional = positional || commands::addresses_position(*TRY(commands::command_table(action.id)), action.texts);
    // A position read from one state of the document means something else in another.
    if (positional)
        TRY(client.doc_request(*this, FrameKind::CheckRevision, ulvo_ipc::put_u64({}, revision)));
    // The first failure returns at once: later actions are not sent, and nothing here undoes the
    // earlier ones.
    for (auto const& action : batch) {
        // The id, the number of texts, then the texts; the count tells the reader where they stop.
        auto fields = ulvo_ipc::put_u64(ulvo_ipc::put_text({}, action.id), action.texts.size());
        for (auto const& text : action.texts)
            fields = ulvo_ipc::put_text(std::move(fields), text);
        TRY(client.doc_request(*this, FrameKind::RunAction, std::move(fields)));
    }
    return {};
}

Result<void> LokDoc::run_action(LokClient& client, std::string_view id, std::vector<std::string> texts) const
{
    std::pair<std::string_view, std::vector<std::string>> const action { id, std::move(texts) };
    return run_actions(client, std::span(&action, 1));
}

Result<void> LokDoc::run_secret_action(LokClient& client, std::string_view id, std::string& text) const
{
    // Exits before the payload is built go through this, so the caller's text is wiped on failure
    // too.
    auto wiped = [&](Result<void> result) {
        base::wipe(text);
        return result;
    };
    auto row = commands::command_table(id);
    if (!row)
        return wiped(row.error());
    if (auto mine = client.check_doc(*this); !mine)
        return wiped(mine.error());
    // The document comes first, then the same fields as in `run_actions`, with a count of 1 for
    // the single text.
    auto payload = ulvo_ipc::put_text(ulvo_ipc::put_u64(ulvo_ipc::put_text(ulvo_ipc::put_u64({}, document), id), 1), text);
    base::wipe(text);
    auto reply = client.request_borrowed(FrameKind::RunAction, payload);
    // Comes before the reply is looked at, so a failed request wipes the payload as well.
    base::wipe(std::span(payload));
    if (!reply)
        return reply.error();
    return {};
}

Result<std::string> LokDoc::command_values(LokClient& client, std::string_view query) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::CommandValues, ulvo_ipc::put_text({}, query)));
    ulvo_ipc::PayloadReader reader(reply);
    return reader.text();
}

Result<void> LokDoc::read_states_with_menus(LokClient& client, std::span<std::string const> commands) const
{
    // The count goes first, so an empty list is sent as a plain 0.
    auto payload = ulvo_ipc::put_u64({}, commands.size());
    for (auto const& command : commands)
        payload = ulvo_ipc::put_text(std::move(payload), command);
    TRY(client.doc_request(*this, FrameKind::MenuStates, std::move(payload)));
    return {};
}

}

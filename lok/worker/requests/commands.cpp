#include "lok/worker/requests/commands.h"

#include <chrono>

#include "base/log.h"
#include "lok/commands/arguments.h"
#include "lok/sheet/readable_queries.h"
#include "lok/worker/command_runner.h"
#include "lok/worker/lacking_queries.h"
#include "lok/worker/model/model.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

// How long a run waits for the engine to show its effect.
constexpr std::chrono::seconds PROOF_WAIT { 2 };

void log_ran(std::string_view action)
{
    LOG_INFO("ulvo_lok::worker::input", "lok-worker: ran {}", action);
}

}

base::Result<std::string> doc_command_values(Worker& worker, std::uint64_t id, std::string_view query)
{
    return with_document(worker.docs(), id, [&](DocEntry& entry) -> base::Result<std::string> {
        if (auto answer = answer_lacking_query(worker, entry, id, query))
            return std::move(*answer);
        return entry.document.command_values(query);
    });
}

base::Result<Reply> serve_command_values(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto query = TRY(payload.text());
    TRY(sheet::check_readable_query(query));
    auto values = TRY(doc_command_values(worker, id, query));
    return Reply { ulvo_ipc::put_text({}, values) };
}

base::Result<Reply> serve_run_action(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto action = TRY(payload.text());
    auto count = TRY(payload.u64());
    std::vector<std::string> texts;
    for (std::uint64_t i = 0; i < count; ++i)
        texts.push_back(TRY(payload.text()));
    auto const* row = TRY(commands::command_table(action));
    // The engine's own command asks for the password in a dialog: the model takes it instead.
    if (action == "sheet.protect") {
        if (texts.size() != 1)
            return base::Error::invalid_input("sheet.protect takes one argument");
        auto done = with_document(worker.docs(), id, [&](DocEntry&) { return model::protect_sheet(worker.office(), texts.front()); });
        TRY(std::move(done));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    auto arguments = TRY(commands::build_arguments(*row, texts));
    // The engine's own command ignores the scope and leaves no trace to prove it ran.
    if (action == "names.define" && texts.size() == 3) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::define_name(worker.office(), texts[0], texts[1], texts[2]); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }

    auto run = TRY(with_document(worker.docs(), id, [&](DocEntry& entry) { return start_checked_command(worker.events(), id, entry.document, *row, texts, arguments); }));
    auto deadline = std::chrono::steady_clock::now() + PROOF_WAIT;
    // Effects the engine applies while the command is posted are proven at once; the rest show
    // through callbacks, which arrive only after this poll has returned.
    if (TRY(with_document(worker.docs(), id, [&](DocEntry& entry) { return run.check(entry.document, false); }))) {
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    return Reply { Later { deadline,
        [&worker, run = std::move(run), id, action = std::string(action)](bool expired) mutable -> std::optional<base::Result<ulvo_ipc::Payload>> {
            auto proven = with_document(worker.docs(), id, [&](DocEntry& entry) { return run.check(entry.document, expired); });
            if (!proven)
                return proven.error();
            if (!*proven)
                return std::nullopt;
            log_ran(action);
            return ulvo_ipc::Payload {};
        } } };
}

}

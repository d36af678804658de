#include "lok/worker/requests/commands.h"

#include <chrono>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <fmt/format.h>

#include "base/log.h"
#include "lok/commands/arguments.h"
#include "lok/sheet/readable_queries.h"
#include "lok/worker/clock.h"
#include "lok/worker/command_runner.h"
#include "lok/worker/lacking_queries.h"
#include "lok/worker/model/model.h"
#include "lok/worker/undo_list.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

// How long a run waits for the engine to show its effect.
constexpr std::chrono::seconds PROOF_WAIT { 2 };

// The run's start and its proof are stamped on the machine's clock too, so that a benchmark can
// tell the engine's share of a command from what the window adds.
void log_ran(std::string_view action)
{
    stamp(fmt::format("ran {}", action));
    LOG_INFO("ulvo_lok::worker::input", "lok-worker: ran {}", action);
}

bool searches(std::string_view action)
{
    return action == "find.run" || action == "find.replace";
}

// After a search command: its held outcome goes out with the cells it stands for, counted through
// the model, where the engine's rectangles would join touching matches and cover merged cells
// whole. A find-all's cells are kept for the steps after it, a step placed among them; a replace's
// outcome answers no count.
void count_search(Worker& worker, std::uint64_t id, std::span<std::string const> texts)
{
    auto [outcomes, rects] = worker.events().held_search(id);
    std::uint64_t cells = 0;
    std::uint64_t place = 0;
    auto command = texts.size() > 2 ? std::string_view(texts[2]) : std::string_view();
    if (outcomes > 0 && (command == "1" || command == "0")) {
        auto counted = with_document(worker.docs(), id, [&](DocEntry& entry) -> base::Result<void> {
            auto selected = model::filled_selection(worker.office());
            std::vector<CellSpan> spans;
            if (selected && *selected)
                spans = std::move(**selected);
            else if (selected)
                LOG_WARN("ulvo_lok::worker::input", "lok-worker: {}", selected->error().text());
            if (command == "1") {
                entry.found = rects.empty() ? std::vector<CellSpan> {} : std::move(spans);
            } else if (!rects.empty() && !spans.empty()) {
                place = place_of(entry.found, spans.front().first_column, spans.front().first_row).value_or(0);
            }
            cells = cell_count(entry.found);
            return {};
        });
        if (!counted)
            LOG_WARN("ulvo_lok::worker::input", "lok-worker: {}", counted.error().text());
    }
    worker.events().release_search(id, cells, place);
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
    stamp(fmt::format("runs {}", action));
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
    // The engine's own command leaves the cells locked here.
    if (action == "cells.lock" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::lock_cells(worker.office(), texts.front() == "true"); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    // The engine's own command ignores the scope and leaves no trace to prove it ran.
    if (action == "names.define" && texts.size() == 3) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::define_name(worker.office(), texts[0], texts[1], texts[2]); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    // The engine never reports the setting it switches: the snapshot gets it from the model.
    if (action == "calc.auto" && texts.size() == 1) {
        auto state = TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::set_automatic_calculation(worker.office(), texts.front() == "true"); }));
        worker.events().apply_callback(id, LOK_CALLBACK_STATE_CHANGED, fmt::format("{}={}", model::AUTOMATIC_CALCULATION, state));
        worker.events().invalidate_all(id);
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    // The engine has no command that removes a name.
    if (action == "names.remove" && texts.size() == 2) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::remove_name(worker.office(), texts[0], texts[1]); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    // The engine's own command ignores the window's rules and opens its dialog: the model filters.
    if (action == "data.filter" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::apply_filter(worker.office(), texts.front()); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "page.setup" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::set_page_style(worker.office(), texts.front()); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    // With values beyond the top-left cell the engine's own command asks in a dialog.
    if (action == "cells.merge" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::merge_cells(worker.office(), texts.front() == "true"); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "rules.validation" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::set_validation(worker.office(), texts.front()); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "rules.conditional" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::change_conditional_formats(worker.office(), texts.front()); }));
        // The engine repaints nothing for a format changed through its interface.
        worker.events().invalidate_all(id);
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "number.code" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::set_number_code(worker.office(), texts.front()); }));
        worker.events().invalidate_all(id);
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    // The engine's own chart and pivot commands take none of the window's settings: its chart
    // command opens its wizard, its chart data command changes no chart, its pivot command does
    // nothing at all.
    if (action == "chart.insert" && texts.size() == 3) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::insert_chart(worker.office(), texts[0], texts[2]); }));
        worker.events().invalidate_all(id);
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "chart.change" && texts.size() == 5) {
        TRY(with_document(worker.docs(), id,
            [&](DocEntry&) { return model::change_chart(worker.office(), texts[0], texts[1], texts[2] == "true", texts[3] == "true", texts[4]); }));
        worker.events().invalidate_all(id);
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "pivot.make" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::make_pivot(worker.office(), texts.front()); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    if (action == "data.columns" && texts.size() == 1) {
        TRY(with_document(worker.docs(), id, [&](DocEntry&) { return model::split_columns(worker.office(), texts.front()); }));
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }

    // The engine lets a view undo only its own steps; the worker's documents have one user.
    bool repaired = false;
    if (action == "edit.undo" || action == "edit.redo") {
        auto unowned = with_document(worker.docs(), id,
            [&](DocEntry& entry) { return newest_step_has_no_view(entry.document, action == "edit.undo" ? ".uno:Undo" : ".uno:Redo"); });
        repaired = unowned && *unowned;
        if (repaired)
            arguments = std::string(REPAIR_ARGUMENTS);
    }
    bool search = searches(action);
    if (search)
        worker.events().hold_search(id);
    auto started = with_document(worker.docs(), id, [&](DocEntry& entry) { return start_checked_command(worker.events(), id, entry.document, *row, texts, arguments); });
    if (!started && search)
        worker.events().release_search(id, 0, 0);
    auto run = TRY(std::move(started));
    // Such a step was made through the model, which the engine does not repaint either way.
    if (repaired)
        worker.events().invalidate_all(id);
    auto deadline = std::chrono::steady_clock::now() + PROOF_WAIT;
    // A search is done once its outcome came too, which the engine may deliver after the end of
    // the command; a failed one lets its held outcome go uncounted.
    auto settle = [&worker, id, search, texts = search ? texts : std::vector<std::string> {}, proven_once = false](auto&& check, bool expired) mutable -> base::Result<bool> {
        if (!proven_once) {
            auto proven = check();
            if (!proven || !*proven) {
                if (search && !proven)
                    worker.events().release_search(id, 0, 0);
                return proven;
            }
            proven_once = true;
        }
        if (!search)
            return true;
        if (!expired && worker.events().held_search(id).first == 0)
            return false;
        count_search(worker, id, texts);
        return true;
    };
    // Effects the engine applies while the command is posted are proven at once; the rest show
    // through callbacks, which arrive only after this poll has returned.
    if (TRY(settle([&] { return with_document(worker.docs(), id, [&](DocEntry& entry) { return run.check(entry.document, false); }); }, false))) {
        log_ran(action);
        return Reply { ulvo_ipc::Payload {} };
    }
    return Reply { Later { deadline,
        [&worker, run = std::move(run), id, action = std::string(action), settle = std::move(settle)](bool expired) mutable -> std::optional<base::Result<ulvo_ipc::Payload>> {
            auto proven = settle([&] { return with_document(worker.docs(), id, [&](DocEntry& entry) { return run.check(entry.document, expired); }); }, expired);
            if (!proven)
                return proven.error();
            if (!*proven)
                return std::nullopt;
            log_ran(action);
            return ulvo_ipc::Payload {};
        } } };
}

}

/*
 * Takes the context menus that wait for their command states, asks the model for those states in
 * each document's view, and releases each menu with the result as JSON. If the docs lock is taken,
 * the poll moves on without waiting.
 */
#include "lok/worker/menu_states.h"

#include <chrono>

#include "base/log.h"
#include "lok/worker/lacking_queries.h"
#include "lok/worker/model/model.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::menu_states";

}

void read_due_menu_states(Worker& worker)
{
    auto due = worker.events().menus_due();
    if (due.empty())
        return;
    auto table = worker.docs().try_lock();
    if (!table)
        return;
    for (auto const& [key, commands] : due) {
        auto entry = (*table)->find(key);
        if (entry == (*table)->end()) {
            // Closing: the menu goes as it came, and the record goes after it.
            worker.events().release_menu(key, std::nullopt);
            continue;
        }
        auto started = std::chrono::steady_clock::now();
        // The model answers for the current view, so this has to come before the question.
        entry->second.document.set_view(entry->second.view);
        auto enabled = model::command_enabled(worker.office(), commands);
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (!enabled) {
            LOG_WARN(TARGET, "lok-worker: the menu states of document {} were not read: {}", key, enabled.error());
            // A failed reading still releases the menu, only without states.
            worker.events().release_menu(key, std::nullopt);
            continue;
        }
        LOG_DEBUG(TARGET, "lok-worker: {} menu states of document {} read in {} us", commands.size(), key, took);
        // No reported states are passed, so each value comes from the reading just made.
        worker.events().release_menu(key, command_states_json(commands, {}, *enabled));
    }
}

}

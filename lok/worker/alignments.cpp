/*
 * Takes the keys of the documents due for a reading, looks each up in the locked document table,
 * reads its alignment states through the office and reports them to the events.
 */
#include "lok/worker/alignments.h"

#include <chrono>

#include "base/log.h"
#include "lok/worker/model/model.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::alignments";

}

void read_due_alignments(Worker& worker)
{
    auto due = worker.events().alignments_due();
    if (due.empty())
        return;
    auto table = worker.docs().try_lock();
    if (!table)
        return;
    for (auto key : due) {
        auto entry = (*table)->find(key);
        if (entry == (*table)->end())
            continue;
        auto started = std::chrono::steady_clock::now();
        // The read below is given the office and no document, so this document's view has to be
        // current first.
        entry->second.document.set_view(entry->second.view);
        auto states = model::alignment_states(worker.office());
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (!states) {
            LOG_WARN(TARGET, "lok-worker: the alignments of document {} were not read: {}", key, states.error());
            // A failed read still reports, with an empty value, and the loop moves on.
            worker.events().report_alignments(key, {});
            continue;
        }
        LOG_DEBUG(TARGET, "lok-worker: the alignments of document {} read in {} us", key, took);
        worker.events().report_alignments(key, *states);
    }
}

}

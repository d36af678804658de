/*
 * Settles the filter lists the events hold as due by turning the point recorded for each into a
 * column and row of its document's sheet. Once the document table is locked, each due key gets one
 * report, a menu or nullopt.
 */
#include "lok/worker/filter_lists.h"

#include "base/log.h"
#include "lok/sheet/axis.h"
#include "lok/sheet/readable_queries.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::filter_lists";

}

void read_due_filter_lists(Worker& worker)
{
    auto due = worker.events().filter_lists_due();
    if (due.empty())
        return;
    auto table = worker.docs().try_lock();
    if (!table)
        return;
    for (auto const& [key, at] : due) {
        auto entry = (*table)->find(key);
        if (entry == (*table)->end()) {
            worker.events().report_filter_list(key, std::nullopt);
            continue;
        }
        // The geometry query answers for the current view, so the entry's view is chosen first.
        entry->second.document.set_view(entry->second.view);
        auto reply = entry->second.document.command_values(sheet::GEOMETRY_QUERY);
        // A failed query is carried on as a failed geometry, so one branch below logs and reports
        // both.
        auto geometry = reply ? sheet::parse_geometry(*reply) : base::Result<sheet::SheetGeometry>(std::move(reply.error()));
        if (!geometry) {
            LOG_WARN(TARGET, "lok-worker: the cell of the filter list of document {} was not read: {}", key, geometry.error());
            worker.events().report_filter_list(key, std::nullopt);
            continue;
        }
        worker.events().report_filter_list(key, protocol::FilterMenu { geometry->columns.index_at(at.first), geometry->rows.index_at(at.second) });
    }
}

}

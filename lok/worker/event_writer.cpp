/*
 * Turns released document changes into event frames for the GUI, one frame per changed document. A
 * detached thread repeats one pass: wait for a release, take the output lock, collect and write.
 * Another thread can make the same pass without waiting when the output is free. Collecting marks
 * the snapshots sent, so it is done with the output lock held.
 */
#include "lok/worker/event_writer.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "base/fatal.h"
#include "base/log.h"
#include "lok/protocol/snapshot_encode.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::events";

void write_collected(Worker& worker, ulvo_ipc::FdWriter& sink)
{
    for (auto& [key, snapshot] : worker.events().collect_snapshots()) {
        auto written = write_snapshot(worker, sink, key, std::move(snapshot));
        if (!written) {
            // Collecting has already marked the change sent and emptied its one-shot lists, so a
            // lost frame could not be rebuilt.
            LOG_WARN(TARGET, "lok-worker: event write failed: {}", written.error());
            exit_now(1);
        }
    }
}

}

base::Result<void> write_snapshot(Worker& worker, ulvo_ipc::FdWriter& sink, std::uint64_t key, protocol::DocSnapshot snapshot)
{
    snapshot.doc = key;
    snapshot.revision = worker.revisions().document_revision(key).value_or(0);
    auto payload = protocol::encode_snapshot(snapshot);
    return ulvo_ipc::write_frame(sink, protocol::wire(protocol::FrameKind::Event), 0, payload);
}

void write_changed_documents(Worker& worker)
{
    // Waiting comes before the lock, so an idle writer does not keep other threads from the
    // output.
    worker.events().wait_for_changes();
    auto sink = worker.output().lock();
    write_collected(worker, *sink);
}

bool write_released_documents(Worker& worker)
{
    auto sink = worker.output().try_lock();
    if (!sink)
        return false;
    if (worker.events().take_release())
        write_collected(worker, **sink);
    return true;
}

void start_event_writer(Worker& worker)
{
    static std::once_flag once;
    std::call_once(once, [&worker] {
        try {
            std::thread([&worker] {
                for (;;)
                    write_changed_documents(worker);
            }).detach();
        } catch (std::system_error const&) {
            base::fatal("the event writer thread starts");
        }
    });
}

}

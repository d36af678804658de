#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ipc/shared_buffer.h"
#include "lok/worker/doc_table.h"
#include "lok/worker/events.h"
#include "lok/worker/ffi.h"
#include "lok/worker/language_registry.h"
#include "lok/worker/load_guard.h"
#include "lok/worker/output.h"
#include "lok/worker/password.h"
#include "lok/worker/revision.h"

namespace ulvo_lok::worker {

class Unipoll;

// The worker process's state: what the request handlers, the engine's callbacks, the event writer
// and the watchdogs share. The entry makes one before the engine loads and never destroys it: the
// process ends through `exit_now` while other threads may still hold parts of it.
class Worker {
public:
    Worker() = default;
    ~Worker();
    Worker(Worker const&) = delete;
    Worker& operator=(Worker const&) = delete;

    Documents& docs() { return m_docs; }
    events::EventTable& events() { return m_events; }
    Revisions& revisions() { return m_revisions; }
    PasswordSlot& password() { return m_password; }
    LanguageRegistry& language_registry() { return m_language_registry; }
    LoadWatch& loads() { return m_loads; }

    // Installs the one sink of outgoing frames; a second installation is ignored.
    void set_output(int fd);
    // The sink; using it before it is set stops the program.
    Output& output();
    // The sink's descriptor, for a last answer written past the output lock while its holder hangs
    // in the engine; -1 before the sink is set.
    int output_fd() const { return m_output_fd.load(); }

    // The memory shared with the client for tiles, when there is one; the engine's thread's, like
    // the requests.
    std::optional<ulvo_ipc::SharedBuffer>& shared_tiles() { return m_shared_tiles; }
    void use_shared_tiles(std::optional<ulvo_ipc::SharedBuffer> buffer) { m_shared_tiles = std::move(buffer); }

    // The loaded engine for the callbacks and the request handlers; taken out again by the teardown.
    void publish_engine(std::unique_ptr<ffi::Office> office);
    std::unique_ptr<ffi::Office> take_engine();
    ffi::Office* engine() const { return m_engine.load(); }
    // The engine for a request; a request served without one stops the program.
    ffi::Office& office() const;

    // The loop that serves the requests, once there is one (set once).
    bool serve_with(Unipoll& loop);
    Unipoll* loop() const { return m_loop.load(); }
    // `Unipoll::after_requests` of the running loop; without one, at once.
    void after_requests(std::move_only_function<void()> work);

    // The id of the request whose handler runs now (or ran last).
    std::uint64_t request_in_service() const { return m_request_in_service.load(); }
    void set_request_in_service(std::uint64_t id) { m_request_in_service.store(id); }

    // What the engine's loop runs at each poll that may wait while a load is in service; set only
    // for the load, on the engine's thread.
    void set_during_load(std::function<void()> work) { m_during_load = std::move(work); }
    void during_load() const
    {
        if (m_during_load)
            m_during_load();
    }

    // The canonical profile folder, recorded once before the engine is loaded.
    void record_profile_root(std::filesystem::path root);
    std::optional<std::filesystem::path> profile_root() const;

private:
    Documents m_docs { "the docs lock" };
    events::EventTable m_events;
    Revisions m_revisions;
    PasswordSlot m_password;
    LanguageRegistry m_language_registry;
    LoadWatch m_loads;
    std::unique_ptr<Output> m_output_owned;
    // Set once; read by the event writer and the watchdogs.
    std::atomic<Output*> m_output { nullptr };
    std::atomic<int> m_output_fd { -1 };
    std::optional<ulvo_ipc::SharedBuffer> m_shared_tiles;
    std::atomic<ffi::Office*> m_engine { nullptr };
    std::atomic<Unipoll*> m_loop { nullptr };
    std::atomic<std::uint64_t> m_request_in_service { 0 };
    std::function<void()> m_during_load;
    std::unique_ptr<std::filesystem::path> m_profile_root_owned;
    std::atomic<std::filesystem::path*> m_profile_root { nullptr };
};

}

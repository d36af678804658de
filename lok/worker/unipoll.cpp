#include "lok/worker/unipoll.h"

#include <algorithm>
#include <thread>

#include "base/fatal.h"
#include "base/log.h"
#include "base/wipe.h"
#include "ipc/frame.h"
#include "lok/worker/dispatch.h"
#include "lok/worker/event_writer.h"
#include "lok/worker/events.h"
#include "lok/worker/output.h"
#include "lok/worker/password.h"
#include "lok/worker/teardown.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::unipoll";

std::atomic<ffi::Office*> g_engine { nullptr };
std::atomic<Unipoll*> g_loop { nullptr };

Unipoll& the_loop()
{
    auto* loop = g_loop.load();
    if (!loop)
        base::fatal("the loop is served");
    return *loop;
}

int poll_callback(void*, int timeout_us)
{
    events::close_pending_windows();
    return the_loop().poll(timeout_us);
}

void wake_callback(void*)
{
    the_loop().wake();
}

bool any_input_callback(void*)
{
    auto* loop = g_loop.load();
    return loop && loop->any_input();
}

// The engine's loop calls the poll callback only when it is given a data pointer; the callbacks
// themselves ignore it.
char g_loop_data;

}

void NoteQueue::push(Note note)
{
    {
        std::lock_guard lock(m_mutex);
        m_notes.push_back(std::move(note));
    }
    m_ready.notify_all();
}

std::optional<Note> NoteQueue::take(std::chrono::microseconds timeout, bool wakes_only)
{
    std::unique_lock lock(m_mutex);
    auto found = [&] {
        if (!wakes_only)
            return m_notes.begin();
        return std::find_if(m_notes.begin(), m_notes.end(), [](Note const& note) { return std::holds_alternative<Wake>(note); });
    };
    auto ready = [&] { return found() != m_notes.end(); };
    if (timeout.count() < 0)
        m_ready.wait(lock, ready);
    else if (timeout.count() > 0)
        m_ready.wait_for(lock, timeout, ready);
    auto it = found();
    if (it == m_notes.end())
        return std::nullopt;
    auto note = std::move(*it);
    m_notes.erase(it);
    return note;
}

Unipoll::Unipoll(Serve serve, End end)
    : m_serve(std::move(serve))
    , m_end(std::move(end))
{
}

void Unipoll::queue_request(Request request)
{
    m_pending.fetch_add(1);
    m_queue.push(std::move(request));
}

void Unipoll::queue(Note note)
{
    m_queue.push(std::move(note));
}

void Unipoll::wake()
{
    m_queue.push(Wake {});
}

int Unipoll::resume(std::chrono::microseconds timeout)
{
    auto now = std::chrono::steady_clock::now();
    bool expired = now >= m_in_service->deadline;
    if (m_in_service->resume(expired) || expired) {
        m_in_service.reset();
        return 1;
    }
    // Sleep until the engine wakes us or the deadline comes; the effect shows once we return.
    auto left = std::chrono::ceil<std::chrono::microseconds>(m_in_service->deadline - now);
    auto wait = timeout.count() < 0 ? left : std::min(timeout, left);
    return m_queue.take(wait, true) ? 1 : 0;
}

int Unipoll::poll(int timeout_us)
{
    std::chrono::microseconds timeout(timeout_us);
    if (m_in_service)
        return resume(timeout);
    auto note = m_queue.take(timeout, false);
    if (!note)
        return 0;
    if (std::holds_alternative<Wake>(*note))
        return 1;
    if (std::holds_alternative<InputClosed>(*note)) {
        m_end();
        return 1;
    }
    m_pending.fetch_sub(1);
    m_in_service = m_serve(std::get<Request>(std::move(*note)));
    return 1;
}

void publish_engine(std::unique_ptr<ffi::Office> office)
{
    delete g_engine.exchange(office.release());
}

std::unique_ptr<ffi::Office> take_engine()
{
    return std::unique_ptr<ffi::Office>(g_engine.exchange(nullptr));
}

ffi::Office* engine()
{
    return g_engine.load();
}

void stdin_reader(int fd, Unipoll& loop)
{
    ulvo_ipc::FdReader reader(fd);
    for (;;) {
        auto frame = ulvo_ipc::read_frame(reader, ulvo_ipc::FRAME_CAP);
        if (!frame) {
            LOG_WARN(TARGET, "lok-worker: frame read failed: {}", frame.error());
            exit_now(1);
        }
        if (!*frame) {
            LOG_INFO(TARGET, "lok-worker: stdin closed");
            loop.queue(InputClosed {});
            return;
        }
        auto& [kind, id, payload] = **frame;
        if (carries_password(kind))
            reader.wipe_spent();
        loop.queue_request(Request { kind, id, std::move(payload) });
    }
}

base::Result<void> unipoll_loop(std::unique_ptr<ffi::Office> office, int input_fd)
{
    publish_engine(std::move(office));
    auto* published = engine();
    published->register_callback(office_callback);
    published->register_any_input_callback(any_input_callback);

    auto serve = [](Request&& request) {
        auto* office = engine();
        if (!office)
            base::fatal("the engine is published");
        auto awaiting = dispatch_request(*office, request.kind, request.id, request.payload);
        if (carries_password(request.kind))
            base::wipe(request.payload);
        return awaiting;
    };
    auto loop = std::make_unique<Unipoll>(serve, [] { teardown_and_exit(0); });
    Unipoll* expected = nullptr;
    if (!g_loop.compare_exchange_strong(expected, loop.get()))
        return std::unexpected(base::Error::other("the loop is served twice"));
    auto& served = *loop.release();

    try {
        std::thread(stdin_reader, input_fd, std::ref(served)).detach();
    } catch (std::system_error const&) {
        base::fatal("failed to spawn thread");
    }

    start_event_writer();
    published->run_loop(poll_callback, wake_callback, &g_loop_data);
    LOG_INFO(TARGET, "lok-worker: the kernel's loop ended");
    teardown_and_exit(0);
}

}

#include "lok/worker/unipoll.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/log.h"
#include "base/wipe.h"
#include "ipc/busy_poll.h"
#include "ipc/frame.h"
#include "lok/worker/alignments.h"
#include "lok/worker/dispatch.h"
#include "lok/worker/event_writer.h"
#include "lok/worker/events.h"
#include "lok/worker/filter_lists.h"
#include "lok/worker/menu_states.h"
#include "lok/worker/output.h"
#include "lok/worker/password.h"
#include "lok/worker/teardown.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::unipoll";

// The next request often follows a reply at once (the tiles of one frame, the keys of a word),
// and a sleeping thread takes tens of microseconds to wake, more on a busy or virtual machine:
// for this long after a reply the loop looks at its descriptors without sleeping. An idle
// worker sleeps.
constexpr std::chrono::microseconds SPIN_AFTER_REQUEST { 2000 };
// The program asks for a screen's tiles one after another, a fraction of a millisecond apart;
// before its first tile it may take longer to ask (its window may still be starting).
constexpr std::chrono::milliseconds QUIET_AFTER_TILE { 30 };
constexpr std::chrono::milliseconds QUIET_BEFORE_TILE { 1000 };

bool paints_tile(protocol::FrameKind kind)
{
    return kind == protocol::FrameKind::PaintTile || kind == protocol::FrameKind::PaintTileShared;
}

bool opens(protocol::FrameKind kind)
{
    return kind == protocol::FrameKind::Open || kind == protocol::FrameKind::OpenText;
}

// What a document's first screen asks for: each reads the engine as it stands, or tells it the
// visible area, and posts nothing that a later request would have to find done.
bool reads_only(protocol::FrameKind kind)
{
    using protocol::FrameKind;
    switch (kind) {
    case FrameKind::Size:
    case FrameKind::PartRectangles:
    case FrameKind::Parts:
    case FrameKind::Revision:
    case FrameKind::CommandValues:
    case FrameKind::SetViewArea:
    case FrameKind::PaintTile:
    case FrameKind::PaintTileShared:
        return true;
    default:
        return false;
    }
}

// The engine hands each callback the data it was registered with: the worker.
Unipoll& the_loop(Worker& worker)
{
    auto* loop = worker.loop();
    if (!loop)
        base::fatal("the loop is served");
    return *loop;
}

int poll_callback(void* data, int timeout_us)
{
    auto& worker = *static_cast<Worker*>(data);
    worker.events().close_pending_windows();
    auto& loop = the_loop(worker);
    if (!loop.serving()) {
        read_due_menu_states(worker);
        read_due_alignments(worker);
        read_due_filter_lists(worker);
    }
    // An engine dialog shown modally waits for its answer in polls like this one.
    if (timeout_us != 0)
        worker.during_load();
    // What a poll lets through goes out from here while no answer holds the output: handed to the
    // writer thread, it waited for that thread to wake, which takes milliseconds on a busy machine.
    bool here = !loop.holds_output();
    if (worker.events().release_changes(timeout_us != 0, !here) && here && !write_released_documents(worker))
        worker.events().wake_writer();
    return loop.poll(timeout_us);
}

void wake_callback(void* data)
{
    the_loop(*static_cast<Worker*>(data)).wake();
}

bool any_input_callback(void* data)
{
    auto* loop = static_cast<Worker*>(data)->loop();
    return loop && loop->any_input();
}

}

NoteQueue::NoteQueue()
    : m_event_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_event_fd)
        base::fatal("failed to make the loop's event descriptor");
}

void NoteQueue::push(Note note)
{
    bool sleeping;
    {
        std::lock_guard lock(m_mutex);
        m_notes.push_back(std::move(note));
        sleeping = std::exchange(m_sleeping, false);
    }
    if (sleeping) {
        std::uint64_t one = 1;
        // Only a full counter refuses, and then the taker is woken already.
        [[maybe_unused]] auto written = ::write(m_event_fd.get(), &one, sizeof one);
    }
}

NoteQueue::Taken NoteQueue::take(std::chrono::microseconds timeout, bool wakes_only, int input_fd, std::chrono::steady_clock::time_point spin_until)
{
    auto found = [&] {
        if (!wakes_only)
            return m_notes.begin();
        return std::find_if(m_notes.begin(), m_notes.end(), [](Note const& note) { return std::holds_alternative<Wake>(note); });
    };
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (auto it = found(); it != m_notes.end()) {
                auto note = std::move(*it);
                m_notes.erase(it);
                return Taken { std::move(note), false };
            }
            if (timeout.count() == 0 && input_fd < 0)
                return Taken {};
            m_sleeping = true;
        }
        std::optional<timespec> limit;
        if (timeout.count() >= 0) {
            auto left = std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            limit = timespec { static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count()) };
        }
        pollfd fds[2] = { { m_event_fd.get(), POLLIN, 0 }, { input_fd, POLLIN, 0 } };
        int ready = input_fd < 0 ? 0 : ulvo_ipc::poll_until(fds, timeout.count() < 0 ? spin_until : std::min(spin_until, deadline));
        if (ready == 0)
            ready = ::ppoll(fds, input_fd < 0 ? 1 : 2, limit ? &*limit : nullptr, nullptr);
        {
            std::lock_guard lock(m_mutex);
            m_sleeping = false;
        }
        if (ready < 0 && errno != EINTR)
            base::fatal("the loop's poll failed");
        if (ready > 0 && fds[0].revents) {
            std::uint64_t count;
            [[maybe_unused]] auto drained = ::read(m_event_fd.get(), &count, sizeof count);
        }
        bool input_ready = ready > 0 && input_fd >= 0 && fds[1].revents;
        std::lock_guard lock(m_mutex);
        if (auto it = found(); it != m_notes.end()) {
            auto note = std::move(*it);
            m_notes.erase(it);
            return Taken { std::move(note), false };
        }
        if (input_ready)
            return Taken { std::nullopt, true };
        if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline)
            return Taken {};
    }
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

void Unipoll::read_requests_from(int fd)
{
    m_input.emplace(fd);
    m_input_fd.store(fd);
}

bool Unipoll::any_input() const
{
    if (m_pending.load() != 0 || m_input_buffered.load())
        return true;
    int fd = m_input_fd.load();
    if (fd < 0)
        return false;
    pollfd input { fd, POLLIN, 0 };
    return ::poll(&input, 1, 0) > 0;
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
        served(std::nullopt);
        m_spin_until = std::chrono::steady_clock::now() + SPIN_AFTER_REQUEST;
        return 1;
    }
    // Sleep until the engine wakes us or the deadline comes; the effect shows once we return.
    auto left = std::chrono::ceil<std::chrono::microseconds>(m_in_service->deadline - now);
    auto wait = timeout.count() < 0 ? left : std::min(timeout, left);
    return m_queue.take(wait, true).note ? 1 : 0;
}

int Unipoll::serve_input()
{
    auto frame = ulvo_ipc::read_frame(*m_input, ulvo_ipc::FRAME_CAP);
    m_input_buffered.store(m_input->buffered() != 0);
    if (!frame) {
        LOG_WARN(TARGET, "lok-worker: frame read failed: {}", frame.error());
        exit_now(1);
    }
    if (!*frame) {
        LOG_INFO(TARGET, "lok-worker: stdin closed");
        m_end();
        return 1;
    }
    auto kind = protocol::kind_of(**frame);
    if (carries_password(kind))
        m_input->wipe_spent();
    m_serving = true;
    m_in_service = m_serve(Request { kind, (*frame)->id, std::move((*frame)->payload) });
    m_serving = false;
    served(kind);
    if (!m_in_service)
        m_spin_until = std::chrono::steady_clock::now() + SPIN_AFTER_REQUEST;
    return 1;
}

void Unipoll::served(std::optional<protocol::FrameKind> kind)
{
    m_last_request = std::chrono::steady_clock::now();
    if (kind && paints_tile(*kind))
        m_tile_since_later = true;
    if (kind && opens(*kind))
        m_input_first = true;
    else if (kind && !reads_only(*kind))
        m_input_first = false;
    // The reply's reader often looks at the pipe on this very processor and yielded it to us; the
    // engine's loop would otherwise run its turn first. A tile's reply was read 21-22 us after it
    // was written that way, 16 us with the yield and 7 us from another processor. After an input
    // the engine's turn does the input's own work, which a yield on a busy machine can put off
    // for another program's whole slice.
    if (!m_in_service && kind && paints_tile(*kind))
        ::sched_yield();
}

bool Unipoll::input_waits() const
{
    if (!m_input)
        return false;
    pollfd input { m_input->fd(), POLLIN, 0 };
    return ::poll(&input, 1, 0) > 0;
}

void Unipoll::after_requests(std::move_only_function<void()> work)
{
    if (m_later.empty())
        m_tile_since_later = false;
    m_later.push_back(std::move(work));
}

int Unipoll::poll(int timeout_us)
{
    std::chrono::microseconds timeout(timeout_us);
    // The engine polls from inside a request being served while a dialog of its own waits for an
    // answer (a text export of a book with several sheets warns that only one was written). That
    // request holds the output and the documents: another request, or work waiting for the
    // requests to rest, would wait for them on this very thread for ever. Only wakes end such a
    // poll, so the dialog's own turns run and the worker closes it.
    if (m_serving)
        return m_queue.take(timeout, true).note ? 1 : 0;
    if (m_in_service)
        return resume(timeout);
    // A frame already buffered would not make the descriptor readable.
    if (m_input && m_input->buffered() != 0)
        return serve_input();
    if (!m_later.empty()) {
        auto now = std::chrono::steady_clock::now();
        auto quiet = m_last_request + (m_tile_since_later ? QUIET_AFTER_TILE : QUIET_BEFORE_TILE);
        if (now >= quiet && !any_input()) {
            for (auto& work : std::exchange(m_later, {}))
                work();
            return 1;
        }
        if (now < quiet) {
            auto left = std::chrono::ceil<std::chrono::microseconds>(quiet - now);
            timeout = timeout.count() < 0 ? left : std::min(timeout, left);
        }
    }
    // A load leaves the engine some thirty turns of its own work, each begun by a wake; the first
    // screen's requests need none of it done, and the engine did not paint faster for it.
    if (m_input_first && m_pending.load() == 0 && input_waits())
        return serve_input();
    auto [note, input_ready] = m_queue.take(timeout, false, m_input ? m_input->fd() : -1, m_spin_until);
    if (input_ready)
        return serve_input();
    if (!note) {
        // The engine waited and nothing came: it has caught up with its own work.
        if (timeout_us != 0)
            m_input_first = false;
        return 0;
    }
    if (std::holds_alternative<Wake>(*note))
        return 1;
    if (std::holds_alternative<InputClosed>(*note)) {
        m_end();
        return 1;
    }
    m_pending.fetch_sub(1);
    auto kind = std::get<Request>(*note).kind;
    m_serving = true;
    m_in_service = m_serve(std::get<Request>(std::move(*note)));
    m_serving = false;
    served(kind);
    return 1;
}

base::Result<void> unipoll_loop(Worker& worker, std::unique_ptr<ffi::Office> office, int input_fd)
{
    worker.publish_engine(std::move(office));
    auto& published = worker.office();
    published.register_callback(office_callback, &worker);
    published.register_any_input_callback(any_input_callback, &worker);

    auto serve = [&worker](Request&& request) {
        auto awaiting = dispatch_request(worker, request.kind, request.id, request.payload);
        if (carries_password(request.kind))
            base::wipe(request.payload);
        return awaiting;
    };
    auto loop = std::make_unique<Unipoll>(serve, [&worker] { teardown_and_exit(worker, 0); });
    if (!worker.serve_with(*loop))
        return base::Error::other("the loop is served twice");
    auto& served = *loop.release();

    served.read_requests_from(input_fd);

    start_event_writer(worker);
    published.run_loop(poll_callback, wake_callback, &worker);
    LOG_INFO(TARGET, "lok-worker: the kernel's loop ended");
    teardown_and_exit(worker, 0);
}

}

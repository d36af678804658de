#include "lok/client/frames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "base/log.h"
#include "ipc/busy_poll.h"
#include "lok/protocol/frame_kind.h"
#include "lok/protocol/snapshot_codec.h"

namespace ulvo_lok::client {

namespace {

constexpr char const* TARGET = "ulvo_lok::client::frames";

// True when the output has something to read (or has ended), false when only roused.
bool wait_for_output(int output, int rouse)
{
    pollfd fds[2] = { { output, POLLIN, 0 }, { rouse, POLLIN, 0 } };
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            base::fatal("the worker output can be polled");
    }
    if (fds[1].revents) {
        std::uint64_t count;
        (void)!::read(rouse, &count, sizeof count);
    }
    return fds[0].revents != 0;
}

// Whether the output has something to read (or has ended) now.
bool has_output(int output)
{
    pollfd fds { output, POLLIN, 0 };
    return ::poll(&fds, 1, 0) > 0;
}

// False when the deadline passed first.
bool wait_until_readable(int output, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
        }
        pollfd fds { output, POLLIN, 0 };
        int ready = ::poll(&fds, 1, timeout);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            base::fatal("the worker output can be polled");
    }
}

}

WorkerOutput::WorkerOutput(std::shared_ptr<UniqueFd const> output, std::shared_ptr<Feed> feed)
    : m_output(std::move(output))
    , m_feed(std::move(feed))
    , m_reader(m_output->get())
    , m_rouse(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_rouse.get() < 0)
        base::fatal("the worker output has its event descriptor");
}

std::optional<ReplyItem> WorkerOutput::read_one()
{
    auto frame = ulvo_ipc::read_frame(m_reader, ulvo_ipc::FRAME_CAP);
    std::optional<base::Error> error;
    if (!frame) {
        LOG_ERROR(TARGET, "lok: the worker output is unreadable: {}", frame.error());
        error = std::move(frame).error();
    } else if (!*frame) {
        error = base::Error::unexpected_eof("the lok worker closed its output");
    } else if (protocol::kind_of(**frame) != protocol::FrameKind::Event) {
        return ReplyItem(std::move(**frame));
    } else if (auto snapshot = protocol::decode_snapshot((*frame)->payload); !snapshot) {
        LOG_ERROR(TARGET, "lok: the worker output is unreadable: {}", snapshot.error());
        error = std::move(snapshot).error();
    } else {
        auto doc = snapshot->doc;
        m_feed->update(doc, std::move(*snapshot));
        return std::nullopt;
    }
    // A waiting request must find the feed gone once it sees the error.
    m_feed->mark_gone();
    return ReplyItem(std::move(*error));
}

void WorkerOutput::run_background()
{
    for (;;) {
        bool waits;
        {
            std::unique_lock lock(m_mutex);
            // A request that ends quietly leaves this thread asleep: it looks again now and then.
            while (m_requesting && !m_final_error) {
                if (m_ends_quietly)
                    m_changed.wait_for(lock, QUIET_HAND_BACK);
                else
                    m_changed.wait(lock);
            }
            if (m_final_error)
                return;
            // Bytes already buffered would not make the descriptor readable.
            waits = m_reader.buffered() == 0;
            m_background = waits ? Background::Waiting : Background::Reading;
        }
        if (waits) {
            bool readable = wait_for_output(m_output->get(), m_rouse.get());
            std::unique_lock lock(m_mutex);
            // A request began while we waited: its own thread reads from now on, and may have
            // read already what woke us, so the output is looked at again before reading.
            if (m_requesting || !readable || (m_reader.buffered() == 0 && !has_output(m_output->get()))) {
                m_background = Background::Resting;
                lock.unlock();
                m_changed.notify_all();
                continue;
            }
            m_background = Background::Reading;
        }
        auto item = read_one();
        bool ended = false;
        {
            std::lock_guard lock(m_mutex);
            m_background = Background::Resting;
            if (item && *item) {
                m_replies.push_back(std::move(**item));
            } else if (item) {
                m_final_error = item->error();
                ended = true;
            }
        }
        m_changed.notify_all();
        if (ended)
            return;
    }
}

void WorkerOutput::step_aside()
{
    if (m_requesting)
        return;
    m_requesting = true;
    if (m_background == Background::Waiting) {
        std::uint64_t one = 1;
        (void)!::write(m_rouse.get(), &one, sizeof one);
    }
}

void WorkerOutput::begin_request(bool ends_quietly, std::chrono::microseconds look)
{
    std::lock_guard lock(m_mutex);
    m_ends_quietly = ends_quietly;
    // Requests written together are answered together: the first reply awaited is the first's.
    m_look = std::max(m_look, look);
    step_aside();
}

ReplyItem WorkerOutput::next_reply(std::chrono::steady_clock::time_point deadline)
{
    std::optional<ReplyItem> item;
    std::chrono::microseconds look;
    {
        std::unique_lock lock(m_mutex);
        look = m_look;
        step_aside();
        m_changed.wait(lock, [&] { return m_background != Background::Reading; });
        if (!m_replies.empty()) {
            item = ReplyItem(std::move(m_replies.front()));
            m_replies.pop_front();
        } else if (m_final_error) {
            item = ReplyItem(*m_final_error);
        }
    }
    if (!item && m_reader.buffered() == 0) {
        pollfd output { m_output->get(), POLLIN, 0 };
        (void)ulvo_ipc::poll_until({ &output, 1 }, std::chrono::steady_clock::now() + look);
    }
    while (!item) {
        if (m_reader.buffered() == 0 && !wait_until_readable(m_output->get(), deadline)) {
            m_feed->mark_gone();
            item = ReplyItem(base::Error::timed_out("no answer in time"));
            break;
        }
        item = read_one();
    }
    bool quietly;
    {
        std::lock_guard lock(m_mutex);
        if (!*item && !m_final_error)
            m_final_error = item->error();
        m_requesting = false;
        // Waking the background thread costs the caller 10-20 us here, on the way to its reply;
        // the end of the output always wakes it.
        quietly = m_ends_quietly && *item;
        m_ends_quietly = false;
        m_look = LOOK_FOR_REPLY;
    }
    if (!quietly)
        m_changed.notify_all();
    return std::move(*item);
}

void start_output_reader(std::shared_ptr<WorkerOutput> output)
{
    try {
        std::thread([output = std::move(output)] { output->run_background(); }).detach();
    } catch (std::system_error const&) {
        base::fatal("the event reader thread starts");
    }
}

}

#include "framework/platform/wayland/wayland_selection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include "base/log.h"

namespace ivra::platform::wayland {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::wayland";
using Clock = std::chrono::steady_clock;
// A pipe holds 64 KiB unless asked for more; an unprivileged process may ask for up to 1 MiB.
constexpr std::size_t DEFAULT_PIPE_SIZE = 64 * 1024;
constexpr std::size_t LARGE_PIPE_SIZE = 1024 * 1024;

WaylandSelection& of(void* data)
{
    return *static_cast<WaylandSelection*>(data);
}

wl_data_offer_listener const OFFER_LISTENER = {
    .offer = [](void* data, wl_data_offer* offer, char const* type) { of(data).offer_type(offer, type); },
    .source_actions = [](void*, wl_data_offer*, std::uint32_t) {},
    .action = [](void*, wl_data_offer*, std::uint32_t) {},
};

wl_data_device_listener const DEVICE_LISTENER = {
    .data_offer = [](void* data, wl_data_device*, wl_data_offer* offer) { of(data).offer_announced(offer); },
    .enter = [](void* data, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) { of(data).drag_entered(offer); },
    .leave = [](void* data, wl_data_device*) { of(data).drag_left(); },
    .motion = [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    // Nothing is dropped into our windows: we never accept, so a drop here ends as a leave.
    .drop = [](void* data, wl_data_device*) { of(data).drag_left(); },
    .selection = [](void* data, wl_data_device*, wl_data_offer* offer) { of(data).selection_changed(offer); },
};

wl_data_source_listener const SOURCE_LISTENER = {
    .target = [](void*, wl_data_source*, char const*) {},
    .send = [](void* data, wl_data_source* source, char const* type, std::int32_t fd) { of(data).source_send(source, type, fd); },
    .cancelled = [](void* data, wl_data_source* source) { of(data).source_ended(source); },
    .dnd_drop_performed = [](void*, wl_data_source*) {},
    .dnd_finished = [](void* data, wl_data_source* source) { of(data).source_ended(source); },
    .action = [](void*, wl_data_source*, std::uint32_t) {},
};

bool same_types(base::DesktopSelection::Offer const& a, base::DesktopSelection::Offer const& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto const& x, auto const& y) { return x.first == y.first; });
}

std::shared_ptr<std::string const> find_form(base::DesktopSelection::Offer const& offer, std::string_view type)
{
    for (auto const& [name, data] : offer)
        if (name == type)
            return data;
    return nullptr;
}

}

PipeWriter::PipeWriter()
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { loop(); });
}

PipeWriter::~PipeWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    m_thread.join();
}

void PipeWriter::wake()
{
    std::uint64_t one = 1;
    if (m_wake)
        (void)!::write(m_wake.get(), &one, sizeof one);
}

void PipeWriter::send(base::UniqueFd fd, std::shared_ptr<std::string const> data)
{
    // Writes never wait: a full pipe waits for the reader in poll instead.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    // A large copy goes through a larger pipe, in fewer turns between writer and reader; where the
    // system allows no more, or the descriptor is no pipe, it keeps the size it has.
    if (data->size() > DEFAULT_PIPE_SIZE)
        (void)::fcntl(fd.get(), F_SETPIPE_SZ, int(std::min(data->size(), LARGE_PIPE_SIZE)));
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back({ std::move(fd), std::move(data), 0, Clock::now() + STALL_LIMIT });
    }
    wake();
}

void PipeWriter::loop()
{
    pthread_setname_np(pthread_self(), "wl-clipboard");
    // A reader that closed its end makes a write raise SIGPIPE on this thread; blocked, the write
    // fails with EPIPE instead, and the pending signal is taken off again.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::vector<Job> jobs;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            for (auto& job : m_incoming)
                jobs.push_back(std::move(job));
            m_incoming.clear();
        }
        std::vector<pollfd> polled { { m_wake.get(), POLLIN, 0 } };
        auto now = Clock::now();
        auto next = now + std::chrono::hours(1);
        for (auto const& job : jobs) {
            polled.push_back({ job.fd.get(), POLLOUT, 0 });
            next = std::min(next, job.deadline);
        }
        auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (::poll(polled.data(), polled.size(), int(std::clamp<long long>(timeout, 0, 60'000))) < 0 && errno != EINTR)
            return;
        if (polled[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(m_wake.get(), &count, sizeof count);
        }
        now = Clock::now();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            auto& job = jobs[i];
            if (polled[i + 1].revents & (POLLOUT | POLLERR | POLLHUP)) {
                auto left = job.data->size() - job.sent;
                auto written = ::write(job.fd.get(), job.data->data() + job.sent, std::min(left, LARGE_PIPE_SIZE));
                if (written > 0) {
                    job.sent += std::size_t(written);
                    job.deadline = now + STALL_LIMIT;
                } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                    if (errno == EPIPE) {
                        timespec none {};
                        sigtimedwait(&pipe_signal, nullptr, &none);
                    }
                    LOG_DEBUG(LOG_TARGET, "wayland: a clipboard reader went away after {} of {} bytes", job.sent, job.data->size());
                    job.fd.reset();
                    continue;
                }
            }
            if (job.deadline <= now) {
                LOG_INFO(LOG_TARGET, "wayland: dropped a clipboard reader that stopped taking");
                job.fd.reset();
            }
        }
        std::erase_if(jobs, [](Job const& job) { return !job.fd || job.sent == job.data->size(); });
    }
}

WaylandSelection::WaylandSelection(wl_display* display, wl_data_device_manager* manager, wl_seat* seat, std::function<std::optional<std::uint32_t>()> serial)
    : m_display(display)
    , m_manager(manager)
    , m_serial(std::move(serial))
{
    if (!manager || !seat)
        return;
    m_device = wl_data_device_manager_get_data_device(manager, seat);
    wl_data_device_add_listener(m_device, &DEVICE_LISTENER, this);
}

WaylandSelection::~WaylandSelection()
{
    close();
}

void WaylandSelection::close()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_closed = true;
    for (auto& [offer, types] : m_offers)
        wl_data_offer_destroy(offer);
    m_offers.clear();
    m_selection = nullptr;
    m_drag_offer = nullptr;
    for (auto& [source, forms] : m_sources)
        wl_data_source_destroy(source);
    m_sources.clear();
    m_source = nullptr;
    if (m_device && wl_data_device_get_version(m_device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(m_device);
    else if (m_device)
        wl_data_device_destroy(m_device);
    m_device = nullptr;
    if (m_manager)
        wl_data_device_manager_destroy(m_manager);
    m_manager = nullptr;
}

base::Result<void> WaylandSelection::own(Offer offer)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return base::Error::other("the connection to the compositor is closed");
    if (!m_device)
        return base::Error::not_found("the compositor has no seat with a clipboard");
    // The compositor takes a selection only from a client that has had input; without a serial the
    // copy would vanish without a word.
    auto serial = m_serial();
    if (!serial)
        return base::Error::other("no input has reached the window yet, so the compositor would refuse the copy");
    // A compositor may refuse a second selection under the serial of the first (weston does,
    // silently). With no input between two copies of the same forms, the source on offer serves
    // the new bytes instead.
    if (m_source && m_source_serial == *serial && same_types(m_sources[m_source], offer)) {
        m_sources[m_source] = std::move(offer);
        return {};
    }
    // The source this one replaces lives on until the compositor cancels it: destroyed first, it
    // would clear the selection under a newer serial than ours, and ours would be refused.
    m_source = make_source(std::move(offer));
    m_source_serial = *serial;
    wl_data_device_set_selection(m_device, m_source, *serial);
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        return base::Error::from_errno(errno, "the compositor's connection");
    return {};
}

base::DesktopSelection::Owner WaylandSelection::owner()
{
    std::lock_guard lock(m_mutex);
    if (m_source)
        return Owner::Us;
    return m_selection ? Owner::Other : Owner::None;
}

std::optional<std::vector<std::string>> WaylandSelection::types()
{
    std::lock_guard lock(m_mutex);
    if (m_source) {
        std::vector<std::string> types;
        for (auto const& [type, data] : m_sources[m_source])
            types.push_back(type);
        return types;
    }
    if (!m_selection)
        return std::nullopt;
    return m_offers[m_selection];
}

base::Result<std::optional<std::string>> WaylandSelection::receive(std::string const& type)
{
    base::UniqueFd reading;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return base::Error::other("the connection to the compositor is closed");
        // Our own selection is served from memory: through the pipe, the main thread would wait
        // on itself to answer.
        if (m_source) {
            if (auto data = find_form(m_sources[m_source], type))
                return *data;
            return std::nullopt;
        }
        if (!m_selection)
            return std::nullopt;
        auto const& types = m_offers[m_selection];
        if (std::find(types.begin(), types.end(), type) == types.end())
            return std::nullopt;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return base::Error::from_errno(errno, "a pipe for the clipboard");
        reading = base::UniqueFd(ends[0]);
        base::UniqueFd writing(ends[1]);
        // The request carries a copy of the write end; ours closes, so the owner's close ends the data.
        wl_data_offer_receive(m_selection, type.c_str(), writing.get());
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
            return base::Error::from_errno(errno, "the compositor's connection");
    }
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        pollfd polled { reading.get(), POLLIN, 0 };
        auto ready = ::poll(&polled, 1, int(std::chrono::milliseconds(ANSWER_LIMIT).count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return base::Error::from_errno(errno, "the clipboard's pipe");
        if (ready == 0)
            return base::Error::timed_out(data.empty() ? "the clipboard's owner gave no answer within 2 s" : "the clipboard's owner stopped sending for 2 s");
        auto got = ::read(reading.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return base::Error::from_errno(errno, "the clipboard's pipe");
        if (got == 0)
            return data;
        data.append(buffer, std::size_t(got));
    }
}

base::Result<void> WaylandSelection::start_drag(Offer offer, wl_surface* origin, std::uint32_t serial)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return base::Error::other("the connection to the compositor is closed");
    if (!m_device)
        return base::Error::not_found("the compositor has no seat to drag with");
    auto* source = make_source(std::move(offer));
    if (wl_data_source_get_version(source) >= WL_DATA_SOURCE_SET_ACTIONS_SINCE_VERSION)
        wl_data_source_set_actions(source, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
    wl_data_device_start_drag(m_device, source, origin, nullptr, serial);
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        return base::Error::from_errno(errno, "the compositor's connection");
    return {};
}

wl_data_source* WaylandSelection::make_source(Offer offer)
{
    auto* source = wl_data_device_manager_create_data_source(m_manager);
    wl_data_source_add_listener(source, &SOURCE_LISTENER, this);
    for (auto const& [type, data] : offer)
        wl_data_source_offer(source, type.c_str());
    m_sources[source] = std::move(offer);
    return source;
}

void WaylandSelection::offer_announced(wl_data_offer* offer)
{
    std::lock_guard lock(m_mutex);
    m_offers[offer];
    wl_data_offer_add_listener(offer, &OFFER_LISTENER, this);
}

void WaylandSelection::offer_type(wl_data_offer* offer, char const* type)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_offers.find(offer); found != m_offers.end())
        found->second.emplace_back(type);
}

void WaylandSelection::forget_offer(wl_data_offer* offer)
{
    if (!offer)
        return;
    m_offers.erase(offer);
    wl_data_offer_destroy(offer);
}

void WaylandSelection::selection_changed(wl_data_offer* offer)
{
    std::lock_guard lock(m_mutex);
    if (m_selection != offer)
        forget_offer(m_selection);
    m_selection = offer;
}

void WaylandSelection::drag_entered(wl_data_offer* offer)
{
    std::lock_guard lock(m_mutex);
    if (m_drag_offer != offer)
        forget_offer(m_drag_offer);
    m_drag_offer = offer;
}

void WaylandSelection::drag_left()
{
    std::lock_guard lock(m_mutex);
    forget_offer(std::exchange(m_drag_offer, nullptr));
}

void WaylandSelection::source_send(wl_data_source* source, char const* type, int fd)
{
    base::UniqueFd pipe(fd);
    std::shared_ptr<std::string const> data;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_sources.find(source); found != m_sources.end())
            data = find_form(found->second, type);
    }
    // A type we never offered gets no bytes: the reader sees the pipe close.
    if (data)
        m_writer.send(std::move(pipe), std::move(data));
}

void WaylandSelection::source_ended(wl_data_source* source)
{
    std::lock_guard lock(m_mutex);
    if (m_sources.erase(source) == 0)
        return;
    if (source == m_source) {
        // The offer we hold is our own source's, now stale; the compositor names the new owner's
        // once we hold the keyboard.
        LOG_DEBUG(LOG_TARGET, "wayland: another program took the clipboard");
        m_source = nullptr;
        forget_offer(std::exchange(m_selection, nullptr));
    }
    wl_data_source_destroy(source);
}

}

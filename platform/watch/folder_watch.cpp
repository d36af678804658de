/*
 * Watches one folder through inotify and reports each change of its entries to a handler on a
 * separate thread. start() sets up the watch and a stop eventfd and hands both to a thread that
 * loops in run(), which waits on the two descriptors and passes what it reads to deliver(). The
 * destructor writes to the eventfd to end that loop. Losing the folder or a lasting system error
 * ends it too, after a last call of the handler with the error.
 */
#include "platform/watch/folder_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace ulvo_platform::watch {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t ENTRY_CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
// start() does not ask for IN_UNMOUNT and IN_IGNORED; the kernel sends them unasked, so deliver()
// has to look for them as well.
constexpr std::uint32_t FOLDER_ENDS = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// Bits are tested one by one, not compared with the whole mask, because the kernel adds flags such
// as IN_ISDIR: a new subfolder comes as IN_CREATE | IN_ISDIR and is still Created.
std::optional<Change> change_of(std::uint32_t mask)
{
    if (mask & IN_CREATE)
        return Change::Created;
    if (mask & IN_DELETE)
        return Change::Removed;
    if (mask & IN_MOVED_TO)
        return Change::MovedIn;
    if (mask & IN_MOVED_FROM)
        return Change::MovedOut;
    if (mask & IN_MODIFY)
        return Change::Modified;
    if (mask & IN_ATTRIB)
        return Change::AttributesChanged;
    if (mask & IN_CLOSE_WRITE)
        return Change::ClosedAfterWriting;
    return std::nullopt;
}

std::string ending(std::uint32_t mask, fs::path const& folder)
{
    if (mask & IN_DELETE_SELF)
        return fmt::format("{} was removed", folder.string());
    if (mask & IN_MOVE_SELF)
        return fmt::format("{} was moved away", folder.string());
    if (mask & IN_UNMOUNT)
        return fmt::format("the file system of {} was unmounted", folder.string());
    return fmt::format("the system stopped watching {}", folder.string());
}

// Hands every event of one read to the handler; the error that ends watching, if the read holds
// one.
std::optional<base::Error> deliver(char const* bytes, std::size_t length, fs::path const& folder, Handler& handler)
{
    std::size_t at = 0;
    // Events lie back to back with differing lengths, so each step moves on by the header and its
    // own event.len: a 16-byte header with a name padded to 16 puts the next event at 32.
    while (at + sizeof(inotify_event) <= length) {
        inotify_event event;
        std::memcpy(&event, bytes + at, sizeof event);
        char const* name = bytes + at + sizeof(inotify_event);
        at += sizeof(inotify_event) + event.len;
        // An overflow belongs to no watch and carries no name, and watching goes on after it.
        if (event.mask & IN_Q_OVERFLOW) {
            handler(Event { Change::Overflow, {} });
            continue;
        }
        // Events ahead of the end in this read have reached the handler by now; those after it are
        // dropped.
        if (event.mask & FOLDER_ENDS)
            return base::Error::not_found(ending(event.mask, folder));
        auto change = change_of(event.mask);
        if (!change)
            continue;
        // The name is padded with zero bytes; an event about the folder itself has none.
        std::size_t name_length = event.len == 0 ? 0 : ::strnlen(name, event.len);
        handler(Event { *change, name_length == 0 ? folder : folder / std::string(name, name_length) });
    }
    return std::nullopt;
}

void run(int inotify, int stop, fs::path folder, Handler handler)
{
    ::pthread_setname_np(::pthread_self(), "folder watch");
    // Large enough for a few hundred events at once; an event is at most 16 bytes plus a name.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        pollfd fds[2] = { { stop, POLLIN, 0 }, { inotify, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            handler(base::Error::from_errno(errno, "cannot wait for changes"));
            return;
        }
        // Tested before the changes, so a stop wins over events still queued; the handler gets no
        // error then.
        if (fds[0].revents)
            return;
        // poll() returned with nothing on the stop descriptor, so something is set here; without
        // POLLIN it is an error or a hang-up.
        if (!(fds[1].revents & POLLIN)) {
            handler(base::Error::other(fmt::format("the watch of {} broke", folder.string())));
            return;
        }
        auto got = ::read(inotify, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            handler(base::Error::from_errno(errno, "cannot read changes"));
            return;
        }
        if (auto ended = deliver(buffer, std::size_t(got), folder, handler)) {
            handler(std::move(*ended));
            return;
        }
    }
}

}

std::string_view change_name(Change change)
{
    switch (change) {
    case Change::Created:
        return "created";
    case Change::Removed:
        return "removed";
    case Change::MovedIn:
        return "moved in";
    case Change::MovedOut:
        return "moved out";
    case Change::Modified:
        return "modified";
    case Change::AttributesChanged:
        return "attributes changed";
    case Change::ClosedAfterWriting:
        return "closed after writing";
    case Change::Overflow:
        return "overflow";
    }
    return "unknown";
}

FolderWatcher::FolderWatcher(std::shared_ptr<base::UniqueFd const> stop, std::jthread thread)
    : m_stop(std::move(stop))
    , m_thread(std::move(thread))
{
}

base::Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(fs::path const& folder, Handler handler)
{
    base::UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify)
        return base::Error::from_errno(errno, "cannot start watching");
    // Set before the thread starts, so changes made once start() has returned are already queued.
    // IN_ONLYDIR refuses a path that is a plain file, and IN_EXCL_UNLINK leaves out events of
    // entries that were unlinked but are still held open.
    if (::inotify_add_watch(inotify.get(), folder.c_str(), ENTRY_CHANGES | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK) < 0)
        return base::Error::from_errno(errno, fmt::format("cannot watch {}", folder.string()));
    auto stop = std::make_shared<base::UniqueFd const>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!*stop)
        return base::Error::from_errno(errno, "cannot start watching");
    // The thread owns the inotify descriptor and the handler: both go when it ends, by itself or
    // when stopped.
    std::jthread thread([inotify = std::move(inotify), stop, folder, handler = std::move(handler)]() mutable {
        run(inotify.get(), stop->get(), std::move(folder), std::move(handler));
    });
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(stop), std::move(thread)));
}

FolderWatcher::~FolderWatcher()
{
    std::uint64_t one = 1;
    // The jthread's own stop request cannot wake poll(); this write can. run() never reads the
    // count back, so the descriptor stays readable until the loop sees it, even if the handler is
    // busy now.
    [[maybe_unused]] auto written = ::write(m_stop->get(), &one, sizeof one);
    if (!m_thread.joinable())
        return;
    // Dropped by its own handler's last owner: the thread sees the stop once the handler returns.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

}

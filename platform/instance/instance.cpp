/*
 * Makes a process the single running copy of an app by a write lock on "instance.lock", which the
 * kernel drops when the process dies. take_lock either gets the lock and opens the door, or hands
 * its launch files to the holder through the holder's door. To continue as another program in the
 * same process, keep_across_exec lets the lock and the listener survive the exec and names them in
 * the environment; adopt_lock in the new program checks them and takes them over. Both ways of
 * getting the lock record it in g_lock_fd under g_lock_mutex, and refuse when one is already
 * there.
 */
#include "platform/instance/instance.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "platform/storage/file_io.h"
#include "platform/storage/folders.h"

namespace ulvo_platform::instance {

using namespace std::chrono_literals;

namespace {

// The held lock file, never closed: closing any descriptor of the file would end the lock.
std::mutex g_lock_mutex;
// Stays -1 while this process holds no lock; read and written only under g_lock_mutex.
int g_lock_fd = -1;

base::Error other_copy(AppKind kind, pid_t holder)
{
    return base::Error(base::ErrorKind::AlreadyExists, fmt::format("{} is already running (process {})", display_name(kind), holder));
}

struct Held { };
struct HeldBy {
    pid_t pid;
};

// Takes the whole-file write lock, or says who holds it.
base::Result<std::variant<Held, HeldBy>> lock_whole(int fd)
{
    for (;;) {
        // Start and length stay zero, which for a record lock means the whole file, however long
        // it is.
        struct flock lock { };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &lock) == 0)
            return Held {};
        if (errno == EINTR)
            continue;
        // POSIX lets a conflicting lock be reported by either code, so both lead on to the
        // question of who holds it.
        if (errno != EAGAIN && errno != EACCES)
            return base::Error::from_errno(errno);
        struct flock holder { };
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &holder) < 0)
            return base::Error::from_errno(errno);
        // The holder went away between the two questions: ask again.
        if (holder.l_type == F_UNLCK)
            continue;
        return HeldBy { holder.l_pid };
    }
}

base::Result<void> keep_open_across_exec(int fd, bool kept)
{
    // The old flags are read first so that only FD_CLOEXEC changes.
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, kept ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC) < 0)
        return base::Error::from_errno(errno);
    return {};
}

// Accepts two different descriptors of zero or more, with exactly one space between them and
// nothing after: "5 7" gives {5, 7}, while "5", "5 7 " and "5 5" give none.
std::optional<std::pair<int, int>> named_fds(std::string_view text)
{
    int lock = -1, listener = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lock);
    if (error != std::errc {} || end == text.data() + text.size() || *end != ' ')
        return std::nullopt;
    auto [last, second] = std::from_chars(end + 1, text.data() + text.size(), listener);
    if (second != std::errc {} || last != text.data() + text.size() || lock < 0 || listener < 0 || lock == listener)
        return std::nullopt;
    return std::pair { lock, listener };
}

// The port of a listening loopback socket.
base::Result<std::uint16_t> listening_port(int fd)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) < 0 || !listening)
        return base::Error::invalid_data("the door is not listening");
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0 || address.sin_family != AF_INET
        || address.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return base::Error::invalid_data("the door is not a loopback listener");
    return ntohs(address.sin_port);
}

base::Result<door::Door> adopt(AppKind kind, int lock_fd, int listener)
{
    auto folder = TRY(storage::app_dir(kind));
    struct stat held {
    }, named {};
    auto path = folder / "instance.lock";
    // Equal device and inode numbers show that the descriptor is open on the very file at this
    // path. stat opens no descriptor, so unlike an open and close it cannot end the lock.
    if (::fstat(lock_fd, &held) < 0 || ::stat(path.c_str(), &named) < 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return base::Error::invalid_data(fmt::format("the kept lock is not {}", path.string()));
    // Locks of this process stay across an exec: taking it again only confirms it.
    auto locked = TRY(lock_whole(lock_fd));
    if (auto* held_by = std::get_if<HeldBy>(&locked))
        return other_copy(kind, held_by->pid);
    auto port = TRY(listening_port(listener));
    auto text = TRY(storage::read_file(folder / "instance.door"));
    if (!text)
        return base::Error::not_found("no instance.door");
    auto line = TRY(door::parse_door_line(*text));
    door::Token token {};
    // An exec keeps the process id, so a door file written before it still carries this process's.
    // The size is compared here because the copy below fills a fixed-size token.
    if (line.pid != static_cast<std::uint32_t>(::getpid()) || line.port != port || line.token.size() != token.size())
        return base::Error::invalid_data("instance.door is not this process's door");
    std::copy(line.token.begin(), line.token.end(), token.begin());
    // From here on the two are closed at an exec again, so programs started later do not inherit
    // them.
    TRY(keep_open_across_exec(lock_fd, false));
    TRY(keep_open_across_exec(listener, false));
    return door::Door(base::UniqueFd(listener), token);
}

}

base::Result<void> keep_across_exec(door::Door door)
{
    std::lock_guard guard(g_lock_mutex);
    if (g_lock_fd < 0)
        return base::Error::other("this process holds no instance lock");
    int listener = door.listener();
    TRY(keep_open_across_exec(g_lock_fd, true));
    TRY(keep_open_across_exec(listener, true));
    if (::setenv(ACROSS_EXEC_ENV, fmt::format("{} {}", g_lock_fd, listener).c_str(), 1) < 0)
        return base::Error::from_errno(errno);
    door.release();
    return {};
}

base::Result<std::optional<door::Door>> adopt_lock(AppKind kind)
{
    char const* value = std::getenv(ACROSS_EXEC_ENV);
    if (!value)
        return std::nullopt;
    // Copied before unsetenv, which may invalidate the text getenv returned.
    std::string text = value;
    ::unsetenv(ACROSS_EXEC_ENV);
    auto fds = named_fds(text);
    if (!fds)
        return base::Error::invalid_data(fmt::format("{} names no lock and door: {}", ACROSS_EXEC_ENV, text));
    std::lock_guard guard(g_lock_mutex);
    if (g_lock_fd >= 0)
        return base::Error::other("this process took its instance lock twice");
    auto adopted = adopt(kind, fds->first, fds->second);
    if (!adopted) {
        // Whatever they are, they are not kept open for nothing.
        ::close(fds->first);
        ::close(fds->second);
        return adopted.error();
    }
    // Set only after every check passed; a failed adoption leaves the process without a recorded
    // lock.
    g_lock_fd = fds->first;
    return std::move(*adopted);
}

base::Result<std::optional<door::Door>> take_lock(AppKind kind, door::Paths const& launch_files)
{
    // Writes to a door peer that hung up must fail as errors, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    std::lock_guard guard(g_lock_mutex);
    // Checked before the lock file is opened again: closing a second descriptor of it would
    // silently release the lock this process holds.
    if (g_lock_fd >= 0)
        return base::Error::other("this process took its instance lock twice");

    auto folder = TRY(storage::create_app_dir(kind));
    auto path = folder / "instance.lock";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return base::Error::from_errno(errno, path.string());

    auto locked = lock_whole(fd);
    if (!locked) {
        ::close(fd);
        return locked.error();
    }
    // This process holds no lock on the file here, so closing the descriptor releases nothing.
    if (auto* held_by = std::get_if<HeldBy>(&*locked)) {
        ::close(fd);
        auto running = other_copy(kind, held_by->pid);
        auto handed = door::knock_door(folder, launch_files, 10s);
        if (!handed)
            return base::Error(handed.error().kind(),
                fmt::format("{} and did not take the files: {}", running.message(), handed.error().text()));
        return std::nullopt;
    }
    // Recorded before the door opens: if open_door fails, the process still holds the lock and a
    // second take_lock is refused.
    g_lock_fd = fd;
    return TRY(door::open_door(folder));
}

}

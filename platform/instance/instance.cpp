#include "platform/instance/instance.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/storage/folders.h"

namespace ulvo_platform::instance {

using namespace std::chrono_literals;

namespace {

// The held lock file, never closed: closing any descriptor of the file would end the lock.
std::mutex g_lock_mutex;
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
        struct flock lock { };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &lock) == 0)
            return Held {};
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
            return std::unexpected(base::Error::from_errno(errno));
        struct flock holder { };
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &holder) < 0)
            return std::unexpected(base::Error::from_errno(errno));
        // The holder went away between the two questions: ask again.
        if (holder.l_type == F_UNLCK)
            continue;
        return HeldBy { holder.l_pid };
    }
}

}

base::Result<std::optional<door::Door>> take_lock(AppKind kind, door::Paths const& launch_files)
{
    // Writes to a door peer that hung up must fail as errors, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    std::lock_guard guard(g_lock_mutex);
    // Checked before the lock file is opened again: closing a second descriptor of it would
    // silently release the lock this process holds.
    if (g_lock_fd >= 0)
        return std::unexpected(base::Error::other("this process took its instance lock twice"));

    auto folder = TRY(storage::create_app_dir(kind));
    auto path = folder / "instance.lock";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(base::Error::from_errno(errno, path.string()));

    auto locked = lock_whole(fd);
    if (!locked) {
        ::close(fd);
        return std::unexpected(locked.error());
    }
    if (auto* held_by = std::get_if<HeldBy>(&*locked)) {
        ::close(fd);
        auto running = other_copy(kind, held_by->pid);
        auto handed = door::knock_door(folder, launch_files, 10s);
        if (!handed)
            return std::unexpected(base::Error(handed.error().kind(),
                fmt::format("{} and did not take the files: {}", running.message(), handed.error().text())));
        return std::nullopt;
    }
    g_lock_fd = fd;
    return TRY(door::open_door(folder));
}

}

#include "lok/client/handover.h"

#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/log.h"

namespace ulvo_lok::client {

namespace {

constexpr char const* TARGET = "ulvo_lok::client";

// A descriptor open across an exec.
base::Result<int> kept_open(int fd)
{
    if (fd < 0 || ::fcntl(fd, F_SETFD, 0) != 0)
        return base::Error::from_errno(errno, "cannot keep the worker's descriptor open");
    return fd;
}

base::Result<UniqueFd> pipe_end(int fd)
{
    struct stat info { };
    if (fd <= 2 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
        return base::Error::invalid_data(fmt::format("descriptor {} is no pipe", fd));
    // No later child of this process gets it.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return base::Error::from_errno(errno);
    return UniqueFd(fd);
}

// "PID IN OUT ERR TILES PROFILE": the process, this process's ends of its three streams, the tile
// memory (-1 for none), then the profile's path, which may hold spaces.
base::Result<StartedWorker> parse(std::string_view text)
{
    long long numbers[5] {};
    for (auto& number : numbers) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc {} || end == text.data() + text.size() || *end != ' ')
            return base::Error::invalid_data("unreadable");
        text.remove_prefix(std::size_t(end - text.data()) + 1);
    }
    if (text.empty())
        return base::Error::invalid_data("no profile");
    auto [pid, in, out, err, tiles] = numbers;
    // Checked before any descriptor is taken: those of a stranger's text are left alone.
    if (pid > std::numeric_limits<pid_t>::max() || !ChildProcess::is_child(pid_t(pid)))
        return base::Error::not_found(fmt::format("process {} is no child of this one", pid));
    for (auto fd : { in, out, err, tiles })
        if (fd > std::numeric_limits<int>::max())
            return base::Error::invalid_data("unreadable");
    auto input = TRY(pipe_end(int(in)));
    auto output = TRY(pipe_end(int(out)));
    auto errors = TRY(pipe_end(int(err)));
    auto child = TRY(ChildProcess::adopt(pid_t(pid), std::move(input), std::move(output), std::move(errors)));
    std::optional<ulvo_ipc::SharedBuffer> shared;
    if (tiles >= 0) {
        if (tiles <= 2 || ::fcntl(int(tiles), F_SETFD, FD_CLOEXEC) != 0)
            return base::Error::invalid_data("no tile memory");
        shared = TRY(ulvo_ipc::SharedBuffer::adopt(int(tiles), SHARED_TILE_BYTES));
    }
    return StartedWorker { std::move(child), std::move(shared), std::filesystem::path(text) };
}

base::Result<void> name_in_environment(StartedWorker& worker)
{
    auto in = TRY(kept_open(worker.child.take_stdin().release()));
    auto out = TRY(kept_open(worker.child.take_stdout().release()));
    auto err = TRY(kept_open(worker.child.take_stderr().release()));
    int tiles = -1;
    // The memory's own descriptor closes with it: a copy stays open.
    if (worker.shared_tiles && (tiles = ::fcntl(worker.shared_tiles->fd(), F_DUPFD, 3)) < 0)
        return base::Error::from_errno(errno, "cannot keep the tile memory open");
    auto text = fmt::format("{} {} {} {} {} {}", worker.child.pid(), in, out, err, tiles, worker.profile.string());
    if (::setenv(HANDOVER_ENV, text.c_str(), 1) != 0)
        return base::Error::from_errno(errno);
    return {};
}

}

base::Result<void> hand_over(StartedWorker worker)
{
    auto named = name_in_environment(worker);
    // A worker nobody takes over would run on beside the one the next program starts.
    if (!named) {
        (void)worker.child.kill();
        (void)worker.child.wait();
    }
    return named;
}

std::optional<StartedWorker> take_over()
{
    char const* named = std::getenv(HANDOVER_ENV);
    if (!named)
        return std::nullopt;
    std::string text(named);
    ::unsetenv(HANDOVER_ENV);
    auto taken = parse(text);
    if (!taken) {
        LOG_WARN(TARGET, "lok: no worker taken over from \"{}\": {}", text, taken.error());
        return std::nullopt;
    }
    return std::move(*taken);
}

}

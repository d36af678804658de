/*
 * Starts programs with posix_spawnp and collects how they end. A plain start leaves it to the
 * caller to reap the child, while the detached starts hand that to a thread of their own. A
 * capture polls the child's two pipes and a pidfd in one loop, so output, the child's end and the
 * time limit are handled on the calling thread. Once its child has started, each way out of the
 * capture reaps it, and those that give up kill its process group first.
 */
#include "platform/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/unique_fd.h"
#include "base/utf8.h"

extern char** environ;

namespace ulvo_platform::process {

namespace {

using base::UniqueFd;

// The pointers lead into argv's own strings, so argv must outlive the result and stay unchanged.
// The closing null is what posix_spawnp stops at; for an empty argv it would be args[0], so the
// callers refuse that case beforehand.
std::vector<char*> arg_pointers(std::vector<std::string> const& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

// Element 0 is the read end, element 1 the write end. Close-on-exec keeps a program started from
// another thread meanwhile from inheriting a write end and holding the pipe open.
base::Result<std::array<UniqueFd, 2>> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return base::Error::from_errno(errno, "cannot make a pipe");
    return std::array<UniqueFd, 2> { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

// Reads what the pipe holds now. False once it is at its end or broken.
bool drain(int fd, std::string& into)
{
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN means empty for now with writers left, and needs a non-blocking descriptor; a
        // read of zero bytes means the last writer is gone.
        return n < 0 && errno == EAGAIN;
    }
}

// A capture's child leads its own process group, so a kill at the limit reaches what it started.
base::Result<pid_t> spawn_captured(std::vector<std::string> const& argv, int out, int err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 are not close-on-exec, so the child keeps the pipes as 1 and 2 only.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group whose id is the child's pid, which is what kill(-pid) relies
    // on.
    posix_spawnattr_setpgroup(&attributes, 0);
    auto args = arg_pointers(argv);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of reporting it through errno.
    if (rc != 0)
        return base::Error::from_errno(rc, fmt::format("cannot start {}", argv[0]));
    return pid;
}

}

base::Result<pid_t> spawn(std::vector<std::string> const& argv)
{
    if (argv.empty())
        return base::Error::invalid_input("a program needs a name");
    auto args = arg_pointers(argv);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0)
        return base::Error::from_errno(rc, fmt::format("cannot start {}", argv[0]));
    return pid;
}

base::Result<int> wait(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0)
            break;
        if (errno != EINTR)
            return base::Error::from_errno(errno);
    }
    // Signal 9 gives 137. Without flags waitpid reports only children that have ended, so the
    // other case is a normal exit.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

base::Result<int> run(std::vector<std::string> const& argv)
{
    return wait(TRY(spawn(argv)));
}

base::Result<pid_t> start_detached(std::vector<std::string> const& argv)
{
    auto pid = TRY(spawn(argv));
    // This thread takes the child's status, so the returned pid must not be passed to wait as
    // well.
    std::thread([pid] { (void)wait(pid); }).detach();
    return pid;
}

base::Result<pid_t> start_detached_quiet(std::vector<std::string> const& argv, std::optional<int> err)
{
    if (argv.empty())
        return base::Error::invalid_input("a program needs a name");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err)
        posix_spawn_file_actions_adddup2(&actions, *err, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    auto args = arg_pointers(argv);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return base::Error::from_errno(rc, fmt::format("cannot start {}", argv[0]));
    std::thread([pid] { (void)wait(pid); }).detach();
    return pid;
}

base::Result<Captured> capture(std::vector<std::string> const& argv, std::optional<std::chrono::milliseconds> limit)
{
    if (argv.empty())
        return base::Error::invalid_input("a program needs a name");
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    auto pid = TRY(spawn_captured(argv, out[1].get(), err[1].get()));
    // As long as this process held the write ends, the read ends would never come to end of file.
    out[1].reset();
    err[1].reset();
    // glibc 2.36 declares pidfd_open without C linkage for C++, so the call goes direct.
    UniqueFd exited(int(::syscall(SYS_pidfd_open, pid, 0)));
    // A pidfd turns readable when its process ends, so poll can watch it beside the pipes. The
    // child is already running here and has to be killed and reaped before the call fails.
    if (exited.get() < 0) {
        auto error = errno;
        ::kill(-pid, SIGKILL);
        (void)wait(pid);
        return base::Error::from_errno(error, fmt::format("cannot watch {}", argv[0]));
    }
    // drain reads until the pipe is empty; on a blocking descriptor it would hang there while the
    // child is silent, past the deadline and the child's end.
    for (auto const& fd : { out[0].get(), err[0].get() })
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    Captured captured;
    auto deadline = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
    std::array<pollfd, 3> polled { { { out[0].get(), POLLIN, 0 }, { err[0].get(), POLLIN, 0 }, { exited.get(), POLLIN, 0 } } };
    std::array<std::string*, 2> sinks { &captured.out, &captured.err };
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Rounded up so the wait does not end early: 0.4 ms left becomes 1, where rounding
            // down would give 0 and a timeout at once.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            auto error = errno;
            ::kill(-pid, SIGKILL);
            (void)wait(pid);
            return base::Error::from_errno(error, fmt::format("cannot wait for {}", argv[0]));
        }
        // Zero comes only from a timeout, and the timeout is -1 without a limit, so limit has a
        // value here.
        if (ready == 0) {
            ::kill(-pid, SIGKILL);
            (void)wait(pid);
            auto seconds = std::chrono::duration<double>(*limit).count();
            return base::Error::timed_out(fmt::format("{} did not end within {} s", argv[0], seconds));
        }
        // poll skips negative descriptors. Left in place, a pipe at its end would be ready every
        // time and the loop would spin.
        for (std::size_t i = 0; i < sinks.size(); ++i)
            if (polled[i].revents && !drain(polled[i].fd, *sinks[i]))
                polled[i].fd = -1;
        if (polled[2].revents) {
            // What it wrote before it ended is in the pipes now; anything later is not its output.
            for (std::size_t i = 0; i < sinks.size(); ++i)
                if (polled[i].fd >= 0)
                    drain(polled[i].fd, *sinks[i]);
            break;
        }
    }
    // Until this call the ended child stays a zombie, so its pid cannot have passed to another
    // process.
    captured.status = TRY(wait(pid));
    return captured;
}

std::string trimmed_text(std::string_view bytes)
{
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    auto text = base::from_utf8_lossy(bytes);
    auto first = text.find_first_not_of(SPACE);
    if (first == std::string::npos)
        return {};
    // For " ok\n" first is 1 and the last match 2, so 2 characters are kept.
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

}

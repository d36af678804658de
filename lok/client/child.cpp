#include "lok/client/child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace ulvo_lok::client {

using base::Error;
using base::Result;

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe()
{
    int fds[2];
    // Close-on-exec, so no other child started meanwhile keeps our ends open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error::from_errno(errno);
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

std::vector<std::string> child_environment(std::vector<std::pair<std::string, std::string>> const& overrides)
{
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (auto const& [key, value] : overrides)
            replaced = replaced || key == name;
        if (!replaced)
            out.emplace_back(text);
    }
    for (auto const& [key, value] : overrides)
        out.push_back(key + "=" + value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}

Result<ChildProcess> ChildProcess::spawn(Launch const& launch)
{
    auto in = TRY(make_pipe());
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    for (auto [fd, number] : launch.descriptors)
        posix_spawn_file_actions_adddup2(&setup.actions, fd, number);
    // This program ignores SIGPIPE and may block signals on the calling thread; the child starts
    // with the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // A group of its own: a signal to this program's group (a kill of the group, the end of the
    // session) would reach the worker too, whose engine ends itself on SIGTERM and SIGINT without
    // closing its documents, leaving their lock files, so that the next open of such a file is
    // read-only. The program takes those signals and shuts the worker down; a worker whose program
    // is gone still ends when its input does.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_texts { launch.program.string() };
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    auto argv = pointers(argv_texts);
    auto env_texts = child_environment(launch.env);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    int failed = ::posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (failed != 0)
        return Error::from_errno(failed);

    return adopt(pid, std::move(in.write), std::move(out.read), std::move(err.read));
}

bool ChildProcess::is_child(pid_t pid)
{
    // Asks without reaping: only a child of this process answers.
    siginfo_t info {};
    return pid > 0 && ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

Result<ChildProcess> ChildProcess::adopt(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
{
    if (!is_child(pid))
        return Error::not_found(fmt::format("process {} is no child of this one", pid));
    ChildProcess child;
    child.m_pid = pid;
    // Signals through the descriptor cannot reach a stranger that reused the process id.
    // (Older kernels have none; the plain process id serves there.)
    if (int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); pidfd >= 0)
        child.m_pidfd = UniqueFd(pidfd);
    child.m_stdin = std::move(in);
    child.m_stdout = std::move(out);
    child.m_stderr = std::move(err);
    return child;
}

Result<void> ChildProcess::kill()
{
    if (m_status)
        return {};
    int result = m_pidfd ? static_cast<int>(::syscall(SYS_pidfd_send_signal, m_pidfd.get(), SIGKILL, nullptr, 0))
                         : ::kill(m_pid, SIGKILL);
    if (result != 0)
        return Error::from_errno(errno);
    return {};
}

Result<int> ChildProcess::wait()
{
    if (m_status)
        return *m_status;
    m_stdin.reset();
    int status = 0;
    for (;;) {
        if (::waitpid(m_pid, &status, 0) >= 0)
            break;
        if (errno != EINTR)
            return Error::from_errno(errno);
    }
    m_status = status;
    return status;
}

Result<std::optional<int>> ChildProcess::try_wait()
{
    if (m_status)
        return m_status;
    int status = 0;
    for (;;) {
        auto pid = ::waitpid(m_pid, &status, WNOHANG);
        if (pid == 0)
            return std::optional<int> {};
        if (pid > 0)
            break;
        if (errno != EINTR)
            return Error::from_errno(errno);
    }
    m_status = status;
    return m_status;
}

std::string exit_status_text(int status)
{
    if (WIFEXITED(status))
        return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        char const* name = sigabbrev_np(signal);
        auto text = name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
        if (WCOREDUMP(status))
            text += " (core dumped)";
        return text;
    }
    return fmt::format("unrecognised wait status: {}", status);
}

bool exit_status_success(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}

#include "base/testing/x_server.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base::testing {

std::unique_ptr<XServer> XServer::start(std::string const& screen)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // Xvfb picks a free display itself and writes its number to the descriptor once it listens.
    // Without -noreset the server resets whenever its last client leaves and drops a client that
    // connects meanwhile ("Connection reset by peer"): a probe that came and went just before the
    // program started made the program's own connection fail now and then.
    char const* args[] = { "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen.c_str(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    auto server = std::unique_ptr<XServer>(new XServer());
    int rc = ::posix_spawnp(&server->m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        server->m_pid = -1;
        return nullptr;
    }
    std::string number;
    pollfd wait { fds[0], POLLIN, 0 };
    while (::poll(&wait, 1, 20000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        return nullptr;
    server->m_display = ":" + number;
    return server;
}

XServer::~XServer()
{
    if (m_pid <= 0)
        return;
    // Xvfb can take a SIGTERM while it is busy and then sleep until its next event, which may
    // never come: the process's exit waited with it. Another SIGTERM wakes it.
    for (int i = 0; i < 200; ++i) {
        if (i % 20 == 0)
            ::kill(m_pid, SIGTERM);
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        ::usleep(10'000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

XServer const& process_x_server()
{
    static auto const server = [] {
        auto started = XServer::start();
        if (!started)
            throw std::runtime_error("no private X server starts");
        ::setenv("DISPLAY", started->display().c_str(), 1);
        return started;
    }();
    return *server;
}

}

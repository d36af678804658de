#include "platform/process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ulvo_platform::process {

base::Result<pid_t> spawn(std::vector<std::string> const& argv)
{
    if (argv.empty())
        return std::unexpected(base::Error::invalid_input("a program needs a name"));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0)
        return std::unexpected(base::Error::from_errno(rc, fmt::format("cannot start {}", argv[0])));
    return pid;
}

base::Result<int> wait(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0)
            break;
        if (errno != EINTR)
            return std::unexpected(base::Error::from_errno(errno));
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

base::Result<int> run(std::vector<std::string> const& argv)
{
    return wait(TRY(spawn(argv)));
}

}

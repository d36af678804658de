#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/testing/x_server.h"

extern char** environ;

namespace bench {

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Starts `argv` (argv[0] looked up in PATH) on the display with this process's environment less
// its home and XDG folders, plus `extra_env` (which wins over an inherited variable of its name),
// its output dropped, in a process group of its own so that ending the group ends whatever it
// started; -1 when it could not start.
inline pid_t spawn(std::vector<std::string> argv, std::vector<std::string> const& extra_env, std::string const& display)
{
    // The first of two entries of one name is the one a program reads.
    auto given = [&](std::string_view text) {
        auto name = text.substr(0, text.find('=') + 1);
        for (auto const& extra : extra_env)
            if (extra.starts_with(name))
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("XDG_") && !given(text))
            env.emplace_back(text);
    }
    env.push_back("DISPLAY=" + display);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Runs `argv` as `spawn` starts it and waits for its end: its exit status, -1 when it did not start
// or did not exit.
inline int run(std::vector<std::string> argv, std::string const& display)
{
    auto pid = spawn(std::move(argv), {}, display);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a benchmark of the whole program starts from: a scratch folder of its own under the
// temporary folder, gone with the stage, a private X server, and the engine's folder (ULVO_LOK_DIR,
// else Debian's).
class Stage {
public:
    // `name` starts the scratch folder's name; none when the folder or the server could not be made.
    static std::unique_ptr<Stage> start(std::string const& name)
    {
        auto pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            return nullptr;
        std::unique_ptr<Stage> stage(new Stage(pattern));
        stage->server = base::testing::XServer::start("1600x1000x24");
        if (!stage->server)
            return nullptr;
        return stage;
    }
    ~Stage()
    {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    Stage(Stage const&) = delete;
    Stage& operator=(Stage const&) = delete;

    std::string const& display() const { return server->display(); }

    std::filesystem::path const scratch;
    std::string const engine { std::getenv("ULVO_LOK_DIR") ? std::getenv("ULVO_LOK_DIR") : "/usr/lib/libreoffice/program" };
    std::unique_ptr<base::testing::XServer> server;

private:
    explicit Stage(std::filesystem::path folder)
        : scratch(std::move(folder))
    {
    }
};

}

/*
 * Checks that display variables captured at one moment are what a child process later receives,
 * whatever has changed since. The test edits its own process environment, captures it, edits it
 * again, applies the capture to a child's list and reads back what a real child prints. Since
 * setenv affects the whole process, the original values are saved first and restored at the end.
 */
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/display_environment.h"

extern char** environ;

namespace ivra {
namespace {

// Runs /usr/bin/env with the given environment and returns what it prints.
std::string child_sees(std::vector<std::string> const& environment)
{
    // These pointers refer into the caller's strings, which must stay unchanged until the spawn.
    // The list needs its closing null.
    std::vector<char*> envp;
    for (auto const& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in order in the child: the pipe's write end becomes standard output, then
    // the unused read end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    char arg0[] = "env";
    char* argv[] = { arg0, nullptr };
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end must be closed before reading, or the loop would never see end of
    // file.
    close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    // Reaps the child only after its output is drained, so a full pipe cannot leave both sides
    // waiting.
    waitpid(pid, &status, 0);
    return out;
}

TEST(DisplayEnvironment, AChildSeesTheVariablesAsTheyWereAtCapture)
{
    auto saved = DisplayEnvironment::capture();
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":77", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
    auto captured = DisplayEnvironment::capture();
    EXPECT_EQ(captured.wayland_display, std::nullopt);
    EXPECT_EQ(captured.display, ":77");

    setenv("WAYLAND_DISPLAY", "wayland-9", 1);
    setenv("DISPLAY", ":88", 1);
    // DISPLAY must be replaced, while DISPLAYED merely shares its prefix and must survive, as must
    // KEEP.
    std::vector<std::string> child { "KEEP=1", "DISPLAY=:99", "DISPLAYED=yes" };
    // Adds the variable set after the capture. It was unset at capture, so apply has to remove it.
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).starts_with("WAYLAND_DISPLAY="))
            child.emplace_back(*entry);
    }
    captured.apply(child);
    auto seen = child_sees(child);
    EXPECT_NE(seen.find("KEEP=1\n"), std::string::npos);
    EXPECT_NE(seen.find("DISPLAYED=yes\n"), std::string::npos);
    EXPECT_NE(seen.find("DISPLAY=:77\n"), std::string::npos);
    EXPECT_NE(seen.find("XDG_RUNTIME_DIR=/run/user/77\n"), std::string::npos);
    EXPECT_EQ(seen.find("DISPLAY=:99"), std::string::npos);
    EXPECT_EQ(seen.find("WAYLAND_DISPLAY"), std::string::npos);

    // An absent value means unset, which differs from set but empty. The checks above are all
    // EXPECT, so a failed one still reaches this cleanup.
    auto restore = [](char const* name, std::optional<std::string> const& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    restore("WAYLAND_DISPLAY", saved.wayland_display);
    restore("DISPLAY", saved.display);
    restore("XDG_RUNTIME_DIR", saved.xdg_runtime_dir);
}

}
}

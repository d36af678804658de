/*
 * Runs the worker through the shell with too few arguments, so that it ends with exit 2, and
 * checks what it wrote to standard error, including the warning for an unusable ULVO_LOK_TILE_FD.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// A status of -1 means that the command did not exit normally.
struct Run {
    int status;
    std::string stderr_text;
};

// Runs the worker program with the given arguments, standard error captured; `shell` goes in front
// of the command and `redirections` after it.
Run run_worker(std::string const& arguments, std::string const& shell = "", std::string const& redirections = "")
{
    // The order of redirections matters: standard error is pointed at the pipe before standard
    // output goes to /dev/null. The other way round both would be lost.
    std::string command = shell + " " + std::string(ULVO_BINARY_DIR) + "/bin/ulvo-lok-worker " + arguments + " 2>&1 >/dev/null </dev/null "
        + redirections;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    int status = ::pclose(pipe);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, text };
}

TEST(WorkerEntry, FewerThanTwoArgumentsPrintUsageAndExit2)
{
    for (auto arguments : { "", "/usr/lib/libreoffice/program" }) {
        auto run = run_worker(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.stderr_text.find(" ERROR ulvo_lok_worker] usage: ulvo-lok-worker <install-path> <profile-dir>\n"), std::string::npos)
            << run.stderr_text;
        EXPECT_EQ(run.stderr_text.front(), '[');
    }
}

TEST(WorkerEntry, AnUnusableSharedTileMemoryIsReportedAndLeftAlone)
{
    struct Case {
        char const* value;
        char const* redirections;
        char const* reported;
    };
    // The values fail at different points: "junk" is no number, 2 is refused though standard error
    // is open, 9 is closed by the shell, and 9 on /dev/null is open but has no seals to query.
    for (auto [value, redirections, reported] : { Case { "junk", "", "junk is no descriptor" }, Case { "2", "", "2 is no descriptor" },
             Case { "9", "9<&-", "descriptor 9" }, Case { "9", "9</dev/null", "F_GET_SEALS" } }) {
        auto run = run_worker("", std::string("ULVO_LOK_TILE_FD=") + value, redirections);
        EXPECT_EQ(run.status, 2) << value;
        EXPECT_NE(run.stderr_text.find(std::string(" WARN  ulvo_lok::worker] lok-worker: no shared tile buffer: ") + reported),
            std::string::npos)
            << run.stderr_text;
    }
}

}

/*
 * Runs DesktopAppearance on a private session bus where a Python script plays the settings portal,
 * and checks the value it publishes, its change reports and its log lines. The bus address is in
 * the environment and the script has said it is ready before the reader starts, so the first
 * question finds someone to ask. Commands reach the script over a pipe, its signals cross the bus,
 * and the reader's callback counts reports that the test waits for. The last test runs with no
 * portal, and once with no bus either.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/testing/bus.h"
#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "framework/platform/desktop_appearance.h"

// Handed to posix_spawn below, so the script inherits this process's environment.
extern char** environ;

namespace ivra::platform {
namespace {

using namespace std::chrono_literals;

// The stand-in portal, spoken to through its standard input and output.
class StandIn {
public:
    StandIn(std::string const& address, int scheme, std::string const& mode = "new", int delay_ms = 0)
    {
        int in[2], out[2];
        // Close-on-exec keeps the original descriptors out of the script. It gets only the copies
        // on 0 and 1, because dup2 does not carry the flag over.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string script = ULVO_SOURCE_DIR "/framework/platform/tests/stand_in_settings.py";
        std::vector<std::string> args { "/usr/bin/python3", script, address, std::to_string(scheme), mode, std::to_string(delay_ms) };
        std::vector<char*> argv;
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn.
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        // The script has its own copies by now. If this process kept out[1] open, a script that
        // died would leave line() blocked instead of at end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = ::fdopen(in[1], "w");
        m_out = ::fdopen(out[0], "r");
        // Returns only once the script is ready, so a reader started afterwards does not race it.
        EXPECT_EQ(line(), "ready");
    }
    ~StandIn()
    {
        std::fclose(m_in);
        std::fclose(m_out);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Sends one command and waits until its signal is out.
    void say(std::string const& command)
    {
        std::fprintf(m_in, "%s\n", command.c_str());
        // A stream on a pipe is buffered: without the flush the command would stay here and line()
        // would wait for an answer that never comes.
        std::fflush(m_in);
        // "done" says that the signal was sent, not that the reader has handled it; for that the
        // tests wait on Changes.
        EXPECT_EQ(line(), "done") << command;
    }

private:
    // One line without its newline, or "(ended)" once the script has closed its output, so that a
    // dead script shows up in the failed expectation.
    std::string line()
    {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, m_out))
            return "(ended)";
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    pid_t m_pid { -1 };
    FILE* m_in { nullptr };
    FILE* m_out { nullptr };
};

// Counts the reader's change reports and waits for the next one.
struct Changes {
    std::mutex mutex;
    std::condition_variable arrived;
    int count { 0 };

    // The function keeps a pointer to this object, so a Changes must outlive its reader; the tests
    // declare it first.
    std::function<void()> callback()
    {
        return [this] {
            {
                // The lock ends before the notify, so a woken waiter does not run straight into a
                // held mutex.
                std::lock_guard lock(mutex);
                ++count;
            }
            arrived.notify_all();
        };
    }
    // `wanted` is the total since the start, not the number still to come: wait_for(2) returns at
    // once if two reports are already in.
    bool wait_for(int wanted)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 30s, [&] { return count >= wanted; });
    }
    int seen()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

// Waits for a value the reader publishes off the caller's thread.
bool becomes(DesktopAppearance& reader, std::uint8_t wanted)
{
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (reader.current() != wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(DesktopAppearance, ReadsThePortalsSchemeWithTheNewOrTheOldMethod)
{
    struct Case {
        char const* mode;
        int scheme;
        std::uint8_t appearance;
    };
    // Scheme 1 is published as 2, dark; schemes 0 and 2 are both published as 0, light.
    for (auto const& c : std::initializer_list<Case> { { "new", 1, 2 }, { "new", 0, 0 }, { "new", 2, 0 }, { "old", 1, 2 }, { "old", 2, 0 } }) {
        base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
        // start() is given no address, so this variable is what leads the reader to the private
        // bus.
        base::testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        StandIn portal(bus.address(), c.scheme, c.mode);
        Changes changes;
        auto reader = DesktopAppearance::start(changes.callback());
        EXPECT_TRUE(becomes(*reader, c.appearance)) << c.mode << " " << c.scheme;
    }
}

// Only the portal's own connection speaks for the desktop: a forged signal from another connection
// and one about another key change nothing. Each change is logged once.
TEST(DesktopAppearance, FollowsOnlyThePortalsOwnChangeOfTheScheme)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    // Drops the lines logged so far, so that those compared at the end are this test's.
    ivra::testing::take_logs();
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    base::testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    StandIn portal(bus.address(), 0);
    Changes changes;
    auto reader = DesktopAppearance::start(changes.callback());
    EXPECT_EQ(reader->current(), 0);
    portal.say("forge 1");
    portal.say("other 1");
    portal.say("set 1");
    ASSERT_TRUE(changes.wait_for(1));
    EXPECT_EQ(reader->current(), 2);
    EXPECT_EQ(changes.seen(), 1);
    portal.say("forge 0");
    portal.say("set 2");
    ASSERT_TRUE(changes.wait_for(2));
    EXPECT_EQ(reader->current(), 0);
    // Told the same again: no report.
    portal.say("set 0");
    // Schemes 2 and 0 both give 0, so the reports run: first for set 1, second for set 2, none for
    // set 0, third for this set 1.
    portal.say("set 1");
    ASSERT_TRUE(changes.wait_for(3));
    EXPECT_EQ(changes.seen(), 3);
    reader.reset();
    std::vector<std::string> said;
    // Cuts off the level and module before "appearance:" and passes over lines about other things.
    for (auto& line : ivra::testing::take_logs())
        if (line.find("appearance:") != std::string::npos)
            said.push_back(line.substr(line.find("appearance:")));
    EXPECT_EQ(said, (std::vector<std::string> { "appearance: the desktop prefers dark", "appearance: the desktop prefers light", "appearance: the desktop prefers dark" }));
}

// The first question waits at most a moment; an answer that comes later is reported as a change.
TEST(DesktopAppearance, AlateFirstAnswerIsNotWaitedForButReportedWhenItComes)
{
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    base::testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // The 600 ms must stay longer than start() is willing to wait, or the 0 expected below would
    // already be 2.
    StandIn portal(bus.address(), 1, "new", 600);
    Changes changes;
    auto reader = DesktopAppearance::start(changes.callback());
    EXPECT_EQ(reader->current(), 0);
    ASSERT_TRUE(changes.wait_for(1));
    EXPECT_EQ(reader->current(), 2);
}

TEST(DesktopAppearance, NoBusOrNoPortalIsLightWithOneInfoLine)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    base::testing::TempDir dir;
    struct Case {
        char const* what;
        bool with_bus;
        char const* line_start;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "no bus", false, "INFO ivra::platform: appearance: no session bus, light: " },
             { "no portal", true, "INFO ivra::platform: appearance: no desktop preference from the portal, light: " },
         }) {
        std::optional<base::testing::PrivateBus> bus;
        if (c.with_bus)
            bus.emplace(base::testing::PrivateBus::Services::None);
        // Without a bus the address names a socket in a fresh directory where nobody listens;
        // leaving the variable alone could lead to the session bus of the machine.
        base::testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus ? bus->address() : "unix:path=" + (dir / "no-bus").string());
        ivra::testing::take_logs();
        Changes changes;
        {
            auto reader = DesktopAppearance::start(changes.callback());
            EXPECT_EQ(reader->current(), 0) << c.what;
            auto deadline = std::chrono::steady_clock::now() + 30s;
            std::vector<std::string> lines;
            // The line may be written after start() has returned, so it is polled for, and the
            // first round that finds one ends the wait.
            while (lines.empty() && std::chrono::steady_clock::now() < deadline) {
                for (auto& line : ivra::testing::take_logs())
                    if (line.find("appearance:") != std::string::npos)
                        lines.push_back(line);
                std::this_thread::sleep_for(2ms);
            }
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_TRUE(lines[0].starts_with(c.line_start)) << lines[0];
        }
        // Light is also the value before an answer, so finding no preference is not a change.
        // Checked after the reader is gone.
        EXPECT_EQ(changes.seen(), 0) << c.what;
    }
}

}
}

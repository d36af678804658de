/*
 * Runs the start_failure program as a child process and checks what a failed start leaves behind:
 * the exit status, the text on standard error and the log file. Two tests fail directly; the other
 * two panic, one on either side of the first frame, to show which path the panic hook takes. Each
 * test uses its own temporary folder and sets the child's environment, which decides whether
 * logging starts and whether a dialog may appear.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "platform/tests/support.h"

namespace ulvo_platform::startup {
namespace {

using testing::Child;
using testing::read_file;
using testing::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;

// Holds the complete expected text, so a change to the wording, the blank lines or the final
// newline must be made here too.
std::string dialog_text(std::string const& message, std::string const& log)
{
    return "UlvoTable 无法启动。\nUlvoTable could not start.\n\n" + message + "\n\n日志 / Log: " + log + "\n";
}

TEST(StartupFailure, EndsWithStatusOneAndTheTextOnStandardError)
{
    TempDir dir;
    // The markup characters must reach standard error exactly as given, neither interpreted nor
    // escaped.
    auto message = std::string("the window did not open: no display <b>&amp;</b>");
    struct Case {
        char const* what;
        Env env;
    };
    // Whether the dialog is switched off, or cannot be shown at all, the way out is the same.
    for (auto const& [what, env] : std::initializer_list<Case> {
             { "switched off", { { "ULVO_NO_DIALOG", "" }, { "ULVO_TEST_LOG_DIR", std::nullopt } } },
             { "no display", { { "ULVO_NO_DIALOG", std::nullopt }, { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt }, { "ULVO_TEST_LOG_DIR", std::nullopt } } },
             { "no dialog program", { { "ULVO_NO_DIALOG", std::nullopt }, { "PATH", "/nonexistent" }, { "ULVO_TEST_LOG_DIR", std::nullopt } } },
         }) {
        Child failing({ testing::test_program("start_failure"), "fail", message }, env, dir.path());
        EXPECT_EQ(failing.wait(), 1) << what;
        // Compares only the beginning, so further output after the text is accepted; the next
        // test, with the dialog switched off, demands an exact match.
        EXPECT_TRUE(failing.err().starts_with(dialog_text(message, "none, logging did not start"))) << what << ": " << failing.err();
    }
}

TEST(StartupFailure, NamesTheLogFileOnceLoggingStarted)
{
    TempDir dir;
    Child failing({ testing::test_program("start_failure"), "fail", "logging did not start: nope" },
        { { "ULVO_NO_DIALOG", "1" }, { "ULVO_TEST_LOG_DIR", dir.path().string() }, { "ULVO_LOG", std::nullopt } }, dir.path());
    EXPECT_EQ(failing.wait(), 1);
    EXPECT_EQ(failing.err(), dialog_text("logging did not start: nope", (dir / "ulvo.log").string()));
    EXPECT_NE(read_file(dir / "ulvo.log").find("ERROR ulvo_platform::startup] UlvoTable cannot start: logging did not start: nope\n"), std::string::npos);
}

TEST(StartupFailure, TurnsAPanicBeforeTheFirstFrameIntoTheFailure)
{
    TempDir dir;
    Env env { { "ULVO_NO_DIALOG", "" }, { "ULVO_TEST_LOG_DIR", dir.path().string() }, { "ULVO_LOG", std::nullopt } };
    Child before({ testing::test_program("start_failure"), "panic-before" }, env, dir.path());
    EXPECT_EQ(before.wait(), 1);
    // The source position varies with the build, so the pattern accepts any path without spaces
    // and any number, as in "/src/start_failure.cpp:12: the grid needs a tab".
    std::regex panicked(R"(\n\nthe app panicked before its first frame: \S*start_failure\.cpp:\d+: the grid needs a tab\n\n)");
    EXPECT_TRUE(std::regex_search(before.err(), panicked)) << before.err();
    auto log = read_file(dir / "ulvo.log");
    EXPECT_NE(log.find("UlvoTable cannot start: the app panicked before its first frame: "), std::string::npos) << log;
    EXPECT_EQ(log.find("] panic: "), std::string::npos) << "the kept hook does not run";
}

TEST(StartupFailure, LeavesAPanicAfterTheFirstFrameToTheLog)
{
    TempDir dir;
    Env env { { "ULVO_NO_DIALOG", "" }, { "ULVO_TEST_LOG_DIR", dir.path().string() }, { "ULVO_LOG", std::nullopt } };
    Child after({ testing::test_program("start_failure"), "panic-after" }, env, dir.path());
    // After the first frame the process dies by SIGABRT instead of exiting with 1; on Linux that
    // signal is 6, so the expected value is 134.
    EXPECT_EQ(after.wait(), 128 + SIGABRT);
    EXPECT_EQ(after.err().find("could not start"), std::string::npos) << after.err();
    auto log = read_file(dir / "ulvo.log");
    EXPECT_NE(log.find("] panic: "), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot start"), std::string::npos) << log;
}

}
}

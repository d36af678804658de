/*
 * Runs a helper program against the installed engine in a child process, reads the name and result
 * pairs it prints into a map, and compares that map with the expected outcomes. The document comes
 * from the fixtures, while the profile and the saved file lie in a scratch folder.
 */
#include <fstream>
#include <map>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "lok/protocol/file_url.h"
#include "worker_process.h"

namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;

TEST(EngineCalls, WrapTheEngineWithTheirOwnErrors)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    auto scratch_url = protocol::path_to_file_url(scratch.path().native());
    auto document = protocol::path_to_file_url(ULVO_SOURCE_DIR "/lok/tests/fixtures/one-cell.fods");
    auto process = WorkerProcess::start(fs::path(ULVO_TEST_PROGRAMS) / "engine_calls",
        { ENGINE_DIR, protocol::path_to_file_url(profile.native()), document, scratch_url }, scratch.path(), profile);
    auto printed = process.printed_lines();
    std::map<std::string, std::string> results(printed.begin(), printed.end());
    auto status = process.wait();
    // Checked before the results, so a helper that crashed or gave up shows its own error text and
    // not a long map difference.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << process.error_text();

    std::map<std::string, std::string> expected {
        { "load missing", fmt::format("error Other: Unsupported URL <{}/missing.ods>: \"type detection failed\"", scratch_url) },
        { "part name", "ok Sheet1" },
        // Queries this engine does not have fail as for an engine without them.
        { "missing query", "error Other: no values for .uno:SelectedRange" },
        { "query with nul", "error InvalidInput: the string holds a NUL" },
        { "cell cursor", "ok { \"commandName\": \".uno:CellCursor\", \"" },
        { "post with nul", "error InvalidInput: the string holds a NUL" },
        { "save", "ok" },
        { "save nowhere", fmt::format("error Other: saveAs failed for {}/saved.ods/x.ods", scratch_url) },
        { "set clipboard", "ok" },
        // The flavour the engine has nothing for is left out.
        { "clipboard", "ok text/plain;charset=utf-8=2;" },
        { "selection", "ok hi" },
    };
    // Comparing whole maps makes a missing or an unexpected name fail just as a wrong value does.
    EXPECT_EQ(results, expected);
    // The refused save aimed below saved.ods as if it were a folder; the file must still be there.
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "saved.ods"));
}

}
}

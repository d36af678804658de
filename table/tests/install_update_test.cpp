// The program started as the install copy of a quitting one, from an app bundle in a home folder.
#include <csignal>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "base/testing/processes.h"
#include "platform/process.h"

namespace ulvo_table {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;

// The built window program, which the test places inside a bundle of its own.
fs::path const WINDOW_PROGRAM = fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-table-window";

// Runs the install copy three times: two command lines are refused with status 2, then a
// well-formed one gets as far as the install and ends with status 1.
TEST(InstallCopy, RefusesABadCommandLineAndLeavesTheInstallFailureForTheNextLaunch)
{
    TempDir root;
    auto bundle = root / "Apps" / "UlvoTable.app";
    fs::create_directories(bundle / "bin");
    auto program = bundle / "bin" / "ulvo-table-window";
    // Linked where it can be: the program is large.
    std::error_code linked;
    // A hard link fails across file systems, for one. The error code overload reports that instead
    // of throwing, so the copy below can take over.
    fs::create_hard_link(WINDOW_PROGRAM, program, linked);
    if (linked)
        fs::copy_file(WINDOW_PROGRAM, program);
    auto data = root / "data" / "UlvoOffice" / "ulvo-table";
    auto staged = data / "updates" / "ulvo-table-0.1.7.tar.gz";
    fs::create_directories(staged.parent_path());
    write_file(staged, "a release");
    // This file exists with the same content as the staged one, so its refusal can only come from
    // where it lies.
    write_file(root / "elsewhere.tar.gz", "a release");
    ScopedEnv data_home { "XDG_DATA_HOME", (root / "data").native() };

    // Gives the exit status and the trimmed error output. A program that could not be run gives -1
    // and no text, which equals none of the pairs expected below.
    auto run = [&](std::string const& file, std::string const& pid) {
        auto ran = ulvo_platform::process::capture({ program.native(), "--ulvo-install-update", file, bundle.native(), pid }, std::chrono::seconds(60));
        EXPECT_TRUE(ran) << ran.error().text();
        return ran ? std::pair(ran->status, ulvo_platform::process::trimmed_text(ran->err)) : std::pair(-1, std::string());
    };
    // The text begins with digits, so reading a number and ignoring the rest would wrongly accept
    // it as 12.
    EXPECT_EQ(run(staged.native(), "12ab"), std::pair(2, std::string("update: 12ab is not a process number")));
    EXPECT_EQ(run((root / "elsewhere.tar.gz").native(), "1"), std::pair(2, fmt::format("update: {}/elsewhere.tar.gz is not a staged update", root.path().native())));

    // A one-second sleep plays the quitting copy, giving the install copy a real process to wait
    // for.
    auto quitting = ulvo_platform::process::start_detached({ "sleep", "1" });
    ASSERT_TRUE(quitting);
    // Both lines are expected: the reopening is tried even after the install has failed.
    EXPECT_EQ(run(staged.native(), std::to_string(*quitting)),
        std::pair(1, std::string("update: the install failed: installing updates is not built for this platform\n"
                                 "update: the app did not reopen: reopening after an update is not built for this platform")));
    EXPECT_TRUE(base::testing::has_ended(*quitting)) << "it waited for the quitting copy";
    // The file keeps the bare reason, without the prefix printed to the error output.
    EXPECT_EQ(read_file(data / "updates" / "failed.txt"), "installing updates is not built for this platform");
    EXPECT_FALSE(fs::exists(root / "data" / "UlvoOffice" / "ulvo-table" / "ulvo.log")) << "the install copy keeps no log of its own";
}

}
}

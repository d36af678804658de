/*
 * Checks the path joining on fixed text with fake folder functions, then launch_arguments against
 * the process's real current folder. The later tests change that folder for the whole process, so
 * each puts it back before its first assertion on the results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "base/testing/files.h"
#include "ui/run/launch_arguments.h"

namespace ulvo_ui::run {
namespace {

base::Result<std::string> docs()
{
    return std::string("/home/u/docs");
}

// Fails whenever it is called, so a success with it proves that the folder was not asked for.
base::Result<std::string> unreadable()
{
    return base::Error::not_found("the current folder cannot be read: No such file or directory");
}

TEST(LaunchArguments, AreMadeAbsoluteWithoutTouchingTheFiles)
{
    struct Case {
        std::string_view argument;
        std::string_view path;
    };
    // "./x//y/./z.ods" splits into ".", "x", "", "y", "." and "z.ods"; the dots and the empty part
    // are dropped and the other three joined to the folder.
    for (auto [argument, path] : std::initializer_list<Case> {
             { "a.ods", "/home/u/docs/a.ods" },
             { "../b.ods", "/home/u/docs/../b.ods" },
             { "./x//y/./z.ods", "/home/u/docs/x/y/z.ods" },
             { "file:///tmp/a.ods", "/home/u/docs/file:/tmp/a.ods" },
             { "sub/", "/home/u/docs/sub/" },
             { ".", "/home/u/docs" },
             { "/tmp//a/./b", "/tmp/a/b" },
             { "/tmp/../a", "/tmp/../a" },
             { "//server/x", "//server/x" },
             { "///tmp/a", "/tmp/a" },
             { "/", "/" },
             { "/tmp/dir/", "/tmp/dir/" },
             { "no such \xff file", "/home/u/docs/no such \xff file" },
         })
        EXPECT_EQ(make_absolute(argument, &docs), path) << argument;
}

TEST(LaunchArguments, AnEmptyArgumentOrAnUnreadableFolderHasNoPlace)
{
    auto empty = make_absolute("", &docs);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "cannot make an empty path absolute");

    auto lost = make_absolute("a.ods", &unreadable);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().text(), "the current folder cannot be read: No such file or directory");
    // An absolute path needs no current folder.
    EXPECT_EQ(make_absolute("/a.ods", &unreadable), "/a.ods");
}

TEST(LaunchArguments, TakeEveryArgumentAfterTheProgramInOrder)
{
    base::testing::TempDir dir;
    auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Asked for after the change rather than taken from dir.path(), as getcwd gives a path with
    // symbolic links resolved and the two texts may differ.
    auto cwd = current_dir();
    char const* argv[] = { "ulvo-table", "a.ods", "/b.ods", "../c.ods" };
    auto paths = launch_arguments(argv);
    char const* with_empty[] = { "ulvo-table", "a.ods", "", "b.ods" };
    // One empty argument fails the whole call, although "a.ods" before it was already made
    // absolute.
    auto stopped = launch_arguments(with_empty);
    char const* alone[] = { "ulvo-table" };
    auto none = launch_arguments(alone);
    // A failed ASSERT returns from the test at once; restoring the folder after one could leave
    // later tests in the temporary folder.
    std::filesystem::current_path(here);

    ASSERT_TRUE(cwd);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (std::vector<std::string> { *cwd + "/a.ods", "/b.ods", *cwd + "/../c.ods" }));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "cannot make an empty path absolute");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(LaunchArguments, AFolderRemovedUnderTheProcessCannotBeJoined)
{
    auto here = std::filesystem::current_path();
    {
        base::testing::TempDir dir;
        std::filesystem::create_directory(dir.path() / "gone");
        std::filesystem::current_path(dir.path() / "gone");
        // On Linux a process may stay in a removed folder; getcwd then fails with ENOENT, which is
        // not ERANGE, so current_dir returns the error instead of growing its buffer.
        std::filesystem::remove(dir.path() / "gone");
        char const* argv[] = { "ulvo-table", "a.ods" };
        auto paths = launch_arguments(argv);
        std::filesystem::current_path(here);
        ASSERT_FALSE(paths);
        EXPECT_TRUE(paths.error().text().starts_with("the current folder cannot be read: ")) << paths.error().text();
    }
}

}
}

/*
 * Checks what an app keeps on disk: measuring the log and recovery data, clearing them, removing
 * trees and reading the recovery limits. The log is emptied at once, while clearing recovery only
 * leaves a marker file that a later clear_marked call acts on. The fixture points HOME at a
 * temporary folder, so calls that take only an AppKind work on the same folder the tests fill
 * through app.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/settings/settings.h"
#include "platform/storage/folders.h"
#include "platform/storage/remove_tree.h"
#include "platform/storage/stored.h"
#include "platform/tests/support.h"

namespace ulvo_platform::storage {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The order of the members matters: home has to be built first, because the initializers after it
// use its path.
class Stores : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv h { "HOME", home.path().string() };
    ScopedEnv d { "XDG_DATA_HOME", std::nullopt };
    fs::path app = home / ".local/share/UlvoOffice/ulvo-table";

    void SetUp() override { fs::create_directories(app); }
};

TEST_F(Stores, MeasureLogThenRecoveryWithLinksAsThemselves)
{
    auto empty = usage(AppKind::UlvoTable);
    ASSERT_TRUE(empty);
    // Data that does not exist yet counts as 0 bytes and is still listed, with the log before
    // recovery.
    EXPECT_EQ(*empty, (std::vector<std::pair<Stored, std::uint64_t>> { { Stored::Log, 0 }, { Stored::Recovery, 0 } }));

    write_file(app / "ulvo.log", std::string(100, 'x'));
    fs::create_directories(app / "recovery/doc");
    write_file(app / "recovery/index.json", std::string(10, 'x'));
    write_file(app / "recovery/doc/point", std::string(1000, 'x'));
    write_file(home / "big", std::string(50000, 'x'));
    auto target = (home / "big").string();
    fs::create_symlink(target, app / "recovery/link");
    auto sizes = usage(AppKind::UlvoTable);
    ASSERT_TRUE(sizes);
    // Recovery adds up 10 bytes of index.json, 1000 of the nested point file and the link's own
    // size, which is the length of the path it stores. The 50000 bytes of the file it points to
    // are left out.
    EXPECT_EQ(*sizes, (std::vector<std::pair<Stored, std::uint64_t>> { { Stored::Log, 100 }, { Stored::Recovery, 1010 + target.size() } }));
}

TEST_F(Stores, ClearTheLogAtOnceAndOnlyWhenItExists)
{
    // Clearing an absent log is an error and must not create the file as a side effect.
    auto missing = clear(AppKind::UlvoTable, Stored::Log);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(app / "ulvo.log"));

    write_file(app / "ulvo.log", "a line\n");
    ASSERT_TRUE(clear(AppKind::UlvoTable, Stored::Log));
    // The log is cut to zero length and stays in place; file_size would throw if it had been
    // removed.
    EXPECT_EQ(fs::file_size(app / "ulvo.log"), 0u);
    EXPECT_FALSE(*is_marked(AppKind::UlvoTable, Stored::Log));
}

TEST_F(Stores, ClearRecoveryAtTheNextStart)
{
    fs::create_directories(app / "recovery/doc");
    write_file(app / "recovery/doc/point", "sealed");
    ASSERT_TRUE(clear_marked(AppKind::UlvoTable));
    EXPECT_TRUE(fs::exists(app / "recovery/doc/point")) << "no marker, nothing cleared";

    ASSERT_TRUE(clear(AppKind::UlvoTable, Stored::Recovery));
    // Marking twice is allowed and has the same result as marking once: an empty marker file, with
    // the recovery data still there until clear_marked runs.
    ASSERT_TRUE(clear(AppKind::UlvoTable, Stored::Recovery));
    EXPECT_EQ(fs::file_size(app / ".clear-recovery"), 0u);
    EXPECT_TRUE(*is_marked(AppKind::UlvoTable, Stored::Recovery));
    EXPECT_FALSE(*is_marked(AppKind::UlvoTable, Stored::Log));
    EXPECT_TRUE(fs::exists(app / "recovery/doc/point"));

    // A link out of the folder is removed as a link; what it points to stays.
    fs::create_directories(home / "elsewhere");
    write_file(home / "elsewhere/keep", "mine");
    fs::create_directory_symlink(home / "elsewhere", app / "recovery/doc/out");
    // Clearing takes the marker away together with the folder, so the next start does not clear
    // again.
    ASSERT_TRUE(clear_marked(AppKind::UlvoTable));
    EXPECT_FALSE(fs::exists(app / "recovery"));
    EXPECT_FALSE(fs::exists(app / ".clear-recovery"));
    EXPECT_EQ(testing::read_file(home / "elsewhere/keep"), "mine");

    // A marker whose folder is already gone still clears.
    ASSERT_TRUE(clear(AppKind::UlvoTable, Stored::Recovery));
    ASSERT_TRUE(clear_marked(AppKind::UlvoTable));
    EXPECT_FALSE(*is_marked(AppKind::UlvoTable, Stored::Recovery));
}

TEST_F(Stores, RemoveALinkItselfNeverItsTarget)
{
    fs::create_directories(home / "elsewhere");
    write_file(home / "elsewhere/keep", "mine");
    // This time the recovery folder itself is the link, so removal must not follow even the path
    // it was given.
    fs::create_directory_symlink(home / "elsewhere", app / "recovery");
    ASSERT_TRUE(remove_tree(app / "recovery"));
    // symlink_status looks at the link itself, where a plain exists would follow it to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app / "recovery")));
    EXPECT_EQ(testing::read_file(home / "elsewhere/keep"), "mine");

    auto missing = remove_tree(app / "recovery");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);
}

TEST_F(Stores, ReadRecoveryLimitsStrictly)
{
    struct Case {
        std::string record;
        std::optional<RecoveryLimits> limits;
        std::string error;
    };
    // Accepted values run from 1 to 100 for keep and from 1 to 4096 for megabytes, both ends
    // included, so 0, 101 and 4097 fail. Negative numbers, fractions and numbers in quotes are
    // refused, not converted. A record that is not an object, such as 7, is reported under keep.
    for (auto const& [record, limits, error] : std::initializer_list<Case> {
             { "", RecoveryLimits { 20, 64 }, "" },
             { R"({"keep": 100, "megabytes": 4096})", RecoveryLimits { 100, 4096 }, "" },
             { R"({"keep": 1, "megabytes": 1})", RecoveryLimits { 1, 1 }, "" },
             { R"({"keep": 0, "megabytes": 64})", std::nullopt, R"(settings: recovery keep cannot be {"keep":0,"megabytes":64})" },
             { R"({"keep": 5})", std::nullopt, R"(settings: recovery megabytes cannot be {"keep":5})" },
             { R"({"keep": 101, "megabytes": 64})", std::nullopt, "settings: recovery keep cannot be" },
             { R"({"keep": 5, "megabytes": 4097})", std::nullopt, "settings: recovery megabytes cannot be" },
             { R"({"keep": -1, "megabytes": 64})", std::nullopt, "settings: recovery keep cannot be" },
             { R"({"keep": 5.5, "megabytes": 64})", std::nullopt, "settings: recovery keep cannot be" },
             { R"({"keep": "5", "megabytes": 64})", std::nullopt, "settings: recovery keep cannot be" },
             { R"(7)", std::nullopt, "settings: recovery keep cannot be 7" },
         }) {
        // The cases share one folder, so the file of the case before has to go; a case with an
        // empty record then runs without a settings file.
        fs::remove(app / "settings.json");
        if (!record.empty())
            write_file(app / "settings.json", R"({"recovery": )" + record + "}");
        auto got = recovery_limits(AppKind::UlvoTable);
        if (limits) {
            ASSERT_TRUE(got) << record << ": " << got.error().text();
            EXPECT_EQ(*got, *limits) << record;
        } else {
            ASSERT_FALSE(got) << record;
            EXPECT_EQ(got.error().kind(), base::ErrorKind::InvalidData);
            // Only the start of the message is compared, so a case may give just the part that
            // names the bad field.
            EXPECT_TRUE(got.error().text().starts_with(error)) << got.error().text();
        }
    }
}

}
}

/*
 * Checks where the per-user folders lie, which permissions they get when made, and how the theme
 * folder is found. The lookups read environment variables, so the tests set those with ScopedEnv
 * before each call and keep the override alive while the results are checked. Tests that touch the
 * disk point HOME at a temporary folder, which keeps the real account's data out of reach.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/storage/folders.h"
#include "platform/tests/support.h"

namespace ulvo_platform::storage {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

std::string account_home()
{
    // The password database does not depend on HOME, so this stays a valid expected value while a
    // case overrides that variable.
    return getpwuid(getuid())->pw_dir;
}

TEST(Folders, FollowHomeAndDataHome)
{
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> data;
        std::string app;
    };
    auto account = account_home();
    // An absolute XDG_DATA_HOME wins over HOME: "/x/data" gives "/x/data/UlvoOffice/ulvo-table". A
    // relative one is ignored, so "relative/data" falls back to "/h/.local/share".
    for (auto const& [home, data, app] : std::initializer_list<Case> {
             { "/h", std::nullopt, "/h/.local/share/UlvoOffice/ulvo-table" },
             { "/h", "/x/data", "/x/data/UlvoOffice/ulvo-table" },
             { "/h", "relative/data", "/h/.local/share/UlvoOffice/ulvo-table" },
             { "/h", "", "/h/.local/share/UlvoOffice/ulvo-table" },
             { "", std::nullopt, account + "/.local/share/UlvoOffice/ulvo-table" },
             { std::nullopt, "/x", "/x/UlvoOffice/ulvo-table" },
         }) {
        ScopedEnv h("HOME", home);
        ScopedEnv d("XDG_DATA_HOME", data);
        auto dir = app_dir(AppKind::UlvoTable);
        ASSERT_TRUE(dir) << dir.error().text();
        EXPECT_EQ(dir->string(), app) << home.value_or("(unset)") << " " << data.value_or("(unset)");
        EXPECT_EQ(*product_dir(), dir->parent_path());
    }
}

TEST(Folders, NameEachMemberOfTheFamily)
{
    ScopedEnv h("HOME", "/h");
    ScopedEnv d("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(app_dir(AppKind::UlvoDoc)->filename(), "ulvo-doc");
    EXPECT_EQ(app_dir(AppKind::UlvoPdf)->filename(), "ulvo-pdf");
    EXPECT_EQ(app_dir(AppKind::UlvoAgent)->filename(), "ulvo-agent");
    EXPECT_EQ(display_name(AppKind::UlvoPdf), "UlvoPDF");
}

mode_t mode_of(fs::path const& folder)
{
    struct stat info { };
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
    // bits, so an unexpected special bit fails the comparison too.
    return info.st_mode & 07777;
}

TEST(Folders, AreMadeForThisUserAloneWhateverTheUmask)
{
    TempDir dir;
    // With a mask of 0 the system strips nothing from the requested mode, so 0700 can only come
    // from create_dirs itself. The mask belongs to the whole process, hence it is put back before
    // the first assertion that could leave the test.
    auto old = ::umask(0);
    auto made = create_dirs(dir.path() / "a" / "b" / "c");
    ::umask(old);
    ASSERT_TRUE(made) << made.error().text();
    for (auto const* folder : { "a", "a/b", "a/b/c" })
        EXPECT_EQ(mode_of(dir.path() / folder), 0700u) << folder;
    // A folder already there keeps its mode: it may be a user's own.
    fs::permissions(dir.path() / "a", fs::perms(0755));
    ASSERT_TRUE(create_dirs(dir.path() / "a" / "d"));
    EXPECT_EQ(mode_of(dir.path() / "a"), 0755u);
    EXPECT_EQ(mode_of(dir.path() / "a" / "d"), 0700u);

    std::ofstream(dir.path() / "file") << "x";
    // A plain file in the way is an error both as a parent of the wanted folder and as the folder
    // itself.
    auto over_file = create_dirs(dir.path() / "file" / "inner");
    ASSERT_FALSE(over_file);
    auto into_file = create_dirs(dir.path() / "file");
    ASSERT_FALSE(into_file);
    EXPECT_NE(into_file.error().text().find("file"), std::string::npos) << into_file.error().text();
}

TEST(Folders, TheAppFolderAndTheProductFolderAreTightened)
{
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    ScopedEnv d("XDG_DATA_HOME", std::nullopt);
    auto share = home.path() / ".local" / "share";
    fs::create_directories(share / "UlvoOffice" / "ulvo-table");
    // The mode is set explicitly because create_directories is subject to the umask, and the test
    // needs folders that start out wider than 0700.
    for (auto const& folder : { share, share / "UlvoOffice", share / "UlvoOffice" / "ulvo-table" })
        fs::permissions(folder, fs::perms(0775));
    auto app = create_app_dir(AppKind::UlvoTable);
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_EQ(*app, share / "UlvoOffice" / "ulvo-table");
    EXPECT_EQ(mode_of(share), 0775u) << "the data folder is the user's";
    EXPECT_EQ(mode_of(share / "UlvoOffice"), 0700u);
    EXPECT_EQ(mode_of(*app), 0700u);

    TempDir fresh;
    // Here the data folder does not exist yet, so create_app_dir makes it and it gets 0700,
    // whereas the existing share folder above kept its 0775.
    ScopedEnv f("XDG_DATA_HOME", (fresh.path() / "data").string());
    auto made = create_app_dir(AppKind::UlvoDoc);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(mode_of(fresh.path() / "data"), 0700u);
    EXPECT_EQ(mode_of(*made), 0700u);
}

TEST(Folders, FindTheOmarchyThemeFolder)
{
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    {
        ScopedEnv o("ULVO_OMARCHY_DIR", std::nullopt);
        EXPECT_EQ(omarchy_theme_dir(), std::nullopt);

        fs::create_directories(home / "themes/one");
        fs::create_directories(home / ".local/state/omarchy");
        fs::create_directory_symlink(home / "themes/one", home / ".local/state/omarchy/current");
        // The answer is the path of the link, not the folder themes/one it leads to.
        EXPECT_EQ(omarchy_theme_dir(), home / ".local/state/omarchy/current");
    }
    {
        ScopedEnv o("ULVO_OMARCHY_DIR", "/no/such/folder");
        // A folder named by the variable is returned without having to exist.
        EXPECT_EQ(omarchy_theme_dir(), fs::path("/no/such/folder"));
    }
    {
        ScopedEnv o("ULVO_OMARCHY_DIR", "");
        EXPECT_EQ(omarchy_theme_dir(), fs::path(""));
    }
    {
        // The byte 0xFF is not valid UTF-8, so it comes back as the replacement character U+FFFD,
        // which is EF BF BD in UTF-8.
        ScopedEnv o("ULVO_OMARCHY_DIR", "/t\xff");
        EXPECT_EQ(omarchy_theme_dir(), fs::path("/t\xEF\xBF\xBD"));
    }
}

}
}

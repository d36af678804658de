#include <gtest/gtest.h>

#include <pwd.h>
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
        EXPECT_EQ(omarchy_theme_dir(), home / ".local/state/omarchy/current");
    }
    {
        ScopedEnv o("ULVO_OMARCHY_DIR", "/no/such/folder");
        EXPECT_EQ(omarchy_theme_dir(), fs::path("/no/such/folder"));
    }
    {
        ScopedEnv o("ULVO_OMARCHY_DIR", "");
        EXPECT_EQ(omarchy_theme_dir(), fs::path(""));
    }
    {
        ScopedEnv o("ULVO_OMARCHY_DIR", "/t\xff");
        EXPECT_EQ(omarchy_theme_dir(), fs::path("/t\xEF\xBF\xBD"));
    }
}

}
}

/*
 * Checks the two asset sources: one that reads files below a folder and one that serves bytes
 * built into the program. A load answers on two levels, an outer result for errors and an inner
 * optional for whether the asset exists, and the tests keep the two apart. The last test reaches
 * its source through an application on the headless platform.
 */
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/application.h"
#include "framework/core/asset_source.h"
#include "framework/platform/headless/headless_platform.h"

namespace ivra {
namespace {

std::string text_of(AssetBytes const& bytes)
{
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

TEST(FolderAssets, ServesFilesBelowItsFolderOnly)
{
    base::testing::TempDir dir;
    std::filesystem::create_directories(dir / "root/icons");
    base::testing::write_file(dir / "root/icons/check.svg", "<svg/>");
    base::testing::write_file(dir / "secret.txt", "outside");
    FolderAssets assets(dir / "root");

    auto found = assets.load("icons/check.svg");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(text_of(**found), "<svg/>");
    EXPECT_FALSE((*found)->is_borrowed());

    // An absolute path, held for the loop: a temporary's text would be gone before the loop ran.
    std::string absolute = (dir / "secret.txt").string();
    // Each of these counts as not found, not as an error. The fourth climbs out of root and would
    // land on secret.txt, which does exist, so its absence shows that the path was refused.
    for (char const* path : { "icons/none.svg", "", "../secret.txt", "icons/../../secret.txt", absolute.c_str() }) {
        auto missing = assets.load(path);
        ASSERT_TRUE(missing) << path;
        EXPECT_FALSE(*missing) << path;
    }
    // A folder is there but has no bytes to serve, so this is an error and not a missing asset.
    auto folder = assets.load("icons");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind(), base::ErrorKind::InvalidInput);
}

TEST(FolderAssets, RefusesAFileOverTheLimitAndAFifoWithoutWaiting)
{
    base::testing::TempDir dir;
    base::testing::write_file(dir / "big", std::string(1000, 'x'));
    // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999.
    ASSERT_TRUE(read_whole_file(dir / "big", 1000));
    auto over = read_whole_file(dir / "big", 999);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), base::ErrorKind::InvalidData);

    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(read_whole_file(dir / "pipe"));
}

TEST(StaticAssets, ServesItsBytesWithoutACopy)
{
    // Static storage keeps the bytes alive for as long as anything borrows them, and lets the
    // constexpr table below refer to them.
    static constexpr std::array<std::uint8_t, 3> font { 1, 2, 3 };
    static constexpr std::array files { StaticAssets::File { "fonts/a.ttf", font } };
    auto source = std::make_shared<StaticAssets const>(files);

    auto shared = std::make_shared<platform::HeadlessDispatcher>(1);
    Application application(std::make_shared<platform::headless::HeadlessPlatform>(shared));
    auto installed = std::move(application).with_assets(source).cell();
    auto app = installed->borrow();
    auto found = app->asset_source()->load("fonts/a.ttf");
    ASSERT_TRUE(found && *found);
    // Equal addresses prove that no copy was made on the way through the application; equal
    // contents would not.
    EXPECT_EQ((*found)->data(), font.data());
    EXPECT_TRUE((*found)->is_borrowed());
    EXPECT_FALSE(*app->asset_source()->load("fonts/b.ttf"));
}

}
}

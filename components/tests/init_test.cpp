#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/assets/assets.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/value/tests/allocation_counter.h"

namespace ulvo_ivra_component {
namespace {

TEST(Init, RefusesASourceThatLacksTheLibrarysFilesAndNamesTheFirst)
{
    ivra::testing::AppFixture fx;
    auto result = fx.update([](ivra::App& app) { return init(app); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
        "ulvo: the asset source lacks 319 of Ulvo's files, first fonts/Inter-Italic.ttf: not found; pass `ulvo_ivra_component::Assets`, or `Assets::before` "
        "your own, to `Application::with_assets`");
    EXPECT_FALSE(fx.update([](ivra::App& app) { return app.has_global<theme::Theme>(); })) << "nothing after the check runs";
}

TEST(Init, AcceptsTheEmbeddedSourceLogsTheCheckAndTheFontsAndInstallsTheTheme)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::AppFixture fx;
    fx.update([](ivra::App& app) { app.set_asset_source(std::make_shared<AssetsSource const>()); });
    ivra::testing::take_logs();
    auto result = fx.update([](ivra::App& app) { return init(app); });
    ASSERT_TRUE(result) << result.error().message();
    auto logs = ivra::testing::take_logs();
    auto check = std::ranges::find(logs, "INFO ulvo_ivra_component: assets: the app's source loads all of Ulvo's files");
    auto fonts = std::ranges::find(logs, "INFO ulvo_ivra_component::assets: assets: registering 7 fonts");
    ASSERT_NE(check, logs.end()) << ::testing::PrintToString(logs);
    ASSERT_NE(fonts, logs.end()) << ::testing::PrintToString(logs);
    EXPECT_LT(check, fonts) << "the check comes first";
    EXPECT_TRUE(fx.update([](ivra::App& app) { return app.has_global<theme::Theme>(); }));
}

TEST(Init, CopiesNoByteOfTheEmbeddedFiles)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under the address sanitizer";
    ivra::testing::AppFixture fx;
    fx.update([](ivra::App& app) { app.set_asset_source(std::make_shared<AssetsSource const>()); });
    std::size_t smallest = SIZE_MAX, icons = 0;
    for (auto const& path : Assets::list("")) {
        auto size = Assets::load(path.view())->size();
        if (path.view().ends_with(".ttf"))
            smallest = std::min(smallest, size);
        if (path.view().starts_with("icons/"))
            icons += size;
    }
    ivra_test::AllocationCounter counter;
    auto result = fx.update([](ivra::App& app) { return init(app); });
    auto bytes = counter.bytes();
    ASSERT_TRUE(result) << result.error().message();
    // Everything init allocates is less than half of what a copy of one font file, or of every
    // icon while checking the source, would take.
    EXPECT_LT(bytes, std::min(smallest, icons) / 2) << counter.allocations() << " allocations";
}

}
}

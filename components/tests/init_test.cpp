#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/assets/assets.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"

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

}
}

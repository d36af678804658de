#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "ui/updates/launch_check.h"

namespace ulvo_ui::updates {
namespace {

TEST(LaunchUpdateCheck, SaysWhyItChecksNothingForWhereTheProgramLies)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::AppFixture fixture;
    struct Case {
        char const* executable;
        char const* logged;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "/work/build/bin/ulvo-table", "INFO ulvo_ui::updates: update: a dev build; no check" },
             { "/usr/lib/UlvoTable.app/bin/ulvo-table", "INFO ulvo_ui::updates: update: the package manager updates this app" },
             { "/opt/UlvoTable.app/ulvo-table", "INFO ulvo_ui::updates: update: the package manager updates this app" },
             { "/home/someone/Apps/UlvoTable.app/ulvo-table", "INFO ulvo_ui::updates: update: this build has no release check" },
         }) {
        ivra::testing::take_logs();
        fixture.update([&](ivra::App& app) { launch_update_check(ulvo_platform::AppKind::UlvoTable, app, c.executable); });
        EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { c.logged }) << c.executable;
    }
    // The test program lies in no bundle: a development build.
    ivra::testing::take_logs();
    fixture.update([](ivra::App& app) { launch_update_check(ulvo_platform::AppKind::UlvoTable, app); });
    EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { "INFO ulvo_ui::updates: update: a dev build; no check" });
}

}
}

/*
 * Tests the stall arithmetic on plain durations, the running watch on a dispatcher whose clock the
 * test moves by hand, and the reading of ULVO_SMOKE. Logs are captured and emptied before each
 * check, so a comparison sees just the lines of its own step.
 */
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "ui/run/smoke.h"
#include "ui/run/stalls.h"

namespace ulvo_ui::run {
namespace {

using namespace std::chrono_literals;

TEST(Stalls, OnlyALagOverATenthOfASecondIsAStall)
{
    EXPECT_EQ(stall_lag(300ms), 280ms);
    // The 20 ms tick is taken off first: 121 leaves 101, just over the limit, and 120 leaves
    // exactly 100, which is not.
    EXPECT_EQ(stall_lag(121ms), 101ms);
    EXPECT_EQ(stall_lag(120ms), std::nullopt);
    EXPECT_EQ(stall_lag(110ms), std::nullopt);
    EXPECT_EQ(stall_lag(5ms), std::nullopt);
}

TEST(Stalls, TheWatchLogsTheMainThreadsBusyTime)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::AppFixture fixture;
    fixture.update([](ivra::App& app) { watch_stalls(app); });
    auto& dispatcher = *fixture.dispatcher;
    // Brings the watch to its first timer, so that its start time is taken before the clock moves.
    dispatcher.run_until_parked();
    ivra::testing::take_logs();
    // The main thread held for 300 ms past the watch's start, then for 110 ms.
    dispatcher.advance_clock(300ms);
    dispatcher.run_until_parked();
    EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { "WARN ulvo_ui::run: ui: the main thread was busy 280 ms" });
    dispatcher.advance_clock(110ms);
    dispatcher.run_until_parked();
    // 110 ms less the tick is a lag of 90 ms, under the limit.
    EXPECT_TRUE(ivra::testing::take_logs().empty());
    // And it goes on ticking.
    dispatcher.advance_clock(20ms);
    // A tick on time leaves no lag and logs nothing; the next, 500 ms long, gives 480.
    dispatcher.run_until_parked();
    dispatcher.advance_clock(500ms);
    dispatcher.run_until_parked();
    EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { "WARN ulvo_ui::run: ui: the main thread was busy 480 ms" });
}

TEST(Smoke, ReadsOneOrHoldAndWarnsOfAnythingElse)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    struct Case {
        std::optional<std::string> value;
        SmokeMode mode;
        bool warned;
    };
    for (auto const& c : std::initializer_list<Case> { { std::nullopt, SmokeMode::Off, false }, { "1", SmokeMode::Ready, false },
             { "hold", SmokeMode::Hold, false }, { "yes", SmokeMode::Off, true }, { "", SmokeMode::Off, true }, { "HOLD", SmokeMode::Off, true } }) {
        base::testing::ScopedEnv smoke("ULVO_SMOKE", c.value);
        ivra::testing::take_logs();
        EXPECT_EQ(smoke_mode(), c.mode) << c.value.value_or("(unset)");
        auto logs = ivra::testing::take_logs();
        if (c.warned) {
            // The value is read in warned cases alone, each of which has one; the unset case would
            // have nothing to dereference.
            EXPECT_EQ(logs, std::vector<std::string> { "WARN ulvo_ui::run: run: ULVO_SMOKE=" + *c.value + " is not 1 or hold, ignored" });
        } else {
            EXPECT_TRUE(logs.empty()) << c.value.value_or("(unset)");
        }
    }
}

}
}

/*
 * Pins down what the settings code relies on from app globals: when observers of Current run, and
 * what reaching a global that was never set does.
 */
#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"
#include "ui/settings/current.h"

namespace ulvo_ui::settings {
namespace {

// A global that is reached before anyone sets it, as the storage section's state is.
struct Limited {
    int stored { 0 };
};

struct Observed {
    ivra::testing::AppFixture fixture;
    int runs { 0 };

    // The observer captures this, so an Observed must stay where it was built. The count is reset
    // last, so runs caused by the set-up are not counted.
    Observed()
    {
        fixture.update([&](ivra::App& app) {
            app.set_global(Current {});
            app.observe_global<Current>([this](ivra::App&) {
                   ++runs;
                   return true;
               })
                .detach();
        });
        runs = 0;
    }
};

TEST(CurrentGlobal, EveryWriteWakesItsObserversOncePerFlush)
{
    struct Case {
        char const* what;
        std::function<void(ivra::App&)> write;
        int runs;
    };
    // Taking the global for writing counts as a write even if nothing changes, and two writes
    // within one update still give a single run.
    for (auto const& c : std::initializer_list<Case> {
             { "taken for writing, nothing changed", [](ivra::App& app) { (void)app.global_mut<Current>(); }, 1 },
             { "set twice", [](ivra::App& app) { app.set_global(Current {}); app.set_global(Current { {}, "x", {}, {} }); }, 1 },
             { "read only", [](ivra::App& app) { (void)app.global<Current>(); }, 0 },
         }) {
        Observed o;
        o.fixture.update(c.write);
        EXPECT_EQ(o.runs, c.runs) << c.what;
    }
}

TEST(CurrentGlobal, GetOrInsertTheDefaultKeepsWhatIsThereAndAMissingGlobalStops)
{
    ivra::testing::AppFixture fixture;
    fixture.update([](ivra::App& app) {
        EXPECT_EQ(app.default_global<Limited>().stored, 0);
        app.default_global<Limited>().stored = 7;
        // The value and the address both stay the same, so a later call neither resets the state
        // nor moves it.
        auto& again = app.default_global<Limited>();
        EXPECT_EQ(again.stored, 7);
        EXPECT_EQ(&again, &app.default_global<Limited>());
    });
    // Unlike default_global, global does not create a missing value: it ends the process with this
    // message, hence a death test.
    EXPECT_DEATH(fixture.update([](ivra::App& app) { (void)app.global<Current>(); }), "no state of type ulvo_ui::settings::Current exists");
}

}
}

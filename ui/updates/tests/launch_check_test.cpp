/*
 * The tests cover the update check made at launch: whether it runs at all, and what it does with
 * the note of a failed install. The program's path decides first, and only a bundle in a home
 * folder gets the shared update state; the setting then decides whether the service is asked. A
 * manual check, the app menu and the banner all depend on that state, so the tests look at them
 * after the launch.
 */
#include <gtest/gtest.h>

#include "ui/commands/actions.h"
#include "ui/commands/menus.h"
#include "ui/settings/current.h"
#include "ui/shell/tests/shell_catalog.h"
#include "ui/updates/launch_check.h"
#include "ui/updates/tests/updates_fixture.h"

namespace ulvo_ui::updates {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::UpdatesFixture;

// Replaces the whole settings global, so every setting but this one has its default value.
void checks(bool on, ivra::App& app)
{
    settings::Current current;
    current.shared.check_updates = on;
    app.set_global(std::move(current));
}

TEST(LaunchUpdateCheck, SaysWhyItChecksNothingForWhereTheProgramLies)
{
    UpdatesFixture fx;
    FakeService fake;
    // An empty release is the answer for "nothing newer". It counts as a fetch, unlike a check
    // that finds the list of answers used up.
    fake.answers = { std::optional<Release> {}, std::optional<Release> {} };
    struct Case {
        char const* executable;
        bool checks;
        char const* logged;
        bool made;
    };
    // The action handler is registered before the first launch check, so the rows without an
    // update state show that the handler itself copes with having none.
    fx.update([](ivra::App& app) { on_check_for_updates(app); });
    // One app serves all the rows, and a state once made stays in it. The row that makes the state
    // must therefore be the last, as the others expect none. The first three have the setting on
    // and still ask nothing, which shows that the path alone stops them.
    for (auto const& c : std::initializer_list<Case> {
             { "/work/build/bin/ulvo-table", true, "INFO update: a dev build; no check", false },
             { "/usr/lib/UlvoTable.app/bin/ulvo-table", true, "INFO update: the package manager updates this app", false },
             { "/opt/UlvoTable.app/ulvo-table", true, "INFO update: the package manager updates this app", false },
             { "/home/someone/Apps/UlvoTable.app/bin/ulvo-table", false, "INFO update: no check at launch; it is off in settings", true },
         }) {
        // Reading the log also empties it, so the next look returns only this row's lines.
        UpdatesFixture::logs(TARGET);
        fx.update([&](ivra::App& app) {
            checks(c.checks, app);
            launch_update_check(ulvo_platform::AppKind::UlvoTable, app, c.executable, fake.service());
        });
        EXPECT_EQ(UpdatesFixture::logs(TARGET), std::vector<std::string> { c.logged }) << c.executable;
        EXPECT_EQ(fx.entity().has_value(), c.made) << c.executable;
        // Without the state the action does nothing and the app menu offers no check.
        if (!c.made) {
            fx.update([](ivra::App& app) { app.dispatch_global_action(office::CheckForUpdates {}); });
            fx.settle();
            EXPECT_EQ(fake.fetches, 0u) << c.executable;
        }
        // The check is offered in the first menu only when the state exists, so the menu has to be
        // built anew after each launch.
        auto offers = fx.update([](ivra::App& app) {
            shell::testing::use_catalog(app);
            auto menus = commands::app_menus(ulvo_platform::AppKind::UlvoTable, {}, false, {}, app, [](ulvo_platform::AppKind) { return false; });
            return std::ranges::any_of(menus.front().items, [](ivra::MenuItem const& item) { return item.name == "Check for Updates…"; });
        });
        EXPECT_EQ(offers, c.made) << c.executable;
    }
    auto made = fx.state();
    EXPECT_EQ(made.app_folder, fs::path("/home/someone/Apps/UlvoTable.app"));
    EXPECT_FALSE(made.offer);
    EXPECT_FALSE(made.failure_note);

    // The checks off, a manual check still asks.
    fx.update([](ivra::App& app) { app.dispatch_global_action(office::CheckForUpdates {}); });
    fx.settle();
    // The count runs over all the rows: no launch asked anything, and the one fetch comes from the
    // manual check just above.
    EXPECT_EQ(fake.fetches, 1u);

    // The test program lies in no bundle: a development build.
    UpdatesFixture::logs(TARGET);
    // A second app without the replaced path and service, so the launch check uses its defaults
    // and judges where the test program really lies.
    ivra::testing::AppFixture plain;
    plain.update([](ivra::App& app) { launch_update_check(ulvo_platform::AppKind::UlvoTable, app); });
    EXPECT_EQ(UpdatesFixture::logs(TARGET), std::vector<std::string> { "INFO update: a dev build; no check" });
}

TEST(LaunchUpdateCheck, ChecksWhenTheSettingsAllowAndTakesTheFailureNoteOnce)
{
    UpdatesFixture fx;
    FakeService fake;
    // The answers are used in order: the first launch finds nothing newer, the second finds 0.1.7.
    fake.answers = { std::optional<Release> {}, testing::release("0.1.7") };
    auto note = fx.data_folder() / "updates" / "failed.txt";
    fs::create_directories(note.parent_path());
    base::testing::write_file(note, "installing updates is not built for this platform");
    // Called twice on the same app to play two launches. Settling lets the check finish and its
    // answer reach the state before the test looks.
    auto launch = [&] {
        fx.update([&](ivra::App& app) {
            checks(true, app);
            launch_update_check(ulvo_platform::AppKind::UlvoTable, app, "/home/ann/Apps/UlvoTable.app/bin/ulvo-table", fake.service());
        });
        fx.settle();
    };
    UpdatesFixture::logs(TARGET);
    launch();
    EXPECT_EQ(UpdatesFixture::logs(TARGET), std::vector<std::string> { "INFO update: nothing newer at launch" });
    // The launch moves the note from the file into the state, where it stays until
    // take_failure_note is called. Reading the state does not use it up.
    EXPECT_EQ(fx.state().failure_note, std::optional<std::string>("installing updates is not built for this platform"));
    EXPECT_FALSE(fs::exists(note)) << "read once, then deleted";
    EXPECT_EQ(fx.update([](ivra::App& app) { return take_failure_note(app); }), std::optional<std::string>("installing updates is not built for this platform"));
    EXPECT_EQ(fx.update([](ivra::App& app) { return take_failure_note(app); }), std::nullopt) << "taken out once";

    // By now the file is deleted and the note is taken out of the state, so this launch has no
    // place left to find it.
    launch();
    EXPECT_FALSE(fx.state().failure_note) << "the next launch finds no note";
    ASSERT_TRUE(fx.state().offer);
    EXPECT_EQ(fx.state().offer->version.text(), "0.1.7");
    EXPECT_EQ(fx.shown(), (std::vector<std::string> { "Download", "x" })) << "the banner shows the release found at launch";
}

}
}

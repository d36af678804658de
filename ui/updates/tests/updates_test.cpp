/*
 * The tests follow an update from the check through the download to the restart that installs it.
 * Most of them put an offer and a stage into the shared state by hand, call one step and compare
 * the stage, the events and the log, which together show whether an outcome is told to the user or
 * only logged. The stage goes from Offered through Fetching to Fetched, and falls back to Offered
 * when a download fails. A restart only notes the file to install; the installer starts later,
 * when the quit really happens.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "ui/quit.h"
#include "ui/updates/tests/updates_fixture.h"

namespace ulvo_ui::updates {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::release;
using testing::UpdatesFixture;

// Puts offer and stage into one text to compare, such as "0.1.7 Fetching(0.5)". Without an offer
// the stage is left out, since it then belongs to no release.
std::string shown_stage(Updates const& state)
{
    if (!state.offer)
        return "none";
    return state.offer->version.text() + " " + stage_text(state.stage);
}

TEST(UpdateChecks, TheAnswerOfACheckAtLaunchAndOnRequest)
{
    // The offer and the stage are what the state holds before the answer comes; after,
    // dismissed_after, events and logged are what must be found once it is applied.
    struct Case {
        char const* what;
        std::optional<Release> offer;
        Stage stage;
        bool manual;
        base::Result<std::optional<Release>> answer;
        std::string after;
        bool dismissed_after;
        std::vector<std::string> events;
        std::vector<std::string> logged;
    };
    auto fetched = Stage { Fetched { "/d/updates/u.tar.gz" } };
    // A newer release replaces the offer only while the stage is Offered. Once a download runs or
    // is done, the newer one is logged and the state stays as it was. With nothing newer or an
    // error, a check at launch only logs, while a manual one sends an event and logs nothing. An
    // error's text is joined with its cause, as in "cannot fetch: no answer".
    std::vector<Case> cases {
        { "newer at launch", std::nullopt, Offered {}, false, release("0.1.7"), "0.1.7 Offered", false, {}, {} },
        { "newer on request", std::nullopt, Offered {}, true, release("0.1.7"), "0.1.7 Offered", false, {}, {} },
        { "an offer replaced by a newer answer", release("0.1.7"), Offered {}, false, release("0.1.8"), "0.1.8 Offered", false, {}, {} },
        { "newer while downloading", release("0.1.7"), Fetching { 0.5f }, false, release("0.1.8"), "0.1.7 Fetching(0.5)", true, {},
            { "INFO update: 0.1.8 waits; a release is already on its way" } },
        { "newer once downloaded", release("0.1.7"), fetched, true, release("0.1.8"), "0.1.7 Fetched(/d/updates/u.tar.gz)", true, {},
            { "INFO update: 0.1.8 waits; a release is already on its way" } },
        { "nothing newer at launch", std::nullopt, Offered {}, false, std::optional<Release> {}, "none", true, {}, { "INFO update: nothing newer at launch" } },
        { "nothing newer on request", std::nullopt, Offered {}, true, std::optional<Release> {}, "none", true, { "latest" }, {} },
        { "a failure at launch", std::nullopt, Offered {}, false, base::Error::other("cannot fetch").with_cause(base::Error::timed_out("no answer")), "none", true,
            {}, { "WARN update: the launch check failed: cannot fetch: no answer" } },
        { "a failure on request", std::nullopt, Offered {}, true, base::Error::other("cannot fetch").with_cause(base::Error::timed_out("no answer")), "none", true,
            { "failed: cannot fetch: no answer" }, {} },
    };
    for (auto const& c : cases) {
        UpdatesFixture fx;
        FakeService fake;
        fx.make(fake.service());
        UpdatesFixture::logs(TARGET);
        fx.in_updates([&](Updates& state, ivra::Context<Updates>& cx) {
            state.offer = c.offer;
            state.stage = c.stage;
            // Every case starts with a closed banner, so finding it open afterwards proves that
            // the answer reopened it.
            state.dismissed = true;
            // The answer is applied directly, without a fetch, so each case tests only what the
            // state makes of it.
            apply_check(state, c.manual, c.answer, cx);
        });
        fx.settle();
        EXPECT_EQ(shown_stage(fx.state()), c.after) << c.what;
        EXPECT_EQ(fx.state().dismissed, c.dismissed_after) << c.what;
        EXPECT_EQ(fx.events, c.events) << c.what;
        EXPECT_EQ(UpdatesFixture::logs(TARGET), c.logged) << c.what;
    }
}

TEST(UpdateChecks, ACheckWhileAReleaseIsOnItsWayAsksNothingAndOnRequestBringsTheBannerBack)
{
    UpdatesFixture fx;
    FakeService fake;
    fake.answers = { release("0.1.7") };
    fx.make(fake.service());
    fx.update([](ivra::App& app) { check_now(app); });
    fx.settle();
    EXPECT_EQ(shown_stage(fx.state()), "0.1.7 Offered");
    EXPECT_EQ(fx.shown(), (std::vector<std::string> { "Download", "x" }));

    // Sets up by hand what a finished download and a closed banner would leave, so no download has
    // to run.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.stage = Fetched { "/d/updates/u.tar.gz" };
        state.dismissed = true;
        cx.notify();
    });
    EXPECT_EQ(fx.shown(), std::vector<std::string> {}) << "dismissed";
    UpdatesFixture::logs(TARGET);
    // The false says that the check is not a manual one. It logs the same line as the manual check
    // below, but only the manual one opens the banner again.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) { check_for_update(state, false, cx); });
    EXPECT_TRUE(fx.state().dismissed) << "a check at launch leaves the banner closed";
    fx.update([](ivra::App& app) { check_now(app); });
    fx.settle();
    // One line for each of the two checks; both stop before they ask the service.
    EXPECT_EQ(UpdatesFixture::logs(TARGET), (std::vector<std::string> { "INFO update: a release is already on its way", "INFO update: a release is already on its way" }));
    EXPECT_EQ(fake.fetches, 1u) << "no second question";
    EXPECT_FALSE(fx.state().dismissed);
    EXPECT_EQ(fx.shown(), std::vector<std::string> { "x" }) << "ready, and this build cannot install";
}

TEST(UpdateDownload, TheResultTakesTheStageOnlyForTheReleaseStillOffered)
{
    struct Case {
        char const* what;
        Release offered;
        base::Result<fs::path> result;
        std::string after;
        std::vector<std::string> events;
        std::vector<std::string> logged;
    };
    // A good result moves the stage to Fetched, and an error moves it back to Offered with an
    // event. A result for a release that is no longer offered changes nothing and is only logged.
    // The first case logs a second line because the fake service says by default that this build
    // cannot install.
    std::vector<Case> cases {
        { "the same release", release("0.1.7"), fs::path("/d/updates/u.tar.gz"), "0.1.7 Fetched(/d/updates/u.tar.gz)", {},
            { "INFO update: 0.1.7 is Fetched(/d/updates/u.tar.gz)", "INFO update: 0.1.7 is ready in /d/updates/u.tar.gz; this build cannot install it" } },
        { "an error", release("0.1.7"), base::Error::invalid_data("the file has sha256 00, the release says aa"), "0.1.7 Offered",
            { "failed: the file has sha256 00, the release says aa" }, { "INFO update: 0.1.7 is Offered" } },
        { "another release offered by then", release("0.1.8"), fs::path("/d/updates/u.tar.gz"), "0.1.8 Fetching(0.25)", {},
            { "WARN update: a download for another release was dropped" } },
    };
    // The version and the address are the same and only the digest differs. The result must still
    // be dropped, as the file was fetched for a release with other contents.
    auto other_digest = release("0.1.7");
    other_digest.sha256 = std::string(64, 'b');
    cases.push_back({ "the same version with another digest", other_digest, fs::path("/d/updates/u.tar.gz"), "0.1.7 Fetching(0.25)", {},
        { "WARN update: a download for another release was dropped" } });
    for (auto const& c : cases) {
        UpdatesFixture fx;
        FakeService fake;
        fx.make(fake.service());
        UpdatesFixture::logs(TARGET);
        fx.in_updates([&](Updates& state, ivra::Context<Updates>& cx) {
            state.offer = c.offered;
            // A stage in the middle of a download makes a dropped result visible: it must still
            // read Fetching(0.25) afterwards.
            state.stage = Fetching { 0.25f };
            // The result belongs to 0.1.7 with the usual digest in every case; what varies is the
            // release the state offers by then.
            finish_download(state, release("0.1.7"), c.result, cx);
        });
        fx.settle();
        EXPECT_EQ(shown_stage(fx.state()), c.after) << c.what;
        EXPECT_EQ(fx.events, c.events) << c.what;
        EXPECT_EQ(UpdatesFixture::logs(TARGET), c.logged) << c.what;
    }
}

TEST(UpdateDownload, TheBannerDownloadsWithProgressAndEndsReadyOrOfferedAgain)
{
    UpdatesFixture fx;
    FakeService fake;
    // The fake sends these in one go and then ends, so after settling only the final stage can be
    // seen. The steps in between have a test of their own below.
    fake.fractions = { 0.25f, 0.5f, 1.0f };
    fx.make(fake.service());
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.offer = release("0.1.7");
        cx.notify();
    });
    ASSERT_TRUE(fx.press("Download"));
    fx.settle();
    EXPECT_EQ(shown_stage(fx.state()), "0.1.7 Fetched(/data/updates/app-0.1.7.tar.gz)");
    EXPECT_EQ(fake.downloads, 1u);
    // The stage is Fetched by now, so this call must not start a second download.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) { download_release(state, cx); });
    fx.settle();
    EXPECT_EQ(fake.downloads, 1u) << "only an offered release downloads";

    // A failed one offers the download again.
    fake.downloaded = base::Error::not_found("cannot fetch https://releases.example/u.tar.gz: 404");
    // The service in use reads the changed result, so no new one is needed. The stage is set back
    // by hand, because a download starts only from Offered.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.stage = Offered {};
        download_release(state, cx);
    });
    fx.settle();
    EXPECT_EQ(shown_stage(fx.state()), "0.1.7 Offered");
    EXPECT_EQ(fx.events, std::vector<std::string> { "failed: cannot fetch https://releases.example/u.tar.gz: 404" });
    // The failure leaves the banner open with its button, so the user can try again.
    EXPECT_EQ(fx.shown(), (std::vector<std::string> { "Download", "x" }));
}

TEST(UpdateDownload, AFastDownloadMovesTheBannerAboutOnceAFrameAndEndsAtOnce)
{
    UpdatesFixture fx;
    FakeService fake;
    // The test hands over each fraction itself, which ties every value to a known point of the
    // clock. Each feed blocks the test's thread until the value is reported, so the download has
    // to run on another thread.
    fake.stepped = true;
    fx.make(fake.service());
    auto updates = *fx.entity();
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.offer = release("0.1.7");
        download_release(state, cx);
    });
    std::vector<std::string> notified;
    // Observed only once the download has begun, so the list holds the progress and the end but
    // not the start.
    fx.update([&](ivra::App& app) {
        app.observe(updates.entity_id(), [&](ivra::App& app) {
               notified.push_back(stage_text(app.read(updates).stage));
               return true;
           })
            .detach();
    });
    auto& dispatcher = *fx.app.dispatcher;
    // Runs what is ready and nothing more; the clock moves only where the test moves it.
    auto run = [&] {
        while (dispatcher.run_one()) { }
    };

    fake.feed(0.25f);
    run();
    EXPECT_EQ(notified, std::vector<std::string> { "Fetching(0.25)" }) << "the first value shows at once";
    fake.feed(0.5f);
    // Both values arrive within the wait that 0.25 began. 0.625 takes the place of 0.5, which is
    // never shown.
    fake.feed(0.625f);
    run();
    dispatcher.advance_clock(std::chrono::milliseconds(12));
    run();
    EXPECT_EQ(notified.size(), 1u) << "values that come soon after the last one wait";
    // Nothing had moved after 12 ms and the newest value shows at 13 ms, so the wait between two
    // values ends after more than 12 and at most 13 ms.
    dispatcher.advance_clock(std::chrono::milliseconds(1));
    run();
    EXPECT_EQ(notified, (std::vector<std::string> { "Fetching(0.25)", "Fetching(0.625)" })) << "after the wait, only the newest counts";

    // The end does not wait.
    fake.feed(0.75f);
    // The end comes while 0.75 may still be waiting its turn, and no clock step follows. The last
    // notification must be the finished file all the same; whether 0.75 was shown before it is
    // left open.
    fake.end();
    dispatcher.run_until_parked();
    EXPECT_EQ(notified.back(), "Fetched(/data/updates/app-0.1.7.tar.gz)");
    EXPECT_EQ(std::ranges::count(notified, std::string("Fetching(0.5)")), 0);
}

TEST(UpdateBanner, OffersARestartOnlyOnceReadyAndOnlyWhereTheBuildCanInstall)
{
    struct Case {
        Stage stage;
        bool can_install;
        std::vector<std::string> buttons;
    };
    // Each stage is tried with and without the ability to install. The restart appears in only one
    // of the six rows, with a release fetched and a build that can install; the download button
    // depends on the stage alone.
    for (auto const& c : std::initializer_list<Case> {
             { Offered {}, false, { "Download", "x" } },
             { Fetching { 0.3f }, false, { "x" } },
             { Fetched { "/d/updates/u.tar.gz" }, false, { "x" } },
             { Offered {}, true, { "Download", "x" } },
             { Fetching { 0.3f }, true, { "x" } },
             { Fetched { "/d/updates/u.tar.gz" }, true, { "Restart to update", "x" } },
         }) {
        UpdatesFixture fx;
        FakeService fake;
        fx.make(fake.service(c.can_install));
        fx.in_updates([&](Updates& state, ivra::Context<Updates>& cx) {
            state.offer = release("0.1.7");
            state.stage = c.stage;
            cx.notify();
        });
        auto stage = stage_text(c.stage);
        EXPECT_EQ(fx.shown(), c.buttons) << stage << " can install " << c.can_install;
        // Asks the handlers too, so that a restart is missing as an action and not only as a
        // button. The expected value comes from the first label, as "Restart to update" sorts
        // before "x".
        auto restart = fx.in_updates([&](Updates& state, ivra::Context<Updates>& cx) { return banner_handlers(state, cx.weak_entity()).restart.has_value(); });
        EXPECT_EQ(restart, c.buttons.front() == "Restart to update") << stage;

        // Dismissed, the banner is gone at the next frame and the stage stays.
        ASSERT_TRUE(fx.press("x"));
        // The press itself does not draw, so this shows that closing the banner asked for a new
        // frame.
        EXPECT_TRUE(fx.wants_frame()) << stage;
        EXPECT_EQ(fx.shown(), std::vector<std::string> {}) << stage;
        EXPECT_TRUE(fx.state().dismissed);
        EXPECT_EQ(stage_text(fx.state().stage), stage);
    }
}

TEST(UpdateInstall, ARestartWaitsForTheQuitAndACancelledQuitInstallsNothing)
{
    UpdatesFixture fx;
    FakeService fake;
    fx.make(fake.service(true));
    int quits = 0;
    fx.update([&](ivra::App& app) {
        // The quit handler only counts, so the test process goes on and the test decides whether
        // the quit goes through or is cancelled.
        app.set_global(QuitHandler { std::make_shared<std::function<void(ivra::App&)> const>([&quits](ivra::App&) { ++quits; }) });
    });
    // The stage is still Offered, so there is no file to install: the call must neither quit nor
    // note anything.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.offer = release("0.1.7");
        install_and_quit(state, cx);
    });
    fx.settle();
    EXPECT_EQ(quits, 0) << "only a downloaded release restarts";
    EXPECT_FALSE(fx.state().install_at_quit);

    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.stage = Fetched { "/d/updates/u.tar.gz" };
        cx.notify();
    });
    ASSERT_TRUE(fx.press("Restart to update"));
    fx.settle();
    EXPECT_EQ(quits, 1) << "the quit goes through the window's quit handler";
    // So far the path is only noted. The installer is not started here but by the function
    // install_at_quit, which the test calls later to play the quit itself.
    EXPECT_EQ(fx.state().install_at_quit, std::optional<fs::path>("/d/updates/u.tar.gz"));

    // The unsaved-changes question was cancelled: a plain quit later starts nothing.
    UpdatesFixture::logs(TARGET);
    fx.update([](ivra::App& app) { quit_stopped(app); });
    // The second call finds nothing noted and logs nothing, which is why a single line is expected
    // for both.
    fx.update([](ivra::App& app) { quit_stopped(app); });
    EXPECT_EQ(UpdatesFixture::logs(TARGET), std::vector<std::string> { "INFO update: the quit stopped; nothing installs" });
    // The cancelled quit cleared the noted path, so a later quit has nothing to start.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) { install_at_quit(state, cx.app()); });
    EXPECT_TRUE(fake.started.empty());
    EXPECT_EQ(shown_stage(fx.state()), "0.1.7 Fetched(/d/updates/u.tar.gz)") << "the banner still offers the restart";

    // A restart that goes through starts the install copy with the quitting process's id.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) { install_and_quit(state, cx); });
    // The first call notes the path and asks for the quit, the second plays the quit going
    // through. In this order the path is there when it is needed.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) { install_at_quit(state, cx.app()); });
    ASSERT_EQ(fake.started.size(), 1u);
    // The words are the program, the flag, the downloaded file, the bundle's folder and this
    // process's id. The new copy needs the id to wait until this process has ended.
    EXPECT_EQ(fake.started[0], (std::vector<std::string> { "/home/ann/Apps/UlvoTable.app/bin/ulvo-table", "--ulvo-install-update", "/d/updates/u.tar.gz", "/home/ann/Apps/UlvoTable.app", std::to_string(::getpid()) }));
    EXPECT_EQ(UpdatesFixture::logs(TARGET), std::vector<std::string> { "INFO update: installs after this quit" });

    // Neither an unknown program nor a failed start is hidden.
    fake.executable = base::Error::not_found("cannot find the running executable");
    // The path is set by hand, so only the lookup of the program can fail here. The error is
    // logged, as the app is already quitting.
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.install_at_quit = "/d/updates/u.tar.gz";
        install_at_quit(state, cx.app());
    });
    // The program can be found again, so this time the error comes from the start itself.
    fake.executable = fs::path("/home/ann/Apps/UlvoTable.app/bin/ulvo-table");
    fake.start_error = base::Error::permission_denied("cannot start /home/ann/Apps/UlvoTable.app/bin/ulvo-table");
    fx.in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.install_at_quit = "/d/updates/u.tar.gz";
        install_at_quit(state, cx.app());
    });
    EXPECT_EQ(UpdatesFixture::logs(TARGET), (std::vector<std::string> { "ERROR update: the installer did not start: cannot find the running executable", "ERROR update: the installer did not start: cannot start /home/ann/Apps/UlvoTable.app/bin/ulvo-table" }));
    // Still only the start from before: the first failure never reached the start, and the fake
    // does not record a start that it refuses.
    EXPECT_EQ(fake.started.size(), 1u);
}

}
}

/*
 * Checks the panels, autosave and recovery records of the app's settings file, both as they are
 * read at start and as they are written back. Panel widths wait 500 ms on the manual clock before
 * they are saved, the autosave switch is saved as soon as queued work runs, and the recovery
 * limits are saved within the call itself. For panels and autosave, failures must show up in
 * Current, as unreadable or unsaved, and in the log, while a later good write clears them. A file
 * has to be in place before init() for its records to be read at start.
 */
#include <gtest/gtest.h>

#include "platform/storage/stored.h"
#include "ui/settings/autosave.h"
#include "ui/settings/panels.h"
#include "ui/settings/recovery.h"
#include "ui/settings/tests/settings_fixture.h"

namespace ulvo_ui::settings {
namespace {

using namespace support;
using panels::Panels;
using panels::Side;
using panels::Widths;

constexpr auto KIND = ulvo_platform::AppKind::UlvoTable;

TEST(PanelsRecord, IsReadAtStartAndARefusedOneLeavesBothWidthsUnset)
{
    struct Case {
        char const* record;
        Widths expected;
        std::optional<std::string> error;
    };
    // One refused side discards the other: a good left of 240 is lost when right is 0. Null, for a
    // side or for the whole record, just means unset and is no error. 1e39 is refused because it
    // does not fit a float, whose largest value is about 3.4e38.
    for (auto const& c : std::initializer_list<Case> {
             { R"({"left": 240, "right": null})", { 240, std::nullopt }, std::nullopt },
             { R"({"left": 250.5})", { 250.5f, std::nullopt }, std::nullopt },
             { "null", {}, std::nullopt },
             { R"({"left": 240, "right": 0})", {}, "settings: panels right cannot be 0" },
             { R"({"left": -3})", {}, "settings: panels left cannot be -3" },
             { R"({"left": "240"})", {}, R"(settings: panels left cannot be "240")" },
             { R"({"left": 1e39})", {}, "settings: panels left cannot be 1e+39" },
             { "[240, 300]", {}, "settings: panels cannot be [240,300]" },
         }) {
        SettingsFixture f;
        replace_file(f.own_file(), std::string(R"({"panels": )") + c.record + "}");
        // Emptied before init(), not after, because the line under test is logged while init()
        // reads the record.
        ivra::testing::take_logs();
        f.init();
        EXPECT_EQ(f.update([](ivra::App& app) { return app.global<Panels>().widths; }), c.expected) << c.record;
        auto unreadable = f.current().unreadable;
        auto logged = f.logged("panel widths unreadable");
        if (!c.error) {
            EXPECT_TRUE(unreadable.empty()) << c.record;
            EXPECT_TRUE(logged.empty()) << c.record;
            continue;
        }
        // The value is quoted as JSON, so the string "240" keeps its quotes in the message and can
        // be told from the number 240.
        EXPECT_EQ(unreadable["panels"], *c.error) << c.record;
        EXPECT_EQ(logged, std::vector<std::string> { "ERROR ulvo_ui::settings::panels: settings: panel widths unreadable: " + *c.error }) << c.record;
    }
}

TEST(PanelsRecord, ADragIsWrittenHalfASecondAfterItAsFloatingPointAndAQuitWritesAPendingOne)
{
    SettingsFixture f;
    // The "later" key stands for one that the panels code does not own; it must survive the save.
    replace_file(f.own_file(), R"({"later": true, "panels": {"left": 240, "right": null}})");
    f.init();
    ivra::testing::take_logs();
    f.update([](ivra::App& app) { panels::set_panel_width(Side::Right, 300, app); });
    f.advance(499ms);
    EXPECT_TRUE(f.logged("panels saved").empty());
    f.advance(1ms);
    EXPECT_EQ(f.logged("panels saved").size(), 1u);
    auto text = base::testing::read_file(f.own_file());
    // The whole record is rewritten, not just the dragged side: left turns from 240 into 240.0 as
    // well, and the file is indented by two spaces.
    EXPECT_NE(text.find("\"panels\": {\n    \"left\": 240.0,\n    \"right\": 300.0\n  }"), std::string::npos) << text;
    EXPECT_EQ(read_json(f.own_file())["later"], true);

    // Dragged again and quit at once: the quit hook writes it; the task that was waiting finds
    // nothing left.
    f.update([](ivra::App& app) { panels::set_panel_width(Side::Left, 200, app); });
    // Calls the quit hook directly, without shutting the app down, so the clock can still be moved
    // on to the waiting task's time.
    f.update([](ivra::App& app) { panels::save_panels_at_quit(app); });
    EXPECT_EQ(f.logged("panels saved").size(), 1u);
    EXPECT_EQ(read_json(f.own_file())["panels"].dump(), R"({"left":200.0,"right":300.0})");
    f.advance(500ms);
    EXPECT_TRUE(f.logged("panels saved").empty());
    EXPECT_TRUE(f.current().unsaved.empty());
}

// A newer drag's wait replaces the older one, which writes nothing; and the app ends 100 ms after
// a drag with its save still waiting on its timer, which the address-sanitized build checks for
// leaks.
TEST(PanelsRecord, ANewerDragReplacesTheWaitingSaveAndAnAppEndingWhileOneWaitsLeavesNothing)
{
    SettingsFixture f;
    f.init();
    ivra::testing::take_logs();
    f.update([](ivra::App& app) { panels::set_panel_width(Side::Left, 250, app); });
    f.advance(300ms);
    f.update([](ivra::App& app) { panels::set_panel_width(Side::Left, 260, app); });
    // Now at 600 ms: the first drag's save would have been due at 500 ms, so an empty log shows it
    // was replaced. The second drag, made at 300 ms, is due at 800 ms.
    f.advance(300ms);
    EXPECT_TRUE(f.logged("panels saved").empty());
    f.advance(200ms);
    EXPECT_EQ(f.logged("panels saved").size(), 1u);
    EXPECT_EQ(read_json(f.own_file())["panels"].dump(), R"({"left":260.0,"right":null})");
    // This save would be due 500 ms from now, but the fixture is destroyed after 100 ms.
    f.update([](ivra::App& app) { panels::set_panel_width(Side::Right, 310, app); });
    f.advance(100ms);
}

TEST(PanelsRecord, AFailedWriteIsNotedAndTheNextGoodOneClearsItAndTheUnreadableEntry)
{
    SettingsFixture f;
    // A width of 0 is refused, which gives the unreadable entry that the good write at the end has
    // to clear.
    replace_file(f.own_file(), R"({"panels": {"left": 0}})");
    f.init();
    EXPECT_TRUE(f.current().unreadable.contains("panels"));
    // The file broken by hand: every write of it fails.
    replace_file(f.own_file(), "{");
    ivra::testing::take_logs();
    f.update([](ivra::App& app) { panels::set_panel_width(Side::Left, 300, app); });
    f.advance(500ms);
    auto current = f.current();
    // Stops the test here if the entry is missing, since the next line builds its expected text
    // from it.
    ASSERT_TRUE(current.unsaved.contains("panels"));
    EXPECT_EQ(f.logged("not saved"), std::vector<std::string> { "ERROR ulvo_ui::settings::panels: settings: panel widths not saved: " + current.unsaved["panels"] });
    replace_file(f.own_file(), "{}");
    // No new drag is made: the failed width is still held as unsaved, and the quit hook tries it
    // again now that the file can be parsed.
    f.update([](ivra::App& app) { panels::save_panels_at_quit(app); });
    current = f.current();
    EXPECT_FALSE(current.unsaved.contains("panels"));
    EXPECT_FALSE(current.unreadable.contains("panels"));
    EXPECT_EQ(read_json(f.own_file())["panels"].dump(), R"({"left":300.0,"right":null})");
}

TEST(AutosaveRecord, OnlyABooleanReadsAndAnythingElseIsOffWithItsText)
{
    struct Case {
        // Empty means that no file is written at all, which differs from the record text "null":
        // the first is simply off, the second is an error.
        std::optional<char const*> record;
        bool on;
        std::optional<std::string> error;
    };
    // Nothing is converted to a boolean: 1 and the string "true" both leave autosave off. Null is
    // refused here, although the panels record takes it as unset.
    for (auto const& c : std::initializer_list<Case> {
             { std::nullopt, false, std::nullopt },
             { "true", true, std::nullopt },
             { "false", false, std::nullopt },
             { "null", false, "settings: autosave cannot be null" },
             { R"("true")", false, R"(settings: autosave cannot be "true")" },
             { "1", false, "settings: autosave cannot be 1" },
         }) {
        SettingsFixture f;
        if (c.record)
            replace_file(f.own_file(), std::string(R"({"autosave": )") + *c.record + "}");
        ivra::testing::take_logs();
        f.init();
        auto what = std::string(c.record.value_or("absent"));
        EXPECT_EQ(f.update([](ivra::App& app) { return autosave::autosave_enabled(app); }), c.on) << what;
        auto unreadable = f.current().unreadable;
        if (!c.error) {
            EXPECT_TRUE(unreadable.empty()) << what;
            continue;
        }
        EXPECT_EQ(unreadable["autosave"], *c.error) << what;
        EXPECT_EQ(f.logged("autosave unreadable"), std::vector<std::string> { "ERROR ulvo_ui::settings::autosave: settings: autosave unreadable: " + *c.error })
            << what;
    }
}

TEST(AutosaveRecord, SwitchedOnOffAndOnQuicklyOnlyTheLastIsWritten)
{
    SettingsFixture f;
    replace_file(f.own_file(), R"({"autosave": "broken"})");
    f.init();
    ivra::testing::take_logs();
    // All three switches happen in one update, before any queued save can run, so one save is
    // logged and it carries the last value.
    f.update([](ivra::App& app) {
        autosave::set_autosave(true, app);
        autosave::set_autosave(false, app);
        autosave::set_autosave(true, app);
    });
    // The clock is not moved: the autosave save waits on no timer, unlike the panels one.
    f.dispatcher().run_until_parked();
    EXPECT_EQ(f.logged("autosave saved").size(), 1u);
    EXPECT_EQ(read_json(f.own_file())["autosave"], true);
    EXPECT_TRUE(f.update([](ivra::App& app) { return autosave::autosave_enabled(app); }));
    EXPECT_FALSE(f.current().unreadable.contains("autosave")) << "a good write clears it";

    // Each switch of its own is written.
    f.update([](ivra::App& app) { autosave::set_autosave(false, app); });
    f.dispatcher().run_until_parked();
    EXPECT_EQ(f.logged("autosave saved").size(), 1u);
    EXPECT_EQ(read_json(f.own_file())["autosave"], false);
}

TEST(AutosaveRecord, WithoutASettingsFileTheSwitchHoldsForTheRunAndSaysWhy)
{
    SettingsFixture f;
    // Sets both globals by hand in place of init(), so Current is left at its defaults and names
    // no settings file to save to.
    f.update([](ivra::App& app) {
        app.set_global(Current {});
        app.set_global(autosave::Autosave {});
        autosave::set_autosave(true, app);
    });
    f.dispatcher().run_until_parked();
    // The switch keeps its new value in memory although the save failed; only the unsaved entry
    // tells that it will not outlast the run.
    EXPECT_TRUE(f.update([](ivra::App& app) { return autosave::autosave_enabled(app); }));
    EXPECT_EQ(f.current().unsaved["autosave"], "no settings file for this app");
    EXPECT_FALSE(fs::exists(f.own_file()));
}

TEST(RecoveryRecord, IsWrittenKeepThenMegabytesUnlessOvertaken)
{
    SettingsFixture f;
    // Needs no init(), as the call takes no app. The result has two layers: the outer one says
    // whether the save failed, the inner boolean whether anything was written.
    auto written = save_recovery_limits(KIND, 10, 256, std::nullopt);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_TRUE(*written);
    EXPECT_EQ(read_json(f.own_file())["recovery"].dump(), R"({"keep":10,"megabytes":256})");
    // Read back through the storage section's own reader, so the writer and the reader must agree
    // on the record's layout.
    EXPECT_EQ(ulvo_platform::storage::recovery_limits(KIND), (ulvo_platform::storage::RecoveryLimits { 10, 256 }));

    auto counter = std::make_shared<std::atomic<std::uint64_t>>(5);
    // The ticket holds number 4 while the shared counter is already at 5, so a newer save has been
    // asked for. The call succeeds but returns false, and the limits of 10 and 256 stay in the
    // file.
    written = save_recovery_limits(KIND, 1, 1, ulvo_platform::settings::SaveTicket { counter, 4 });
    ASSERT_TRUE(written);
    EXPECT_FALSE(*written);
    EXPECT_EQ(read_json(f.own_file())["recovery"].dump(), R"({"keep":10,"megabytes":256})");
}

}
}

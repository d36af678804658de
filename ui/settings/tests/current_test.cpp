/*
 * Tests the shared settings from file to app global against a real folder, a manual clock and,
 * where another program must write, a separate process. A test builds a fixture, starts the
 * settings model with `init`, causes a change and then drives the dispatcher until the effect
 * shows. Timers move on when the test advances the clock, while file events arrive in real time,
 * so a test waits for the reload's timer before advancing. Log lines are checked beside the
 * values, because they show how often a reload changed something.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <latch>

#include "platform/process.h"
#include "ui/settings/tests/settings_fixture.h"

namespace ulvo_ui::settings {
namespace {

using namespace support;
using ulvo_platform::settings::Appearance;
using ulvo_platform::settings::Language;
using ulvo_platform::settings::Motion;
using ulvo_platform::settings::SaveTicket;
using ulvo_platform::settings::Shared;

// What the fully filled file must give, with the spaces around the author already gone.
Shared every_field_set()
{
    Shared shared;
    shared.appearance = Appearance::Dark;
    shared.language = Language::ZhCn;
    shared.motion = Motion::Reduce;
    shared.check_updates = true;
    shared.omarchy_sync = false;
    shared.author = "Ann Lee";
    return shared;
}

TEST(SharedSettings, AreReadAtStartAndOneBadValueOrABrokenFileLeavesEveryFieldAtItsDefault)
{
    struct Case {
        char const* what;
        std::optional<std::string> file;
        // An empty `Shared` stands for the defaults, expected in each case but the fully filled
        // one.
        Shared expected;
        // The whole error text; a text ending in ": " is only its start.
        std::optional<std::string> error;
    };
    // Five good fields to go beside the bad appearance: they must fall back to their defaults too,
    // not just the bad one.
    auto const ALL = R"("language": "zh-CN", "motion": "reduce", "check_updates": true, "omarchy_sync": false, "author": "Ann Lee")";
    for (auto const& c : std::initializer_list<Case> {
             { "no file and no folder", std::nullopt, {}, std::nullopt },
             { "every field, the author trimmed", R"({"appearance": "dark", "language": "zh-CN", "motion": "reduce", "check_updates": true,
                 "omarchy_sync": false, "author": " \t Ann Lee  ", "unknown": [1]})",
                 every_field_set(), std::nullopt },
             { "appearance blue", fmt::format(R"({{"appearance": "blue", {}}})", ALL), {}, R"(settings: appearance cannot be "blue")" },
             { "a null author", R"({"appearance": "dark", "author": null})", {}, "settings: author cannot be null" },
             { "check_updates a text", R"({"check_updates": "yes", "language": "zh-CN"})", {}, R"(settings: check_updates cannot be "yes")" },
             { "broken JSON", R"({"appearance": "dark",)", {}, "" },
         }) {
        // A new fixture for each case, so that no file, folder or global carries over from the
        // case before.
        SettingsFixture f;
        if (c.file)
            replace_file(f.shared_file(), *c.file);
        // Empties the log capture, so the lines checked below come from this case's `init`.
        ivra::testing::take_logs();
        f.init();
        auto current = f.current();
        EXPECT_EQ(current.shared, c.expected) << c.what;
        // Also holds for the case that starts without a folder: `init` has to create it, or there
        // would be nothing to watch.
        EXPECT_TRUE(fs::is_directory(f.folder())) << c.what << ": the folder is there to be watched";
        auto unreadable = f.logged("unreadable");
        if (!c.error) {
            EXPECT_FALSE(current.read_error) << c.what << ": " << current.read_error.value_or("");
            EXPECT_TRUE(unreadable.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(current.read_error) << c.what;
        // For an empty expected text the check covers just the file's path at the front; the
        // wording after it is left open.
        if (c.error->empty()) {
            EXPECT_TRUE(current.read_error->starts_with(f.shared_file().string() + ": ")) << c.what << ": " << *current.read_error;
        } else {
            EXPECT_EQ(*current.read_error, *c.error) << c.what;
        }
        // Comparing the whole vector also proves that the failure was logged once.
        EXPECT_EQ(unreadable, std::vector<std::string> { "ERROR ulvo_ui::settings: settings: unreadable, defaults in force: " + *current.read_error }) << c.what;
    }
}

TEST(SetSetting, WritesTheKeyAndTheGlobalFollowsOnlyOnceTheFileIsReadBack)
{
    SettingsFixture f;
    // Holds a key the settings do not know, to show that a save changes its own key and leaves the
    // others.
    replace_file(f.shared_file(), R"({"later": {"kept": [1, 2]}, "appearance": "light", "author": "Ann"})");
    f.init();
    ivra::testing::take_logs();
    auto task = f.update([](ivra::App& app) { return set_setting("appearance", "dark", std::nullopt, app); });
    // The dispatcher has not run the task yet, so the old value must still be in force;
    // `set_setting` may not change the global ahead of the file.
    EXPECT_EQ(f.current().shared.appearance, Appearance::Light) << "before the write and the read-back";
    EXPECT_EQ(f.finish(std::move(task)), std::optional(true));
    EXPECT_EQ(f.current().shared.appearance, Appearance::Dark);
    EXPECT_EQ(f.logged("settings: changed on disk"), std::vector<std::string> { "INFO ulvo_ui::settings: settings: changed on disk" });
    auto file = read_json(f.shared_file());
    // Comparing the text pins the order too: "later", "appearance" and "author" keep their places
    // and "version" is added at the end.
    EXPECT_EQ(file.dump(), R"({"later":{"kept":[1,2]},"appearance":"dark","author":"Ann","version":1})") << "the key unknown here stays";
    EXPECT_TRUE(f.current().unsaved.empty());
}

// The desktop, asked through a gsettings of the test's own, has its animations off: a write of
// another key takes the last answer (full motion) instead, a write of the motion asks it.
TEST(SetSetting, AnotherKeyTakesTheLastMotionAnswerAndTheMotionKeyAsksTheDesktop)
{
    SettingsFixture f;
    base::testing::TempDir bin;
    base::testing::write_file(bin / "gsettings", "#!/bin/sh\necho false\n");
    // The script must be executable, or it could not be run in place of the real program.
    fs::permissions(bin / "gsettings", fs::perms::owner_all);
    // Put in front of the existing path, so this script is found first while `sh` and the rest are
    // still found.
    base::testing::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    // Unset for the test, so a value from the surrounding environment cannot decide the motion.
    base::testing::ScopedEnv motion("ULVO_REDUCE_MOTION", std::nullopt);
    f.init();
    // Set after `init`, which may have stored an answer of its own. It is the opposite of what the
    // script reports, so the value seen later tells which of the two was used.
    f.update([](ivra::App& app) { app.set_global(MotionAnswer { ulvo_platform::settings::Motion::System, false }); });
    EXPECT_EQ(f.finish(f.update([](ivra::App& app) { return set_setting("author", "Ann", std::nullopt, app); })), std::optional(true));
    EXPECT_EQ(f.current().shared.author, "Ann");
    // Still false: had the write of the author asked the desktop, the script's answer would have
    // turned this to true.
    EXPECT_FALSE(f.update([](ivra::App& app) { return app.global<ulvo_ivra_component::theme::Theme>().reduce_motion; }));
    EXPECT_EQ(f.finish(f.update([](ivra::App& app) { return set_setting("motion", "system", std::nullopt, app); })), std::optional(true));
    // Now true, although the setting is again `System`: writing the motion key asks even when its
    // value stays the same.
    EXPECT_TRUE(f.update([](ivra::App& app) { return app.global<MotionAnswer>().reduce; }));
}

TEST(SetSetting, AnOvertakenChangeWritesNothingAndYieldsFalse)
{
    SettingsFixture f;
    replace_file(f.shared_file(), R"({"appearance": "light"})");
    f.init();
    ivra::testing::take_logs();
    // The counter stands at 2 and the ticket below holds 1, so a newer change has already been
    // made when this one gets its turn.
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(2);
    auto task = f.update([&](ivra::App& app) { return set_setting("appearance", "dark", SaveTicket { counter, 1 }, app); });
    EXPECT_EQ(f.finish(std::move(task)), std::optional(false));
    // Byte for byte the same: not even the "version" key, which a completed save adds, has
    // appeared.
    EXPECT_EQ(base::testing::read_file(f.shared_file()), R"({"appearance": "light"})");
    EXPECT_EQ(f.current().shared.appearance, Appearance::Light);
    EXPECT_EQ(f.logged("overtaken"), std::vector<std::string> { "INFO ulvo_platform::settings: settings: appearance overtaken while waiting" });
    EXPECT_TRUE(f.current().unsaved.empty()) << "an overtaken change is no failure";
}

TEST(SetSetting, ABrokenFileFailsTheSaveAndARepairByAnotherWriterClearsOnlyTheReadError)
{
    SettingsFixture f;
    replace_file(f.shared_file(), "{");
    f.init();
    // Kept for comparison: the failed save below must leave the reason for the failed read as it
    // was.
    auto read_error = f.current().read_error;
    ASSERT_TRUE(read_error);
    ivra::testing::take_logs();

    auto task = f.update([](ivra::App& app) { return set_setting("appearance", "dark", std::nullopt, app); });
    EXPECT_EQ(f.finish(std::move(task)), std::optional(false));
    auto current = f.current();
    EXPECT_EQ(current.shared, Shared {});
    EXPECT_EQ(current.read_error, read_error);
    // The failure is noted under the record's name, "shared", not under the key that was being
    // set.
    ASSERT_TRUE(current.unsaved.contains("shared"));
    EXPECT_TRUE(current.unsaved["shared"].starts_with(f.shared_file().string() + ": ")) << current.unsaved["shared"];
    EXPECT_EQ(f.logged("not saved"), std::vector<std::string> { "ERROR ulvo_ui::settings: settings: appearance not saved: " + current.unsaved["shared"] });
    // A save does not replace a file it cannot parse, so what is left of its content stays there
    // for a repair.
    EXPECT_EQ(base::testing::read_file(f.shared_file()), "{");

    // Another app repairs the file: the folder's watch brings it back 150 ms after the change.
    replace_file(f.shared_file(), R"({"author": "Ann"})");
    // Advancing the clock before the timer exists would not fire it, so the test first waits for
    // the event to arrive.
    ASSERT_TRUE(f.run_until([&] { return f.dispatcher().pending_timer_count() > 0; })) << "the change is seen";
    f.advance(RELOAD_FOLD);
    // Waits again, as the file is read off the main thread and the result comes back later.
    ASSERT_TRUE(f.run_until([&] { return !f.current().read_error; }));
    current = f.current();
    EXPECT_EQ(current.shared.author, "Ann");
    EXPECT_TRUE(current.unsaved.contains("shared")) << "until the next good save";

    // Another key than the one that failed: a good save of any shared key clears the note for the
    // whole record.
    task = f.update([](ivra::App& app) { return set_setting("language", "en-US", std::nullopt, app); });
    EXPECT_EQ(f.finish(std::move(task)), std::optional(true));
    EXPECT_FALSE(f.current().unsaved.contains("shared"));
    EXPECT_EQ(f.current().shared.language, Language::EnUs);
}

// Another process rewrites the shared file as the settings store does: under ".settings.lock",
// through a temporary sibling moved over it, or in place.
struct Writer {
    // Found through the source folder given at build time, so the test does not depend on the
    // directory it is started in.
    static inline fs::path const SCRIPT = fs::path(ULVO_SOURCE_DIR) / "ui" / "settings" / "tests" / "settings_writer.py";

    static testing::AssertionResult run(fs::path const& file, std::vector<std::string> const& args)
    {
        // The script gets the file first, then pairs of an action and its value, so one run can
        // make several writes in quick succession.
        std::vector<std::string> argv { "/usr/bin/python3", SCRIPT.string(), file.string() };
        argv.insert(argv.end(), args.begin(), args.end());
        auto ran = ulvo_platform::process::capture(argv, PATIENCE);
        // Two different failures: here the program did not run to its end, below it ran and
        // reported an error of its own.
        if (!ran)
            return testing::AssertionFailure() << "the writer did not run: " << ran.error().text();
        if (ran->status != 0)
            return testing::AssertionFailure() << "the writer failed: " << ran->err;
        return testing::AssertionSuccess();
    }
};

// Waits for the reload the watch starts (its 150 ms wait on the manual clock), then lets it run.
testing::AssertionResult reloaded(SettingsFixture& f)
{
    if (!f.run_until([&] { return f.dispatcher().pending_timer_count() > 0; }))
        return testing::AssertionFailure() << "no reload began";
    f.advance(RELOAD_FOLD);
    return testing::AssertionSuccess();
}

TEST(FollowingTheFolder, ChangesOfAnotherProcessComeBackAsOneReloadPerBurst)
{
    SettingsFixture f;
    replace_file(f.shared_file(), R"({"author": "Ann"})");
    f.init();
    ivra::testing::take_logs();

    struct Case {
        char const* what;
        std::vector<std::string> writes;
        // None where the reload must find nothing new.
        std::optional<std::string> author;
    };
    // The cases share one fixture and build on each other: the second writes the author that the
    // first one left, which makes it a reload without a change.
    for (auto const& c : std::initializer_list<Case> {
             { "three renames within 100 ms", { "rename", R"({"author": "Bo"})", "rename", R"({"author": "Cy"})", "rename", R"({"author": "Di"})" }, "Di" },
             { "the same values again", { "rename", R"({"author": "Di"})" }, std::nullopt },
             { "an in-place rewrite", { "inplace", R"({"author": "Ed", "language": "zh-CN"})" }, "Ed" },
         }) {
        // The writer has ended before the clock moves, so all three renames fall into one fold
        // however long they took.
        ASSERT_TRUE(Writer::run(f.shared_file(), c.writes)) << c.what;
        ASSERT_TRUE(reloaded(f)) << c.what;
        // Relies on `logged` handing over each line once: the first case logs a change, and the
        // second must then find none.
        auto changed = f.logged("settings: changed on disk");
        if (!c.author) {
            EXPECT_TRUE(changed.empty()) << c.what;
            continue;
        }
        // One line for three renames shows that they were folded into one reload.
        EXPECT_EQ(changed.size(), 1u) << c.what;
        EXPECT_EQ(f.current().shared.author, *c.author) << c.what;
    }
    EXPECT_EQ(f.current().shared.language, Language::ZhCn);
}

// The watch's filter on real events of the folder: the handler of the settings model, with the
// events also handed to the test after it, so that the test knows when one has been filtered.
TEST(WatchFilter, OnlyTheSharedFileOrAnOverflowAsksForAReloadNeverAFileBelow)
{
    SettingsFixture f;
    fs::create_directories(f.own_file().parent_path());
    auto file = f.shared_file();
    replace_file(file, "{}");
    auto [touch_sender, touched] = base::channel<FileTouched>();
    auto [seen_sender, seen] = base::channel<ulvo_platform::watch::Event>();
    // This latch and the flag below are declared before the watcher, so they are destroyed after
    // it; its handler refers to both.
    std::latch held(1);
    std::atomic<bool> hold { false };
    auto watcher = ulvo_platform::watch::FolderWatcher::start(f.folder(),
        [&, file, touch_sender = std::move(touch_sender), seen_sender = std::move(seen_sender)](base::Result<ulvo_platform::watch::Event> event) {
            // The exchange clears the flag as it reads it, so one event is held and those after it
            // pass.
            if (hold.exchange(false))
                held.wait();
            // The filter runs before the event is handed on. Once the test receives an event, the
            // message it may have caused is already in `touched`; the other order could let the
            // test look too early.
            on_watch_event(event, file, touch_sender);
            if (event)
                seen_sender.send(*event);
        });
    ASSERT_TRUE(watcher) << watcher.error().text();
    // Whether anything asked for a reload up to the marker's event.
    auto touched_until = [&](std::string const& marker) {
        // Events are handled one after another, so when the marker's event arrives, those caused
        // before it have been filtered.
        base::testing::write_file(f.folder() / marker, "");
        while (auto event = seen.recv_for(PATIENCE))
            if (event->path.filename() == marker)
                break;
        bool any = false;
        // Takes out all waiting messages, so the next marker starts from an empty channel.
        while (touched.try_recv())
            any = true;
        return any;
    };

    ASSERT_TRUE(Writer::run(f.own_file(), { "rename", R"({"author": "Below"})", "inplace", R"({"author": "Below"})" }));
    base::testing::write_file(f.folder() / "other.json", "{}");
    (void)base::testing::read_file(file);
    // Three things that must not ask for a reload. Were reads reported as changes, each reload
    // would cause the next one.
    EXPECT_FALSE(touched_until("marker-1")) << "a file below, another file and a read of the shared file";

    ASSERT_TRUE(Writer::run(file, { "rename", "{}" }));
    EXPECT_TRUE(touched_until("marker-2")) << "renamed over";
    ASSERT_TRUE(Writer::run(file, { "inplace", "{}" }));
    EXPECT_TRUE(touched_until("marker-3")) << "rewritten in place";

    // The watcher's thread is held at the next event while 20 000 events about other files run
    // the kernel's queue over: what they hid may be the shared file.
    hold = true;
    // Gives the watcher an event to stop at before the flood begins.
    base::testing::write_file(f.folder() / "first", "");
    auto churned = Writer::run(file, { "churn", "10000" });
    // Released before the writer's result is checked: a failed assertion returns from the test,
    // and the thread would still be waiting on the latch.
    held.count_down();
    ASSERT_TRUE(churned);
    bool overflowed = false;
    // Skips the events queued before the overflow; without one, the wait runs out and the
    // assertion below fails.
    while (auto event = seen.recv_for(PATIENCE)) {
        if (event->change == ulvo_platform::watch::Change::Overflow) {
            overflowed = true;
            break;
        }
    }
    ASSERT_TRUE(overflowed);
    EXPECT_TRUE(touched_until("marker-4")) << "the overflow";
}

TEST(FollowingTheFolder, AFloodOfEventsAboutOtherFilesStillEndsInOneCorrectReload)
{
    SettingsFixture f;
    f.init();
    ivra::testing::take_logs();
    // Whether the rename is seen itself or lost in an overflow, a reload must follow, and it reads
    // the file as it is by then.
    ASSERT_TRUE(Writer::run(f.shared_file(), { "churn", "10000", "rename", R"({"author": "After the flood"})" }));
    ASSERT_TRUE(reloaded(f));
    EXPECT_EQ(f.current().shared.author, "After the flood");
    // Thousands of events must not turn into more than one applied change.
    EXPECT_EQ(f.logged("changed on disk").size(), 1u);
    EXPECT_FALSE(f.current().read_error);
}

TEST(FollowingTheFolder, TheFolderGoingAwayIsAWatcherErrorAndFollowingEndsQuietly)
{
    SettingsFixture f;
    f.init();
    ivra::testing::take_logs();
    fs::rename(f.folder(), f.data / "moved");
    std::vector<std::string> warned;
    ASSERT_TRUE(f.run_until([&] {
        // Lines are collected across the calls, as `logged` gives each one out once and the
        // condition may run many times.
        for (auto& line : f.logged("watching failed"))
            warned.push_back(line);
        return !warned.empty();
    }));
    EXPECT_EQ(warned, std::vector<std::string> { "WARN ulvo_ui::settings: settings: watching failed: " + f.folder().string() + " was moved away" });
    // The folder back with a changed file: nobody follows it any more.
    fs::rename(f.data / "moved", f.folder());
    replace_file(f.shared_file(), R"({"author": "Nobody sees"})");
    // Far longer than the 150 ms fold, so a reload that was waiting would have run by now.
    f.advance(1s);
    EXPECT_EQ(f.current().shared.author, "");
    // No timer is left either, so the change to the file was not even noticed.
    EXPECT_EQ(f.dispatcher().pending_timer_count(), 0u);
}

// A watcher outliving its app ran on while the program ended and logged into what was already
// gone (the sanitizer saw its write into the log capture freed at exit).
TEST(FollowingTheFolder, TheWatchersThreadEndsWithTheApp)
{
    // Counts this process's threads by name through Linux's /proc. The kernel keeps 15 characters
    // of a thread's name, so "folder watch", with 12, is there in full.
    auto watching = [] {
        int found = 0;
        for (auto const& task : fs::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            found += name == "folder watch";
        }
        return found;
    };
    // Makes sure that no watcher of an earlier test is still running, which would spoil the counts
    // below.
    ASSERT_EQ(watching(), 0);
    {
        // The inner block ends the fixture, and the app with it, before the last count.
        SettingsFixture f;
        f.init();
        // The thread names itself once it runs.
        EXPECT_TRUE(f.run_until([&] { return watching() == 1; }));
    }
    // Checked at once, without waiting: the thread must have ended by the time the fixture is
    // gone, not merely have been told to stop.
    EXPECT_EQ(watching(), 0);
}
}
}

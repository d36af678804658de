/*
 * Drives the root view of an app window from the outside, by actions, emitted update events and
 * accessibility clicks, and reads the results from the root's state, its toasts, the log and the
 * drawn scene. RootFixture replaces the starter of other programs with one that only records, so
 * no app is launched. Opening a file on the desktop keeps its platform code and is caught by a
 * fake program on the search path. A test builds the fixture, calls make to create the root, acts,
 * and settles before it looks at anything that runs in the background.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "components/menus/model.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/commands/menus.h"
#include "ui/shell/root.h"
#include "ui/shell/tests/shell_catalog.h"
#include "ui/updates/updates.h"

namespace ulvo_ui::shell::root {
namespace {

namespace fs = std::filesystem;
using ivra::App;
using ivra::Window;
using ulvo_ivra_component::feedback::toast::ToastEntry;
using ulvo_platform::AppKind;
using namespace std::chrono_literals;

// The window's six file commands, as the spreadsheet window hands them over.
std::vector<commands::Command> six()
{
    // Keeps the order of COMMANDS, which the palette and menu tests rely on in their expected
    // rows.
    std::vector<commands::Command> list;
    for (auto const& command : commands::COMMANDS)
        if (command.id != "file.rename")
            list.push_back(command);
    return list;
}

// One recorded request to start an app, kept whether or not the start succeeded.
struct Launch {
    AppKind kind;
    std::vector<std::string> arguments;
};

// What a page shows: a focusable box that notes every key that reaches it.
struct KeyPage {
    ivra::FocusHandle focus;
    std::vector<std::string> keys;
    ivra::ElementBox render(Window&, ivra::Context<KeyPage>& cx)
    {
        return ivra::into_element(ivra::elements::div::div()
                                      .size(ivra::Length::fraction(1), ivra::Length::fraction(1))
                                      .track_focus(focus)
                                      .on_key_down([weak = cx.weak_entity()](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, Window&, App& app) {
                                          // A key is noted in the bubble phase alone. Without this
                                          // check it would be noted again in any other phase the
                                          // handler is called for.
                                          if (phase != ivra::DispatchPhase::Bubble)
                                              return;
                                          // The handler holds the page weakly, so a key that
                                          // arrives after the page is gone is dropped.
                                          if (auto page = weak.upgrade())
                                              app.update_entity(*page, [&](KeyPage& state, auto&) { state.keys.push_back(event.keystroke.key); });
                                      }));
    }
};

// A separate base, listed first, so these fields exist before the fixture's draw function can read
// them and outlive the fixture itself.
struct RootState {
    std::optional<ivra::Entity<Root>> app_root;
    std::optional<ivra::Entity<KeyPage>> page;
    std::vector<Launch> launches;
    std::optional<base::Error> launch_error;
    // The starter's lambdas read this and launch_error at the moment of the call, so a test can
    // change them at any time after the fixture is built.
    bool pdf_installed = true;
};

// A window whose root view is the app's root, with starts of other programs recorded.
struct RootFixture : RootState, ulvo_ivra_component::testing::ComponentFixture {
    RootFixture()
        : ComponentFixture(
            [this](Window&, App&) {
                auto box = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
                // The root appears only after make. Before that the window draws an empty box.
                if (app_root)
                    box = ivra::elements::div::Div(std::move(box).child(ivra::into_element(*app_root)));
                return box;
            },
            { ivra::px(1100), ivra::px(720) })
    {
        commands::register_actions();
        update([&](App& app) {
            testing::use_catalog(app);
            // The platform's starter is fetched for its open_output alone. The check for an
            // installed app and the start of one are replaced.
            auto platform = Starter::platform();
            app.set_global(Starter {
                [this](AppKind kind) { return kind == AppKind::UlvoPdf && pdf_installed; },
                [this](AppKind kind, std::vector<std::string> const& arguments) -> base::Result<void> {
                    // Recorded before the error is returned, so a failed start counts as well.
                    launches.push_back({ kind, arguments });
                    if (launch_error)
                        return *launch_error;
                    return {};
                },
                platform.open_output,
            });
        });
    }
    // Creates the root and draws it. A second call puts a new root in place of the old one, which
    // is released unless the test holds a handle to it.
    void make(bool has_document, bool with_page = false)
    {
        with_window([&](Window& window, App& app) {
            std::optional<ivra::AnyView> shown;
            if (with_page) {
                page = app.new_entity<KeyPage>([&](auto&) { return KeyPage { app.new_focus_handle(), {} }; });
                shown = ivra::AnyView::of(*page);
            }
            app_root = Root::create(AppKind::UlvoTable, shown, has_document, six(), {}, window, app);
            // With the page focused, a dispatched action or key starts there and passes through
            // the root on its way up.
            if (page)
                window.focus(app.read(*page).focus, app);
        });
        redraw();
    }
    template<typename F>
    auto in_root(F&& work)
    {
        // Opens both scopes, window and entity, so the work gets the root together with a context
        // that can notify and spawn for it.
        return with_window([&](Window& window, App& app) { return app.update_entity(*app_root, [&](Root& state, ivra::Context<Root>& cx) { return work(state, window, cx); }); });
    }
    Root const& state()
    {
        return update([&](App& app) -> Root const& { return app.read(*app_root); });
    }
    // Call this anew after each step and keep no reference to an entry, because a further toast
    // may move the entries in memory.
    std::vector<ToastEntry> const& toasts()
    {
        return update([&](App& app) -> std::vector<ToastEntry> const& { return app.read(app.read(*app_root).toaster).entries; });
    }
    void dispatch(std::unique_ptr<ivra::Action> action)
    {
        // Dispatches as the window does for a key or a menu, then redraws so that the effects can
        // be read.
        with_window([&](Window& window, App& app) { window.dispatch_action(std::move(action), app); });
        redraw();
    }
    // Runs what the background and the main thread have queued until all is done.
    void settle()
    {
        // A finished background task may queue work on the main thread and the other way round, so
        // one round is not enough. The number of rounds is bounded so that work which keeps
        // queuing itself cannot hang the test.
        for (int i = 0; i < 8; ++i) {
            app.dispatcher->run_until_parked();
            advance(0ms);
        }
        redraw();
    }
    std::vector<std::string> recent()
    {
        std::vector<std::string> ids;
        for (auto const& id : state().recent)
            ids.push_back(id.to_string());
        return ids;
    }
};

// The list is checked at its limit and for repeats. After six different commands the oldest,
// file.new, has dropped off; running file.new again moves it to the front and leaves no second
// entry.
TEST(RootCommands, AFileActionReachingTheRootIsRecordedOnceNewestFirstAtMostFive)
{
    struct Case {
        char const* what;
        std::vector<std::string_view> ran;
        std::vector<std::string> recent;
    };
    auto action = [](std::string_view id) {
        for (auto const& command : commands::COMMANDS)
            if (command.id == id)
                return command.build();
        // An id that is not in COMMANDS gives a null action, so the ids in the table below must be
        // real ones.
        return std::unique_ptr<ivra::Action> {};
    };
    std::vector<Case> cases = {
        { "save three times", { "file.save", "file.save", "file.save" }, { "file.save" } },
        { "six different", { "file.new", "file.open", "file.save", "file.save_as", "file.export", "file.print" },
            { "file.print", "file.export", "file.save_as", "file.save", "file.open" } },
        { "an old one again", { "file.new", "file.open", "file.new" }, { "file.new", "file.open" } },
    };
    for (auto const& c : cases) {
        // A new root for each case, or the recent list of one case would run on into the next.
        RootFixture fx;
        fx.make(true, true);
        for (auto id : c.ran)
            fx.dispatch(action(id));
        EXPECT_EQ(fx.recent(), c.recent) << c.what;
        EXPECT_EQ(fx.state().last_command.to_string(), std::string(c.ran.back())) << c.what;
        EXPECT_TRUE(fx.toasts().empty()) << c.what;
    }
}

// A refusal leaves its traces in last_command, one toast and one log line. The recent list stays
// empty because it is filled by actions that arrive at the root, and none was dispatched.
TEST(RootCommands, AChoiceThatNeedsADocumentIsRefusedWithAWarningAndRunsNothing)
{
    RootFixture fx;
    fx.make(false);
    // The log is read once before the choice, because the comparison below expects exactly the one
    // line that the refusal writes.
    ulvo_ivra_component::testing::ComponentFixture::logs(TARGET);
    fx.in_root([](Root& root, Window& window, ivra::Context<Root>& cx) { root.confirm("file.save", window, cx); });
    fx.redraw();
    EXPECT_EQ(fx.state().last_command.to_string(), "file.save blocked");
    EXPECT_TRUE(fx.recent().empty()) << "nothing was dispatched to reach the root";
    ASSERT_EQ(fx.toasts().size(), 1u);
    EXPECT_EQ(fx.toasts()[0].toast.message.to_string(), "No open document");
    EXPECT_EQ(fx.toasts()[0].toast.tone, Tone::Warning);
    EXPECT_EQ(fx.toasts()[0].toast.duration, std::chrono::duration_cast<ivra::platform::Duration>(5s));
    EXPECT_EQ(ulvo_ivra_component::testing::ComponentFixture::logs(TARGET), (std::vector<std::string> { "INFO command: file.save blocked: No open document" }));

    // A new file needs no document, so the same root lets this one through and adds no toast.
    fx.in_root([](Root& root, Window& window, ivra::Context<Root>& cx) { root.confirm("file.new", window, cx); });
    fx.redraw();
    EXPECT_EQ(fx.recent(), (std::vector<std::string> { "file.new" })) << "never blocked: dispatched, and it reached the root";
    EXPECT_EQ(fx.toasts().size(), 1u);
}

// The error's own text ends up in both the toast and the log line, each with the app's name in
// front.
TEST(RootApps, AFailedSwitchShowsADangerToastForFiveSecondsAndLogsOnce)
{
    RootFixture fx;
    fx.make(true, true);
    fx.launch_error = base::Error::not_found("UlvoMail is not installed");
    ulvo_ivra_component::testing::ComponentFixture::logs(TARGET);
    fx.dispatch(std::make_unique<apps::OpenUlvoMail>());
    fx.settle();
    ASSERT_EQ(fx.launches.size(), 1u);
    EXPECT_EQ(fx.launches[0].kind, AppKind::UlvoMail);
    EXPECT_TRUE(fx.launches[0].arguments.empty());
    ASSERT_EQ(fx.toasts().size(), 1u);
    EXPECT_EQ(fx.toasts()[0].toast.message.to_string(), "UlvoMail did not open: UlvoMail is not installed");
    EXPECT_EQ(fx.toasts()[0].toast.tone, Tone::Danger);
    EXPECT_EQ(ulvo_ivra_component::testing::ComponentFixture::logs(TARGET),
        (std::vector<std::string> { "ERROR apps: UlvoMail did not open: UlvoMail is not installed" }));
    // The first step reaches the toast's five seconds, and the further second leaves time for it
    // to go.
    fx.advance(5s);
    fx.settle();
    fx.advance(1s);
    fx.settle();
    // An entry may stay in the list while it leaves, so the test looks for one that is not leaving
    // instead of an empty list.
    bool live = false;
    for (auto const& entry : fx.toasts())
        live = live || !entry.leaving;
    EXPECT_FALSE(live) << "gone by itself after five seconds";

    // The root's handle is dropped before the queued work is settled, so the start must not depend
    // on the root being there. launch_error is still set, and the start is recorded all the same.
    fx.dispatch(std::make_unique<apps::OpenUlvoTable>());
    fx.app_root.reset();
    fx.redraw();
    fx.settle();
    ASSERT_EQ(fx.launches.size(), 2u);
    EXPECT_EQ(fx.launches[1].kind, AppKind::UlvoTable) << "its own kind is started all the same";
}

// A program named `xdg-open` first on the search path, which notes its arguments.
struct FakeOpener {
    // The process id keeps test programs that run side by side apart. Within one process only one
    // opener may exist at a time, because they would share this folder.
    fs::path folder = fs::temp_directory_path() / fmt::format("shell-opener-{}", ::getpid());
    fs::path noted = folder / "noted";
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    explicit FakeOpener(int status)
    {
        fs::create_directories(folder);
        std::ofstream script(folder / "xdg-open");
        // Writes the number of arguments first and then one argument per line, so a path split
        // into several words would show in the count.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << noted.string() << "'\n";
        // The arguments are noted before the script fails, so lines() works for a failing opener
        // too. The text on stderr is what the toast is expected to quote.
        if (status != 0)
            script << "echo 'no handler for this file' >&2\nexit " << status << "\n";
        // The script must be closed before it is run: its text may still sit in the stream's
        // buffer, and Linux refuses to execute a file that is open for writing.
        script.close();
        fs::permissions(folder / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (folder.string() + ":" + saved_path).c_str(), 1);
    }
    ~FakeOpener()
    {
        ::setenv("PATH", saved_path.c_str(), 1);
        // The overload with an error code does not throw, which matters inside a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Empty when the opener has not run, since the file does not exist then.
    std::vector<std::string> lines()
    {
        std::ifstream in(noted);
        std::vector<std::string> got;
        for (std::string line; std::getline(in, line);)
            got.push_back(line);
        return got;
    }
};

// The ending is matched without regard to case, as x.PDF shows. A relative path is resolved
// against the current folder before it is handed over, because another program may run in a
// different one.
TEST(RootOutputs, APdfGoesToTheFamilysPdfAppWithItsAbsolutePathAndTheRestToTheDesktop)
{
    RootFixture fx;
    fx.make(true);
    fx.in_root([](Root& root, Window&, ivra::Context<Root>& cx) { root.open_output("out/x.PDF", cx); });
    fx.settle();
    ASSERT_EQ(fx.launches.size(), 1u);
    EXPECT_EQ(fx.launches[0].kind, AppKind::UlvoPdf);
    EXPECT_EQ(fx.launches[0].arguments, (std::vector<std::string> { (fs::current_path() / "out/x.PDF").string() }));
    EXPECT_TRUE(fx.toasts().empty());

    // With the family's app reported as missing, the same kind of file falls through to the
    // desktop's opener. The launch count therefore stays at one.
    FakeOpener opener(0);
    fx.pdf_installed = false;
    fx.in_root([](Root& root, Window&, ivra::Context<Root>& cx) { root.open_output("x.pdf", cx); });
    fx.settle();
    EXPECT_EQ(fx.launches.size(), 1u);
    EXPECT_EQ(opener.lines(), (std::vector<std::string> { "1", (fs::current_path() / "x.pdf").string() })) << "one argument, never a shell";
    EXPECT_TRUE(fx.toasts().empty());
}

TEST(RootOutputs, AnOpenerThatFailsShowsWhyInADangerToastAndLogsOnce)
{
    RootFixture fx;
    fx.make(true);
    FakeOpener opener(3);
    ulvo_ivra_component::testing::ComponentFixture::logs(TARGET);
    // The toast offers the file through an Open action and starts nothing by itself, so the opener
    // runs only when the test calls that action.
    fx.in_root([](Root& root, Window&, ivra::Context<Root>& cx) {
        root.show_output(ivra::SharedString::from_static("Exported"), Tone::Success, "report.ods", cx);
    });
    fx.redraw();
    ASSERT_EQ(fx.toasts().size(), 1u);
    ASSERT_TRUE(fx.toasts()[0].toast.action);
    EXPECT_EQ(fx.toasts()[0].toast.action->first.to_string(), "Open");
    // A copy of the action is taken first, because running it adds a second toast and may move the
    // entry it came from.
    auto open = fx.toasts()[0].toast.action->second;
    fx.with_window([&](Window& window, App& app) { (*open)(window, app); });
    fx.settle();
    // Two lines are the count and the path, so the opener did run and the failure is its own.
    EXPECT_EQ(opener.lines().size(), 2u);
    ASSERT_EQ(fx.toasts().size(), 2u);
    EXPECT_EQ(fx.toasts()[1].toast.message.to_string(), "The file did not open: no handler for this file");
    EXPECT_EQ(fx.toasts()[1].toast.tone, Tone::Danger);
    EXPECT_EQ(ulvo_ivra_component::testing::ComponentFixture::logs(TARGET), (std::vector<std::string> { "ERROR apps: the output did not open: no handler for this file" }));
}

// The note is set before the root is made, because creating the root is what shows it and takes it
// out of the shared state. Later results arrive as events to which the root listens.
TEST(RootUpdates, APendingFailureShowsOnceInTheFirstWindowAndCheckResultsBecomeToasts)
{
    RootFixture fx;
    auto updates = fx.update([](App& app) {
        auto entity = app.new_entity<updates::Updates>([](auto&) {
            updates::Updates state;
            state.failure_note = "the disk is full";
            return state;
        });
        app.set_global(updates::GlobalUpdates { entity });
        return entity;
    });
    fx.make(true);
    ASSERT_EQ(fx.toasts().size(), 1u);
    EXPECT_EQ(fx.toasts()[0].toast.message.to_string(), "The update did not finish: the disk is full");
    EXPECT_EQ(fx.toasts()[0].toast.tone, Tone::Danger);
    EXPECT_FALSE(fx.update([&](App& app) { return app.read(updates).failure_note; })) << "taken out of the state";
    // With an updates state installed, the first menu, the app's own, offers the check.
    auto menus = fx.update([](App& app) { return commands::installed_menus(app); });
    ASSERT_TRUE(menus);
    bool offers_check = false;
    for (auto const& item : menus->front().items)
        offers_check = offers_check || (item.kind == ivra::MenuItem::Kind::Action && item.name == "Check for Updates…");
    EXPECT_TRUE(offers_check);

    auto emit = [&](updates::UpdatesEvent event) {
        fx.update([&](App& app) { app.update_entity(updates, [&](updates::Updates&, ivra::Context<updates::Updates>& cx) { cx.emit(event); }); });
        fx.redraw();
    };
    // An event without text means that the check found nothing newer; one with text carries the
    // reason for a failure.
    emit({});
    emit({ "cannot fetch https://releases.example/m.json" });
    ASSERT_EQ(fx.toasts().size(), 3u);
    EXPECT_EQ(fx.toasts()[1].toast.message.to_string(), "UlvoTable 0.1.6 is the latest version.");
    EXPECT_EQ(fx.toasts()[1].toast.tone, Tone::Success);
    EXPECT_EQ(fx.toasts()[2].toast.message.to_string(), "The update did not finish: cannot fetch https://releases.example/m.json");
    EXPECT_EQ(fx.toasts()[2].toast.tone, Tone::Danger);
    for (auto const& entry : fx.toasts())
        EXPECT_EQ(entry.toast.duration, std::chrono::duration_cast<ivra::platform::Duration>(5s));

    // A second window's root (the settings window's) shows no note again; once it is gone, the
    // first still hears every check.
    auto first = *fx.app_root;
    // `first` keeps the earlier root alive while make puts the second one in its place.
    fx.make(true);
    EXPECT_TRUE(fx.toasts().empty()) << "a later window does not show it again";
    // This releases the second root. The first one had three toasts, so the next event must bring
    // it to four.
    fx.app_root = first;
    emit({});
    EXPECT_EQ(fx.toasts().size(), 4u);
    EXPECT_EQ(fx.toasts()[3].toast.message.to_string(), "UlvoTable 0.1.6 is the latest version.");
}

// The event is emitted without a redraw afterwards. Only a root that asks for a frame itself
// passes, since a redraw here would hide a missing request.
TEST(RootUpdates, ACheckAnsweredWhileTheWindowRestsDrawsItsToast)
{
    RootFixture fx;
    auto updates = fx.update([](App& app) {
        auto entity = app.new_entity<updates::Updates>([](auto&) { return updates::Updates {}; });
        app.set_global(updates::GlobalUpdates { entity });
        return entity;
    });
    fx.make(true);
    // The window has to be at rest first, or a frame that was already wanted would pass for the
    // toast's.
    ASSERT_TRUE(fx.settles());
    fx.update([&](App& app) { app.update_entity(updates, [&](updates::Updates&, ivra::Context<updates::Updates>& cx) { cx.emit(updates::UpdatesEvent {}); }); });
    ASSERT_EQ(fx.toasts().size(), 1u);
    EXPECT_TRUE(fx.wants_frame()) << "the window draws the toast without anything else redrawing it";
}

// The second toggle does not close the palette directly. It sends an Escape on the next frame,
// which the palette itself takes, so closing goes the same way as when the user presses the key.
TEST(RootPalette, TogglingTwiceOpensThePaletteAndThenClosesItThroughAnEscapeAtTheNextFrame)
{
    RootFixture fx;
    fx.make(true, true);
    fx.dispatch(std::make_unique<office::ToggleCommandPalette>());
    EXPECT_TRUE(fx.state().palette_open);
    // Dispatched through the window and not through fx.dispatch, whose redraw would come before
    // the state is looked at.
    fx.with_window([](Window& window, App& app) { window.dispatch_action(std::make_unique<office::ToggleCommandPalette>(), app); });
    EXPECT_TRUE(fx.state().palette_open) << "not before the next frame";
    fx.frame();
    fx.redraw();
    EXPECT_FALSE(fx.state().palette_open) << "the palette took the Escape and was dismissed";
    // The focusable page below notes each key that bubbles to it, so an empty list shows that the
    // Escape stopped at the palette.
    auto keys = fx.update([&](App& app) { return app.read(*fx.page).keys; });
    EXPECT_TRUE(keys.empty()) << "the page never saw it";

    fx.dispatch(std::make_unique<office::ToggleCommandPalette>());
    EXPECT_TRUE(fx.state().palette_open) << "and it opens again";
}

// The entries are built without a window or key bindings, so the chords keep the neutral name
// `secondary`. A dash stands for an absent icon.
TEST(RootPalette, ListsTheSixFileCommandsWithTheirChordsAndNoRename)
{
    ivra::testing::AppFixture fixture;
    fixture.update([](App& app) {
        testing::use_catalog(app);
        std::vector<std::string> rows;
        for (auto const& entry : palette_entries(six(), app))
            rows.push_back(fmt::format("{} {} {} {}", entry.id.view(), entry.label.view(), entry.shortcut ? entry.shortcut->view() : "-", entry.icon ? "icon" : "-"));
        EXPECT_EQ(rows, (std::vector<std::string> { "file.new New secondary-n -", "file.open Open… secondary-o -", "file.save Save secondary-s -", "file.save_as Save As… secondary-shift-s -", "file.export Export… secondary-e -", "file.print Print… secondary-p -" }));
    });
}

}
}

namespace ulvo_ui::shell::root {
namespace {

// The rows show which chords the window finds for the actions. `secondary` has become ctrl here,
// so Save As… reads ctrl-shift-s.
TEST(RootMenus, TheMenuBarShowsTheAppAndFileMenusWithTheChordBoundToEachAction)
{
    RootFixture fx;
    // The keys are bound before the models are built, because the models look up each action's
    // chord through the window.
    fx.update([](App& app) { commands::bind_keys(app); });
    fx.make(true, true);
    auto rows = fx.with_window([](Window& window, App& app) {
        std::vector<std::string> out;
        auto models = ulvo_ivra_component::menus::model::MenuModel::from_app_menus(*commands::installed_menus(app), window);
        for (auto const& model : models)
            for (auto const& item : model.items)
                if (item.kind == ulvo_ivra_component::menus::model::MenuItem::Kind::Row)
                    out.push_back(item.row.label.to_string() + (item.row.shortcut ? " " + item.row.shortcut->to_string() : ""));
        return out;
    });
    // There is no row to check for updates, as this fixture installs no updates state. Rename is
    // missing because six() leaves it out.
    EXPECT_EQ(rows, (std::vector<std::string> { "Settings… ctrl-,", "Quit UlvoTable ctrl-q", "New ctrl-n", "Open… ctrl-o", "Save ctrl-s", "Save As… ctrl-shift-s", "Export… ctrl-e", "Print… ctrl-p" }));
}

}
}

namespace ulvo_ui::shell::root {
namespace {

// Without a page the root draws a bare shell, its title bar and menu bar; the toasts paint above
// it and the open palette above the toasts.
TEST(RootLayers, ThePalettePaintsOverTheToastsAndTheToastsOverABareShell)
{
    RootFixture fx;
    // Without motion the toast and the palette are in place after a few ticks, so their quads have
    // their final widths.
    fx.reduce_motion();
    fx.make(false);
    fx.in_root([](Root& root, Window&, ivra::Context<Root>& cx) { notify(root, ivra::SharedString::from_static("Saved"), Tone::Success, cx.app()); });
    fx.redraw();
    fx.tick(16ms);
    fx.dispatch(std::make_unique<office::ToggleCommandPalette>());
    fx.tick(16ms);
    fx.tick(16ms);
    ASSERT_TRUE(fx.state().palette_open);
    auto const& palette = fx.theme().palette;
    // Positions in the scene's list of quads. A later quad paints over an earlier one, so
    // comparing positions compares layers.
    std::optional<std::size_t> bar, card, panel;
    auto const& quads = fx.scene().quads();
    for (std::size_t i = 0; i < quads.size(); ++i) {
        auto const& quad = quads[i];
        // The parts are told apart by size and colour: the title bar spans the window's 1100 px at
        // a height of 38, the toast's card is 22.5 × 16 = 360 px wide, and the palette's panel
        // lies between those widths. The bar keeps its first match, the other two their last.
        if (quad.bounds.size.height == 38 && quad.bounds.size.width == 1100 && !bar)
            bar = i;
        else if (quad.background.solid == palette.surface && quad.bounds.size.width == 22.5f * 16)
            card = i;
        else if (quad.background.solid == palette.surface && quad.bounds.size.width > 22.5f * 16 && quad.bounds.size.width < 1100)
            panel = i;
    }
    ASSERT_TRUE(bar) << "the bare shell's title bar";
    ASSERT_TRUE(card) << "the toast's card";
    ASSERT_TRUE(panel) << "the palette's panel";
    EXPECT_LT(*bar, *card);
    EXPECT_LT(*card, *panel);
    auto menus = fx.update([](App& app) { return commands::installed_menus(app); });
    ASSERT_TRUE(menus);
    EXPECT_EQ(menus->size(), 2u) << "the app and File menus, no others";
}

}
}

namespace ulvo_ui::shell::root {
namespace {

using ivra::a11y::Role;

// Every node of the tree the window handed over last, with its role, label and bounds.
std::vector<std::string> tree_of(RootFixture& fx)
{
    auto const& updates = fx.platform_window().a11y_updates();
    if (updates.empty())
        return {};
    std::vector<std::string> nodes;
    // A node's id is left out of its line, so two trees compare by what a screen reader gets from
    // them: role, label, number of children and place. The lines follow the order of the nodes, so
    // a changed order counts as a difference.
    for (auto const& [id, node] : updates.back().nodes) {
        auto line = fmt::format("{} {} {}", int(node.role), node.label.value_or("-"), node.children.size());
        if (node.bounds)
            line += fmt::format(" {}", fmt::join(*node.bounds, ","));
        nodes.push_back(std::move(line));
    }
    return nodes;
}

// Needs at least one tree handed over, so call it only after accessibility has been switched on
// and a frame drawn. The first match wins, and a node without a label matches no text.
std::optional<ivra::a11y::NodeId> node_of(RootFixture& fx, Role role, std::string_view label)
{
    for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
        if (node.role == role && node.label == label)
            return id;
    return std::nullopt;
}

// The title bar and the menu bar are drawn from the window's cache while the root draws again
// around them: a screen reader reads the same tree, the bars stand where a fresh drawing puts
// them, other menus show in the frame that brings them, and a title drawn from the cache still
// opens its menu.
TEST(RootChrome, TheBarsDrawnFromTheCacheReadAndActAsDrawnAfresh)
{
    RootFixture fx;
    fx.make(true);
    // Marks the root alone as changed and draws one frame, so the bars, which have not changed,
    // can come from the cache.
    auto draw_root = [&] {
        fx.in_root([](Root&, Window&, ivra::Context<Root>& cx) { cx.notify(); });
        fx.frame();
    };
    // The tree is taken as the reference once a screen reader is present and all work has settled.
    fx.platform_window().simulate_a11y_activation();
    fx.settle();
    auto drawn = tree_of(fx);
    // Makes sure the reference holds the menu bar, since comparing two trees without it would
    // prove nothing.
    ASSERT_TRUE(node_of(fx, Role::MenuItem, "File")) << "the menu bar's titles are read";

    draw_root();
    EXPECT_EQ(tree_of(fx), drawn) << "drawn from the cache";

    // The same menus installed anew: the bar draws afresh.
    fx.update([](App& app) { commands::install_menus(*commands::installed_menus(app), app); });
    // The menus have equal content but were installed again, so the tree must come out the same,
    // bounds included.
    draw_root();
    EXPECT_EQ(tree_of(fx), drawn) << "drawn afresh where the cache lays it out";

    // A changed set of menus must not be hidden by the cached bar: the new title has to be in the
    // very next frame, not one later.
    fx.update([](App& app) {
        auto menus = *commands::installed_menus(app);
        menus.push_back(ivra::Menu { ivra::SharedString::from_static("Extra"), {} });
        commands::install_menus(std::move(menus), app);
    });
    draw_root();
    EXPECT_TRUE(node_of(fx, Role::MenuItem, "Extra")) << "in the frame that brings it";

    // The frame before drew the bar afresh for the new menu. This further one lets it come from
    // the cache again, and the File title is looked up only then, so the click goes to a cached
    // title.
    draw_root();
    auto file = node_of(fx, Role::MenuItem, "File");
    ASSERT_TRUE(file);
    fx.platform_window().simulate_a11y_action({ ivra::a11y::Action::Click, *file, std::nullopt });
    fx.settle();
    // An open menu shows as a node with the Menu role in the newest tree.
    EXPECT_TRUE(std::ranges::any_of(fx.platform_window().a11y_updates().back().nodes, [](auto const& entry) { return entry.second.role == Role::Menu; }))
        << "the File menu opened";
}

}
}

/*
 * Checks the actions, the file commands, the default keys and the way to quit, mostly through a
 * window with a single focused root. The Office fixture binds the keys and opens that window; its
 * root writes down the file actions and the unhandled keys it receives, and the tests compare
 * those lists with what they pressed or dispatched. The tests of quitting look at the platform's
 * quit request instead. The lists grow from step to step, so a test clears ran before it starts a
 * second check.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/app/tests/log_capture.h"
#include "framework/keymap/keymap.h"
#include "framework/window/tests/input_fixture.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/quit.h"

namespace ulvo_ui::commands {
namespace {

using ivra::testing::InputFixture;
using ulvo_ivra_component::i18n::builtin::Row;

// The tests bring their own wording, so they do not depend on the texts the apps ship with. The
// keys are "command." and the id, plus the message for a missing document.
Row const EN[] = {
    { "command.file.new", "New" },
    { "command.file.open", "Open…" },
    { "command.file.save", "Save" },
    { "command.file.save_as", "Save As…" },
    { "command.file.rename", "Rename…" },
    { "command.file.export", "Export…" },
    { "command.file.print", "Print…" },
    { "command.blocked.no_document", "No open document" },
};
Row const ZH[] = {
    { "command.file.new", "新建" },
    { "command.file.open", "打开…" },
    { "command.file.save", "保存" },
    { "command.file.save_as", "另存为…" },
    { "command.file.rename", "重命名…" },
    { "command.file.export", "导出…" },
    { "command.file.print", "打印…" },
    { "command.blocked.no_document", "没有打开的文档" },
};

char const* const NAMES[] = { "apps::OpenUlvoDoc", "apps::OpenUlvoPdf", "apps::OpenUlvoMail", "apps::OpenUlvoMark", "apps::OpenUlvoShow",
    "apps::OpenUlvoTree", "apps::OpenUlvoAgent", "apps::OpenUlvoTable", "office::OpenSettings", "office::CheckForUpdates",
    "office::ToggleCommandPalette", "office::New", "office::Open", "office::Quit", "office::Save", "office::Print", "office::Export",
    "office::Rename", "office::SaveAs", "office::CloseTab" };

ivra::ActionListener recording(std::vector<std::string>& ran)
{
    return std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
        [&ran](ivra::Action const& action, ivra::DispatchPhase phase, ivra::Window&, ivra::App&) {
            // The listener is told the phase it is called in; noting just the bubbling one keeps
            // an action from being counted twice.
            if (phase == ivra::DispatchPhase::Bubble)
                ran.emplace_back(action.name());
        });
}

// A window whose root declares the app's key context and notes every file action that reaches it,
// and every key that gets past the bindings.
struct Office : InputFixture {
    std::vector<std::string> ran;
    std::vector<std::string> keys;
    ivra::FocusHandle focus;

    // The order matters: the focus handle exists before the tree, whose builder attaches it to the
    // root, and the root takes the focus once the window is open. The last frame draws the window
    // in that state.
    Office()
        : focus((register_actions(), app.update([](ivra::App& app) { return app.new_focus_handle(); })))
    {
        app.update([](ivra::App& app) {
            i18n::build_catalog("en-US", app, { EN, ZH });
            bind_keys(app);
        });
        open_tree([this](ivra::Window&, ivra::App&) {
            auto root = ivra::testing::at(0, 0, 400, 300).key_context("office").track_focus(focus).on_key_down([this](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App&) {
                if (phase == ivra::DispatchPhase::Bubble)
                    keys.push_back(event.keystroke.key);
            });
            // Rename has no listener here, and the F2 test depends on that: with one, the binding
            // would use up the key.
            for (auto type : { ivra::type_id<office::New>(), ivra::type_id<office::Open>(), ivra::type_id<office::Save>(), ivra::type_id<office::SaveAs>(),
                     ivra::type_id<office::Export>(), ivra::type_id<office::Print>(), ivra::type_id<office::CloseTab>() })
                root.interactivity().reactions().action_listeners.emplace_back(type, recording(ran));
            return root;
        });
        // The file chords are bound in the context "office", which the root declares, so they
        // match while the focus is on the root.
        with_window([this](ivra::Window& window, ivra::App& app) { window.focus(focus, app); });
        frame();
    }

    void dispatch(std::string_view id)
    {
        with_window([&](ivra::Window& window, ivra::App& app) { dispatch_command(id, window, app); });
        // Runs whatever the dispatch left queued, so that ran is complete when the test reads it.
        app.dispatcher->run_until_parked();
        frame();
    }
};

// Twenty names with three arguments each make 60 builds. Null, an empty object and a number give
// the same action, because an action without fields has nothing to read from its argument.
TEST(Actions, EachOfTheTwentyIsBuiltFromAnyArgumentUnderItsName)
{
    register_actions();
    ivra::testing::AppFixture fixture;
    fixture.update([](ivra::App& app) {
        for (auto const* name : NAMES)
            for (auto const& input : { nlohmann::json(nullptr), nlohmann::json::object(), nlohmann::json(1) }) {
                auto built = app.actions().build(name, input);
                ASSERT_TRUE(built) << name << " " << input.dump();
                EXPECT_EQ((*built)->name(), name);
                EXPECT_FALSE(app.actions().builder(name)->input_schema()) << name;
                EXPECT_TRUE((*built)->equals(*(*built)->boxed_clone())) << name;
            }
    });
    // Equality goes by type: two separate Quit objects are equal, while Save and SaveAs differ
    // although neither holds a value.
    EXPECT_TRUE(office::Quit {}.equals(office::Quit {}));
    EXPECT_TRUE(office::Save {}.equals(office::Save {}));
    EXPECT_FALSE(office::Save {}.equals(office::SaveAs {}));
    EXPECT_FALSE(office::Quit {}.equals(apps::OpenUlvoTable {}));
}

TEST(Commands, LookUpTheirIdsExactly)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    Office office;
    office.dispatch("file.save");
    office.dispatch("file.new");
    EXPECT_EQ(office.ran, (std::vector<std::string> { "office::Save", "office::New" }));
    office.ran.clear();
    // Drops what was logged so far, so the comparison below sees just the warnings for the wrong
    // ids.
    ivra::testing::take_logs();
    // The lookup neither folds case nor trims, so a capital letter or a trailing space is enough
    // to miss. That space shows up in the expected log as two blanks before "is".
    for (std::string_view id : { "File.save", "file.save ", "", "file.close" })
        office.dispatch(id);
    EXPECT_TRUE(office.ran.empty());
    EXPECT_EQ(ivra::testing::take_logs(),
        (std::vector<std::string> { "WARN ulvo_ui::commands: commands: File.save is not a command", "WARN ulvo_ui::commands: commands: file.save  is not a command",
            "WARN ulvo_ui::commands: commands:  is not a command", "WARN ulvo_ui::commands: commands: file.close is not a command" }));
}

TEST(Commands, AreBlockedWithoutADocumentAndLabelledInTheCurrentLanguage)
{
    Office office;
    office.app.update([](ivra::App& app) {
        for (auto const& command : COMMANDS) {
            // Creating and opening need no document, so five of the seven commands must give a
            // reason.
            bool needs_document = command.id != "file.new" && command.id != "file.open";
            auto without = blocked_reason(command.id, false, app);
            EXPECT_EQ(without.has_value(), needs_document) << command.id;
            if (without) {
                EXPECT_EQ(without->to_string(), "No open document");
            }
            EXPECT_EQ(blocked_reason(command.id, true, app), std::nullopt) << command.id;
        }
        EXPECT_EQ(blocked_reason("file.close", false, app), std::nullopt);
        std::vector<std::string> labels;
        for (auto const& command : COMMANDS)
            labels.push_back(command_label(command, app).to_string());
        EXPECT_EQ(labels, (std::vector<std::string> { "New", "Open…", "Save", "Save As…", "Rename…", "Export…", "Print…" }));
        // Building the catalog again changes the language within the same app: label and reason
        // are translated at the call, so no English text lingers. COMMANDS[3] is file.save_as.
        i18n::build_catalog("zh-CN", app, { EN, ZH });
        EXPECT_EQ(command_label(COMMANDS[3], app).to_string(), "另存为…");
        EXPECT_EQ(blocked_reason("file.print", false, app)->to_string(), "没有打开的文档");
    });
}

TEST(Keys, TheElevenBindingsAreAddedInOrder)
{
    Office office;
    struct Row {
        std::string_view keys;
        std::string_view action;
        bool office;
    };
    std::vector<Row> const expected { { "secondary-p", "office::Print", true }, { "secondary-n", "office::New", true }, { "secondary-o", "office::Open", true },
        { "secondary-s", "office::Save", true }, { "secondary-shift-s", "office::SaveAs", true }, { "f2", "office::Rename", true },
        { "secondary-e", "office::Export", true }, { "secondary-w", "office::CloseTab", true }, { "secondary-shift-p", "office::ToggleCommandPalette", true },
        { "secondary-q", "office::Quit", false }, { "secondary-,", "office::OpenSettings", false } };
    auto context = *ivra::KeyBindingContextPredicate::parse("office");
    office.app.update([&](ivra::App& app) {
        auto const& bindings = app.keymap()->read()->bindings();
        ASSERT_EQ(bindings.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(bindings[i].keystrokes(), std::vector { *ivra::Keystroke::parse(expected[i].keys) }) << i;
            EXPECT_EQ(bindings[i].action().name(), expected[i].action) << i;
            // Must stop the test on a mismatch, since the predicate is dereferenced next.
            ASSERT_EQ(bindings[i].predicate() != nullptr, expected[i].office) << i;
            if (expected[i].office) {
                EXPECT_EQ(*bindings[i].predicate(), context) << i;
            }
        }
        // The file commands' chords are their bindings'.
        for (auto const& command : COMMANDS)
            EXPECT_TRUE(std::ranges::any_of(bindings, [&](auto const& binding) {
                // Chord and action must match in one and the same binding; the right chord on
                // another command's action does not count.
                return binding.keystrokes() == std::vector { *ivra::Keystroke::parse(command.keys) } && binding.action().equals(*command.build());
            })) << command.id;
    });
}

TEST(Keys, AFileChordRunsItsActionAndF2GoesOnToWhatHasTheFocus)
{
    Office office;
    office.press("secondary-s");
    office.press("secondary-shift-s");
    EXPECT_EQ(office.ran, (std::vector<std::string> { "office::Save", "office::SaveAs" }));
    EXPECT_TRUE(office.keys.empty()) << "a handled chord is not a key";
    office.ran.clear();
    // Nothing handles Rename, so F2 is a key of the focused element.
    office.press("f2");
    EXPECT_TRUE(office.ran.empty());
    EXPECT_EQ(office.keys, std::vector<std::string> { "f2" });
}

TEST(Quit, TheHandlerDecidesWhenOneIsInstalled)
{
    {
        Office office;
        // No handler is set in this app, so request_quit goes on to the platform.
        office.app.update([](ivra::App& app) { request_quit(app); });
        EXPECT_TRUE(office.app.platform->quit_requested());
    }
    Office office;
    int asked = 0;
    office.app.update([&](ivra::App& app) {
        // Setting the new global drops the old one's share of the running function, so
        // request_quit must hold a share of its own until the call ends. The replacement does
        // nothing, and one request must raise asked to 1 and no further.
        app.set_global(QuitHandler { std::make_shared<std::function<void(ivra::App&)> const>([&asked](ivra::App& app) {
            ++asked;
            // The handler may replace itself while it runs.
            app.set_global(QuitHandler { std::make_shared<std::function<void(ivra::App&)> const>([](ivra::App&) {}) });
        }) });
        request_quit(app);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(office.app.platform->quit_requested()) << "the handler did not quit";
}

TEST(Quit, OfficeQuitReachesTheAppWideHandler)
{
    {
        Office office;
        office.app.update([](ivra::App& app) { on_quit(app); });
        // The root has no listener for Quit, so the action goes on from the window to the app-wide
        // handler.
        office.press("secondary-q");
        EXPECT_TRUE(office.app.platform->quit_requested()) << "from the window's keys";
    }
    // A new app, so that the request seen below cannot be the one from the key above.
    Office office;
    office.app.update([](ivra::App& app) {
        on_quit(app);
        app.dispatch_action(office::Quit {});
    });
    EXPECT_TRUE(office.app.platform->quit_requested()) << "from the app's menu";
}

}
}

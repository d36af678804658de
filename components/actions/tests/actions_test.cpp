/*
 * Checks the component library's actions and default keys against a real App from the test
 * fixture. The first two tests cover the actions: their order in the registry, their names and
 * metadata, and how they compare, build and clone. The other two use KeymapFixture, which loads
 * the key tables, to check the order of the rows and what a chord dispatches under a given stack
 * of contexts. The expected order and the counts are written out here, so a new action or binding
 * needs its entry in this file too.
 */
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components/actions/actions.h"
#include "components/actions/key_bindings.h"
#include "components/primitives/focus.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/keymap/keymap.h"

namespace ulvo_ivra_component {
namespace {

// The component actions in the order they are announced.
std::vector<std::string> announced_order()
{
    // One namespace and its type names, separated by single spaces, in the order of announcement.
    struct Space {
        std::string_view name;
        std::string_view types;
    };
    std::vector<std::string> names;
    for (auto [space, types] : std::initializer_list<Space> {
             { "markdown_document", "Redo Undo Paste Indent Outdent" },
             { "ulvo_terminal", "SendBackTab Copy Find Clear Paste PageUp SendTab PageDown" },
             { "ulvo", "FocusNext FocusPrev" },
             { "ulvo_input", "SelectDown SelectHome SelectLeft SelectRight DeleteWordLeft SelectWordLeft SelectWordRight ShowCharacterPalette Up Cut End "
                             "Copy Down Home Left Redo Undo Enter Paste Right Delete Submit Newline SelectUp WordLeft Backspace SelectAll SelectEnd "
                             "WordRight" },
             { "ulvo_editor", "SelectDown SelectLeft SelectNext DocumentEnd SelectRight SingleCursor DocumentStart SelectLineEnd ToggleComment "
                              "AddCursorAbove AddCursorBelow DeleteLineLeft DeleteWordLeft SelectWordLeft SelectLineStart SelectWordRight "
                              "SelectDocumentEnd SelectDocumentStart Up Cut Copy Down Fold Left Redo Undo Paste Right Delete Indent PageUp Unfold "
                              "LineEnd Newline Outdent PageDown SelectUp WordLeft Backspace LineStart SelectAll WordRight" },
             { "ulvo_rich_text", "ToggleBold ToggleItalic EditLink" } }) {
        std::string list(types);
        // Cuts the list at its spaces. In "Redo Undo" the first name ends at 4 and the next starts
        // at 5; there `find` meets no further space, so the end is the size, 9, and `at` becomes
        // 10, which stops the loop.
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = std::min(list.find(' ', at), list.size());
            names.push_back(std::string(space) + "::" + list.substr(at, end - at));
            at = end + 1;
        }
    }
    return names;
}

// Picks the library's actions out of the registry, which may hold others as well. The prefixes
// include the colons, so "ulvo::" does not match "ulvo_input::Copy".
bool is_component_name(std::string_view name)
{
    for (std::string_view space : { "markdown_document::", "ulvo_terminal::", "ulvo::", "ulvo_input::", "ulvo_editor::", "ulvo_rich_text::" })
        if (name.starts_with(space))
            return true;
    return false;
}

// Compares the complete sequence, so a missing, extra or moved action fails it, then looks up and
// builds each action by name.
TEST(ComponentActions, TheRegistryMeetsThe89InReverseOfTheirAnnouncement)
{
    // Has to come before the fixture, whose App takes the actions from the list announced by then.
    register_actions();
    ivra::testing::AppFixture fx;
    auto names = fx.update([](ivra::App& app) {
        std::vector<std::string> found;
        for (std::string_view name : app.actions().all_names())
            if (is_component_name(name))
                found.emplace_back(name);
        return found;
    });
    std::vector<std::string> expected = announced_order();
    ASSERT_EQ(expected.size(), 89u);
    // The list is written in announcement order, while the registry walks from the newest entry:
    // it should meet EditLink first and markdown_document::Redo last.
    std::ranges::reverse(expected);
    EXPECT_EQ(names, expected);
    fx.update([&](ivra::App& app) {
        for (std::string const& name : expected) {
            auto built = app.actions().build(name, nullptr);
            // An ASSERT returns from the lambda only. It stops the loop before an action that was
            // not built is dereferenced.
            ASSERT_TRUE(built) << name;
            EXPECT_EQ((*built)->name(), name);
            // The way back: the type id of the built action must lead to the name it was built
            // from.
            EXPECT_EQ(app.actions().name_of((*built)->type_id()), name);
            EXPECT_FALSE(app.actions().documentation(name)) << name;
            EXPECT_FALSE(app.actions().deprecation_message(name)) << name;
            EXPECT_FALSE(app.actions().alias_target(name)) << name;
        }
    });
}

// Three types called Copy must stay apart, while two objects of one type are equal, however they
// were made.
TEST(ComponentActions, EqualityGoesByTypeAloneAndBuildingIgnoresItsInput)
{
    ulvo_input::Copy input;
    ulvo_editor::Copy editor;
    ulvo_terminal::Copy terminal;
    EXPECT_NE(input.type_id(), editor.type_id());
    EXPECT_NE(editor.type_id(), terminal.type_id());
    EXPECT_FALSE(input.equals(editor));
    EXPECT_FALSE(terminal.equals(input));
    EXPECT_EQ(input.name(), "ulvo_input::Copy");
    EXPECT_EQ(terminal.name(), "ulvo_terminal::Copy");
    auto record = ivra::action_registration<ulvo_input::Copy>();
    // Null, a string and an object all build the same action, as a unit action has no fields to
    // fill from the data.
    for (nlohmann::json const& data : { nlohmann::json(nullptr), nlohmann::json("x"), nlohmann::json { { "field", 1 } } }) {
        auto built = record.build(data);
        ASSERT_TRUE(built);
        EXPECT_TRUE((*built)->equals(input));
    }
    auto clone = input.boxed_clone();
    EXPECT_TRUE(clone->equals(input));
    EXPECT_EQ(clone->name(), input.name());
    EXPECT_FALSE(record.input_schema());
}

// An App with the default tables loaded. The order of the calls matters to the table test, which
// expects the rows in just this sequence; the markdown rows come in through bind_rich_text_keys.
struct KeymapFixture : ivra::testing::AppFixture {
    KeymapFixture()
    {
        update([](ivra::App& app) {
            primitives::focus::bind_focus_keys(app);
            bind_input_keys(app);
            bind_editor_keys(app);
            bind_terminal_keys(app);
            bind_rich_text_keys(app);
        });
    }

    // The name of the action a chord dispatches under these contexts (root first), or "" for none.
    std::string dispatched(std::string_view chord, std::initializer_list<std::string_view> contexts)
    {
        return update([&](ivra::App& app) -> std::string {
            std::vector<ivra::KeyContext> stack;
            for (std::string_view context : contexts)
                stack.push_back(*ivra::KeyContext::parse(context));
            // The input is a sequence with a single keystroke, so chords of several strokes are
            // not covered here.
            std::vector<ivra::Keystroke> input { *ivra::Keystroke::parse(chord) };
            auto match = ivra::KeymapCell::Read(*app.keymap())->match_input(input, stack);
            // Several rows may match; the first in the match's list is taken as the one
            // dispatched.
            return match.bindings.empty() ? std::string() : std::string(match.bindings.front().action().name());
        });
    }
};

// Reduces each binding to the namespace of its action, which shows the tables as unbroken runs
// without listing every chord.
TEST(ComponentKeys, SixTablesOf94BindingsInTheirOrder)
{
    KeymapFixture fx;
    auto spaces = fx.update([](ivra::App& app) {
        std::vector<std::string> found;
        for (ivra::KeyBinding const& binding : ivra::KeymapCell::Read(*app.keymap())->bindings()) {
            std::string_view name = binding.action().name();
            // "ulvo_input::Undo" becomes "ulvo_input".
            found.emplace_back(name.substr(0, name.find("::")));
        }
        return found;
    });
    // An ASSERT because the loop below indexes `spaces` by these counts: 4 + 30 + 43 + 8 + 3 + 6 =
    // 94.
    ASSERT_EQ(spaces.size(), 94u);
    struct Table {
        std::string_view space;
        std::size_t count;
    };
    std::size_t at = 0;
    for (auto [space, count] : std::initializer_list<Table> {
             { "ulvo", 4 }, { "ulvo_input", 30 }, { "ulvo_editor", 43 }, { "ulvo_terminal", 8 }, { "ulvo_rich_text", 3 }, { "markdown_document", 6 } }) {
        // `at` runs on from table to table: the focus rows are 0 to 3, the input's 4 to 33, the
        // editor's 34 to 76.
        for (std::size_t i = 0; i < count; ++i, ++at)
            EXPECT_EQ(spaces[at], space) << "binding " << at;
    }
}

// Samples rows from the tables, including cases where nothing may match: up outside an input, and
// tab in an input with no focus scope or document around it.
TEST(ComponentKeys, ChordsDispatchTheirActionsInTheirContexts)
{
    KeymapFixture fx;
    struct Case {
        std::string_view chord;
        std::initializer_list<std::string_view> contexts;
        std::string_view action;
    };
    // Tab appears under three stacks with three results: FocusNext inside a focus scope, Indent
    // inside a markdown document, and nothing in an input alone.
    for (auto const& [chord, contexts, action] : std::initializer_list<Case> {
             { "ctrl-z", { "UlvoInput" }, "ulvo_input::Undo" },
             { "secondary-z", { "UlvoInput" }, "ulvo_input::Undo" },
             { "secondary-shift-z", { "UlvoInput" }, "ulvo_input::Redo" },
             { "ctrl-y", { "UlvoInput" }, "ulvo_input::Redo" },
             { "secondary-enter", { "UlvoInput" }, "ulvo_input::Submit" },
             { "ctrl-backspace", { "UlvoInput" }, "ulvo_input::DeleteWordLeft" },
             { "ctrl-left", { "UlvoInput" }, "ulvo_input::WordLeft" },
             { "ctrl-shift-right", { "UlvoInput" }, "ulvo_input::SelectWordRight" },
             { "up", { "UlvoInput" }, "ulvo_input::Up" },
             { "up", { "Workspace" }, "" },
             { "tab", { "UlvoFocus", "UlvoInput" }, "ulvo::FocusNext" },
             { "shift-f6", { "UlvoFocus" }, "ulvo::FocusPrev" },
             { "tab", { "UlvoInput" }, "" },
             { "tab", { "MarkdownDocument", "UlvoInput" }, "markdown_document::Indent" },
             { "secondary-alt-]", { "UlvoEditor" }, "ulvo_editor::Unfold" },
             { "ctrl-shift-k", { "UlvoTerminal" }, "ulvo_terminal::Clear" },
             { "secondary-k", { "UlvoRichText" }, "ulvo_rich_text::EditLink" } })
        EXPECT_EQ(fx.dispatched(chord, contexts), action) << chord;
}

}
}

/*
 * Fills the application's keymap with the default chords of the text input, code editor, terminal,
 * rich text and markdown document. Each public function builds its rows in a local vector, in a
 * fixed order, and hands them to `bind`, which appends them in one go and refreshes the windows. A
 * row joins a chord, an action and a context predicate, so the same chord can mean different
 * things in different components. The functions keep no record of having run: a second call
 * appends the same rows again. The row order and the counts are pinned by tests/actions_test.cpp.
 */
#include "components/actions/key_bindings.h"

#include <string>
#include <utility>
#include <vector>

#include "components/actions/actions.h"
#include "framework/app/app.h"
#include "framework/keymap/binding.h"
#include "framework/keymap/keymap.h"

namespace ulvo_ivra_component {

namespace {

// A chord of the word modifier and `suffix` ("-left" gives "ctrl-left").
std::string word(std::string_view suffix)
{
    // Both views are turned into strings first, as a string and a string_view have no common `+`
    // before C++26.
    return std::string(WORD_MODIFIER) + std::string(suffix);
}

// The common last step of the tables. The vector is taken by value and moved on, so the caller's
// rows are handed over and not copied. What write() returns is a temporary that ends with its
// statement, so the keymap is no longer held for writing when the windows are refreshed.
void bind(ivra::App& app, std::vector<ivra::KeyBinding> bindings)
{
    app.keymap()->write()->add_bindings(std::move(bindings));
    // Comes after the append, so that windows drawn again meet the new bindings.
    app.refresh_windows();
}

}

// Enters 30 rows for 28 different actions: Redo and Submit have two rows each. There is no row for
// tab, so an input alone leaves that key to others, such as the focus scopes' FocusNext.
void bind_input_keys(ivra::App& app)
{
    std::vector<ivra::KeyBinding> bindings;
    // The number of rows below, so the vector allocates once; keep it in step, along with the
    // count in the test.
    bindings.reserve(30);
    bindings.push_back(ivra::KeyBinding::make("backspace", ulvo_input::Backspace {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("delete", ulvo_input::Delete {}, "UlvoInput"));
    // Gives "ctrl-backspace". Rows built with `word` follow WORD_MODIFIER, while those that spell
    // out "ctrl-" stay as they are when it changes.
    bindings.push_back(ivra::KeyBinding::make(word("-backspace"), ulvo_input::DeleteWordLeft {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("left", ulvo_input::Left {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("right", ulvo_input::Right {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("up", ulvo_input::Up {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("down", ulvo_input::Down {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-left", ulvo_input::SelectLeft {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-right", ulvo_input::SelectRight {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-up", ulvo_input::SelectUp {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-down", ulvo_input::SelectDown {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make(word("-left"), ulvo_input::WordLeft {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make(word("-right"), ulvo_input::WordRight {}, "UlvoInput"));
    // The word modifier comes first and shift after it: "ctrl-shift-left".
    bindings.push_back(ivra::KeyBinding::make(word("-shift-left"), ulvo_input::SelectWordLeft {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make(word("-shift-right"), ulvo_input::SelectWordRight {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("home", ulvo_input::Home {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("end", ulvo_input::End {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-home", ulvo_input::SelectHome {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-end", ulvo_input::SelectEnd {}, "UlvoInput"));
    // "secondary" is a modifier name the keystroke parser resolves; here it comes out as ctrl,
    // since the tests find the same Undo under "ctrl-z" and "secondary-z".
    bindings.push_back(ivra::KeyBinding::make("secondary-a", ulvo_input::SelectAll {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("secondary-c", ulvo_input::Copy {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("secondary-x", ulvo_input::Cut {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("secondary-z", ulvo_input::Undo {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("secondary-shift-z", ulvo_input::Redo {}, "UlvoInput"));
    // The three enter chords differ only in their modifier and lead to three separate actions; the
    // component decides what each does.
    bindings.push_back(ivra::KeyBinding::make("enter", ulvo_input::Enter {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-enter", ulvo_input::Newline {}, "UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("secondary-enter", ulvo_input::Submit {}, "UlvoInput"));
    // The same chord once more for the form's context, so that it submits also when the focus is
    // in the form but not in a text input.
    bindings.push_back(ivra::KeyBinding::make("secondary-enter", ulvo_input::Submit {}, "UlvoForm"));
    bindings.push_back(ivra::KeyBinding::make("secondary-v", ulvo_input::Paste {}, "UlvoInput"));
    // A second chord for Redo beside secondary-shift-z, written with ctrl itself.
    bindings.push_back(ivra::KeyBinding::make("ctrl-y", ulvo_input::Redo {}, "UlvoInput"));
    bind(app, std::move(bindings));
}

// Enters 43 rows for 41 different actions: Backspace and Redo have two chords each. DeleteLineLeft
// has no row here.
void bind_editor_keys(ivra::App& app)
{
    std::vector<ivra::KeyBinding> bindings;
    bindings.reserve(43);
    bindings.push_back(ivra::KeyBinding::make("left", ulvo_editor::Left {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("right", ulvo_editor::Right {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("up", ulvo_editor::Up {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("down", ulvo_editor::Down {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-left", ulvo_editor::SelectLeft {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-right", ulvo_editor::SelectRight {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-up", ulvo_editor::SelectUp {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-down", ulvo_editor::SelectDown {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make(word("-left"), ulvo_editor::WordLeft {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make(word("-right"), ulvo_editor::WordRight {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make(word("-shift-left"), ulvo_editor::SelectWordLeft {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make(word("-shift-right"), ulvo_editor::SelectWordRight {}, "UlvoEditor"));
    // Home and end alone stay on the line; with ctrl, further down, they go to the ends of the
    // document.
    bindings.push_back(ivra::KeyBinding::make("home", ulvo_editor::LineStart {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("end", ulvo_editor::LineEnd {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-home", ulvo_editor::SelectLineStart {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-end", ulvo_editor::SelectLineEnd {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("pageup", ulvo_editor::PageUp {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("pagedown", ulvo_editor::PageDown {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("backspace", ulvo_editor::Backspace {}, "UlvoEditor"));
    // Shift held over from typing capitals makes no difference: the same action as plain
    // backspace.
    bindings.push_back(ivra::KeyBinding::make("shift-backspace", ulvo_editor::Backspace {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("delete", ulvo_editor::Delete {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make(word("-backspace"), ulvo_editor::DeleteWordLeft {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("enter", ulvo_editor::Newline {}, "UlvoEditor"));
    // In the editor tab and shift-tab are bound to indentation, unlike in the input's table, which
    // leaves them out.
    bindings.push_back(ivra::KeyBinding::make("tab", ulvo_editor::Indent {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("shift-tab", ulvo_editor::Outdent {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-z", ulvo_editor::Undo {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-shift-z", ulvo_editor::Redo {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-a", ulvo_editor::SelectAll {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-c", ulvo_editor::Copy {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-x", ulvo_editor::Cut {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-d", ulvo_editor::SelectNext {}, "UlvoEditor"));
    // Pairs with the rows that add cursors: SelectNext, AddCursorAbove and AddCursorBelow.
    bindings.push_back(ivra::KeyBinding::make("escape", ulvo_editor::SingleCursor {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-/", ulvo_editor::ToggleComment {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-alt-[", ulvo_editor::Fold {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-alt-]", ulvo_editor::Unfold {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("secondary-v", ulvo_editor::Paste {}, "UlvoEditor"));
    // These four chords spell out ctrl and do not go through `word`, so a change of WORD_MODIFIER
    // does not move them.
    bindings.push_back(ivra::KeyBinding::make("ctrl-home", ulvo_editor::DocumentStart {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-end", ulvo_editor::DocumentEnd {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-shift-home", ulvo_editor::SelectDocumentStart {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-shift-end", ulvo_editor::SelectDocumentEnd {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-alt-up", ulvo_editor::AddCursorAbove {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-alt-down", ulvo_editor::AddCursorBelow {}, "UlvoEditor"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-y", ulvo_editor::Redo {}, "UlvoEditor"));
    bind(app, std::move(bindings));
}

// The letter chords take ctrl and shift together. Plain ctrl-c and its like have no row here, as a
// terminal's program expects them as control characters: ctrl-c is its interrupt.
void bind_terminal_keys(ivra::App& app)
{
    std::vector<ivra::KeyBinding> bindings;
    bindings.reserve(8);
    bindings.push_back(ivra::KeyBinding::make("tab", ulvo_terminal::SendTab {}, "UlvoTerminal"));
    bindings.push_back(ivra::KeyBinding::make("shift-tab", ulvo_terminal::SendBackTab {}, "UlvoTerminal"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-shift-c", ulvo_terminal::Copy {}, "UlvoTerminal"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-shift-v", ulvo_terminal::Paste {}, "UlvoTerminal"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-shift-k", ulvo_terminal::Clear {}, "UlvoTerminal"));
    // Only the shifted page keys are bound; plain pageup and pagedown get no row in this table.
    bindings.push_back(ivra::KeyBinding::make("shift-pageup", ulvo_terminal::PageUp {}, "UlvoTerminal"));
    bindings.push_back(ivra::KeyBinding::make("shift-pagedown", ulvo_terminal::PageDown {}, "UlvoTerminal"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-shift-f", ulvo_terminal::Find {}, "UlvoTerminal"));
    bind(app, std::move(bindings));
}

// Enters the three formatting chords and then the markdown table, so one call adds nine rows in
// two appends, with a refresh after each.
void bind_rich_text_keys(ivra::App& app)
{
    std::vector<ivra::KeyBinding> bindings;
    bindings.reserve(3);
    bindings.push_back(ivra::KeyBinding::make("secondary-b", ulvo_rich_text::ToggleBold {}, "UlvoRichText"));
    bindings.push_back(ivra::KeyBinding::make("secondary-i", ulvo_rich_text::ToggleItalic {}, "UlvoRichText"));
    bindings.push_back(ivra::KeyBinding::make("secondary-k", ulvo_rich_text::EditLink {}, "UlvoRichText"));
    bind(app, std::move(bindings));
    // Because of this call, an application that has bound the rich text keys must not call
    // bind_markdown_keys as well, or its six rows stand in the keymap twice.
    bind_markdown_keys(app);
}

// Undo, redo and paste are bound for the document as a whole. The chords are the same as in the
// input's table, so both tables have a matching row when an input inside a document has the focus.
void bind_markdown_keys(ivra::App& app)
{
    std::vector<ivra::KeyBinding> bindings;
    bindings.reserve(6);
    bindings.push_back(ivra::KeyBinding::make("secondary-z", markdown_document::Undo {}, "MarkdownDocument"));
    bindings.push_back(ivra::KeyBinding::make("secondary-shift-z", markdown_document::Redo {}, "MarkdownDocument"));
    bindings.push_back(ivra::KeyBinding::make("secondary-v", markdown_document::Paste {}, "MarkdownDocument"));
    // The predicate asks for an input directly under a document. With the contexts
    // MarkdownDocument and UlvoInput, tab gives Indent; with UlvoInput alone this row does not
    // match.
    bindings.push_back(ivra::KeyBinding::make("tab", markdown_document::Indent {}, "MarkdownDocument > UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("shift-tab", markdown_document::Outdent {}, "MarkdownDocument > UlvoInput"));
    bindings.push_back(ivra::KeyBinding::make("ctrl-y", markdown_document::Redo {}, "MarkdownDocument"));
    bind(app, std::move(bindings));
}

}

/*
 * Declares the component library's actions as empty types, one namespace for each component, so
 * that a key table or a menu can name what should happen without knowing who handles it. The macro
 * gives a type its registered name from the namespace and the type, such as "ulvo_input::Copy".
 * Equal type names in two namespaces are therefore separate actions with separate type ids, and a
 * handler for one does not answer to the other. register_actions has to run before the App is made
 * for the registry to find the actions by name.
 */
#pragma once

#include <string_view>

#include "components/primitives/focus.h"
#include "framework/core/action.h"

// The component library's vocabulary of actions: none carries data, and a key binding, a menu entry
// or code dispatches them along the focus path. `ulvo::FocusNext` and `ulvo::FocusPrev` are the focus
// scopes' own (primitives/focus.h).

#define ULVO_COMPONENT_ACTION(space, Type)                          \
    struct Type final : ivra::UnitAction<Type> {                    \
        static constexpr std::string_view NAME = #space "::" #Type; \
    }

namespace markdown_document {

// Bound to tab only where a text input sits directly in a markdown document; see
// bind_markdown_keys.
ULVO_COMPONENT_ACTION(markdown_document, Indent);
ULVO_COMPONENT_ACTION(markdown_document, Outdent);
ULVO_COMPONENT_ACTION(markdown_document, Paste);
ULVO_COMPONENT_ACTION(markdown_document, Redo);
ULVO_COMPONENT_ACTION(markdown_document, Undo);

}

namespace ulvo_terminal {

// The types stand in alphabetical order here, which is not the order of their announcement;
// tests/actions_test.cpp pins that one.
ULVO_COMPONENT_ACTION(ulvo_terminal, Clear);
ULVO_COMPONENT_ACTION(ulvo_terminal, Copy);
ULVO_COMPONENT_ACTION(ulvo_terminal, Find);
ULVO_COMPONENT_ACTION(ulvo_terminal, PageDown);
ULVO_COMPONENT_ACTION(ulvo_terminal, PageUp);
ULVO_COMPONENT_ACTION(ulvo_terminal, Paste);
// Bound to shift-tab, as SendTab is to tab, in the terminal's own context.
ULVO_COMPONENT_ACTION(ulvo_terminal, SendBackTab);
ULVO_COMPONENT_ACTION(ulvo_terminal, SendTab);

}

namespace ulvo_input {

ULVO_COMPONENT_ACTION(ulvo_input, Backspace);
ULVO_COMPONENT_ACTION(ulvo_input, Copy);
ULVO_COMPONENT_ACTION(ulvo_input, Cut);
ULVO_COMPONENT_ACTION(ulvo_input, Delete);
ULVO_COMPONENT_ACTION(ulvo_input, DeleteWordLeft);
ULVO_COMPONENT_ACTION(ulvo_input, Down);
ULVO_COMPONENT_ACTION(ulvo_input, End);
// Enter, Newline and Submit are three actions, so that enter, shift-enter and secondary-enter can
// be handled apart.
ULVO_COMPONENT_ACTION(ulvo_input, Enter);
ULVO_COMPONENT_ACTION(ulvo_input, Home);
ULVO_COMPONENT_ACTION(ulvo_input, Left);
ULVO_COMPONENT_ACTION(ulvo_input, Newline);
ULVO_COMPONENT_ACTION(ulvo_input, Paste);
ULVO_COMPONENT_ACTION(ulvo_input, Redo);
ULVO_COMPONENT_ACTION(ulvo_input, Right);
ULVO_COMPONENT_ACTION(ulvo_input, SelectAll);
ULVO_COMPONENT_ACTION(ulvo_input, SelectDown);
ULVO_COMPONENT_ACTION(ulvo_input, SelectEnd);
ULVO_COMPONENT_ACTION(ulvo_input, SelectHome);
ULVO_COMPONENT_ACTION(ulvo_input, SelectLeft);
ULVO_COMPONENT_ACTION(ulvo_input, SelectRight);
ULVO_COMPONENT_ACTION(ulvo_input, SelectUp);
ULVO_COMPONENT_ACTION(ulvo_input, SelectWordLeft);
ULVO_COMPONENT_ACTION(ulvo_input, SelectWordRight);
// Has no row in the default key tables, so it takes a menu entry, code or an added binding to
// dispatch it.
ULVO_COMPONENT_ACTION(ulvo_input, ShowCharacterPalette);
// Also bound in the form's context, not only in the input's.
ULVO_COMPONENT_ACTION(ulvo_input, Submit);
ULVO_COMPONENT_ACTION(ulvo_input, Undo);
ULVO_COMPONENT_ACTION(ulvo_input, Up);
ULVO_COMPONENT_ACTION(ulvo_input, WordLeft);
ULVO_COMPONENT_ACTION(ulvo_input, WordRight);

}

namespace ulvo_editor {

// An action added to this group and announced must also enter the list and the count of 89 in
// tests/actions_test.cpp, which compares the whole sequence.
ULVO_COMPONENT_ACTION(ulvo_editor, AddCursorAbove);
ULVO_COMPONENT_ACTION(ulvo_editor, AddCursorBelow);
ULVO_COMPONENT_ACTION(ulvo_editor, Backspace);
ULVO_COMPONENT_ACTION(ulvo_editor, Copy);
ULVO_COMPONENT_ACTION(ulvo_editor, Cut);
ULVO_COMPONENT_ACTION(ulvo_editor, Delete);
// Like ulvo_input::ShowCharacterPalette, registered but without a default key.
ULVO_COMPONENT_ACTION(ulvo_editor, DeleteLineLeft);
ULVO_COMPONENT_ACTION(ulvo_editor, DeleteWordLeft);
ULVO_COMPONENT_ACTION(ulvo_editor, DocumentEnd);
ULVO_COMPONENT_ACTION(ulvo_editor, DocumentStart);
ULVO_COMPONENT_ACTION(ulvo_editor, Down);
ULVO_COMPONENT_ACTION(ulvo_editor, Fold);
ULVO_COMPONENT_ACTION(ulvo_editor, Indent);
ULVO_COMPONENT_ACTION(ulvo_editor, Left);
ULVO_COMPONENT_ACTION(ulvo_editor, LineEnd);
ULVO_COMPONENT_ACTION(ulvo_editor, LineStart);
ULVO_COMPONENT_ACTION(ulvo_editor, Newline);
ULVO_COMPONENT_ACTION(ulvo_editor, Outdent);
ULVO_COMPONENT_ACTION(ulvo_editor, PageDown);
ULVO_COMPONENT_ACTION(ulvo_editor, PageUp);
ULVO_COMPONENT_ACTION(ulvo_editor, Paste);
// Reached by two default chords, secondary-shift-z and ctrl-y.
ULVO_COMPONENT_ACTION(ulvo_editor, Redo);
ULVO_COMPONENT_ACTION(ulvo_editor, Right);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectAll);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectDocumentEnd);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectDocumentStart);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectDown);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectLeft);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectLineEnd);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectLineStart);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectNext);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectRight);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectUp);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectWordLeft);
ULVO_COMPONENT_ACTION(ulvo_editor, SelectWordRight);
ULVO_COMPONENT_ACTION(ulvo_editor, SingleCursor);
ULVO_COMPONENT_ACTION(ulvo_editor, ToggleComment);
ULVO_COMPONENT_ACTION(ulvo_editor, Undo);
ULVO_COMPONENT_ACTION(ulvo_editor, Unfold);
ULVO_COMPONENT_ACTION(ulvo_editor, Up);
ULVO_COMPONENT_ACTION(ulvo_editor, WordLeft);
ULVO_COMPONENT_ACTION(ulvo_editor, WordRight);

}

namespace ulvo_rich_text {

// Bound to secondary-k; the two toggles below have secondary-b and secondary-i.
ULVO_COMPONENT_ACTION(ulvo_rich_text, EditLink);
ULVO_COMPONENT_ACTION(ulvo_rich_text, ToggleBold);
ULVO_COMPONENT_ACTION(ulvo_rich_text, ToggleItalic);

}

#undef ULVO_COMPONENT_ACTION

namespace ulvo_ivra_component {

// Announces the 89 actions to the process-wide registration list: namespace after namespace, each
// in its fixed order, so that the registry, which walks the list from its newest entry, meets them
// in the reverse of it. Called once before the App is made.
void register_actions();

}

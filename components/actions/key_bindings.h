#pragma once

#include <string_view>

namespace ivra {
class App;
}

// The component library's default key tables, each entered in the keymap with one append.
namespace ulvo_ivra_component {

// The modifier of word-wise moves and deletions on this platform.
inline constexpr std::string_view WORD_MODIFIER = "ctrl";

// The text input's table, context "UlvoInput" (one row "UlvoForm").
void bind_input_keys(ivra::App& app);
// The code editor's, context "UlvoEditor".
void bind_editor_keys(ivra::App& app);
// The terminal's, context "UlvoTerminal".
void bind_terminal_keys(ivra::App& app);
// The rich text's, context "UlvoRichText", then the markdown document's.
void bind_rich_text_keys(ivra::App& app);
void bind_markdown_keys(ivra::App& app);

}

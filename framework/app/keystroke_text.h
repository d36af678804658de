#pragma once

#include <string>
#include <string_view>

#include "framework/platform/keystroke.h"

namespace ivra::keystroke {

// Whether pressing the key types text: a key named by one character does, and so do "tab",
// "space" and "enter"; named keys ("f5", "left", "capslock", "menu") do not.
bool produces_text(std::string_view key);

// The keystroke with the text it types filled in, for keystrokes the platform gave no text: only
// without control, alt, platform and function held. Shift types the upper-case character.
Keystroke key_text_for(Keystroke keystroke);

// The keystroke as key bindings write it: "fn-", "ctrl-", "alt-", "super-", "shift-" in this order,
// then the key.
std::string unparse(Keystroke const& keystroke);

}

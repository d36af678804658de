/*
 * Derives the text a key types and the notation of key bindings from a keystroke. `produces_text`
 * and `key_text_for` both rest on `single_character`, so a key named by one character needs no
 * table entry.
 */
#include "framework/app/keystroke_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.h"

namespace ivra::keystroke {

namespace {

// The key's one character, when it is named by exactly one.
std::optional<char32_t> single_character(std::string_view key)
{
    if (key.empty())
        return std::nullopt;
    std::int32_t offset = 0;
    UChar32 character = 0;
    U8_NEXT(reinterpret_cast<std::uint8_t const*>(key.data()), offset, static_cast<std::int32_t>(key.size()), character);
    // `U8_NEXT` gives a negative value for malformed UTF-8, and an offset short of the end means
    // more follows: "f5" stops at 1 of 2 bytes and yields none.
    if (character < 0 || static_cast<std::size_t>(offset) != key.size())
        return std::nullopt;
    return static_cast<char32_t>(character);
}

}

bool produces_text(std::string_view key)
{
    return key == "tab" || key == "space" || key == "enter" || single_character(key).has_value();
}

Keystroke key_text_for(Keystroke keystroke)
{
    auto const& held = keystroke.modifiers;
    // Text the platform supplied is kept, and a chord such as ctrl-a stays without text.
    if (keystroke.produced_text || held.control || held.alt || held.platform || held.function)
        return keystroke;
    if (keystroke.key == "tab")
        keystroke.produced_text = "\t";
    else if (keystroke.key == "space")
        keystroke.produced_text = " ";
    else if (keystroke.key == "enter")
        keystroke.produced_text = "\n";
    else if (auto character = single_character(keystroke.key)) {
        std::string text;
        // `u_toupper` maps one code point to one: shift turns "a" into "A" but leaves "ß" as it
        // is.
        base::append_utf8(text, held.shift ? static_cast<char32_t>(u_toupper(static_cast<UChar32>(*character))) : *character);
        keystroke.produced_text = std::move(text);
    }
    return keystroke;
}

std::string unparse(Keystroke const& keystroke)
{
    std::string text;
    auto const& held = keystroke.modifiers;
    if (held.function)
        text += "fn-";
    if (held.control)
        text += "ctrl-";
    if (held.alt)
        text += "alt-";
    if (held.platform)
        text += "super-";
    if (held.shift)
        text += "shift-";
    return text + keystroke.key;
}

}

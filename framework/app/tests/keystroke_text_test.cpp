/*
 * Tests how a key name and its held modifiers turn into typed text and into a written shortcut.
 * The three functions are checked separately on plain values, without an app: whether a key name
 * types text at all, which text a keystroke produces, and how it is spelled out.
 */
#include <gtest/gtest.h>

#include "framework/app/keystroke_text.h"

namespace ivra::keystroke {
namespace {

Keystroke press(std::string key, Modifiers held = {}, std::optional<std::string> text = std::nullopt)
{
    return { held, std::move(key), std::move(text) };
}

// Length is judged in characters, not bytes: "ä" and "€" take several bytes in UTF-8 yet count as
// one, while "ab" and the empty name type nothing.
TEST(KeystrokeText, OnlySingleCharactersAndTabSpaceEnterTypeText)
{
    struct Case {
        std::string_view key;
        bool types;
    };
    for (auto [key, types] : std::initializer_list<Case> {
             { "a", true }, { "Z", true }, { "ä", true }, { "€", true }, { "/", true },
             { "tab", true }, { "space", true }, { "enter", true },
             { "f5", false }, { "F5", false }, { "f36", false }, { "left", false }, { "pagedown", false },
             { "escape", false }, { "capslock", false }, { "menu", false }, { "", false }, { "ab", false } })
        EXPECT_EQ(produces_text(key), types) << key;
}

TEST(KeystrokeText, FillsInTheTextAKeyTypes)
{
    struct Case {
        Keystroke in;
        std::optional<std::string> text;
    };
    // Shift changes the case of letters, also beyond ASCII, but leaves a space alone. Control or
    // function suppresses the text, and text already supplied is kept, as "ж" on the q key shows.
    for (auto const& [in, text] : std::initializer_list<Case> {
             { press("a"), "a" },
             { press("a", { .shift = true }), "A" },
             { press("ä", { .shift = true }), "Ä" },
             { press("a", { .control = true }), std::nullopt },
             { press("a", { .function = true }), std::nullopt },
             { press("left", { .shift = true }), std::nullopt },
             { press("capslock"), std::nullopt },
             { press("tab"), "\t" },
             { press("space", { .shift = true }), " " },
             { press("enter"), "\n" },
             { press("q", {}, "ж"), "ж" } })
        EXPECT_EQ(key_text_for(in).produced_text, text) << in.key;
}

TEST(KeystrokeText, WritesModifiersInTheirFixedOrder)
{
    EXPECT_EQ(unparse(press("s", { .control = true, .shift = true })), "ctrl-shift-s");
    EXPECT_EQ(unparse(press("s", { .control = true, .shift = true, .function = true })), "fn-ctrl-shift-s");
    // Designated initializers must follow the order of the struct's fields, so function is set
    // last although "fn" is written first.
    EXPECT_EQ(unparse(press("f5", { .control = true, .alt = true, .shift = true, .platform = true, .function = true })), "fn-ctrl-alt-super-shift-f5");
    EXPECT_EQ(unparse(press("enter")), "enter");
}

}
}

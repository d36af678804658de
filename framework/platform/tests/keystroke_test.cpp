/*
 * Checks how text such as "ctrl-shift-s" becomes a Keystroke, and how keystrokes are then matched,
 * compared and hashed. Tables of cases go through Keystroke::parse, and `mods` turns a short
 * letter code into the Modifiers each result is held against. Texts that cannot be parsed must
 * come back whole in the error. The matching test builds the typed keys by hand and parses only
 * the bindings, so a change in the parser can show up there too.
 */
#include <gtest/gtest.h>

#include "framework/platform/keystroke.h"

namespace ivra {
namespace {

// Each letter found sets its flag, in whatever order they stand: "cs" gives control and shift, and
// an empty text gives no modifiers.
Modifiers mods(std::string_view held)
{
    Modifiers m;
    m.control = held.find('c') != std::string_view::npos;
    m.alt = held.find('a') != std::string_view::npos;
    m.shift = held.find('s') != std::string_view::npos;
    m.platform = held.find('p') != std::string_view::npos;
    m.function = held.find('f') != std::string_view::npos;
    return m;
}

TEST(Keystroke, ParsesTheTextForms)
{
    struct Case {
        std::string_view text;
        std::string_view held; // c a s p f
        std::string_view key;
        std::optional<std::string> produced;
    };
    // A capital S adds shift and becomes "s", while "F5" is only lowercased and a capital outside
    // ASCII stays as it is. With modifiers alone, one becomes the key and the rest stay held:
    // "ctrl-alt" is the control key with alt down. A trailing "-" after a key is itself the key,
    // but after a modifier it leaves the key empty. The key before "->" keeps its case.
    for (auto const& c : std::initializer_list<Case> {
             { "secondary-s", "c", "s", {} },
             { "secondary-shift-p", "cs", "p", {} },
             { "ctrl-shift-home", "cs", "home", {} },
             { "secondary-alt-[", "ca", "[", {} },
             { "secondary--", "c", "-", {} },
             { "secondary-=", "c", "=", {} },
             { "shift-f6", "s", "f6", {} },
             { "CTRL-S", "cs", "s", {} },
             { "ctrl-shift-s", "cs", "s", {} },
             { "F5", "", "f5", {} },
             { "ctrl-shift", "c", "shift", {} },
             { "ctrl-alt", "a", "control", {} },
             { "shift", "", "shift", {} },
             { "alt", "", "alt", {} },
             { "super-fn", "f", "platform", {} },
             { "Fn", "", "function", {} },
             { "a->A", "", "a", "A" },
             { "Home->x", "", "Home", "x" },
             { "a-", "", "-", {} },
             { "ctrl-", "c", "", {} },
             { "", "", "", {} },
             { "win-cmd-Tab", "p", "tab", {} },
             { "alt-\xC3\x89", "a", "\xC3\x89", {} },
         }) {
        auto parsed = Keystroke::parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->modifiers, mods(c.held)) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
        EXPECT_EQ(parsed->produced_text, c.produced) << c.text;
    }
}

TEST(Keystroke, ErrorsCarryTheWholeText)
{
    // Refused are a second key, a modifier after the key, and an arrow with nothing behind it.
    for (std::string_view text : { "a-b", "a-ctrl", "a->", "ctrl-x-y", "shift-ab-cd", "a-\xC3\xA9" }) {
        auto parsed = Keystroke::parse(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().keystroke, text);
    }
    EXPECT_EQ(Keystroke::parse("a-ctrl").error().message(),
        "Invalid keystroke \"a-ctrl\". Expected a sequence of modifiers (`ctrl`, `alt`, `shift`, `fn`, `cmd`, `super`, or `win`) "
        "followed by a key, separated by `-`.");
}

TEST(Keystroke, MatchesBindingsByKeyOrByProducedCharacter)
{
    auto typed = [](std::string_view held, std::string key, std::optional<std::string> text) {
        return Keystroke { mods(held), std::move(key), std::move(text) };
    };
    auto binding = [](std::string_view text) { return Keystroke::parse(text).value(); };
    struct Case {
        Keystroke typed;
        std::string_view binding;
        bool matches;
    };
    // A binding on the produced character leaves shift out, since shift was spent on making it:
    // shift with "/" matches "?" but not "shift-?". Control still counts, so "?" fails while ctrl
    // is held. Text after "->" in a binding does not hinder a match by key.
    for (auto const& c : std::initializer_list<Case> {
             { typed("s", "/", "?"), "?", true },
             { typed("s", "/", "?"), "shift-?", false },
             { typed("s", "/", "?"), "alt-?", false },
             { typed("s", "/", "?"), "shift-/", true },
             { typed("s", "/", "?"), "/", false },
             { typed("cs", "/", "?"), "ctrl-?", true },
             { typed("cs", "/", "?"), "?", false },
             { typed("a", "q", "@"), "@", true },
             { typed("", "a", "a"), "a", true },
             { typed("", "a", "a"), "shift-a", false },
             { typed("c", "s", {}), "secondary-s", true },
             { typed("c", "s", {}), "ctrl-alt-s", false },
             { typed("", "a", "a"), "a->b", true },
         })
        EXPECT_EQ(Keystroke::matches_binding(c.typed, binding(c.binding)), c.matches) << c.typed.key << " vs " << c.binding;
}

TEST(Keystroke, EqualSequencesHashAlike)
{
    std::vector<Keystroke> a { Keystroke::parse("secondary-k").value(), Keystroke::parse("secondary-s").value() };
    std::vector<Keystroke> b { Keystroke::parse("ctrl-k").value(), Keystroke::parse("ctrl-s").value() };
    EXPECT_EQ(a, b);
    EXPECT_EQ(Keystroke::hash_slice(a), Keystroke::hash_slice(b));
    std::vector<Keystroke> c { Keystroke::parse("ctrl-k").value() };
    // The first keystroke is the same in both, so this fails if the hash leaves out the later
    // ones.
    EXPECT_NE(Keystroke::hash_slice(a), Keystroke::hash_slice(c));
    EXPECT_NE(Keystroke::parse("a->A").value(), Keystroke::parse("a").value()) << "the key character takes part in equality";
}

}
}

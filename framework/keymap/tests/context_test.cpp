/*
 * Pins down the text formats and the evaluation rules of key contexts and their predicates. Most
 * tests run a table of texts through the parser and compare the outcome with an error message, a
 * hand-built tree or a truth value. The evaluation tests use small stacks listed root first, where
 * the last context is the focused one. The last test compares the character classes with ICU for
 * every code point.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "framework/keymap/characters.h"
#include "framework/keymap/context.h"

namespace ivra {
namespace {

using Predicate = KeyBindingContextPredicate;

TEST(KeyContext, ParsesWordsAndValuesFirstKeyWins)
{
    // The second a is dropped even though it has a value and the first has none. Spaces around the
    // equals sign are allowed, and a trailing "f=" gives an empty value, which differs from having
    // no value.
    auto context = KeyContext::parse("  a b=c  a=1 d = e f=").value();
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    for (auto const& entry : context.entries())
        entries.emplace_back(entry.key.to_string(), entry.value ? std::optional(entry.value->to_string()) : std::nullopt);
    std::vector<std::pair<std::string, std::optional<std::string>>> expected {
        { "a", std::nullopt }, { "b", "c" }, { "d", "e" }, { "f", "" }
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(KeyContext::parse("office").value().entries().size(), 1u);
    EXPECT_TRUE(KeyContext::parse("").value().empty());
    // Stray characters end the parse instead of looping.
    EXPECT_TRUE(KeyContext::parse("a + b").value().contains("b"));
}

// A missing operand reports the end of the text, while a lone & is reported as a character even
// when it comes last. Parentheses around a single identifier still leave an identifier, so "(a) !=
// b" parses. The last case expects a two-byte UTF-8 character to be reported whole, not by its
// first byte.
TEST(KeyBindingContextPredicate, ParseErrors)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "", "unexpected end" },
             { "   ", "unexpected end" },
             { "a &&", "unexpected end" },
             { "!", "unexpected end" },
             { "(a", "expected a ')'" },
             { "a b", "unexpected character 'b'" },
             { "a & b", "unexpected character '&'" },
             { "a &", "unexpected character '&'" },
             { "a == !b", "operands of == must be identifiers" },
             { "(a) != b", "" },
             { "a != (b || c)", "operands of != must be identifiers" },
             { ")", "unexpected character ')'" },
             { "a || \xC3\x97", "unexpected character '\xC3\x97'" },
         }) {
        auto parsed = Predicate::parse(c.text);
        // An empty error text marks a case that must parse.
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << c.text;
            continue;
        }
        // This has to stop the test on failure, because the next check reads an error that only a
        // failed parse holds.
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().message(), c.error) << c.text;
    }
}

// From loosest to tightest the operators are >, ||, && and !, and a chain of && groups to the
// left. The > needs spaces around it to be an operator: "a>b" is one identifier, and so is ">"
// alone.
TEST(KeyBindingContextPredicate, BindsAsTheGrammarSays)
{
    auto id = [](char const* name) { return Predicate::identifier(name); };
    struct Case {
        std::string_view text;
        Predicate tree;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "a > b || c", Predicate::descendant(id("a"), Predicate::either(id("b"), id("c"))) },
             { "a || b && c", Predicate::either(id("a"), Predicate::both(id("b"), id("c"))) },
             { "!a && b", Predicate::both(Predicate::negate(id("a")), id("b")) },
             { "a && b && c", Predicate::both(Predicate::both(id("a"), id("b")), id("c")) },
             { "a>b", id("a>b") },
             { ">", id(">") },
             { "mode == full && !readonly", Predicate::both(Predicate::equal("mode", "full"), Predicate::negate(id("readonly"))) },
             { "(a || b) && c", Predicate::both(Predicate::either(id("a"), id("b")), id("c")) },
             { "x != y", Predicate::not_equal("x", "y") },
         })
        EXPECT_TRUE(Predicate::parse(c.text).value() == c.tree) << c.text;
}

// A plain identifier is checked against the last context only, so "workspace" fails on the full
// stack, while "workspace > editor" finds it above. Negation searches the whole stack, which is
// why "!workspace" fails too. An inequality holds when the key is absent or has no value, as
// "absent != x" and "flag != x" show.
TEST(KeyBindingContextPredicate, EvaluatesOverTheContextStack)
{
    std::vector<KeyContext> stack { KeyContext::parse("workspace").value(), KeyContext::parse("editor mode=full flag").value() };
    struct Case {
        std::string_view text;
        bool holds;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "editor", true },
             { "workspace", false },
             { "workspace > editor", true },
             { "editor > workspace", false },
             { "mode == full", true },
             { "mode == half", false },
             { "mode != full", false },
             { "mode != half", true },
             { "flag != x", true },
             { "absent != x", true },
             { "flag == x", false },
             { "!workspace", false },
             { "!pane", true },
             { "editor && !pane", true },
             { "pane || editor", true },
         })
        EXPECT_EQ(Predicate::parse(c.text).value().evaluate(stack), c.holds) << c.text;

    // A descendant needs at least one context on each side of the split, so a stack of one cannot
    // satisfy it even when both sides name the same word.
    std::vector<KeyContext> one { KeyContext::parse("a").value() };
    EXPECT_FALSE(Predicate::parse("a > a").value().evaluate(one)) << "a single context has no split point";
    // On an empty stack even a negation fails, although nothing there carries the word.
    EXPECT_FALSE(Predicate::parse("!a").value().evaluate({}));
    // Only a=1 survives parsing, so the second value cannot be matched.
    std::vector<KeyContext> repeated { KeyContext::parse("a=1 a=2").value() };
    EXPECT_FALSE(Predicate::parse("a == 2").value().evaluate(repeated));
    EXPECT_TRUE(Predicate::parse("a == 1").value().evaluate(repeated));
}

// The covering predicate has to be at least as broad as the other one. "a" covers "a && b", since
// the latter holds only where a does, but "a && b" does not cover "a", which also holds without b.
// For a descendant such as "x > a", covering its child is enough.
TEST(KeyBindingContextPredicate, Covers)
{
    auto p = [](char const* text) { return Predicate::parse(text).value(); };
    struct Case {
        char const* self;
        char const* other;
        bool covers;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "a", "a", true },
             { "a || b", "b", true },
             { "a", "x > a", true },
             { "a", "a && b", true },
             { "a", "b && a", true },
             { "a", "b", false },
             { "a && b", "a", false },
             { "a == 1", "a == 1", true },
             { "a == 1", "a == 2", false },
         })
        EXPECT_EQ(p(c.self).covers(p(c.other)), c.covers) << c.self << " / " << c.other;
}

TEST(KeyCharacters, AgreeWithIcuOverAllCodePoints)
{
    // Runs over all 1,114,112 code points, surrogates included. The checks stop at the first
    // mismatch instead of reporting one failure for each character that differs. The result
    // depends on the Unicode version of the ICU in use, so a different ICU can make this fail
    // without a change to the keymap code.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(keymap::is_white_space(static_cast<char32_t>(c)), static_cast<bool>(u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))) << c;
        // Alphanumeric means the Alphabetic property or a general category of number, which covers
        // letter-like and other numbers as well as decimal digits.
        bool alphanumeric = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
        ASSERT_EQ(keymap::is_alphanumeric(static_cast<char32_t>(c)), alphanumeric) << c;
    }
}

}
}

/*
 * Checks how source text is cut into tokens and which colour a token gets. Token ranges are turned
 * back into the text they cover, so a case lists the expected words in order and a shifted offset
 * shows as wrong text. The colour test passes similar text through highlight and compares the runs
 * with the syntax colours of the fixture's theme.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/forms/code.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/theme/theme.h"

namespace ulvo_ivra_component::forms::code {
namespace {

using K = TokenKind;

struct Piece {
    std::string text;
    TokenKind kind;
    friend bool operator==(Piece const&, Piece const&) = default;
};

// Lets a failed comparison print the text and kind. It must stay in Piece's namespace, where gtest
// finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, Piece const& p)
{
    return os << '"' << p.text << "\":" << int(p.kind);
}

std::vector<Piece> pieces(std::string_view text, CodeLanguage const& language)
{
    std::vector<Piece> out;
    // The end offset is exclusive. White space yields no token, so it is missing from the result.
    for (auto const& token : tokenize(text, language))
        out.push_back({ std::string(text.substr(token.start, token.end - token.start)), token.kind });
    return out;
}

TEST(CodeTokens, CutsTextIntoCommentsStringsNumbersIdentifiersAndSingleCharacters)
{
    struct Case {
        std::string text;
        std::vector<Piece> expected;
    };
    // The builtin language takes // as its comment marker, so "--" is two single characters. A
    // number stops at a sign: "3.14e-5" gives three pieces. An open string ends at the line break
    // or the end of the text, and a character of several bytes such as "€" stays one piece.
    Case const cases[] = {
        { "SELECT count(*) FROM t -- x",
            { { "SELECT", K::Identifier }, { "count", K::Identifier }, { "(", K::Other }, { "*", K::Other }, { ")", K::Other }, { "FROM", K::Identifier },
                { "t", K::Identifier }, { "-", K::Other }, { "-", K::Other }, { "x", K::Identifier } } },
        { "3.14e-5", { { "3.14e", K::Number }, { "-", K::Other }, { "5", K::Number } } },
        { "\"abc\nnext", { { "\"abc", K::String }, { "next", K::Identifier } } },
        { "'it\\'s' `x`", { { "'it\\'s'", K::String }, { "`x`", K::String } } },
        { "\"open", { { "\"open", K::String } } },
        { "a//b", { { "a", K::Identifier }, { "//b", K::Comment } } },
        { "x // rest\ny", { { "x", K::Identifier }, { "// rest", K::Comment }, { "y", K::Identifier } } },
        { "Über $a_1 über2", { { "Über", K::Identifier }, { "$a_1", K::Identifier }, { "über2", K::Identifier } } },
        { "a\u3000b\u00a0€", { { "a", K::Identifier }, { "b", K::Identifier }, { "€", K::Other } } },
        { "", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(pieces(c.text, builtin_language()), c.expected) << c.text;

    // A language whose marker needs space before it leaves "a--b" alone.
    std::string_view none[] = { "" };
    CodeLanguage sql { "--", true, std::span(none, 0), std::span(none, 0) };
    EXPECT_EQ(pieces("a--b -- c", sql), (std::vector<Piece> { { "a", K::Identifier }, { "-", K::Other }, { "-", K::Other }, { "b", K::Identifier }, { "-- c", K::Comment } }));
    EXPECT_EQ(pieces("-- all", sql), (std::vector<Piece> { { "-- all", K::Comment } }));
}

TEST(CodeTokens, ColoursEachTokenByItsClass)
{
    ulvo_ivra_component::testing::ComponentFixture fx([](ivra::Window&, ivra::App&) { return ivra::elements::div::div(); });
    fx.frame();
    auto syntax = fx.theme().palette.syntax;
    struct Case {
        std::string text;
        std::vector<ivra::Hsla> colours;
    };
    // Case counts: SELECT is a keyword but select a variable. A name before "(" is a function even
    // with a space between, as in "f (x)".
    Case const cases[] = {
        { "SELECT count(*) FROM t -- x",
            { syntax.keyword, syntax.function, syntax.punctuation, syntax.operator_, syntax.punctuation, syntax.keyword, syntax.variable, syntax.operator_,
                syntax.operator_, syntax.variable } },
        { "Über select null Table f (x)", { syntax.type_name, syntax.variable, syntax.constant, syntax.type_name, syntax.function, syntax.punctuation, syntax.variable, syntax.punctuation } },
        { "\"s\" 42 // c", { syntax.string, syntax.number, syntax.comment } },
    };
    for (auto const& c : cases) {
        auto runs = fx.update([&](ivra::App& app) { return highlight(c.text, builtin_language(), app); });
        std::vector<ivra::Hsla> colours;
        // There is one run a token, and neighbours of one colour are not joined: the two dashes
        // give two entries.
        for (auto const& [range, style] : runs) {
            EXPECT_FALSE(style.font_weight) << "only the colour is set";
            colours.push_back(*style.color);
        }
        EXPECT_EQ(colours, c.colours) << c.text;
    }
}

}
}

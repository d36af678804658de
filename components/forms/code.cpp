/*
 * Cuts source text into coloured ranges in two passes. tokenize walks the text once from front to
 * back, picks a token's kind from its first character or the language's comment marker, and
 * records byte offsets into the text. highlight then turns the tokens into theme colours, telling
 * identifiers apart by the word lists, by the token that follows and by the case of the first
 * letter. The offsets mean something only together with the text they were made from.
 */
#include "components/forms/code.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::forms::code {

namespace {

// Matching is exact and minds case, so the SQL words match in upper case only: "SELECT" is a
// keyword, while "select" falls through to the later identifier rules.
constexpr std::array<std::string_view, 85> KEYWORDS { "as", "async", "await", "break", "case", "catch", "class", "const", "continue", "def", "do", "else",
    "enum", "export", "fn", "for", "from", "func", "function", "if", "impl", "import", "in", "let", "match", "mut", "new", "pub", "return", "static", "struct",
    "switch", "throw", "try", "type", "use", "var", "while", "yield", "SELECT", "FROM", "WHERE", "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "ON", "AND", "OR",
    "NOT", "AS", "GROUP", "BY", "ORDER", "HAVING", "LIMIT", "OFFSET", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE", "CREATE", "TABLE", "INDEX", "DROP",
    "ALTER", "DESC", "ASC", "DISTINCT", "UNION", "WITH", "CASE", "WHEN", "THEN", "ELSE", "END", "IS", "IN", "LIKE", "BETWEEN", "EXISTS", "INTERVAL" };
constexpr std::array<std::string_view, 11> CONSTANTS { "false", "nil", "None", "null", "self", "this", "true", "undefined", "NULL", "TRUE", "FALSE" };

struct Scanner {
    std::string_view text;
    std::size_t at = 0;

    // The character at `at` and its byte length; a broken byte reads as one replacement character.
    std::pair<UChar32, std::size_t> peek(std::size_t from) const
    {
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
        // U8_NEXT moves `i` past the character it reads and needs `from` to lie inside the text.
        // It takes at least one byte even of broken input, so the returned length is above zero
        // and the scanning loops get on.
        std::int32_t i = std::int32_t(from);
        UChar32 c;
        U8_NEXT(bytes, i, std::int32_t(text.size()), c);
        if (c < 0)
            c = 0xfffd;
        return { c, std::size_t(i) - from };
    }
};

bool is_ascii_letter(UChar32 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(UChar32 c)
{
    return c >= '0' && c <= '9';
}

// Covers more than decimal digits: letter-like and other numbers count too, so "x²" stays one
// identifier.
bool is_numeric(UChar32 c)
{
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool starts_identifier(UChar32 c)
{
    return is_ascii_letter(c) || c == '$' || c == '_' || (c >= 0x80 && u_isUAlphabetic(c));
}

bool continues_identifier(UChar32 c)
{
    return is_ascii_letter(c) || is_digit(c) || c == '$' || c == '_' || (c >= 0x80 && (u_isUAlphabetic(c) || is_numeric(c)));
}

// Letters, dots and underscores are kept, so "0xff", "1.5e3" and "1_000" are one token each. A
// sign is not: "1e-5" gives "1e", "-" and "5".
bool continues_number(UChar32 c)
{
    return is_digit(c) || is_ascii_letter(c) || c == '.' || c == '_';
}

// Returns the offset of the first character `keep` refuses, or the text's end. It moves by whole
// characters, so a token does not end inside a UTF-8 sequence.
template<typename Keep>
std::size_t run_while(Scanner const& s, std::size_t from, Keep keep)
{
    while (from < s.text.size()) {
        auto [c, length] = s.peek(from);
        if (!keep(c))
            break;
        from += length;
    }
    return from;
}

bool listed(std::span<std::string_view const> list, std::string_view word)
{
    return std::ranges::find(list, word) != list.end();
}

}

CodeLanguage const& builtin_language()
{
    static CodeLanguage const language { "//", false, KEYWORDS, CONSTANTS };
    return language;
}

std::vector<CodeToken> tokenize(std::string_view text, CodeLanguage const& language)
{
    std::vector<CodeToken> tokens;
    Scanner s { text };
    std::size_t at = 0;
    // The character just before `at`, read only for languages whose comment marker needs white
    // space ahead of it. Zero is not white space, which is why the text's start is tested
    // separately.
    UChar32 before = 0;
    while (at < text.size()) {
        auto [c, length] = s.peek(at);
        std::size_t start = at;
        TokenKind kind;
        if (c == '"' || c == '\'' || c == '`') {
            kind = TokenKind::String;
            at += length;
            while (at < text.size()) {
                auto [d, step] = s.peek(at);
                // An unclosed string stops before the line break, so one stray quote colours no
                // more than the rest of its line.
                if (d == '\n')
                    break;
                at += step;
                // A backslash takes the next character with it, so the inner quote in "a\"b" does
                // not close the string. A line break after the backslash still ends it.
                if (d == '\\' && at < text.size()) {
                    if (s.peek(at).first == '\n')
                        break;
                    at += s.peek(at).second;
                    continue;
                }
                if (d == c)
                    break;
            }
        } else if (!language.line_comment.empty() && text.substr(at).starts_with(language.line_comment)
            && (!language.comment_needs_space || at == 0 || u_isUWhiteSpace(before))) {
            kind = TokenKind::Comment;
            std::size_t line_end = text.find('\n', at);
            // The line break stays outside the comment and is read next as white space.
            at = line_end == std::string_view::npos ? text.size() : line_end;
        } else if (is_digit(c)) {
            kind = TokenKind::Number;
            at = run_while(s, at + length, continues_number);
        } else if (starts_identifier(c)) {
            kind = TokenKind::Identifier;
            at = run_while(s, at + length, continues_identifier);
        } else if (u_isUWhiteSpace(c)) {
            at += length;
            // White space skips the end of the loop, so it has to record itself as the preceding
            // character here.
            before = c;
            continue;
        } else {
            kind = TokenKind::Other;
            at += length;
        }
        tokens.push_back({ start, at, kind });
        // What stands before the next token: the last character of this one.
        std::size_t last = at - 1;
        // Steps back from the token's last byte over UTF-8 continuation bytes to the byte that
        // leads the character: for "é", stored as C3 A9, from A9 to C3.
        while (last > start && (std::uint8_t(text[last]) & 0xc0) == 0x80)
            --last;
        before = s.peek(last).first;
    }
    return tokens;
}

std::vector<std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>> highlight(std::string_view text, CodeLanguage const& language, ivra::App& app)
{
    theme::Syntax const syntax = app.global<theme::Theme>().palette.syntax;
    auto tokens = tokenize(text, language);
    std::vector<std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>> runs;
    runs.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        CodeToken const& token = tokens[i];
        std::string_view word = text.substr(token.start, token.end - token.start);
        ivra::Hsla colour;
        switch (token.kind) {
        case TokenKind::Comment:
            colour = syntax.comment;
            break;
        case TokenKind::String:
            colour = syntax.string;
            break;
        case TokenKind::Number:
            colour = syntax.number;
            break;
        case TokenKind::Identifier: {
            // White space gives no token, so "f (" counts as a call just as "f(" does.
            bool called = i + 1 < tokens.size() && text.substr(tokens[i + 1].start, tokens[i + 1].end - tokens[i + 1].start) == "(";
            UChar32 first = Scanner { text }.peek(token.start).first;
            // The order decides ties: "if (" stays a keyword though a parenthesis follows, and a
            // capitalised name before a parenthesis takes the function colour rather than the type
            // colour.
            if (listed(language.keywords, word))
                colour = syntax.keyword;
            else if (listed(language.constants, word))
                colour = syntax.constant;
            else if (called)
                colour = syntax.function;
            else if ((first >= 'A' && first <= 'Z') || (first >= 0xc0 && u_isUUppercase(first)))
                colour = syntax.type_name;
            else
                colour = syntax.variable;
            break;
        }
        case TokenKind::Other:
            // The length test comes first because a longer character's first byte alone says
            // nothing; such characters take the operator colour.
            colour = word.size() == 1 && std::string_view("()[]{},.;").find(word[0]) != std::string_view::npos ? syntax.punctuation : syntax.operator_;
            break;
        }
        ivra::HighlightStyle style;
        style.color = colour;
        runs.push_back({ { token.start, token.end }, style });
    }
    return runs;
}

}

#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/elements/text.h"
#include "framework/value/highlight.h"

namespace ivra {
class App;
}

namespace ulvo_ivra_component::forms::code {

// What the scanner needs of a language: its line comment and the identifiers it colours apart.
struct CodeLanguage {
    std::string_view line_comment;
    // The marker counts only at the text's start or after white space ("--" in some languages
    // would otherwise eat every decrement).
    bool comment_needs_space = false;
    std::span<std::string_view const> keywords;
    std::span<std::string_view const> constants;
};

enum class TokenKind : std::uint8_t { Comment = 0,
    String = 1,
    Number = 2,
    Identifier = 3,
    Other = 4 };

struct CodeToken {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Other;
    friend bool operator==(CodeToken const&, CodeToken const&) = default;
};

// The language the signature help colours with: a few keywords of common programming languages
// and of SQL, "//" comments anywhere.
CodeLanguage const& builtin_language();

// The text cut into comments, strings, numbers, identifiers and single other characters; white
// space between them gives no token.
std::vector<CodeToken> tokenize(std::string_view text, CodeLanguage const& language);

// One coloured range per token, in the theme's syntax colours.
std::vector<std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>> highlight(std::string_view text, CodeLanguage const& language, ivra::App& app);

}

/*
 * Parses key contexts and the predicates written against them, and decides whether a predicate
 * holds on a path of contexts. Context parsing accepts any text, while predicate parsing is a
 * precedence climber that returns errors: parse calls parse_expression, which takes operands from
 * parse_operand and calls itself for right-hand sides. The result is a tree of owned nodes.
 * evaluate walks it with two spans, the contexts whose last entry is tested and the whole path
 * that negation searches; covers compares two trees by form alone.
 */
#include "framework/keymap/context.h"

#include <fmt/format.h>

#include "framework/keymap/characters.h"

namespace ivra {

using keymap::front_character;
using keymap::is_alphanumeric;
using keymap::skip_white_space;

namespace {

bool is_context_identifier_character(char32_t c)
{
    return is_alphanumeric(c) || c == '_' || c == '-';
}

// Wider than the context set: since '>' counts as part of a word, "a>b" is one identifier, and a
// descendant needs a space before the '>'.
bool is_predicate_word_character(char32_t c)
{
    return is_alphanumeric(c) || c == '-' || c == '_' || c == '"' || c == '<' || c == '>' || c == '?' || c == '~';
}

// Splits off the longest run of characters that pass `accept`.
template<typename Accept>
std::string_view take_run(std::string_view& text, Accept accept)
{
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length;
        if (!accept(front_character(text.substr(end), length)))
            break;
        end += length;
    }
    auto run = text.substr(0, end);
    text.remove_prefix(end);
    return run;
}

// `text` must not be empty. Takes the whole UTF-8 character, so an error message never shows half
// of one.
std::string first_character(std::string_view text)
{
    std::size_t length;
    front_character(text, length);
    return std::string(text.substr(0, length));
}

}

base::Result<KeyContext> KeyContext::parse(std::string_view text)
{
    KeyContext context;
    context.parse_items(skip_white_space(text));
    return context;
}

// "editor mode = full" first adds the bare key "editor", because the next character is not '='. It
// then reads "mode", steps over the '=' and the spaces around it, and adds the pair mode and full.
void KeyContext::parse_items(std::string_view text)
{
    while (!text.empty()) {
        auto before = text.size();
        auto key = take_run(text, is_context_identifier_character);
        text = skip_white_space(text);
        if (!text.empty() && text.front() == '=') {
            text = skip_white_space(text.substr(1));
            auto value = take_run(text, is_context_identifier_character);
            text = skip_white_space(text);
            add(SharedString(key), SharedString(value));
        } else if (!key.empty()) {
            add(SharedString(key));
        }
        // A character that is neither a word nor "=" is skipped, so every text ends.
        if (text.size() == before) {
            std::size_t length;
            front_character(text, length);
            text = skip_white_space(text.substr(length));
        }
    }
}

void KeyContext::add(SharedString key, std::optional<SharedString> value)
{
    // The first entry for a key wins: "mode=a mode=b" keeps a.
    if (contains(key.view()))
        return;
    m_entries.push_back({ std::move(key), std::move(value) });
}

bool KeyContext::contains(std::string_view key) const
{
    return find(key) != nullptr;
}

// The pointer refers into the entry vector and may dangle after the next add.
KeyContextEntry const* KeyContext::find(std::string_view key) const
{
    for (auto const& entry : m_entries)
        if (entry.key.view() == key)
            return &entry;
    return nullptr;
}

// `rest` views the caller's text and starts past any white space, so the parser can test its first
// character directly for an operator.
struct KeyBindingContextPredicate::Parsed {
    KeyBindingContextPredicate predicate;
    std::string_view rest;
};

// Children are uniquely owned, so a copy clones the whole tree below this node.
KeyBindingContextPredicate::KeyBindingContextPredicate(KeyBindingContextPredicate const& other)
    : m_kind(other.m_kind)
    , m_first(other.m_first)
    , m_second(other.m_second)
    , m_left(other.m_left ? std::make_unique<KeyBindingContextPredicate>(*other.m_left) : nullptr)
    , m_right(other.m_right ? std::make_unique<KeyBindingContextPredicate>(*other.m_right) : nullptr)
{
}

KeyBindingContextPredicate& KeyBindingContextPredicate::operator=(KeyBindingContextPredicate other) noexcept
{
    m_kind = other.m_kind;
    m_first = std::move(other.m_first);
    m_second = std::move(other.m_second);
    m_left = std::move(other.m_left);
    m_right = std::move(other.m_right);
    return *this;
}

KeyBindingContextPredicate KeyBindingContextPredicate::identifier(SharedString name)
{
    KeyBindingContextPredicate p(Kind::Identifier);
    p.m_first = std::move(name);
    return p;
}

KeyBindingContextPredicate KeyBindingContextPredicate::equal(SharedString key, SharedString value)
{
    KeyBindingContextPredicate p(Kind::Equal);
    p.m_first = std::move(key);
    p.m_second = std::move(value);
    return p;
}

KeyBindingContextPredicate KeyBindingContextPredicate::not_equal(SharedString key, SharedString value)
{
    auto p = equal(std::move(key), std::move(value));
    p.m_kind = Kind::NotEqual;
    return p;
}

// The ancestor side goes to `m_left` and the inner side to `m_right`. both and either reuse this
// to build two children and then change the kind.
KeyBindingContextPredicate KeyBindingContextPredicate::descendant(KeyBindingContextPredicate parent, KeyBindingContextPredicate child)
{
    KeyBindingContextPredicate p(Kind::Descendant);
    p.m_left = std::make_unique<KeyBindingContextPredicate>(std::move(parent));
    p.m_right = std::make_unique<KeyBindingContextPredicate>(std::move(child));
    return p;
}

KeyBindingContextPredicate KeyBindingContextPredicate::negate(KeyBindingContextPredicate operand)
{
    KeyBindingContextPredicate p(Kind::Not);
    // The operand sits on the left and `m_right` stays null.
    p.m_left = std::make_unique<KeyBindingContextPredicate>(std::move(operand));
    return p;
}

KeyBindingContextPredicate KeyBindingContextPredicate::both(KeyBindingContextPredicate left, KeyBindingContextPredicate right)
{
    auto p = descendant(std::move(left), std::move(right));
    p.m_kind = Kind::And;
    return p;
}

KeyBindingContextPredicate KeyBindingContextPredicate::either(KeyBindingContextPredicate left, KeyBindingContextPredicate right)
{
    auto p = descendant(std::move(left), std::move(right));
    p.m_kind = Kind::Or;
    return p;
}

base::Result<KeyBindingContextPredicate> KeyBindingContextPredicate::parse(std::string_view text)
{
    auto parsed = parse_expression(skip_white_space(text), 0);
    if (!parsed)
        return std::move(parsed).error();
    // An expression stops at what it cannot use, such as a stray ')', so leftover text has to be
    // rejected here.
    if (!parsed->rest.empty())
        return base::Error::invalid_input(fmt::format("unexpected character '{}'", first_character(parsed->rest)));
    return std::move(parsed->predicate);
}

// `text` must not be empty, which parse_expression checks before it calls.
base::Result<KeyBindingContextPredicate::Parsed> KeyBindingContextPredicate::parse_operand(std::string_view text)
{
    std::size_t length;
    char32_t c = front_character(text, length);
    if (c == '!') {
        // Precedence 5 is above what every operator accepts, so '!' takes one operand only: "!a &&
        // b" reads as (!a) && b.
        auto inner = parse_expression(skip_white_space(text.substr(1)), 5);
        if (!inner)
            return inner;
        return Parsed { negate(std::move(inner->predicate)), inner->rest };
    }
    if (c == '(') {
        // Inside parentheses the precedence starts again at 0, so every operator is allowed up to
        // the ')'.
        auto inner = parse_expression(skip_white_space(text.substr(1)), 0);
        if (!inner)
            return inner;
        if (inner->rest.empty() || inner->rest.front() != ')')
            return base::Error::invalid_input("expected a ')'");
        return Parsed { std::move(inner->predicate), skip_white_space(inner->rest.substr(1)) };
    }
    if (is_alphanumeric(c) || c == '_' || c == '-') {
        auto word = take_run(text, is_predicate_word_character);
        return Parsed { identifier(SharedString(word)), skip_white_space(text) };
    }
    if (c == '"' || c == '<' || c == '>' || c == '?' || c == '~')
        return Parsed { identifier(SharedString(text.substr(0, 1))), skip_white_space(text.substr(1)) };
    return base::Error::invalid_input(fmt::format("unexpected character '{}'", first_character(text)));
}

// Reads an operand, then folds in operators that `min_precedence` permits. In "a || b && c" the
// right side of || is parsed with 3, which still admits &&, so the result is a || (b && c).
base::Result<KeyBindingContextPredicate::Parsed> KeyBindingContextPredicate::parse_expression(std::string_view text, int min_precedence)
{
    if (text.empty())
        return base::Error::invalid_input("unexpected end");
    auto operand = parse_operand(text);
    if (!operand)
        return operand;
    auto left = std::move(operand->predicate);
    text = operand->rest;

    for (;;) {
        if (text.empty())
            break;
        Kind kind;
        std::size_t width;
        int right_precedence;
        // Binds loosest: "a > b || c" is a > (b || c). The right side is parsed with 2, which
        // refuses another '>', so "a > b > c" groups as (a > b) > c.
        if (text.front() == '>' && min_precedence < 2) {
            kind = Kind::Descendant, width = 1, right_precedence = 2;
        } else if (text.size() == 1) {
            // One remaining character cannot be a two-character operator, and this leaves a
            // closing ')' to the caller.
            break;
        } else if (text.starts_with("&&") && min_precedence <= 3) {
            kind = Kind::And, width = 2, right_precedence = 4;
        } else if (text.starts_with("||") && min_precedence <= 2) {
            kind = Kind::Or, width = 2, right_precedence = 3;
        } else if (text.starts_with("==") && min_precedence <= 4) {
            kind = Kind::Equal, width = 2, right_precedence = 5;
        } else if (text.starts_with("!=") && min_precedence <= 4) {
            kind = Kind::NotEqual, width = 2, right_precedence = 5;
        } else {
            break;
        }
        // If nothing follows the operator, as in "a &&", the call reports an unexpected end.
        auto right = parse_expression(skip_white_space(text.substr(width)), right_precedence);
        if (!right)
            return right;
        text = right->rest;
        switch (kind) {
        case Kind::Descendant:
            left = descendant(std::move(left), std::move(right->predicate));
            break;
        case Kind::And:
            left = both(std::move(left), std::move(right->predicate));
            break;
        case Kind::Or:
            left = either(std::move(left), std::move(right->predicate));
            break;
        case Kind::Equal:
        case Kind::NotEqual: {
            auto& r = right->predicate;
            // Comparisons store two names and no subtrees. "a == b == c" fails here because its
            // left side is already a comparison.
            if (left.m_kind != Kind::Identifier || r.m_kind != Kind::Identifier)
                return base::Error::invalid_input(fmt::format("operands of {} must be identifiers", kind == Kind::Equal ? "==" : "!="));
            left = kind == Kind::Equal ? equal(left.m_first, r.m_first) : not_equal(left.m_first, r.m_first);
            break;
        }
        default:
            break;
        }
    }
    return Parsed { std::move(left), text };
}

// `contexts` runs from the outermost context to the one under test, and plain names and
// comparisons look only at its last entry. An empty span matches nothing, not even a negation.
bool KeyBindingContextPredicate::evaluate(std::span<KeyContext const> contexts, std::span<KeyContext const> whole) const
{
    if (contexts.empty())
        return false;
    auto const& last = contexts.back();
    switch (m_kind) {
    case Kind::Identifier:
        return last.contains(m_first.view());
    case Kind::Equal: {
        auto const* entry = last.find(m_first.view());
        return entry && entry->value && *entry->value == m_second;
    }
    case Kind::NotEqual: {
        auto const* entry = last.find(m_first.view());
        // A missing key, or one without a value, counts as different, so "mode != full" holds
        // where mode is not set.
        if (!entry || !entry->value)
            return true;
        return !(*entry->value == m_second);
    }
    case Kind::Descendant:
        // For "workspace > editor" on workspace, pane, editor, the first split matches workspace
        // and leaves pane, editor, whose last entry matches. The bounds keep both sides non-empty.
        for (std::size_t i = 1; i < contexts.size(); ++i) {
            if (m_left->evaluate(contexts.first(i), whole)) {
                // The shortest matching ancestor prefix is final; later splits are not tried. The
                // rest also becomes the whole path, so a negation on the right does not see the
                // ancestors: "workspace > !workspace" holds on workspace, editor.
                auto rest = contexts.subspan(i);
                return m_right->evaluate(rest, rest);
            }
        }
        return false;
    case Kind::Not:
        // The operand must fail on every prefix of the whole path, not just at the last entry.
        // "!editor" is false on editor, pane, because the prefix that ends at editor matches.
        for (std::size_t i = 1; i <= whole.size(); ++i)
            if (m_left->evaluate(whole.first(i), whole))
                return false;
        return true;
    case Kind::And:
        return m_left->evaluate(contexts, whole) && m_right->evaluate(contexts, whole);
    case Kind::Or:
        return m_left->evaluate(contexts, whole) || m_right->evaluate(contexts, whole);
    }
    return false;
}

// Compares form and not meaning: "a && b" and "b && a" are different.
bool KeyBindingContextPredicate::operator==(KeyBindingContextPredicate const& other) const
{
    if (m_kind != other.m_kind || !(m_first == other.m_first) || !(m_second == other.m_second))
        return false;
    // Two absent children are equal; otherwise both must exist and their subtrees must match.
    auto same = [](auto const& a, auto const& b) { return (!a && !b) || (a && b && *a == *b); };
    return same(m_left, other.m_left) && same(m_right, other.m_right);
}

// Looks for this predicate inside `other`: "editor" covers "workspace > editor" through the right
// side, and "editor && mode == full" through the left. False can also mean that two equivalent
// predicates are written differently.
bool KeyBindingContextPredicate::covers(KeyBindingContextPredicate const& other) const
{
    if (*this == other)
        return true;
    // One alternative is enough, so "a || b" covers "a". This comes before `other` is taken apart,
    // so each alternative is compared with all of it.
    if (m_kind == Kind::Or)
        return m_left->covers(other) || m_right->covers(other);
    if (other.m_kind == Kind::Descendant)
        return covers(*other.m_right);
    if (other.m_kind == Kind::And)
        return covers(*other.m_left) || covers(*other.m_right);
    return false;
}

}

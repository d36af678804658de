#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "framework/value/shared_string.h"

namespace ivra {

using ivra_shared_string::SharedString;

struct KeyContextEntry {
    SharedString key;
    std::optional<SharedString> value;

    bool operator==(KeyContextEntry const&) const = default;
};

// The words a dispatch node carries for key bindings ("office", "mode=full"). A key appears at
// most once: the first entry with it wins.
class KeyContext {
public:
    static base::Result<KeyContext> parse(std::string_view text);

    void add(SharedString key, std::optional<SharedString> value = std::nullopt);
    bool contains(std::string_view key) const;
    // The entry with this key, if any.
    KeyContextEntry const* find(std::string_view key) const;
    std::span<KeyContextEntry const> entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    KeyContext clone() const { return *this; }

    bool operator==(KeyContext const&) const = default;

private:
    void parse_items(std::string_view text);

    std::vector<KeyContextEntry> m_entries;
};

// An expression over the context stack that decides whether, and how deep, a binding applies.
class KeyBindingContextPredicate {
public:
    enum class Kind { Identifier,
        Equal,
        NotEqual,
        Descendant,
        Not,
        And,
        Or };

    static base::Result<KeyBindingContextPredicate> parse(std::string_view text);

    static KeyBindingContextPredicate identifier(SharedString name);
    static KeyBindingContextPredicate equal(SharedString key, SharedString value);
    static KeyBindingContextPredicate not_equal(SharedString key, SharedString value);
    static KeyBindingContextPredicate descendant(KeyBindingContextPredicate parent, KeyBindingContextPredicate child);
    static KeyBindingContextPredicate negate(KeyBindingContextPredicate operand);
    static KeyBindingContextPredicate both(KeyBindingContextPredicate left, KeyBindingContextPredicate right);
    static KeyBindingContextPredicate either(KeyBindingContextPredicate left, KeyBindingContextPredicate right);

    // `contexts` is a prefix (or suffix, under a descendant) of the stack, root first; `whole` is
    // what a negation looks through.
    bool evaluate(std::span<KeyContext const> contexts, std::span<KeyContext const> whole) const;
    bool evaluate(std::span<KeyContext const> stack) const { return evaluate(stack, stack); }

    // Whether switching this predicate's binding off also switches off a binding under `other`.
    bool covers(KeyBindingContextPredicate const& other) const;

    Kind kind() const { return m_kind; }
    bool operator==(KeyBindingContextPredicate const& other) const;

    KeyBindingContextPredicate(KeyBindingContextPredicate const& other);
    KeyBindingContextPredicate(KeyBindingContextPredicate&&) noexcept = default;
    KeyBindingContextPredicate& operator=(KeyBindingContextPredicate other) noexcept;
    ~KeyBindingContextPredicate() = default;

private:
    struct Parsed;
    static base::Result<Parsed> parse_expression(std::string_view text, int min_precedence);
    static base::Result<Parsed> parse_operand(std::string_view text);

    explicit KeyBindingContextPredicate(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    // Identifier: m_first; Equal/NotEqual: m_first == m_second.
    SharedString m_first;
    SharedString m_second;
    // Descendant: parent, child; Not: m_left; And/Or: left, right.
    std::unique_ptr<KeyBindingContextPredicate> m_left;
    std::unique_ptr<KeyBindingContextPredicate> m_right;
};

}

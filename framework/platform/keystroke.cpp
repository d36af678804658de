/*
 * Turns binding text into keystrokes, compares typed keystrokes with bindings, and hashes
 * keystroke sequences. Parsing and matching share one normal form: a lower-case key name with
 * shift as a separate flag, so "S" and "shift-s" parse alike. The text a key produces travels
 * beside its name and lets a binding be written as the character itself. Case handling covers
 * ASCII letters only and ignores the locale; other bytes pass through unchanged.
 */
#include "framework/platform/keystroke.h"

#include <vector>

namespace ivra {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Sets the modifier a word names; false when the word is no modifier.
bool apply_modifier(std::string_view word, Modifiers& modifiers)
{
    if (equals_ignoring_ascii_case(word, "ctrl") || equals_ignoring_ascii_case(word, "secondary")) {
        // "secondary" is the primary command modifier, Control on Linux.
        modifiers.control = true;
        return true;
    }
    if (equals_ignoring_ascii_case(word, "alt")) {
        modifiers.alt = true;
        return true;
    }
    if (equals_ignoring_ascii_case(word, "shift")) {
        modifiers.shift = true;
        return true;
    }
    // Three spellings set one flag, so "win-a", "cmd-a" and "super-a" parse to equal keystrokes.
    if (equals_ignoring_ascii_case(word, "win") || equals_ignoring_ascii_case(word, "cmd") || equals_ignoring_ascii_case(word, "super")) {
        modifiers.platform = true;
        return true;
    }
    if (equals_ignoring_ascii_case(word, "fn")) {
        modifiers.function = true;
        return true;
    }
    return false;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Counts characters, not bytes, for the "single character" rules.
bool is_single_character(std::string_view text)
{
    if (text.empty())
        return false;
    // Counts the bytes that begin a UTF-8 character by skipping continuation bytes (10xxxxxx). "é"
    // is two bytes but one start, so it passes; "tab" has three starts and does not. A letter
    // followed by a combining mark counts as two.
    std::size_t starts = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++starts;
    return starts == 1;
}

// FxHash-style mixing: fast and good enough for keying small sets.
struct FxHasher {
    std::uint64_t state = 0;
    void add(std::uint64_t value)
    {
        state = ((state << 5) | (state >> 59)) ^ value;
        state *= 0x517cc1b727220a95ull;
    }
    void add(std::string_view text)
    {
        for (unsigned char c : text)
            add(c);
        // Ends each string with a byte that valid UTF-8 never contains, so that "ab" then "c" does
        // not feed the same values as "a" then "bc".
        add(0xFF);
    }
};

}

std::string InvalidKeystrokeError::message() const
{
    return fmt::format("Invalid keystroke \"{}\". Expected a sequence of modifiers (`ctrl`, `alt`, `shift`, `fn`, `cmd`, `super`, or `win`) "
                       "followed by a key, separated by `-`.",
        keystroke);
}

base::Result<Keystroke, InvalidKeystrokeError> Keystroke::parse(std::string_view text)
{
    auto fail = [&] { return InvalidKeystrokeError { std::string(text) }; };

    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        auto dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            components.push_back(text.substr(start));
            break;
        }
        components.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }

    Keystroke keystroke;
    std::optional<std::string> key;
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto component = components[i];
        // Modifier words are taken out first, in any letter case and order; naming one twice
        // changes nothing.
        if (apply_modifier(component, keystroke.modifiers))
            continue;
        if (i + 1 < components.size()) {
            auto next = components[i + 1];
            // An empty component comes from two dashes in a row or from a dash at the end.
            // "ctrl--" splits into "ctrl", "" and "", and at the middle one the key becomes "-"
            // with control held. "a--b" also has an empty component but does not end in a dash, so
            // it fails.
            if (next.empty()) {
                if (!text.ends_with('-'))
                    return fail();
                keystroke.key = "-";
                return keystroke;
            }
            // After a key only its produced text may follow, marked by '>': "alt-s->ß" gives the
            // key "s" with the text "ß". A second key, as in "a-b", fails, and so does a bare ">"
            // with no text behind it.
            if (is_single_character(next) || !next.starts_with('>'))
                return fail();
            key = std::string(component);
            keystroke.produced_text = std::string(next.substr(1));
            // Steps over the produced text, which would otherwise be read as the next key.
            ++i;
            continue;
        }
        // A single capital implies shift: "ctrl-S" becomes "s" with control and shift. Longer
        // names are only lowered, so "Enter" becomes "enter" without shift.
        if (component.size() == 1 && component[0] >= 'A' && component[0] <= 'Z') {
            key = ascii_lower(component);
            keystroke.modifiers.shift = true;
        } else {
            key = ascii_lower(component);
        }
    }

    if (key) {
        keystroke.key = std::move(*key);
        return keystroke;
    }
    // Modifiers alone: the first held one, in this order, becomes the key.
    auto& m = keystroke.modifiers;
    struct Lone {
        bool Modifiers::*flag;
        char const* name;
    };
    for (auto [flag, name] : { Lone { &Modifiers::shift, "shift" }, Lone { &Modifiers::control, "control" }, Lone { &Modifiers::alt, "alt" },
             Lone { &Modifiers::platform, "platform" }, Lone { &Modifiers::function, "function" } }) {
        if (m.*flag) {
            // The modifier that becomes the key is no longer held as well: "ctrl-shift" yields the
            // key "shift" with only control set.
            m.*flag = false;
            keystroke.key = name;
            return keystroke;
        }
    }
    return fail();
}

bool Keystroke::matches_binding(Keystroke const& typed, Keystroke const& target)
{
    // Shift, alt and function may have gone into producing the character, so they are not required
    // of the typed keystroke, while control and platform must agree. Shift with "/" producing "?"
    // matches the binding "?", but with control also held it needs "ctrl-?". A binding that itself
    // names alt, shift or function gets only the exact comparison below.
    if (typed.produced_text && *typed.produced_text != typed.key && target.key == *typed.produced_text
        && target.modifiers.control == typed.modifiers.control && target.modifiers.platform == typed.modifiers.platform
        && !target.modifiers.alt && !target.modifiers.shift && !target.modifiers.function)
        return true;
    return target.key == typed.key && target.modifiers == typed.modifiers;
}

// Feeds in every field that equality compares, so equal sequences hash equally; a field added to
// Keystroke or Modifiers may be left out here but must not be hashed unless equality sees it too.
// Different sequences can still collide.
std::uint64_t Keystroke::hash_slice(std::span<Keystroke const> keystrokes)
{
    FxHasher hasher;
    for (auto const& k : keystrokes) {
        for (bool flag : { k.modifiers.control, k.modifiers.alt, k.modifiers.shift, k.modifiers.platform, k.modifiers.function })
            hasher.add(flag ? 1 : 0);
        hasher.add(k.key);
        // The presence flag keeps a missing text apart from an empty one.
        hasher.add(k.produced_text ? 1 : 0);
        if (k.produced_text)
            hasher.add(*k.produced_text);
    }
    return hasher.state;
}

Keystroke Keystroke::with_produced_text() const
{
    Keystroke out = *this;
    if (produced_text || modifiers.control || modifiers.alt || modifiers.platform || modifiers.function)
        return out;
    if (key == "tab")
        out.produced_text = "\t";
    else if (key == "space")
        out.produced_text = " ";
    else if (key == "enter")
        out.produced_text = "\n";
    else if (is_single_character(key)) {
        std::string text = key;
        // Only a to z change: shift with "a" types "A", while shift with "1" still yields "1", as
        // no keyboard layout is consulted.
        if (modifiers.shift)
            for (auto& c : text)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
        out.produced_text = std::move(text);
    }
    return out;
}

}

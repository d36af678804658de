/*
 * Converts between the key map's text form of shortcuts and the labels shown to a user. A sequence
 * is split at whitespace into chords, each chord is parsed into a keystroke after its "secondary"
 * parts are rewritten, and the keystroke is turned into an ordered list of label parts. Callers
 * may draw the parts one by one or take them joined. The style matters only once parsing is done,
 * so it never changes which keys a chord means.
 */
#include "components/typography/keys.h"

#include <fmt/format.h>

#include "base/fatal.h"

namespace ulvo_ivra_component::typography::keys {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string key_name(std::string_view key, KeystrokeStyle style)
{
    bool symbols = style == 0;
    struct Name {
        std::string_view key;
        std::string_view symbol;
        std::string_view word;
    };
    // Names are matched exactly and in lower case. Arrows look the same in both columns because
    // they have no word form here.
    static constexpr Name NAMES[] = {
        { "up", "↑", "↑" },
        { "down", "↓", "↓" },
        { "left", "←", "←" },
        { "right", "→", "→" },
        { "home", "Home", "Home" },
        { "end", "End", "End" },
        { "pageup", "PgUp", "PgUp" },
        { "pagedown", "PgDn", "PgDn" },
        { "space", "Space", "Space" },
        { "tab", "⇥", "Tab" },
        { "escape", "⎋", "Esc" },
        { "enter", "↩", "Enter" },
        { "backspace", "⌫", "Backspace" },
        { "delete", "⌦", "Del" },
    };
    for (auto const& name : NAMES) {
        if (name.key == key)
            return std::string(symbols ? name.symbol : name.word);
    }
    // A key not in the table is its own label with ASCII letters raised: "k" gives "K", "f5" gives
    // "F5". Bytes of other characters stay as they are.
    std::string upper(key);
    for (auto& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}

// Copies the chord part by part so that "secondary" is replaced only as a whole part:
// "secondary-k" becomes "ctrl-k".
base::Result<ivra::Keystroke, ivra::InvalidKeystrokeError> try_parse_chord(std::string_view chord)
{
    std::string rewritten;
    std::size_t start = 0;
    for (;;) {
        // In "ctrl--" the first dash ends "ctrl"; the second is the last character, so the
        // remaining "-" is taken as the key. An empty chord finds no dash and reaches the parser
        // as empty text.
        auto dash = chord.find('-', start);
        // A trailing "-" is the minus key itself, not a separator.
        if (dash == chord.size() - 1 || dash == std::string_view::npos) {
            auto part = chord.substr(start);
            rewritten.append(part == "secondary" ? "ctrl" : part);
            break;
        }
        auto part = chord.substr(start, dash - start);
        rewritten.append(part == "secondary" ? "ctrl" : part);
        rewritten.push_back('-');
        start = dash + 1;
    }
    return ivra::Keystroke::parse(rewritten);
}

ivra::Keystroke parse_chord(std::string_view chord)
{
    auto parsed = try_parse_chord(chord);
    if (!parsed)
        base::fatal(fmt::format("bad keystroke {}: {}", chord, parsed.error()));
    return std::move(*parsed);
}

// The parts come in this fixed order whatever order the chord was written in, so equal keystrokes
// get equal labels.
std::vector<std::string> keystroke_parts(ivra::Keystroke const& keystroke, KeystrokeStyle style)
{
    bool symbols = style == 0;
    std::vector<std::string> parts;
    auto const& m = keystroke.modifiers;
    if (m.control)
        parts.emplace_back(symbols ? "⌃" : "Ctrl");
    if (m.alt)
        parts.emplace_back(symbols ? "⌥" : "Alt");
    if (m.shift)
        parts.emplace_back(symbols ? "⇧" : "Shift");
    if (m.platform)
        parts.emplace_back(symbols ? "⌘" : (style == 1 ? "Win" : "Super"));
    if (m.function)
        parts.emplace_back(symbols ? "fn" : "Fn");
    // The key is added unconditionally, so the list is never empty.
    parts.push_back(key_name(keystroke.key, style));
    return parts;
}

// "secondary-shift-k" reads "Ctrl+Shift+K" in a word style and "⌃⇧K" in the symbol style.
std::string keystroke_label(std::string_view chord, KeystrokeStyle style)
{
    auto parts = keystroke_parts(parse_chord(chord), style);
    std::string label;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && style != 0)
            label.push_back('+');
        label.append(parts[i]);
    }
    return label;
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_sequence(std::string_view sequence)
{
    std::vector<std::string_view> chords;
    std::size_t i = 0;
    while (i < sequence.size()) {
        while (i < sequence.size() && is_space(sequence[i]))
            ++i;
        std::size_t start = i;
        while (i < sequence.size() && !is_space(sequence[i]))
            ++i;
        // Trailing whitespace leaves an empty range here, which must not become a chord.
        if (i > start)
            chords.push_back(sequence.substr(start, i - start));
    }
    return chords;
}

}

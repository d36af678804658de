/*
 * Translates keystrokes into the engine's key codes and tells which inputs count as edits.
 * `engine_key` joins a key's code with its modifier bits, and `is_edit` masks the same bits off
 * again, so both depend on one layout of the number.
 */
#include "lok/view/input.h"

#include <algorithm>
#include <charconv>

namespace ulvo_lok::view {

namespace {

// The modifiers lie above the low twelve bits, which hold the key, so they can be added without
// disturbing it: Ctrl+C is 512 + 2 with 0x2000 set.
constexpr std::int32_t SHIFT = 0x1000;
constexpr std::int32_t CONTROL = 0x2000;
constexpr std::int32_t ALT = 0x4000;
constexpr std::int32_t ESCAPE = 1281;

struct Named {
    std::string_view name;
    std::int32_t code;
};

constexpr Named NAMED_KEYS[] = {
    { "down", 1024 },
    { "up", 1025 },
    { "left", 1026 },
    { "right", 1027 },
    { "home", 1028 },
    { "end", 1029 },
    { "pageup", 1030 },
    { "pagedown", 1031 },
    { "enter", 1280 },
    { "escape", ESCAPE },
    { "tab", 1282 },
    { "backspace", 1283 },
    { "insert", 1285 },
    { "delete", 1286 },
};

std::optional<std::int32_t> function_key(std::string_view key)
{
    if (key.size() < 2 || key[0] != 'f')
        return std::nullopt;
    int number = 0;
    auto digits = key.substr(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // "f12" gives 767 + 12 = 779. A leading zero, trailing characters and numbers outside 1 to 26
    // give none.
    if (error != std::errc {} || end != digits.data() + digits.size() || digits[0] == '0' || number < 1 || number > 26)
        return std::nullopt;
    return 767 + number;
}

std::optional<std::int32_t> key_code(std::string_view key, bool command)
{
    for (auto const& named : NAMED_KEYS)
        if (named.name == key)
            return named.code;
    // Space, letters and digits have a code only with Control, Alt or the platform key held; Shift
    // alone does not count, so "a" and Shift+"a" give none.
    if (key == "space")
        return command ? std::optional(1284) : std::nullopt;
    if (auto function = function_key(key))
        return function;
    if (key.size() == 1 && command) {
        char c = key[0];
        if (c >= 'a' && c <= 'z')
            return 512 + (c - 'a');
        if (c >= '0' && c <= '9')
            return 256 + (c - '0');
    }
    return std::nullopt;
}

bool is_key_edit(std::int32_t code)
{
    // The first mask drops the modifiers and the low three bits, so 1024 to 1031, the arrows,
    // Home, End and the page keys, all become 0x400. Shift+Left is therefore no edit, while
    // Delete, 0x506, is one.
    return (code & 0xFF8) != 0x400 && (code & 0xFFF) != ESCAPE;
}

}

bool is_edit(ViewInput const& input)
{
    struct Classify {
        bool operator()(ViewInput::Key const& key) const { return is_key_edit(key.code); }
        bool operator()(ViewInput::Copy const& copy) const { return copy.cut; }
        bool operator()(ViewInput::Actions const& batch) const
        {
            // One action other than selecting all makes the batch an edit; an empty batch is none.
            return std::ranges::any_of(batch.actions, [](auto const& action) { return action.first != "edit.select_all"; });
        }
        bool operator()(ViewInput::Text const&) const { return true; }
        bool operator()(ViewInput::Paste const&) const { return true; }
        bool operator()(ViewInput::Action const&) const { return true; }
        bool operator()(ViewInput::Complete const&) const { return true; }
        bool operator()(ViewInput::GraphicSelection const&) const { return true; }
        bool operator()(ViewInput::Mouse const&) const { return false; }
        bool operator()(ViewInput::Theme const&) const { return false; }
        bool operator()(ViewInput::ClientArea const&) const { return false; }
        bool operator()(ViewInput::SetPart const&) const { return false; }
    };
    return std::visit(Classify {}, input.kind);
}

std::optional<std::pair<char32_t, std::int32_t>> engine_key(ivra::Keystroke const& keystroke)
{
    auto const& held = keystroke.modifiers;
    bool command = held.control || held.platform || held.alt;
    auto code = key_code(keystroke.key, command);
    if (!code)
        return std::nullopt;
    if (held.shift)
        *code |= SHIFT;
    if (held.control)
        *code |= CONTROL;
    if (held.alt)
        *code |= ALT;
    return std::pair { char32_t { 0 }, *code };
}

std::string_view kind_name(ViewInput const& input)
{
    // Indexed by the variant's position, so the names must follow the order of its alternatives,
    // and a new kind needs its name at the same place.
    constexpr std::string_view NAMES[] = { "key", "mouse", "text", "copy", "paste", "action", "complete", "theme", "actions",
        "graphic selection", "client area", "set part" };
    return NAMES[input.kind.index()];
}

}

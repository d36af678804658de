#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"

namespace ivra {

// The five held modifiers, in their declared order.
struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
    bool function = false;

    bool operator==(Modifiers const&) const = default;
};

// The whole text of a keystroke that did not parse.
struct InvalidKeystrokeError {
    std::string keystroke;

    std::string message() const;
    bool operator==(InvalidKeystrokeError const&) const = default;
};

// One key chord: modifiers, the key's name and the text the key produces, if any. The platform
// layer types them with every key-down; key bindings parse them from text ("secondary-s").
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::optional<std::string> produced_text;

    bool operator==(Keystroke const&) const = default;

    static base::Result<Keystroke, InvalidKeystrokeError> parse(std::string_view text);

    // Whether a typed keystroke satisfies a binding's keystroke. A binding written with the
    // produced character ("?") also matches the key typed with Shift or Alt held.
    static bool matches_binding(Keystroke const& typed, Keystroke const& target);

    // The keystroke with the text its key types, for one typed without control, alt, platform and
    // function and carrying none yet: tab, space and enter their characters, a character key itself
    // (upper case with shift). Anything else comes back unchanged.
    Keystroke with_produced_text() const;

    // A hash of a whole keystroke sequence, for sets keyed by sequences.
    static std::uint64_t hash_slice(std::span<Keystroke const> keystrokes);
};

}

template<>
struct fmt::formatter<ivra::InvalidKeystrokeError> : fmt::formatter<std::string_view> {
    auto format(ivra::InvalidKeystrokeError const& error, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(error.message(), ctx);
    }
};

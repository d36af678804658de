#pragma once

#include <optional>
#include <string>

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

// One key chord as the platform layer types it: modifiers, the key's lower-case name and the text
// the key produces, if any.
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::optional<std::string> produced_text;

    bool operator==(Keystroke const&) const = default;
};

}

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "framework/core/action.h"
#include "framework/keymap/context.h"
#include "framework/platform/keystroke.h"

namespace ivra {

// Turns a parsed keystroke into the one a binding stores. This program has one mapper, which
// keeps the keystroke as it is.
class KeystrokeMapper {
public:
    virtual ~KeystrokeMapper() = default;
    virtual Keystroke map(Keystroke keystroke, bool use_key_equivalents) const = 0;
};

class IdentityKeystrokeMapper final : public KeystrokeMapper {
public:
    Keystroke map(Keystroke keystroke, bool) const override { return keystroke; }
    static IdentityKeystrokeMapper const& instance();
};

// A keystroke sequence bound to an action, optionally only where a context predicate holds.
class KeyBinding {
public:
    // The constructor every part of the program uses. A text that does not parse is a fault of the
    // program itself and stops it at start-up.
    template<typename A>
    static KeyBinding make(std::string_view keystrokes, A action, std::optional<std::string_view> context = std::nullopt)
    {
        std::shared_ptr<KeyBindingContextPredicate const> predicate;
        if (context) {
            auto parsed = KeyBindingContextPredicate::parse(*context);
            if (!parsed)
                base::fatal(parsed.error().text());
            predicate = std::make_shared<KeyBindingContextPredicate const>(std::move(*parsed));
        }
        auto binding = load(keystrokes, std::make_unique<A>(std::move(action)), std::move(predicate), false, std::nullopt,
            IdentityKeystrokeMapper::instance());
        if (!binding)
            base::fatal(fmt::format("InvalidKeystrokeError {{ keystroke: \"{}\" }}", binding.error().keystroke));
        return std::move(*binding);
    }

    static base::Result<KeyBinding, InvalidKeystrokeError> load(std::string_view keystrokes, std::unique_ptr<Action> action,
        std::shared_ptr<KeyBindingContextPredicate const> predicate, bool use_key_equivalents,
        std::optional<SharedString> input_text, KeystrokeMapper const& mapper);

    KeyBinding(KeyBinding const& other);
    KeyBinding(KeyBinding&&) noexcept = default;
    KeyBinding& operator=(KeyBinding other) noexcept;

    std::vector<Keystroke> const& keystrokes() const { return m_keystrokes; }
    Action const& action() const { return *m_action; }
    KeyBindingContextPredicate const* predicate() const { return m_predicate.get(); }
    std::shared_ptr<KeyBindingContextPredicate const> const& shared_predicate() const { return m_predicate; }
    std::optional<SharedString> const& input_text() const { return m_input_text; }
    std::optional<std::uint32_t> source_tag() const { return m_source_tag; }

private:
    KeyBinding() = default;

    std::vector<Keystroke> m_keystrokes;
    std::unique_ptr<Action> m_action;
    std::shared_ptr<KeyBindingContextPredicate const> m_predicate;
    std::optional<SharedString> m_input_text;
    std::optional<std::uint32_t> m_source_tag;
};

namespace keymap {
bool is_no_action(Action const& action);
bool is_unbind(Action const& action);
}

}

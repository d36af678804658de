/*
 * Builds key bindings from text and gives them value semantics although they own a polymorphic
 * action. Loading splits the text at white space, parses and maps each piece, and attaches the
 * action, predicate and input text only once all the pieces have parsed.
 */
#include "framework/keymap/binding.h"

#include "framework/keymap/characters.h"

namespace ivra {

IdentityKeystrokeMapper const& IdentityKeystrokeMapper::instance()
{
    static IdentityKeystrokeMapper const mapper;
    return mapper;
}

base::Result<KeyBinding, InvalidKeystrokeError> KeyBinding::load(std::string_view keystrokes, std::unique_ptr<Action> action,
    std::shared_ptr<KeyBindingContextPredicate const> predicate, bool use_key_equivalents, std::optional<SharedString> input_text,
    KeystrokeMapper const& mapper)
{
    KeyBinding binding;
    auto rest = keymap::skip_white_space(keystrokes);
    // For "ctrl-k ctrl-s" the first pass cuts "ctrl-k" and the second "ctrl-s". Blank text never
    // enters the loop and gives a binding without keystrokes.
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size()) {
            std::size_t length;
            if (keymap::is_white_space(keymap::front_character(rest.substr(end), length)))
                break;
            end += length;
        }
        auto parsed = Keystroke::parse(rest.substr(0, end));
        // The first bad piece ends loading, and the partly built binding is discarded.
        if (!parsed)
            return InvalidKeystrokeError { parsed.error().keystroke };
        binding.m_keystrokes.push_back(mapper.map(std::move(*parsed), use_key_equivalents));
        rest = keymap::skip_white_space(rest.substr(end));
    }
    binding.m_action = std::move(action);
    binding.m_predicate = std::move(predicate);
    binding.m_input_text = std::move(input_text);
    return binding;
}

// The action is cloned because each binding owns its own; the immutable predicate is shared.
KeyBinding::KeyBinding(KeyBinding const& other)
    : m_keystrokes(other.m_keystrokes)
    , m_action(other.m_action ? other.m_action->boxed_clone() : nullptr)
    , m_predicate(other.m_predicate)
    , m_input_text(other.m_input_text)
    , m_source_tag(other.m_source_tag)
{
}

// The argument is already a copy or a moved value, so self-assignment works.
KeyBinding& KeyBinding::operator=(KeyBinding other) noexcept
{
    m_keystrokes = std::move(other.m_keystrokes);
    m_action = std::move(other.m_action);
    m_predicate = std::move(other.m_predicate);
    m_input_text = std::move(other.m_input_text);
    m_source_tag = other.m_source_tag;
    return *this;
}

namespace keymap {

bool is_no_action(Action const& action)
{
    return action.type_id() == type_id<nulo::NoAction>();
}

bool is_unbind(Action const& action)
{
    return action.type_id() == type_id<nulo::Unbind>();
}

}

}

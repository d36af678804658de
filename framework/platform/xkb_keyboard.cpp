/*
 * Turns xkb keycodes into key events with a name, modifiers and typed text, using a keymap, its
 * state and a compose state that one keyboard object owns. A keymap has to be set first; until
 * then press and release return nothing. Key presses do not change the modifier state here, only
 * update_mask does. A press runs through the compose state, which may swallow it or replace its
 * text, and then translate builds the event. A repeat goes straight to translate, and a release
 * carries no text.
 */
#include "framework/platform/xkb_keyboard.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "base/utf8.h"

namespace ivra::platform {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform";

struct Named {
    xkb_keysym_t keysym;
    std::string_view name;
};

// Searched before any other rule, so an entry overrides what the keysym would be called otherwise:
// without one, Return would come out as "return". Space needs its entry because the character rule
// starts above 0x20.
constexpr std::array NAMED_KEYS = {
    Named { XKB_KEY_Return, "enter" },
    Named { XKB_KEY_KP_Enter, "enter" },
    Named { XKB_KEY_BackSpace, "backspace" },
    Named { XKB_KEY_Tab, "tab" },
    Named { XKB_KEY_ISO_Left_Tab, "tab" },
    Named { XKB_KEY_Escape, "escape" },
    Named { XKB_KEY_space, "space" },
    Named { XKB_KEY_Delete, "delete" },
    Named { XKB_KEY_Insert, "insert" },
    Named { XKB_KEY_Home, "home" },
    Named { XKB_KEY_End, "end" },
    Named { XKB_KEY_Prior, "pageup" },
    Named { XKB_KEY_Next, "pagedown" },
    Named { XKB_KEY_Left, "left" },
    Named { XKB_KEY_Right, "right" },
    Named { XKB_KEY_Up, "up" },
    Named { XKB_KEY_Down, "down" },
    Named { XKB_KEY_Shift_L, "shift" },
    Named { XKB_KEY_Shift_R, "shift" },
    Named { XKB_KEY_Control_L, "control" },
    Named { XKB_KEY_Control_R, "control" },
    Named { XKB_KEY_Alt_L, "alt" },
    Named { XKB_KEY_Alt_R, "alt" },
    Named { XKB_KEY_Meta_L, "alt" },
    Named { XKB_KEY_Meta_R, "alt" },
    Named { XKB_KEY_Super_L, "platform" },
    Named { XKB_KEY_Super_R, "platform" },
    Named { XKB_KEY_ISO_Level3_Shift, "altgr" },
    Named { XKB_KEY_Caps_Lock, "capslock" },
    Named { XKB_KEY_Menu, "menu" },
    Named { XKB_KEY_KP_Delete, "delete" },
    Named { XKB_KEY_KP_Home, "home" },
    Named { XKB_KEY_KP_End, "end" },
    Named { XKB_KEY_KP_Left, "left" },
    Named { XKB_KEY_KP_Right, "right" },
    Named { XKB_KEY_KP_Up, "up" },
    Named { XKB_KEY_KP_Down, "down" },
    Named { XKB_KEY_KP_Prior, "pageup" },
    Named { XKB_KEY_KP_Next, "pagedown" },
};

// Only ASCII letters change, whatever the process locale; bytes of multi-byte UTF-8 characters
// pass through.
std::string lowered(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The locale the compose table follows; compose sequences exist for UTF-8 locales.
std::string compose_locale()
{
    // The first variable that is set and not empty wins, so an empty LC_ALL falls through to
    // LC_CTYPE and then LANG.
    for (auto const* variable : { "LC_ALL", "LC_CTYPE", "LANG" })
        if (auto const* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

}

std::string key_name_for_keysym(std::uint32_t keysym)
{
    for (auto const& named : NAMED_KEYS)
        if (named.keysym == keysym)
            return std::string(named.name);
    // The F keysyms are consecutive: F5 is F1 + 4, which gives 4 + 1 and "f5".
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return "f" + std::to_string(keysym - XKB_KEY_F1 + 1);
    // Lowering first gives A and a the same name. A keysym without a character yields 0, which
    // fails the test below together with the control characters and goes on to its xkb name.
    auto code_point = xkb_keysym_to_utf32(xkb_keysym_to_lower(keysym));
    if (code_point > 0x20 && code_point != 0x7f) {
        std::string text;
        base::append_utf8(text, char32_t(code_point));
        return text;
    }
    char name[64] = {};
    xkb_keysym_get_name(keysym, name, sizeof name);
    return lowered(name);
}

base::Result<XkbKeyboard> XkbKeyboard::create()
{
    XkbKeyboard keyboard;
    keyboard.m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!keyboard.m_context)
        return base::Error::other("xkbcommon has no context");
    auto locale = compose_locale();
    // A missing table is no failure: m_compose then stays null and press skips composing.
    keyboard.m_compose_table = xkb_compose_table_new_from_locale(keyboard.m_context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // "C" and "C.UTF-8" have no table of their own on every system; the en_US one is the common base.
    if (!keyboard.m_compose_table)
        keyboard.m_compose_table = xkb_compose_table_new_from_locale(keyboard.m_context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (keyboard.m_compose_table)
        keyboard.m_compose = xkb_compose_state_new(keyboard.m_compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
    else
        LOG_WARN(LOG_TARGET, "no compose table for the locale {}; dead keys type nothing", locale);
    return keyboard;
}

XkbKeyboard::XkbKeyboard(XkbKeyboard&& other) noexcept
{
    *this = std::move(other);
}

// Swapping hands this object's old pointers to the other one, whose destructor releases them. For
// the move constructor those are the null defaults, so no pointer ends up with two owners.
XkbKeyboard& XkbKeyboard::operator=(XkbKeyboard&& other) noexcept
{
    std::swap(m_context, other.m_context);
    std::swap(m_keymap, other.m_keymap);
    std::swap(m_state, other.m_state);
    std::swap(m_compose_table, other.m_compose_table);
    std::swap(m_compose, other.m_compose);
    std::swap(m_down, other.m_down);
    return *this;
}

// The unref functions accept null, so a moved-from or partly created keyboard can be destroyed
// too.
XkbKeyboard::~XkbKeyboard()
{
    xkb_compose_state_unref(m_compose);
    xkb_compose_table_unref(m_compose_table);
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

// Takes over the caller's references without adding its own, so the caller must not unref them
// afterwards. The held keycodes stay, as they do not depend on the keymap.
void XkbKeyboard::set_keymap(xkb_keymap* keymap, xkb_state* state)
{
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    if (m_compose)
        xkb_compose_state_reset(m_compose);
}

// The current keymap is replaced only after both the new keymap and its state exist, so a failure
// leaves the keyboard as it was.
base::Result<void> XkbKeyboard::set_keymap_text(std::string_view text)
{
    // The text may end in the NUL the sender counted in its size.
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    auto* keymap = xkb_keymap_new_from_buffer(m_context, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return base::Error::invalid_data("the keymap does not compile");
    auto* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return base::Error::other("the keymap has no state");
    }
    set_keymap(keymap, state);
    return {};
}

bool XkbKeyboard::update_mask(std::uint32_t base_mods, std::uint32_t latched_mods, std::uint32_t locked_mods,
    std::uint32_t base_group, std::uint32_t latched_group, std::uint32_t locked_group)
{
    if (!m_state)
        return false;
    auto before = std::pair(modifiers(), capslock());
    xkb_state_update_mask(m_state, base_mods, latched_mods, locked_mods, base_group, latched_group, locked_group);
    // Compares only what callers see: a change of layout alone is applied to the state but returns
    // false.
    return std::pair(modifiers(), capslock()) != before;
}

XkbKeyboard::Mask XkbKeyboard::mask() const
{
    if (!m_state)
        return {};
    // The order must match the parameters of update_mask. Depressed, latched and locked parts are
    // read separately because the effective value would merge them and could not be put back.
    return {
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_DEPRESSED),
        xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_LATCHED),
        xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_LOCKED),
    };
}

Modifiers XkbKeyboard::modifiers() const
{
    if (!m_state)
        return {};
    // The call returns a negative value when the keymap lacks the modifier, hence the comparison
    // with 0. Effective includes latched and locked modifiers, not just keys held down.
    auto active = [&](char const* name) { return xkb_state_mod_name_is_active(m_state, name, XKB_STATE_MODS_EFFECTIVE) > 0; };
    return Modifiers {
        .control = active(XKB_MOD_NAME_CTRL),
        .alt = active(XKB_MOD_NAME_ALT),
        .shift = active(XKB_MOD_NAME_SHIFT),
        .platform = active(XKB_MOD_NAME_LOGO),
        .function = false,
    };
}

bool XkbKeyboard::capslock() const
{
    return m_state && xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

// Needs a keymap and a state; neither is checked here.
std::string XkbKeyboard::key_name(std::uint32_t keycode) const
{
    // The key's unshifted symbol names it, so Shift+a is "shift-a" and AltGr+q stays "q".
    auto layout = xkb_state_key_get_layout(m_state, keycode);
    xkb_keysym_t const* syms = nullptr;
    // Level 0 is the unshifted level of the layout in effect for this key. A key with no symbol
    // there is named after the symbol the current state gives.
    if (xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms) > 0)
        return key_name_for_keysym(syms[0]);
    return key_name_for_keysym(xkb_state_key_get_one_sym(m_state, keycode));
}

// A composed text replaces the key's own; without one the keymap supplies it under the current
// modifiers.
KeyEvent XkbKeyboard::translate(std::uint32_t keycode, bool held, std::optional<std::string> composed)
{
    KeyEvent event;
    event.is_held = held;
    event.keystroke.modifiers = modifiers();
    event.keystroke.key = key_name(keycode);
    std::string text;
    if (composed) {
        text = std::move(*composed);
    } else {
        char buffer[64] = {};
        xkb_state_key_get_utf8(m_state, keycode, buffer, sizeof buffer);
        text = buffer;
    }
    // Control and the system key make chords, not text; control characters are never text.
    bool chord = event.keystroke.modifiers.control || event.keystroke.modifiers.platform;
    // The cast matters where char is signed: "é" starts with byte 0xC3, which would read as -61
    // and fail the test, but as 195 passes.
    bool printable = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text != "\x7f";
    // Alt does not count as a chord, so Alt with a letter still carries text.
    if (!chord && printable)
        event.keystroke.produced_text = text;
    return event;
}

std::optional<KeyEvent> XkbKeyboard::press(std::uint32_t keycode)
{
    if (!m_state)
        return std::nullopt;
    // The insert fails for a keycode already down, which marks a second press without a release as
    // held.
    bool held = !m_down.insert(keycode).second;
    auto keysym = xkb_state_key_get_one_sym(m_state, keycode);
    std::optional<std::string> composed;
    // Held keys are not fed, or a repeating dead key would advance the sequence by itself.
    // Modifier keys are ignored by the feed, so Shift in mid-sequence yields its normal event.
    if (m_compose && !held && xkb_compose_state_feed(m_compose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(m_compose)) {
        case XKB_COMPOSE_COMPOSING:
            // A dead acute stops here; a following e reaches the composed case and becomes key "e"
            // with text "é". The swallowed keycode stays in m_down, and its release still yields
            // an event.
            return std::nullopt;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(m_compose);
            // The key that broke the sequence is swallowed as well.
            return std::nullopt;
        case XKB_COMPOSE_COMPOSED: {
            char buffer[64] = {};
            // Read before the reset, which discards the composed text.
            xkb_compose_state_get_utf8(m_compose, buffer, sizeof buffer);
            composed = std::string(buffer);
            xkb_compose_state_reset(m_compose);
            break;
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    return translate(keycode, held, std::move(composed));
}

// Call only with a keymap set. Modifiers are read afresh, so Shift pressed during a repeat changes
// the text.
KeyEvent XkbKeyboard::repeat(std::uint32_t keycode)
{
    return translate(keycode, true, std::nullopt);
}

bool XkbKeyboard::key_repeats(std::uint32_t keycode) const
{
    return m_keymap && xkb_keymap_key_repeats(m_keymap, keycode);
}

void XkbKeyboard::release_all()
{
    // Otherwise a key let go while the keyboard was elsewhere would have its next press reported
    // as held.
    m_down.clear();
    if (m_compose)
        xkb_compose_state_reset(m_compose);
}

std::optional<KeyEvent> XkbKeyboard::release(std::uint32_t keycode)
{
    if (!m_state)
        return std::nullopt;
    // Erasing an unknown keycode does nothing, so a release whose press was never seen still
    // yields an event.
    m_down.erase(keycode);
    KeyEvent event;
    event.keystroke.modifiers = modifiers();
    event.keystroke.key = key_name(keycode);
    return event;
}

}

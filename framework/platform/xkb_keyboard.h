#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "framework/platform/keystroke.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace ivra::platform {

// What one key press or release turns into.
struct KeyEvent {
    Keystroke keystroke;
    bool is_held = false;
};

// Key translation through xkbcommon, the same for every window system: a keymap and its modifier
// state, compose sequences (dead keys) from the locale's compose table, and the keys held down.
// The window system hands it the keymap and the state changes; keycodes are xkb's (evdev + 8).
class XkbKeyboard {
public:
    static base::Result<XkbKeyboard> create();
    XkbKeyboard(XkbKeyboard&&) noexcept;
    XkbKeyboard& operator=(XkbKeyboard&&) noexcept;
    ~XkbKeyboard();

    xkb_context* context() const { return m_context; }
    bool has_keymap() const { return m_keymap != nullptr; }
    // Takes both; a keymap change ends any compose sequence under way.
    void set_keymap(xkb_keymap* keymap, xkb_state* state);
    // A keymap in xkb's text format, as a compositor sends it.
    base::Result<void> set_keymap_text(std::string_view text);
    // True when the modifiers or caps lock changed.
    bool update_mask(std::uint32_t base_mods, std::uint32_t latched_mods, std::uint32_t locked_mods,
        std::uint32_t base_group, std::uint32_t latched_group, std::uint32_t locked_group);
    struct Mask {
        std::uint32_t base_mods, latched_mods, locked_mods, base_group, latched_group, locked_group;
    };
    // The state's modifiers and layout as `update_mask` takes them, to put back after a key was
    // translated under other ones.
    Mask mask() const;

    // None when the press only fed a compose sequence that is not finished yet.
    std::optional<KeyEvent> press(std::uint32_t keycode);
    std::optional<KeyEvent> release(std::uint32_t keycode);
    // The press a held key repeats, without feeding compose again.
    KeyEvent repeat(std::uint32_t keycode);
    bool key_repeats(std::uint32_t keycode) const;
    // Forgets the keys held down and any compose sequence (the window lost the keyboard).
    void release_all();

    Modifiers modifiers() const;
    bool capslock() const;

private:
    XkbKeyboard() = default;
    std::string key_name(std::uint32_t keycode) const;
    KeyEvent translate(std::uint32_t keycode, bool held, std::optional<std::string> composed);

    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    xkb_compose_table* m_compose_table = nullptr;
    xkb_compose_state* m_compose = nullptr;
    std::set<std::uint32_t> m_down;
};

// The lower-case name a key gets in keystrokes ("a", "enter", "f5", "pageup") from its unshifted symbol.
std::string key_name_for_keysym(std::uint32_t keysym);

}

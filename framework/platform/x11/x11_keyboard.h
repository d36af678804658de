#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "framework/platform/keystroke.h"

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace ivra::platform::x11 {

// What one key press or release turns into.
struct KeyEvent {
    Keystroke keystroke;
    bool is_held = false;
};

// The keyboard of the X connection through xkbcommon: the server's keymap and modifier state, and
// compose sequences (dead keys) from the locale's compose table.
class X11Keyboard {
public:
    static base::Result<X11Keyboard> create(xcb_connection_t* connection);
    X11Keyboard(X11Keyboard&&) noexcept;
    X11Keyboard& operator=(X11Keyboard&&) noexcept;
    ~X11Keyboard();

    std::uint8_t xkb_event_base() const { return m_event_base; }
    // Loads the server's current keymap again (after a layout change).
    base::Result<void> reload();
    // Applies an XKB state notification; true when the modifiers or caps lock changed.
    bool update_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
        std::int16_t base_group, std::int16_t latched_group, std::uint8_t locked_group);

    // None when the press only fed a compose sequence that is not finished yet.
    std::optional<KeyEvent> press(std::uint32_t keycode);
    std::optional<KeyEvent> release(std::uint32_t keycode);

    Modifiers modifiers() const;
    bool capslock() const;

private:
    X11Keyboard() = default;
    std::string key_name(std::uint32_t keycode) const;

    xcb_connection_t* m_connection = nullptr;
    std::int32_t m_device = -1;
    std::uint8_t m_event_base = 0;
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

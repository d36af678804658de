#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "framework/platform/xkb_keyboard.h"

struct xcb_connection_t;

namespace ivra::platform::x11 {

using platform::key_name_for_keysym;
using platform::KeyEvent;

// The keyboard of the X connection: the server's keymap and modifier state, fed to the shared
// xkbcommon translation.
class X11Keyboard {
public:
    static base::Result<X11Keyboard> create(xcb_connection_t* connection);

    std::uint8_t xkb_event_base() const { return m_event_base; }
    // Loads the server's current keymap again (after a layout change).
    base::Result<void> reload();
    // Applies an XKB state notification; true when the modifiers or caps lock changed.
    bool update_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
        std::int16_t base_group, std::int16_t latched_group, std::uint8_t locked_group);

    // None when the press only fed a compose sequence that is not finished yet.
    std::optional<KeyEvent> press(std::uint32_t keycode) { return m_xkb.press(keycode); }
    std::optional<KeyEvent> release(std::uint32_t keycode) { return m_xkb.release(keycode); }
    // A key an input method handed back, translated under the modifiers and group of its event's
    // core state: it can come long after the server's state moved on, and under the state of now
    // a Control released since would make Ctrl+S an "s".
    std::optional<KeyEvent> as_sent(bool press, std::uint32_t keycode, std::uint16_t state);

    Modifiers modifiers() const { return m_xkb.modifiers(); }
    bool capslock() const { return m_xkb.capslock(); }

private:
    explicit X11Keyboard(XkbKeyboard xkb)
        : m_xkb(std::move(xkb))
    {
    }

    XkbKeyboard m_xkb;
    xcb_connection_t* m_connection = nullptr;
    std::int32_t m_device = -1;
    std::uint8_t m_event_base = 0;
};

}

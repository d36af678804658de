/*
 * Keeps a client-side copy of the X server's keymap and modifier state, so key codes are
 * translated without asking the server. create sets up XKB, loads the keymap through reload, then
 * subscribes to the notifications that make the platform call reload or update_state. as_sent
 * borrows the same state for a single key and puts it back afterwards.
 */
#include "framework/platform/x11/x11_keyboard.h"

#include <xcb/xcb.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace ivra::platform::x11 {

base::Result<X11Keyboard> X11Keyboard::create(xcb_connection_t* connection)
{
    std::uint16_t major = 0, minor = 0;
    std::uint8_t base_event = 0, base_error = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &base_event, &base_error))
        return base::Error::other("the X server has no XKB extension");
    X11Keyboard keyboard(TRY(XkbKeyboard::create()));
    keyboard.m_connection = connection;
    keyboard.m_event_base = base_event;
    keyboard.m_device = xkb_x11_get_core_keyboard_device_id(connection);
    // reload reads m_connection and m_device, so both are set before it runs.
    TRY(keyboard.reload());

    std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP
        | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS
        | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, map_parts, map_parts, nullptr);
    // Held keys repeat as presses without releases in between.
    xcb_discard_reply(connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0).sequence);
    return keyboard;
}

base::Result<void> X11Keyboard::reload()
{
    auto* keymap = xkb_x11_keymap_new_from_device(m_xkb.context(), m_connection, m_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return base::Error::other("the X server's keymap does not load");
    auto* state = xkb_x11_state_new_from_device(keymap, m_connection, m_device);
    if (!state) {
        // Nothing has taken the keymap over on this path, so its reference is dropped here.
        xkb_keymap_unref(keymap);
        return base::Error::other("the X server's keyboard state does not load");
    }
    // Both objects exist by now; a reload that fails earlier leaves the previous keymap and state
    // in use.
    m_xkb.set_keymap(keymap, state);
    return {};
}

std::optional<KeyEvent> X11Keyboard::as_sent(bool press, std::uint32_t keycode, std::uint16_t state)
{
    auto now = m_xkb.mask();
    // The core state holds the eight real modifiers, which are xkb's first eight, and the group in
    // bits 13 and 14; Lock counts as locked.
    std::uint32_t mods = state & 0xff;
    // A state of 0x2006 gives mods 0x06: Control (4) goes in as pressed, Lock (2) as locked, and
    // the group is 1.
    m_xkb.update_mask(mods & ~std::uint32_t(XCB_MOD_MASK_LOCK), 0, mods & XCB_MOD_MASK_LOCK, 0, 0, (state >> 13) & 3);
    auto event = press ? m_xkb.press(keycode) : m_xkb.release(keycode);
    // The live state goes back in all its six parts; otherwise later keys would be read under the
    // old event's modifiers.
    m_xkb.update_mask(now.base_mods, now.latched_mods, now.locked_mods, now.base_group, now.latched_group, now.locked_group);
    return event;
}

bool X11Keyboard::update_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
    std::int16_t base_group, std::int16_t latched_group, std::uint8_t locked_group)
{
    // Base and latched groups are signed: -1 becomes 0xFFFFFFFF, which keeps the bits of a 32-bit
    // -1.
    return m_xkb.update_mask(base_mods, latched_mods, locked_mods, std::uint32_t(base_group), std::uint32_t(latched_group), locked_group);
}

}

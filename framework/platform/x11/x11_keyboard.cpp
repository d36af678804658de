#include "framework/platform/x11/x11_keyboard.h"

#include <xcb/xcb.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "base/utf8.h"

namespace ivra::platform::x11 {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::x11";

struct Named {
    xkb_keysym_t keysym;
    std::string_view name;
};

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
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return "f" + std::to_string(keysym - XKB_KEY_F1 + 1);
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

base::Result<X11Keyboard> X11Keyboard::create(xcb_connection_t* connection)
{
    X11Keyboard keyboard;
    keyboard.m_connection = connection;
    std::uint16_t major = 0, minor = 0;
    std::uint8_t base_event = 0, base_error = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &base_event, &base_error))
        return std::unexpected(base::Error::other("the X server has no XKB extension"));
    keyboard.m_event_base = base_event;
    keyboard.m_device = xkb_x11_get_core_keyboard_device_id(connection);
    keyboard.m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!keyboard.m_context)
        return std::unexpected(base::Error::other("xkbcommon has no context"));
    TRY_VOID(keyboard.reload());

    auto locale = compose_locale();
    keyboard.m_compose_table = xkb_compose_table_new_from_locale(keyboard.m_context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // "C" and "C.UTF-8" have no table of their own on every system; the en_US one is the common base.
    if (!keyboard.m_compose_table)
        keyboard.m_compose_table = xkb_compose_table_new_from_locale(keyboard.m_context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (keyboard.m_compose_table)
        keyboard.m_compose = xkb_compose_state_new(keyboard.m_compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
    else
        LOG_WARN(LOG_TARGET, "x11: no compose table for the locale {}; dead keys type nothing", locale);

    std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP
        | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS
        | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, map_parts, map_parts, nullptr);
    // Held keys repeat as presses without releases in between.
    xcb_discard_reply(connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0).sequence);
    return keyboard;
}

X11Keyboard::X11Keyboard(X11Keyboard&& other) noexcept
{
    *this = std::move(other);
}

X11Keyboard& X11Keyboard::operator=(X11Keyboard&& other) noexcept
{
    std::swap(m_connection, other.m_connection);
    std::swap(m_device, other.m_device);
    std::swap(m_event_base, other.m_event_base);
    std::swap(m_context, other.m_context);
    std::swap(m_keymap, other.m_keymap);
    std::swap(m_state, other.m_state);
    std::swap(m_compose_table, other.m_compose_table);
    std::swap(m_compose, other.m_compose);
    std::swap(m_down, other.m_down);
    return *this;
}

X11Keyboard::~X11Keyboard()
{
    xkb_compose_state_unref(m_compose);
    xkb_compose_table_unref(m_compose_table);
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

base::Result<void> X11Keyboard::reload()
{
    auto* keymap = xkb_x11_keymap_new_from_device(m_context, m_connection, m_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return std::unexpected(base::Error::other("the X server's keymap does not load"));
    auto* state = xkb_x11_state_new_from_device(keymap, m_connection, m_device);
    if (!state) {
        xkb_keymap_unref(keymap);
        return std::unexpected(base::Error::other("the X server's keyboard state does not load"));
    }
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    if (m_compose)
        xkb_compose_state_reset(m_compose);
    return {};
}

bool X11Keyboard::update_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
    std::int16_t base_group, std::int16_t latched_group, std::uint8_t locked_group)
{
    auto before = std::pair(modifiers(), capslock());
    xkb_state_update_mask(m_state, base_mods, latched_mods, locked_mods, xkb_layout_index_t(base_group), xkb_layout_index_t(latched_group), locked_group);
    return std::pair(modifiers(), capslock()) != before;
}

Modifiers X11Keyboard::modifiers() const
{
    auto active = [&](char const* name) { return xkb_state_mod_name_is_active(m_state, name, XKB_STATE_MODS_EFFECTIVE) > 0; };
    return Modifiers {
        .control = active(XKB_MOD_NAME_CTRL),
        .alt = active(XKB_MOD_NAME_ALT),
        .shift = active(XKB_MOD_NAME_SHIFT),
        .platform = active(XKB_MOD_NAME_LOGO),
        .function = false,
    };
}

bool X11Keyboard::capslock() const
{
    return xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

std::string X11Keyboard::key_name(std::uint32_t keycode) const
{
    // The key's unshifted symbol names it, so Shift+a is "shift-a" and AltGr+q stays "q".
    auto layout = xkb_state_key_get_layout(m_state, keycode);
    xkb_keysym_t const* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms) > 0)
        return key_name_for_keysym(syms[0]);
    return key_name_for_keysym(xkb_state_key_get_one_sym(m_state, keycode));
}

std::optional<KeyEvent> X11Keyboard::press(std::uint32_t keycode)
{
    KeyEvent event;
    event.is_held = !m_down.insert(keycode).second;
    event.keystroke.modifiers = modifiers();
    event.keystroke.key = key_name(keycode);
    auto keysym = xkb_state_key_get_one_sym(m_state, keycode);

    std::string text;
    bool composed = false;
    if (m_compose && !event.is_held && xkb_compose_state_feed(m_compose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(m_compose)) {
        case XKB_COMPOSE_COMPOSING:
            return std::nullopt;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(m_compose);
            return std::nullopt;
        case XKB_COMPOSE_COMPOSED: {
            char buffer[64] = {};
            xkb_compose_state_get_utf8(m_compose, buffer, sizeof buffer);
            text = buffer;
            composed = true;
            xkb_compose_state_reset(m_compose);
            break;
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    if (!composed) {
        char buffer[64] = {};
        xkb_state_key_get_utf8(m_state, keycode, buffer, sizeof buffer);
        text = buffer;
    }
    // Control and the system key make chords, not text; control characters are never text.
    bool chord = event.keystroke.modifiers.control || event.keystroke.modifiers.platform;
    bool printable = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text != "\x7f";
    if (!chord && printable)
        event.keystroke.produced_text = text;
    return event;
}

std::optional<KeyEvent> X11Keyboard::release(std::uint32_t keycode)
{
    m_down.erase(keycode);
    KeyEvent event;
    event.keystroke.modifiers = modifiers();
    event.keystroke.key = key_name(keycode);
    return event;
}

}

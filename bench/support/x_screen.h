#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The screen of an X server as a benchmark reads it, and its keyboard and pointer through XTest.
namespace bench {

using ScreenClock = std::chrono::steady_clock;

// The keysyms and buttons the side-by-side benchmarks press.
namespace keys {
inline constexpr std::uint32_t KEY_1 = 0x31;
inline constexpr std::uint32_t KEY_COMMA = 0x2c;
inline constexpr std::uint32_t KEY_P = 0x70;
inline constexpr std::uint32_t KEY_Q = 0x71;
inline constexpr std::uint32_t KEY_Z = 0x7a;
inline constexpr std::uint32_t KEY_BACKSPACE = 0xff08;
inline constexpr std::uint32_t KEY_RETURN = 0xff0d;
inline constexpr std::uint32_t KEY_ESCAPE = 0xff1b;
inline constexpr std::uint32_t KEY_F2 = 0xffbf;
inline constexpr std::uint32_t KEY_F12 = 0xffc9;
inline constexpr std::uint32_t KEY_SHIFT = 0xffe1;
inline constexpr std::uint32_t KEY_CONTROL = 0xffe3;
inline constexpr std::uint32_t KEY_ALT = 0xffe9;
inline constexpr std::uint8_t LEFT_BUTTON = 1;
inline constexpr std::uint8_t RIGHT_BUTTON = 3;
}

// Reads back areas of the root window and presses keys as a user would.
class Screen {
public:
    explicit Screen(std::string const& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        auto const* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_min = setup->min_keycode;
        auto* mapping = xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(setup->max_keycode - setup->min_keycode + 1)), nullptr);
        if (mapping) {
            auto const* syms = xcb_get_keyboard_mapping_keysyms(mapping);
            m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
            m_per = mapping->keysyms_per_keycode;
            std::free(mapping);
        }
    }
    ~Screen() { xcb_disconnect(m_connection); }
    Screen(Screen const&) = delete;
    Screen& operator=(Screen const&) = delete;

    std::vector<std::uint8_t> area(int x, int y, int width, int height)
    {
        auto* reply = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0u), nullptr);
        if (!reply)
            return {};
        auto const* data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> out(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        return out;
    }
    std::uint32_t pixel(int x, int y)
    {
        auto bytes = area(x, y, 1, 1);
        return bytes.size() < 3 ? 0 : std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[0];
    }
    // Presses and releases the keys in order, holding the earlier ones down until the last.
    void keys(std::vector<std::uint32_t> const& syms)
    {
        for (auto sym : syms)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code(sym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = syms.rbegin(); it != syms.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // Moves the pointer to (x, y) on the root window and presses and releases `button` there.
    void click(int x, int y, std::uint8_t button)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(x), std::int16_t(y), 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // A drag in its three parts: the button pressed at (x, y), the pointer moved with it held,
    // the button let go wherever the pointer is.
    void press(int x, int y, std::uint8_t button)
    {
        move(x, y);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    void move(int x, int y)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(m_connection);
    }
    void release(std::uint8_t button)
    {
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

private:
    std::uint8_t code(std::uint32_t sym) const
    {
        for (std::size_t i = 0; i < m_keysyms.size(); ++i)
            if (m_keysyms[i] == sym)
                return std::uint8_t(m_min + i / std::size_t(m_per));
        return 0;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    std::uint8_t m_min = 0;
    int m_per = 1;
    std::vector<xcb_keysym_t> m_keysyms;
};

// Milliseconds from `from` until `shown` holds, reading every 2 ms; none after `patience`.
template<typename F>
std::optional<double> until(F&& shown, std::chrono::milliseconds patience, ScreenClock::time_point from)
{
    while (ScreenClock::now() - from < patience) {
        if (shown())
            return std::chrono::duration<double, std::milli>(ScreenClock::now() - from).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

inline std::size_t changed(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return count;
}

}

#pragma once

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Every change of the X server's screen from the moment it is made: XDamage on the root window
// says where something was drawn, and that part of the screen read back says whether it looks
// different. The last change is when the screen settled. Only the drawn part is read back: the X
// server serves the program under test and the reads one at a time, and a read of the whole screen
// after each of its frames held its next frame back by the read's own time.
class ScreenWatch {
public:
    explicit ScreenWatch(std::string const& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
        m_damage_event = xcb_get_extension_data(m_connection, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        m_damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_connection);
    }
    ~ScreenWatch() { xcb_disconnect(m_connection); }
    ScreenWatch(ScreenWatch const&) = delete;
    ScreenWatch& operator=(ScreenWatch const&) = delete;

    // What the screen shows now is what the next watch compares with.
    void begin()
    {
        while (auto* event = xcb_poll_for_event(m_connection))
            free(event);
        xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
        m_screen.assign(std::size_t(m_width) * m_height * 4, 0);
        (void)read_back({ 0, 0, m_width, m_height });
        m_changes.clear();
    }

    // Watches until `quiet` passes without a change once `armed` holds (without it, once the
    // screen has changed), or the limit passes. Gives the time of the last change, measured from
    // `start`.
    std::optional<double> settle(std::chrono::steady_clock::time_point start, std::function<bool()> const& armed, std::chrono::milliseconds quiet,
        std::chrono::seconds limit)
    {
        std::optional<double> changed;
        auto last_change = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < limit) {
            bool ready = armed ? armed() : changed.has_value();
            if (ready && std::chrono::steady_clock::now() - last_change > quiet)
                break;
            pollfd fd { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&fd, 1, 5);
            // The box around every part drawn since the last look.
            int left = m_width, top = m_height, right = 0, bottom = 0;
            while (auto* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == m_damage_event) {
                    auto const& area = reinterpret_cast<xcb_damage_notify_event_t*>(event)->area;
                    left = std::min<int>(left, area.x);
                    top = std::min<int>(top, area.y);
                    right = std::max<int>(right, area.x + area.width);
                    bottom = std::max<int>(bottom, area.y + area.height);
                }
                free(event);
            }
            left = std::max(left, 0);
            top = std::max(top, 0);
            right = std::min<int>(right, m_width);
            bottom = std::min<int>(bottom, m_height);
            if (left >= right || top >= bottom)
                continue;
            auto at = std::chrono::steady_clock::now();
            xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
            if (read_back({ std::int16_t(left), std::int16_t(top), std::uint16_t(right - left), std::uint16_t(bottom - top) })) {
                changed = std::chrono::duration<double, std::milli>(at - start).count();
                m_changes.push_back(*changed);
                last_change = at;
            }
        }
        return changed;
    }

    // When the screen changed during the last watch, measured from its start.
    std::vector<double> const& changes() const { return m_changes; }

    // The middle of the filled dark box on the screen as last read: the box of every row's run of
    // at least `run` near-black pixels, which text never draws, off the bare root. A light
    // dialog's primary button.
    std::optional<std::pair<int, int>> dark_box_middle(int run = 40) const
    {
        int left = m_width, top = m_height, right = -1, bottom = -1;
        for (int y = 0; y < m_height; ++y) {
            int length = 0;
            for (int x = 0; x < m_width; ++x) {
                auto const* pixel = m_screen.data() + (std::size_t(y) * m_width + x) * 4;
                // The bare root around the window is pure black.
                bool dark = std::max({ pixel[0], pixel[1], pixel[2] }) < 60 && std::max({ pixel[0], pixel[1], pixel[2] }) > 4;
                length = dark ? length + 1 : 0;
                if (length == run) {
                    left = std::min(left, x - run + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                if (length >= run)
                    right = std::max(right, x);
            }
        }
        if (right < 0)
            return std::nullopt;
        return std::pair { (left + right) / 2, (top + bottom) / 2 };
    }

private:
    // Reads a part of the screen into the copy kept of it; says whether it differed.
    bool read_back(xcb_rectangle_t area)
    {
        auto* reply = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, area.x, area.y, area.width, area.height, ~0u), nullptr);
        if (!reply)
            return false;
        auto const* pixels = xcb_get_image_data(reply);
        auto row_bytes = std::size_t(area.width) * 4;
        bool differs = false;
        // A 24-bit screen comes as 32-bit pixels, rows without padding.
        if (std::size_t(xcb_get_image_data_length(reply)) >= row_bytes * area.height) {
            for (int row = 0; row < area.height; ++row) {
                auto* kept = m_screen.data() + ((std::size_t(area.y) + row) * m_width + area.x) * 4;
                auto const* now = pixels + row_bytes * row;
                if (std::memcmp(kept, now, row_bytes) != 0) {
                    differs = true;
                    std::memcpy(kept, now, row_bytes);
                }
            }
        }
        free(reply);
        return differs;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root { XCB_NONE };
    std::uint16_t m_width { 0 };
    std::uint16_t m_height { 0 };
    xcb_damage_damage_t m_damage { XCB_NONE };
    std::uint8_t m_damage_event { 0 };
    std::vector<std::uint8_t> m_screen;
    std::vector<double> m_changes;
};

}

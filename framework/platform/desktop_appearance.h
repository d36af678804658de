#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace base::dbus {
class Message;
}

namespace ivra::platform {

// The desktop's light or dark preference, as the desktop portal's Settings interface on the session
// bus tells it ("org.freedesktop.appearance" "color-scheme": 1 prefers dark, 0 and 2 light), read on
// a thread of its own and followed through the portal's SettingChanged signals. No bus, no portal
// or an error leaves it light, with one info line.
class DesktopAppearance {
public:
    // 0 light, 2 dark, as the window system layer reports an appearance.
    static constexpr std::uint8_t LIGHT = 0;
    static constexpr std::uint8_t DARK = 2;
    // How long the first question waits for the first answer, once.
    static constexpr auto FIRST_WAIT = std::chrono::milliseconds(100);

    // Starts reading. `changed` runs on the reader's thread after the preference changed, a late
    // first answer included.
    static std::unique_ptr<DesktopAppearance> start(std::function<void()> changed);
    // Stops the reader and waits for it.
    ~DesktopAppearance();
    DesktopAppearance(DesktopAppearance const&) = delete;
    DesktopAppearance& operator=(DesktopAppearance const&) = delete;

    // The preference last read. The first call waits for the first read at most `FIRST_WAIT`;
    // later calls never wait.
    std::uint8_t current();

    // The portal's "color-scheme" value as an appearance.
    static std::uint8_t from_color_scheme(std::uint32_t scheme);

private:
    DesktopAppearance(std::function<void()> changed, int stop);
    void run();
    void publish(std::uint8_t appearance);

    std::function<void()> m_changed;
    int m_stop { -1 };
    std::mutex m_mutex;
    std::condition_variable m_read;
    std::optional<std::uint8_t> m_value;
    bool m_waited { false };
    std::thread m_thread;
};

}

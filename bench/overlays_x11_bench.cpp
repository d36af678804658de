// A key that opens a dialog to the dialog on screen, on a private X server under a window manager,
// the screen read every 2 ms: the component gallery's overlays page opening its dialog with F2
// (first change at a spot inside the panel, and the panel there fully drawn), against the engine's
// own GUI (`soffice --calc` on a new sheet) opening its Format Cells dialog with ctrl+1 on the same
// server in the same run (first change of the screen's centre). Keys go through XTest.
//
// Usage: overlays_x11_bench [rounds, default 20].
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t KEY_F2 = 0xffbf;
constexpr std::uint32_t KEY_ESCAPE = 0xff1b;
constexpr std::uint32_t KEY_CONTROL = 0xffe3;
constexpr std::uint32_t KEY_1 = 0x31;

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

// Milliseconds from now until `shown` holds, reading every 2 ms; none after `patience`.
template<typename F>
std::optional<double> until(F&& shown, std::chrono::milliseconds patience, Clock::time_point from)
{
    while (Clock::now() - from < patience) {
        if (shown())
            return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

std::size_t changed(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return count;
}

struct Figures {
    std::vector<double> first, whole;
};

Figures gallery(PrivateDisplay& display, Screen& screen, int rounds)
{
    Figures figures;
    auto app = Process::start({ test_program("component_gallery"), "overlays", "light" }, display.name(), true);
    auto ready = app ? app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready || !display.wait_until_managed(ready->substr(6))) {
        std::fprintf(stderr, "the gallery did not show\n");
        return figures;
    }
    auto at = window_info(display, ready->substr(6));
    display.run({ "xdotool", "windowactivate", "--sync", ready->substr(6) });
    // Just inside the panel's left border, at its middle: the panel's own fill once it is whole.
    int x = at->x + 22, y = at->y + 180;
    std::this_thread::sleep_for(500ms);
    for (int round = 0; round < rounds; ++round) {
        auto before = screen.pixel(x, y);
        auto from = Clock::now();
        screen.keys({ KEY_F2 });
        auto first = until([&] { return screen.pixel(x, y) != before; }, 5s, from);
        auto whole = until([&] { return screen.pixel(x, y) == 0xffffff; }, 5s, from);
        if (first)
            figures.first.push_back(*first);
        if (whole)
            figures.whole.push_back(*whole);
        screen.keys({ KEY_ESCAPE });
        until([&] { return screen.pixel(x, y) == before; }, 5s, Clock::now());
        std::this_thread::sleep_for(100ms);
    }
    app->write_line("quit");
    app->wait(10s);
    return figures;
}

std::vector<double> calc(PrivateDisplay& display, Screen& screen, int rounds)
{
    std::vector<double> figures;
    auto profile = std::filesystem::temp_directory_path() / fmt::format("overlays-bench-{}", getpid());
    std::filesystem::create_directories(profile);
    auto office = Process::start({ "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string() }, display.name(), false);
    auto [status, found] = display.run({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "LibreOffice Calc" });
    std::string id = found.substr(0, found.find('\n'));
    if (status != 0 || id.empty()) {
        std::fprintf(stderr, "soffice did not show\n");
        return figures;
    }
    display.run({ "xdotool", "windowactivate", "--sync", id });
    auto at = window_info(display, id);
    // Settled: the window's centre unchanged for a second.
    int cx = at->x + at->width / 2 - 32, cy = at->y + at->height / 2 - 32;
    auto still = screen.area(cx, cy, 64, 64);
    for (auto settle = Clock::now(); Clock::now() - settle < 1s;) {
        std::this_thread::sleep_for(100ms);
        auto now = screen.area(cx, cy, 64, 64);
        if (changed(now, still))
            settle = Clock::now();
        still = std::move(now);
    }
    for (int round = 0; round < rounds; ++round) {
        auto from = Clock::now();
        screen.keys({ KEY_CONTROL, KEY_1 });
        // A tenth of the area changed: more than a caret or a cell cursor does.
        auto first = until([&] { return changed(screen.area(cx, cy, 64, 64), still) > 64 * 64 / 10; }, 10s, from);
        if (first)
            figures.push_back(*first);
        std::this_thread::sleep_for(300ms);
        screen.keys({ KEY_ESCAPE });
        until([&] { return changed(screen.area(cx, cy, 64, 64), still) == 0; }, 10s, Clock::now());
        std::this_thread::sleep_for(300ms);
    }
    // The launcher's own child draws the window: ended by its id, then the launcher.
    auto [pid_status, pid] = display.run({ "xdotool", "getwindowpid", id });
    if (pid_status == 0 && std::atoi(pid.c_str()) > 0)
        kill(pid_t(std::atoi(pid.c_str())), SIGTERM);
    office.reset();
    std::filesystem::remove_all(profile);
    return figures;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    auto display = PrivateDisplay::start(1280, 800);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    Screen screen(display->name());
    auto ours = gallery(*display, screen, rounds);
    auto theirs = calc(*display, screen, rounds);
    double whole = median(ours.whole), office = median(theirs);
    std::printf("F2 to the gallery's dialog: first change %.1f ms, panel whole %.1f ms median over %zu (goal <= 33, two frames)\n", median(ours.first), whole, ours.whole.size());
    std::printf("ctrl+1 to soffice --calc's Format Cells: first change %.1f ms median over %zu\n", office, theirs.size());
    std::printf("ours against theirs: %.3fx (goal <= 0.2x)\n", whole / office);
    return 0;
}

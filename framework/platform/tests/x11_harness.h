#pragma once

// Support for the X11 tests: child processes with piped standard streams, a private X server with an
// optional window manager, screenshots and the demo program.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ivra::platform::testing {

using namespace std::chrono_literals;

// How long a test waits for something it expects: long, because the whole suite runs in parallel
// and a loaded machine can take seconds to start a server or draw a first frame. Waits end as
// soon as what they wait for comes, so only a failing test pays for it.
constexpr std::chrono::milliseconds PATIENCE = 30s;
// A program's first frame: the software rasteriser compiles its shaders then.
constexpr std::chrono::milliseconds FIRST_FRAME_PATIENCE = 60s;

class Process {
public:
    // Starts argv[0] (searched in PATH) with `display` as DISPLAY; stdin and stdout are pipes when
    // `piped`, else both standard outputs go to `log` when one is named.
    static std::unique_ptr<Process> start(std::vector<std::string> const& argv, std::string const& display, bool piped,
        std::vector<std::string> const& environment = {}, std::string const& log = {});
    ~Process();

    pid_t pid() const { return m_pid; }
    // The next line of standard output without its newline; none at the timeout or the end.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = PATIENCE);
    // Reads lines until one starts with `prefix`; none at the timeout.
    std::optional<std::string> wait_for(std::string const& prefix, std::chrono::milliseconds timeout = PATIENCE);
    // Everything left on standard output up to its end.
    std::string read_all(std::chrono::milliseconds timeout = PATIENCE);
    void write_line(std::string const& line);
    // Waits for the exit; the exit status, or none at the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = PATIENCE);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    bool m_exited = false;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::uint32_t pixel(int x, int y) const
    {
        auto const* p = rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
};

// A binary PPM (P6, 8 bits) as ImageMagick writes it.
std::optional<Image> image_from_ppm(std::string const& data);

// A private Xvfb for one test, so layouts, window managers and windows never meet other tests'.
class PrivateDisplay {
public:
    // `server_arguments` go to Xvfb after the screen's (such as "-extension", "MIT-SHM" to start it without one).
    static std::unique_ptr<PrivateDisplay> start(int width = 1024, int height = 768, std::vector<std::string> const& server_arguments = {});
    ~PrivateDisplay();

    std::string const& name() const { return m_name; }
    // Runs a command on this display to its end: its exit status and standard output.
    std::pair<int, std::string> run(std::vector<std::string> const& argv) const;
    // Starts openbox and waits until it manages the screen: its check window exists and names
    // itself, as only a live window manager's does.
    bool start_window_manager();
    // Waits until the window manager has taken the window (given as "0x..." or in decimal) into its
    // client list, so that what the test asks of it next finds the window managed.
    bool wait_until_managed(std::string const& window_id) const;
    // What a failure of the window manager's part leaves on record: whether it lives, the root
    // window's properties it keeps, and the end of its focus log.
    std::string window_manager_report() const;
    std::optional<Image> screenshot() const;

private:
    std::string m_name;
    std::unique_ptr<Process> m_server;
    std::unique_ptr<Process> m_window_manager;
    std::string m_window_manager_log;
    std::optional<std::string> window_manager_check() const;
};

// The absolute position and size of a window, from xwininfo.
struct WindowInfo {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};
std::optional<WindowInfo> window_info(PrivateDisplay const& display, std::string const& window_id);

std::string demo_program();
std::string test_program(std::string const& name);

}

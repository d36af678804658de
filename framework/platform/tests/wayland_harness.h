#pragma once

// Support for the Wayland tests: a private weston for one test, with its own runtime folder and
// socket, headless or nested in a private X server whose seat xdotool drives.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/files.h"
#include "framework/platform/tests/x11_harness.h"

namespace ivra::platform::testing {

class PrivateCompositor {
public:
    struct Options {
        int width = 1024;
        int height = 768;
        int scale = 1;
        // Desktop-shell places windows where it likes and lets them move, resize and maximise.
        std::string shell = "desktop-shell.so";
    };
    // Weston's headless backend with the pixman renderer: outputs, no seat.
    static std::unique_ptr<PrivateCompositor> start_headless(Options options);
    // Weston's X11 backend in `display`: one output window, and a seat fed by the X server.
    static std::unique_ptr<PrivateCompositor> start_nested(PrivateDisplay const& display, Options options);
    // Sway's headless backend: one output, a seat without devices, and the protocols weston lacks
    // (xdg-decoration, text-input-v3).
    static std::unique_ptr<PrivateCompositor> start_sway();
    // KWin's virtual backend: one output at a fractional `scale`, which it names to a surface
    // through fractional-scale-v1 (weston 10 and sway 1.7 offer no such protocol), and a seat
    // without devices. With `input_method`, KWin starts that command line as its input method,
    // which serves text-input-v3 clients.
    static std::unique_ptr<PrivateCompositor> start_kwin(double scale, std::string const& input_method = "");
    ~PrivateCompositor();

    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client of this compositor.
    std::vector<std::string> environment() const;
    std::string const& socket() const { return m_socket; }
    std::string runtime_dir() const { return m_runtime.path().string(); }
    // Starts a client of this compositor (on `x_display` too when given).
    std::unique_ptr<Process> start_client(std::vector<std::string> const& argv, bool piped, std::vector<std::string> const& extra = {},
        std::string const& x_display = "") const;
    // The output's pixels through weston-screenshooter.
    std::optional<Image> screenshot() const;

private:
    static std::unique_ptr<PrivateCompositor> start(std::vector<std::string> arguments, std::string const& x_display);
    // Waits until the compositor listens on a socket named wayland-*; false when it ended first.
    bool listening();

    base::testing::TempDir m_runtime;
    std::string m_socket;
    std::unique_ptr<Process> m_server;
};

// The demo program as a client of `compositor`, once it has drawn its first frame; with a protocol
// log in `log` when one is given, and `extra` in its environment.
std::unique_ptr<Process> start_demo(PrivateCompositor const& compositor, std::string const& x_display, std::vector<std::string> const& arguments = {},
    std::optional<std::filesystem::path> const& log = std::nullopt, std::vector<std::string> extra = {});
// The lines the demo printed since the last call, up to a marker it prints on request.
std::vector<std::string> drain(Process& demo);
// The lines that start with one of `prefixes`.
std::vector<std::string> starting_with(std::vector<std::string> const& lines, std::vector<std::string> const& prefixes);

// A client's protocol log (WAYLAND_DEBUG=client) as (milliseconds, text) lines.
struct ProtocolLine {
    double ms = 0;
    std::string text;
};
std::vector<ProtocolLine> read_protocol_log(std::filesystem::path const& path);

// How one surface was paced in the lines from `from` on. Callback and feedback objects are told
// apart by the request that made them: the EGL driver asks for wl_display.sync callbacks of its
// own, and the compositor reuses ids once an object is gone.
struct SurfacePacing {
    int commits = 0;
    // The commits that carried a new buffer: the frames shown.
    int frames = 0;
    int frames_requested = 0;
    int frames_done = 0;
    int presented = 0;
    int discarded = 0;
    // Feedbacks of counted commits the compositor has not answered yet.
    int unanswered = 0;
    // From each frame callback's done to the commit that answered it.
    std::vector<double> callback_to_commit;
};
SurfacePacing pacing_of(std::vector<ProtocolLine> const& lines, std::size_t from = 0, std::string const& surface = "wl_surface@3");

// Weston nested in a private X server, whose seat xdotool drives through that server.
struct NestedCompositor {
    std::unique_ptr<PrivateDisplay> x_server;
    std::unique_ptr<PrivateCompositor> compositor;

    // The output is 800 x 600 at the X screen's origin, and the keyboard has `layout`.
    static std::optional<NestedCompositor> start(std::string const& layout = "us", std::string const& shell = "desktop-shell.so");
    std::unique_ptr<Process> start_demo(std::vector<std::string> const& arguments = {}, std::optional<std::filesystem::path> const& log = std::nullopt,
        std::vector<std::string> extra = {}) const;
    void xdotool(std::vector<std::string> arguments) const;
    // Where a demo's surface stands on the screen, found in screenshots by its scene and then by
    // pointing into it: the shell places windows where it likes. The pointer is left inside.
    std::optional<std::pair<int, int>> find(Process& demo) const;
    // Where the demo scene shows on the screen, to a pixel or two.
    std::optional<std::pair<int, int>> locate_scene() const;
};

}

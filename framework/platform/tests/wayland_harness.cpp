#include "framework/platform/tests/wayland_harness.h"

#include "framework/platform/tests/demo_scene.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>

namespace ivra::platform::testing {

std::unique_ptr<PrivateCompositor> PrivateCompositor::start(std::vector<std::string> arguments, std::string const& x_display)
{
    auto compositor = std::unique_ptr<PrivateCompositor>(new PrivateCompositor());
    // The runtime folder is the compositor's own; libwayland refuses one others can read.
    chmod(compositor->m_runtime.path().c_str(), 0700);
    arguments.insert(arguments.begin(), { "weston", "--socket=wayland-test", "--no-config", "--idle-time=0", "--debug", "--log=" + (compositor->m_runtime / "weston.log").string() });
    compositor->m_server = Process::start(arguments, x_display, false, { "XDG_RUNTIME_DIR=" + compositor->runtime_dir() });
    if (!compositor->m_server || !compositor->listening())
        return nullptr;
    return compositor;
}

std::unique_ptr<PrivateCompositor> PrivateCompositor::start_sway()
{
    auto compositor = std::unique_ptr<PrivateCompositor>(new PrivateCompositor());
    auto runtime = compositor->m_runtime.path();
    chmod(runtime.c_str(), 0700);
    base::testing::write_file(runtime / "config", "xwayland disable\n");
    std::vector<std::string> command { "sway", "-c", (runtime / "config").string() };
    // Sway refuses to run as root: there it runs as nobody, in a runtime folder of nobody's.
    if (geteuid() == 0) {
        auto const* nobody = getpwnam("nobody");
        if (!nobody || chown(runtime.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            return nullptr;
        command.insert(command.begin(), { "setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups" });
    }
    compositor->m_server = Process::start(command, "", false,
        { "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string(), "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1" });
    if (!compositor->m_server || !compositor->listening())
        return nullptr;
    return compositor;
}

std::unique_ptr<PrivateCompositor> PrivateCompositor::start_kwin(double scale, std::string const& input_method)
{
    auto compositor = std::unique_ptr<PrivateCompositor>(new PrivateCompositor());
    auto runtime = compositor->m_runtime.path();
    chmod(runtime.c_str(), 0700);
    // The package gives kwin_wayland a file capability, which a process that lacks it may not gain
    // by starting it (a container's root lacks it): a copy carries none.
    std::error_code failed;
    std::filesystem::copy_file("/usr/bin/kwin_wayland", runtime / "kwin_wayland", failed);
    if (failed)
        return nullptr;
    // Its settings go to its own home, and it stays off the test run's session bus; QPainter
    // composites with less work than OpenGL on llvmpipe.
    auto command = fmt::format("exec \"$0\" --virtual --socket wayland-test --width 640 --height 480 --scale {} --no-lockscreen", scale);
    if (!input_method.empty())
        command += " --inputmethod \"$1\"";
    command += " 2>\"$0.log\"";
    compositor->m_server = Process::start({ "sh", "-c", command, (runtime / "kwin_wayland").string(), input_method }, "", false,
        { "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:", "KWIN_COMPOSE=Q" });
    if (!compositor->m_server || !compositor->listening())
        return nullptr;
    return compositor;
}

bool PrivateCompositor::listening()
{
    // The socket appears once the compositor listens; its shell is up a moment later.
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline && !m_server->wait(0ms)) {
        for (auto const& entry : std::filesystem::directory_iterator(m_runtime.path())) {
            auto name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && !name.ends_with(".lock") && entry.is_socket()) {
                m_socket = name;
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::unique_ptr<PrivateCompositor> PrivateCompositor::start_headless(Options options)
{
    return start({ "--backend=headless-backend.so", "--use-pixman", "--width=" + std::to_string(options.width),
                     "--height=" + std::to_string(options.height), "--scale=" + std::to_string(options.scale), "--shell=" + options.shell },
        "");
}

std::unique_ptr<PrivateCompositor> PrivateCompositor::start_nested(PrivateDisplay const& display, Options options)
{
    return start({ "--backend=x11-backend.so", "--use-pixman", "--width=" + std::to_string(options.width),
                     "--height=" + std::to_string(options.height), "--scale=" + std::to_string(options.scale), "--shell=" + options.shell },
        display.name());
}

PrivateCompositor::~PrivateCompositor()
{
    m_server.reset();
}

std::vector<std::string> PrivateCompositor::environment() const
{
    return { "WAYLAND_DISPLAY=" + m_socket, "XDG_RUNTIME_DIR=" + runtime_dir() };
}

std::unique_ptr<Process> PrivateCompositor::start_client(std::vector<std::string> const& argv, bool piped, std::vector<std::string> const& extra,
    std::string const& x_display) const
{
    auto environment = this->environment();
    environment.insert(environment.end(), extra.begin(), extra.end());
    return Process::start(argv, x_display, piped, environment);
}

std::optional<Image> PrivateCompositor::screenshot() const
{
    // The screenshooter writes a PNG named by the time into its working folder.
    base::testing::TempDir folder;
    auto shooter = start_client({ "sh", "-c", "cd \"$0\" && weston-screenshooter", folder.path().string() }, false);
    if (!shooter || shooter->wait(PATIENCE) != 0)
        return std::nullopt;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path())) {
        auto converter = Process::start({ "convert", entry.path().string(), "-depth", "8", "ppm:-" }, "", true);
        if (!converter)
            return std::nullopt;
        auto data = converter->read_all();
        converter->wait(PATIENCE);
        return image_from_ppm(data);
    }
    return std::nullopt;
}

std::unique_ptr<Process> start_demo(PrivateCompositor const& compositor, std::string const& x_display, std::vector<std::string> const& arguments,
    std::optional<std::filesystem::path> const& log, std::vector<std::string> extra)
{
    std::string command = "exec \"$0\" --wayland";
    for (auto const& argument : arguments)
        command += " " + argument;
    if (log) {
        command += " 2>\"" + log->string() + "\"";
        extra.push_back("WAYLAND_DEBUG=client");
    }
    auto demo = compositor.start_client({ "sh", "-c", command, demo_program() }, true, extra, x_display);
    if (!demo || !demo->wait_for("ready wayland", FIRST_FRAME_PATIENCE))
        return nullptr;
    return demo;
}

std::vector<std::string> drain(Process& demo)
{
    demo.write_line("frames");
    std::vector<std::string> lines;
    while (auto line = demo.read_line()) {
        if (line->rfind("frames ", 0) == 0)
            break;
        lines.push_back(*line);
    }
    return lines;
}

std::vector<std::string> starting_with(std::vector<std::string> const& lines, std::vector<std::string> const& prefixes)
{
    std::vector<std::string> kept;
    for (auto const& line : lines)
        for (auto const& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                break;
            }
    return kept;
}

std::vector<ProtocolLine> read_protocol_log(std::filesystem::path const& path)
{
    std::vector<ProtocolLine> lines;
    std::ifstream in(path);
    static std::regex const stamped(R"(^\[\s*(\d+\.\d+)\]\s*(.*)$)");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_match(text, match, stamped))
            lines.push_back({ std::stod(match[1]), match[2] });
    }
    return lines;
}

SurfacePacing pacing_of(std::vector<ProtocolLine> const& lines, std::size_t from, std::string const& surface)
{
    static std::regex const made(R"(new id (wl_callback|wp_presentation_feedback)@(\d+))");
    static std::regex const event(R"(^(wl_callback|wp_presentation_feedback)@(\d+)\.(done|presented|discarded)\()");
    SurfacePacing pacing;
    // The ids of the live frame callbacks and feedbacks of the surface, and whether they were
    // asked for from `from` on. A request is part of the state its commit applies, so the commit
    // decides: a frame whose callback or feedback was asked for just before `from` and committed
    // after it belongs, whole, to the measurement.
    std::set<std::string> frames;
    std::map<std::string, bool> feedbacks;
    std::vector<std::string> uncommitted_feedbacks;
    int uncommitted_frames = 0;
    std::optional<double> done_at;
    bool attached = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto const& [ms, text] = lines[i];
        bool counted = i >= from;
        std::smatch match;
        if (text.rfind("-> " + surface + ".frame(", 0) == 0 && std::regex_search(text, match, made)) {
            frames.insert(match[2]);
            ++uncommitted_frames;
        } else if (text.rfind("-> wp_presentation@", 0) == 0 && text.find(".feedback(" + surface + ",") != std::string::npos
            && std::regex_search(text, match, made)) {
            uncommitted_feedbacks.push_back(match[2]);
        } else if (text.rfind("-> " + surface + ".attach(", 0) == 0) {
            attached = true;
        } else if (text == "-> " + surface + ".commit()") {
            if (counted) {
                ++pacing.commits;
                pacing.frames += attached;
                pacing.frames_requested += uncommitted_frames;
                if (done_at)
                    pacing.callback_to_commit.push_back(ms - *done_at);
            }
            for (auto const& feedback : uncommitted_feedbacks)
                feedbacks[feedback] = counted;
            uncommitted_feedbacks.clear();
            uncommitted_frames = 0;
            done_at.reset();
            attached = false;
        } else if (std::regex_search(text, match, event)) {
            if (match[1] == "wl_callback") {
                if (frames.erase(match[2]) == 0 || !counted)
                    continue;
                ++pacing.frames_done;
                done_at = ms;
                continue;
            }
            auto feedback = feedbacks.find(match[2]);
            if (feedback == feedbacks.end())
                continue;
            if (feedback->second)
                (match[3] == "presented" ? pacing.presented : pacing.discarded) += 1;
            feedbacks.erase(feedback);
        }
    }
    pacing.unanswered = int(std::count_if(feedbacks.begin(), feedbacks.end(), [](auto const& feedback) { return feedback.second; }));
    return pacing;
}

std::optional<NestedCompositor> NestedCompositor::start(std::string const& layout, std::string const& shell)
{
    NestedCompositor nested;
    nested.x_server = PrivateDisplay::start(1024, 768);
    if (!nested.x_server)
        return std::nullopt;
    nested.compositor = PrivateCompositor::start_nested(*nested.x_server, { .width = 800, .height = 600, .scale = 1, .shell = shell });
    if (!nested.compositor)
        return std::nullopt;
    // An X server resets its keymap when its last client leaves, so the layout is set while weston
    // holds its connection; weston takes the server's new keymap.
    if (nested.x_server->run({ "setxkbmap", "-layout", layout }).first != 0)
        return std::nullopt;
    return nested;
}

std::unique_ptr<Process> NestedCompositor::start_demo(std::vector<std::string> const& arguments, std::optional<std::filesystem::path> const& log,
    std::vector<std::string> extra) const
{
    return testing::start_demo(*compositor, x_server->name(), arguments, log, std::move(extra));
}

void NestedCompositor::xdotool(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), "xdotool");
    x_server->run(arguments);
}

std::optional<std::pair<int, int>> NestedCompositor::find(Process& demo) const
{
    // The probes lie in plain areas and match a pixel or two off; where the pointer lands in the
    // demo's own coordinates gives the exact place.
    auto near = locate_scene();
    if (!near)
        return std::nullopt;
    auto [x, y] = *near;
    // Weston's X11 backend at times reads the pointer's motion over its window and tells no
    // client of it when the window was mapped under the pointer; once the pointer has left its
    // window and come in again it follows it.
    xdotool({ "mousemove", "--sync", "1000", "750" });
    xdotool({ "mousemove", "--sync", std::to_string(x + 60), std::to_string(y + 60) });
    while (auto line = demo.read_line()) {
        float wx = 0, wy = 0;
        if (std::sscanf(line->c_str(), "move %f %f", &wx, &wy) == 2)
            return std::pair { x + 60 - int(std::lround(wx)), y + 60 - int(std::lround(wy)) };
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> NestedCompositor::locate_scene() const
{
    // The output is drawn into weston's window at the X screen's origin: the demo stands where its
    // scene's probes all match. A window still being mapped is looked for again.
    auto near = [](std::uint32_t pixel, demo::Probe const& probe) {
        return std::abs(int(pixel >> 16) - probe.r) <= 3 && std::abs(int(pixel >> 8 & 0xff) - probe.g) <= 3 && std::abs(int(pixel & 0xff) - probe.b) <= 3;
    };
    for (int attempt = 0; attempt < 300; ++attempt) {
        auto shot = x_server->screenshot();
        if (!shot)
            return std::nullopt;
        for (int y = 0; y + demo::SIZE.height <= std::min(shot->height, 600); ++y)
            for (int x = 0; x + demo::SIZE.width <= std::min(shot->width, 800); ++x)
                if (std::all_of(demo::PROBES.begin(), demo::PROBES.end(), [&](auto const& probe) { return near(shot->pixel(x + probe.x, y + probe.y), probe); }))
                    return std::pair { x, y };
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

}

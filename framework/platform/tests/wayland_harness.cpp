#include "framework/platform/tests/wayland_harness.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>

namespace ivra::platform::testing {

std::unique_ptr<PrivateCompositor> PrivateCompositor::start(std::vector<std::string> arguments, std::string const& x_display)
{
    auto compositor = std::unique_ptr<PrivateCompositor>(new PrivateCompositor());
    // The runtime folder is the compositor's own; libwayland refuses one others can read.
    chmod(compositor->m_runtime.path().c_str(), 0700);
    compositor->m_socket = "wayland-test";
    arguments.insert(arguments.begin(), { "weston", "--socket=" + compositor->m_socket, "--no-config", "--idle-time=0", "--debug", "--log=" + (compositor->m_runtime / "weston.log").string() });
    compositor->m_weston = Process::start(arguments, x_display, false, { "XDG_RUNTIME_DIR=" + compositor->runtime_dir() });
    if (!compositor->m_weston)
        return nullptr;
    // The socket appears once the compositor listens; its shell is up a moment later.
    auto socket = compositor->m_runtime / compositor->m_socket;
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!std::filesystem::exists(socket)) {
        if (std::chrono::steady_clock::now() > deadline || compositor->m_weston->wait(0ms))
            return nullptr;
        std::this_thread::sleep_for(20ms);
    }
    return compositor;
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
    m_weston.reset();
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

}

/*
 * Finds where the running program lives, tells whether that is under a system folder or inside an
 * ".app" folder, and waits for another process to end; `install` and `reopen` only return an
 * Unsupported error. The two path tests work on the path alone, and `package_managed` and `bundle`
 * apply them to the target of /proc/self/exe.
 */
#include "platform/update/install.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace ulvo_platform::update {

namespace fs = std::filesystem;

base::Result<fs::path> running_executable()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return base::Error::from_errno(error.value());
    return path;
}

bool is_package_managed(fs::path const& executable)
{
    for (fs::path prefix : { "/usr", "/opt", "/app", "/snap", "/nix/store" }) {
        // Whole path components are compared: "/usr/bin/x" matches "/usr", while "/usrlocal/x"
        // does not.
        auto [end, at] = std::mismatch(prefix.begin(), prefix.end(), executable.begin(), executable.end());
        if (end == prefix.end())
            return true;
    }
    return false;
}

std::optional<fs::path> bundle_of(fs::path const& executable)
{
    for (fs::path folder = executable; !folder.empty(); folder = folder.parent_path()) {
        auto name = folder.filename().string();
        auto dot = name.rfind('.');
        // The nearest match wins: "/a/B.app/c/d" gives "/a/B.app". A folder named just ".app" has
        // its dot at 0 and is passed over.
        if (dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "app")
            return folder;
        // The root is its own parent, so without this the walk would not end.
        if (folder == folder.parent_path())
            break;
    }
    return std::nullopt;
}

base::Result<bool> package_managed()
{
    auto executable = running_executable();
    if (!executable)
        return base::Error(executable.error().kind(), "cannot find the running executable").with_cause(executable.error());
    return is_package_managed(*executable);
}

base::Result<std::optional<fs::path>> bundle() { return bundle_of(TRY(running_executable())); }

base::Result<void> wait_for_exit(pid_t pid)
{
    // kill takes 0 and negative ids as groups of processes, so they are refused. Signal 0 below
    // sends nothing and only asks whether the process can be signalled.
    if (pid <= 0)
        return base::Error::invalid_input(fmt::format("process id {} names no single process", pid));
    while (::kill(pid, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return {};
}

base::Result<void> install(fs::path const&, fs::path const&)
{
    return base::Error(base::ErrorKind::Unsupported, "installing updates is not built for this platform");
}

base::Result<void> reopen(fs::path const&)
{
    return base::Error(base::ErrorKind::Unsupported, "reopening after an update is not built for this platform");
}

}

#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/unique_fd.h"
#include "platform/app_kind.h"

// The program started again by a quitting copy to install a downloaded release:
// "<program> --ulvo-install-update <staged file> <app folder> <process id>". It waits for the
// quitting copy to end, installs, reopens the app and exits; it never opens a window, and says
// what went wrong in one line each on standard error, which the quitting copy pointed at its log.
namespace ulvo_ui::updates {

// How long the install copy waits for the quitting one.
inline constexpr auto QUIT_WAIT = std::chrono::minutes(10);

// What the install mode works with; the platform's by default, the tests' own in tests.
struct InstallPlaces {
    // The running program.
    std::function<base::Result<std::filesystem::path>()> executable;
    // This app's data folder.
    std::function<base::Result<std::filesystem::path>()> data_folder;
    std::function<base::Result<void>(std::filesystem::path const&, std::filesystem::path const&)> install;
    std::function<base::Result<void>(std::filesystem::path const&)> reopen;
    std::chrono::milliseconds wait_limit { QUIT_WAIT };
    std::FILE* err { stderr };
};

InstallPlaces platform_install_places(ulvo_platform::AppKind kind);

// None when the command line is no install-mode one (start-up goes on); else the exit status:
// 2 for a command line that names no process, no staged update or not this app's folder; 1 when
// the install or the reopen failed; 0 when both went through.
std::optional<int> install_mode(std::span<char const* const> argv, InstallPlaces const& places);
std::optional<int> install_mode(ulvo_platform::AppKind kind, std::span<char const* const> argv);

// "updates/failed.txt" in the data folder, holding the error's text.
base::Result<void> write_failure_note(std::string const& error, std::filesystem::path const& data_folder);

// The quitting copy, held from the first look on: a process that ends and whose id the system
// gives to another is never taken for it. Where the system cannot hold a process, its id is
// probed until it is gone, with no limit.
class QuittingProcess {
public:
    explicit QuittingProcess(int pid);
    // Whether it ended within the limit.
    bool wait(std::chrono::milliseconds limit) const;

private:
    int m_pid;
    base::UniqueFd m_held;
    bool m_gone { false };
};

}

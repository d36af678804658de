#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace ulvo_lok::client {

using base::UniqueFd;

// A started process with its three standard streams on pipes. Its status is cached once known, so
// waiting twice or killing after the end is harmless.
class ChildProcess {
public:
    struct Launch {
        std::filesystem::path program;
        std::vector<std::string> args;
        // Set for the child on top of this process's environment.
        std::vector<std::pair<std::string, std::string>> env;
        // Descriptors beyond the three streams: this process's descriptor and the number the
        // child finds it under (above 2); every other descriptor stays close-on-exec.
        std::vector<std::pair<int, int>> descriptors;
    };

    static base::Result<ChildProcess> spawn(Launch const& launch);
    // A child of this process that an earlier program of the same process (before an exec)
    // started, with this process's ends of its three streams; refused when `pid` is not a child.
    static base::Result<ChildProcess> adopt(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err);
    // A child of this process, running or ended and not yet reaped.
    static bool is_child(pid_t pid);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;

    UniqueFd take_stdin() { return std::move(m_stdin); }
    UniqueFd take_stdout() { return std::move(m_stdout); }
    UniqueFd take_stderr() { return std::move(m_stderr); }

    pid_t pid() const { return m_pid; }
    // SIGKILL; does nothing once the status is known.
    base::Result<void> kill();
    // Blocks until the process ends; the raw wait status.
    base::Result<int> wait();
    // The raw wait status when the process has ended, without blocking.
    base::Result<std::optional<int>> try_wait();

private:
    ChildProcess() = default;

    pid_t m_pid { -1 };
    UniqueFd m_pidfd;
    UniqueFd m_stdin;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
    std::optional<int> m_status;
};

// "exit status: 3", "signal: 9 (SIGKILL)".
std::string exit_status_text(int status);
bool exit_status_success(int status);

}

#pragma once

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ipc/frame.h"
#include "ipc/payload.h"
#include "lok/protocol/frame_kind.h"
#include "support.h"

namespace ulvo_lok::test {

using protocol::FrameKind;
using protocol::kind_of;
using protocol::wire;
using ulvo_lok::testing::TempDir;

std::filesystem::path worker_program();
// The worker a client started: the child of this process running the worker program; -1 if none.
pid_t worker_child();
// Waits until the process has ended (gone, or a zombie not yet reaped by its parent); false when it
// still runs after `limit`.
bool wait_until_ended(pid_t pid, std::chrono::milliseconds limit);
inline constexpr char const* ENGINE_DIR = "/usr/lib/libreoffice/program";

// One worker process with piped standard streams, speaking frames with the codec of ipc. Standard
// error goes to a file, read once the process has ended. A process still running at the end is
// killed.
class WorkerProcess {
public:
    // Starts `program` with the arguments and the engine's environment, with `profile/tmp` as its
    // temporary folder. An entry of `extra_env` replaces the variable of its name; a bare name
    // leaves it out.
    // With `user`, the worker runs as that user and group (the test runs as root).
    static WorkerProcess start(std::filesystem::path const& program, std::vector<std::string> const& args,
        std::filesystem::path const& scratch, std::filesystem::path const& profile, std::vector<std::string> extra_env = {},
        std::optional<std::pair<uid_t, gid_t>> user = {});
    // The worker on the installed engine with a fresh profile in `scratch`.
    static WorkerProcess start_on_engine(std::filesystem::path const& scratch);

    WorkerProcess(WorkerProcess&& other) noexcept;
    ~WorkerProcess();

    pid_t pid() const { return m_pid; }
    int output_fd() const { return m_output; }
    void send(FrameKind kind, std::uint64_t id, ulvo_ipc::Payload const& payload = {});
    // Sends raw bytes, for malformed input.
    void send_bytes(std::vector<std::uint8_t> const& bytes);
    // The next frame, none at the end of the worker's output.
    std::optional<ulvo_ipc::Frame> receive();
    // Sends the request and returns the reply, which must carry the same id; snapshots before it
    // are passed over.
    ulvo_ipc::Frame request(FrameKind kind, std::uint64_t id, ulvo_ipc::Payload const& payload = {});
    void close_input();
    // Closes this side of the worker's frame stream: its next write fails.
    void close_output();
    // Waits for the end; the raw wait status.
    int wait();
    // The most memory the process ever held resident, once it has ended.
    std::uint64_t peak_resident_bytes() const { return m_peak_resident; }
    std::string error_text() const;
    // Reads standard output to its end: the lines "name| text" a test program printed, in order.
    std::vector<std::pair<std::string, std::string>> printed_lines();

private:
    WorkerProcess() = default;

    pid_t m_pid { -1 };
    int m_input { -1 };
    int m_output { -1 };
    std::filesystem::path m_error_file;
    std::optional<ulvo_ipc::FdReader> m_reader;
    std::optional<int> m_status;
    std::uint64_t m_peak_resident { 0 };
};

// The text of a reply payload that is one text field.
std::string reply_text(ulvo_ipc::Frame const& frame);

}

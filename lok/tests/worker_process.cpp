/*
 * Runs a worker program with its standard input and output on pipes and its standard error in a
 * file, and exchanges frames with it over the pipes. Starting builds the arguments and
 * environment, forks, and leaves the parent's pipe ends in a WorkerProcess. A request writes one
 * frame and reads until its reply; waiting reaps the child and stores its status, which later
 * calls and the destructor rely on. Frames and printed lines are read from the same output pipe,
 * so bytes taken one way are gone for the other. Separate helpers look processes up in /proc, for
 * workers that were not started through this class.
 */
#include "worker_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/fatal.h"
#include "base/unique_fd.h"

namespace ulvo_lok::test {

namespace fs = std::filesystem;

fs::path worker_program()
{
    return fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-lok-worker";
}

namespace {

// The fields of /proc/<pid>/stat that follow the pid; the state is one letter, such as Z for a
// zombie.
struct ProcStat {
    std::string name;
    char state;
    pid_t parent;
};

// A process's name, state and parent from /proc; none once it is gone. It can end between the open
// and the read, which then fails with ESRCH; a stream would throw that out of its buffer.
std::optional<ProcStat> read_stat(fs::path const& process)
{
    base::UniqueFd stat(::open((process / "stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat)
        return std::nullopt;
    std::string text;
    char buffer[512];
    for (;;) {
        auto got = ::read(stat.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    auto open = text.find('(');
    // The name stands in brackets and may hold spaces and brackets itself, so it runs from the
    // first opening to the last closing one. From "12 (a) b) S 7" come the name "a) b", state S
    // and parent 7.
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcStat result { text.substr(open + 1, close - open - 1), '?', 0 };
    std::istringstream rest(text.substr(close + 1));
    rest >> result.state >> result.parent;
    return result;
}

}

pid_t worker_child()
{
    for (auto const& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().native();
        // Processes are the entries named by digits alone; others, such as "self", are passed
        // over, which also keeps std::stoi below from meeting letters.
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        auto stat = read_stat(entry.path());
        // The kernel cuts the name in stat to 15 bytes. This one has exactly 15, so it compares
        // whole; a longer program name would never match here. The parent check leaves out workers
        // of other test processes.
        if (stat && stat->name == "ulvo-lok-worker" && stat->parent == ::getpid())
            return std::stoi(name);
    }
    return -1;
}

bool wait_until_ended(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto process = fs::path("/proc") / std::to_string(pid);
    for (;;) {
        auto stat = read_stat(process);
        if (!stat || stat->state == 'Z')
            return true;
        // The deadline is looked at after the state, so even a limit of zero makes one real check.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

WorkerProcess WorkerProcess::start(fs::path const& program, std::vector<std::string> const& args,
    fs::path const& scratch, fs::path const& profile, std::vector<std::string> extra_env, std::optional<std::pair<uid_t, gid_t>> user)
{
    int input[2];
    int output[2];
    // Close-on-exec keeps the worker from inheriting the spare pipe ends. If it held the write end
    // of its own input, closing the input here would never show it an end of file. The copies made
    // by dup2 do not carry the flag.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        base::fatal("pipes can be made");
    WorkerProcess process;
    process.m_error_file = scratch / "stderr.txt";
    // The file is emptied at each start, so a second worker in the same scratch folder wipes the
    // first one's text. It is opened before any change of user, so the worker can write to it
    // whoever it runs as.
    int error_fd = ::open(process.m_error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    // These strings own the bytes argv points to, so the vector must not change once the pointers
    // are taken.
    std::vector<std::string> strings { program.native() };
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment {
        "SAL_LOK_OPTIONS=unipoll",
        "SAL_NOLOCK_PROFILE=1",
        "SAL_DISABLESKIA=1",
        "SAL_LOG=-WARN-INFO",
        "TMPDIR=" + (profile / "tmp").native(),
        "HOME=" + scratch.native(),
        "PATH=/usr/bin:/bin",
    };
    // A test's own entry replaces the one above; a bare name leaves the variable out.
    for (auto const& entry : extra_env) {
        // Without a '=' find gives npos and substr keeps the whole entry, so "HOME=/x" and "HOME"
        // both yield the name HOME. The first replaces the variable, the second removes it.
        auto name = entry.substr(0, entry.find('='));
        std::erase_if(environment, [&](std::string const& have) { return have.substr(0, have.find('=')) == name; });
        if (entry.find('=') != std::string::npos)
            environment.push_back(entry);
    }
    // The worker sees this list alone and nothing of the test's own environment, so the log filter
    // has to be handed on explicitly.
    if (char const* filter = std::getenv("ULVO_LOG"))
        environment.push_back(std::string("ULVO_LOG=") + filter);
    std::vector<char*> envp;
    for (auto& s : environment)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // The argument and environment arrays are finished before the fork, so the child only makes
    // system calls until it becomes the worker; allocating there could hang if another thread held
    // a lock.
    pid_t pid = ::fork();
    if (pid < 0)
        base::fatal("the worker can be started");
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(error_fd, STDERR_FILENO);
        // Groups go first and the user last, since after setuid the process may no longer change
        // its groups. Exit 126 tells a failed switch from 127, a failed exec.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 || ::setuid(user->first) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error_fd);
    // The child's ends are closed on this side by now; with output[1] still open here, reading
    // would never reach the end of the output.
    process.m_pid = pid;
    process.m_input = input[1];
    process.m_output = output[0];
    process.m_reader.emplace(output[0]);
    return process;
}

WorkerProcess WorkerProcess::start_on_engine(fs::path const& scratch)
{
    auto profile = scratch / "profile";
    fs::create_directories(profile / "tmp");
    return start(worker_program(), { ENGINE_DIR, profile.native() }, scratch, profile);
}

// The source is left with -1 for the pid and both descriptors, so its destructor neither kills the
// worker nor closes the pipes.
WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_input(std::exchange(other.m_input, -1))
    , m_output(std::exchange(other.m_output, -1))
    , m_error_file(std::move(other.m_error_file))
    , m_reader(std::move(other.m_reader))
    , m_status(other.m_status)
{
}

WorkerProcess::~WorkerProcess()
{
    // A pid of -1 must not reach kill, where it means every process that may be signalled. After a
    // stored status the pid is reaped and may belong to another process.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
}

void WorkerProcess::send_bytes(std::vector<std::uint8_t> const& bytes)
{
    ulvo_ipc::FdWriter writer(m_input);
    if (!writer.write_all(bytes) || !writer.flush())
        throw std::runtime_error("the worker takes input");
}

void WorkerProcess::send(FrameKind kind, std::uint64_t id, ulvo_ipc::Payload const& payload)
{
    ulvo_ipc::FdWriter writer(m_input);
    if (!ulvo_ipc::write_frame(writer, wire(kind), id, payload))
        throw std::runtime_error("the worker takes a frame");
}

std::optional<ulvo_ipc::Frame> WorkerProcess::receive()
{
    auto frame = ulvo_ipc::read_frame(*m_reader, ulvo_ipc::FRAME_CAP);
    // A broken or partial frame throws, while a clean end of output comes back as an empty
    // optional.
    if (!frame)
        throw std::runtime_error("the worker's output is whole frames: " + frame.error().text());
    return *frame;
}

std::vector<std::pair<std::string, std::string>> WorkerProcess::printed_lines()
{
    std::string text;
    for (;;) {
        char buffer[4096];
        auto n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // The first bar splits, so "a| b| c" gives the name "a" and the text "b| c"; lines without
        // one are dropped.
        auto bar = line.find("| ");
        if (bar != std::string::npos)
            lines.emplace_back(line.substr(0, bar), line.substr(bar + 2));
    }
    return lines;
}

ulvo_ipc::Frame WorkerProcess::request(FrameKind kind, std::uint64_t id, ulvo_ipc::Payload const& payload)
{
    send(kind, id, payload);
    auto reply = receive();
    // Snapshots of open documents may come before the reply.
    while (reply && kind_of(*reply) == FrameKind::Event)
        reply = receive();
    if (!reply)
        throw std::runtime_error("the worker answers: " + error_text());
    if (reply->id != id)
        throw std::runtime_error("the reply carries the request's id");
    return *reply;
}

void WorkerProcess::close_input()
{
    ::close(m_input);
    // The destructor skips -1; closing the old number again could hit a descriptor opened since.
    m_input = -1;
}

void WorkerProcess::close_output()
{
    ::close(m_output);
    m_output = -1;
}

int WorkerProcess::wait()
{
    // A child can be reaped once only, so later calls answer from the stored status.
    if (m_status)
        return *m_status;
    int status = 0;
    rusage usage {};
    // wait4 also returns the child's resource usage, needed for the peak below; a signal merely
    // restarts the wait.
    while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    m_status = status;
    // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
    m_peak_resident = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return status;
}

std::string WorkerProcess::error_text() const
{
    std::ifstream file(m_error_file);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string reply_text(ulvo_ipc::Frame const& frame)
{
    ulvo_ipc::PayloadReader reader(frame.payload);
    auto text = reader.text();
    return text ? *text : std::string("<no text>");
}

}

/*
 * Starts child processes with their output piped or logged, and builds on them a private Xvfb
 * server with an optional openbox, which tests look at through command-line X tools.
 * Process::start is where every child comes from; PrivateDisplay::run adds reading a tool's output
 * to its end and taking its exit status, and the window queries parse that text. The reading
 * methods of Process share one buffer, so bytes one of them reads too many are there for the next.
 * Waits run against steady-clock deadlines, and a failure comes back as an empty result, a null
 * pointer, false or a status of -1 rather than as an exception of its own.
 */
#include "framework/platform/tests/x11_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace ivra::platform::testing {

namespace {

// The inherited DISPLAY is dropped even when `display` is empty, so that a child meant to have
// none cannot land on the screen of whoever runs the tests.
std::vector<std::string> environment_with_display(std::string const& display)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            env.emplace_back(*entry);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    return env;
}

// The result points into the strings themselves: they must outlive it and stay unmodified while it
// is in use. The closing null is what ends argv and envp for the spawned program.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}

std::unique_ptr<Process> Process::start(std::vector<std::string> const& argv, std::string const& display, bool piped,
    std::vector<std::string> const& environment, std::string const& log)
{
    // A child that dies early must fail the test, not kill it while it writes a command.
    signal(SIGPIPE, SIG_IGN);
    auto process = std::make_unique<Process>();
    // -1 marks an end that was not opened; an unpiped process keeps no descriptors, and reads from
    // it end at once.
    int in[2] = { -1, -1 }, out[2] = { -1, -1 };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped) {
        // Close-on-exec keeps these ends out of this child and of others started later. A stray
        // copy of a write end would hold back the end of file that readers wait for. The dup2
        // below clears the flag on the child's copies, 0 and 1.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return nullptr;
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else if (!log.empty()) {
        // Standard error joins standard output in the log. Each start truncates the file, so after
        // several tries under one name it holds the last one's output.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    auto args = argv;
    auto env = environment_with_display(display);
    env.insert(env.end(), environment.begin(), environment.end());
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(env);
    // posix_spawnp looks the program up in PATH and returns an error number, 0 for success. The
    // strings behind both pointer lists have to live up to here.
    int failed = posix_spawnp(&process->m_pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        // The child's ends are closed here so that its exit shows as end of file on m_out. The
        // other two go to the object before `failed` is looked at, which leaves their closing to
        // the destructor in either case.
        close(in[0]);
        close(out[1]);
        process->m_in = in[1];
        process->m_out = out[0];
    }
    if (failed)
        return nullptr;
    return process;
}

// Closing the input first lets a child that reads commands see their end. SIGTERM then gets two
// seconds before SIGKILL, whose waitpid reaps the child. A child already reaped is not signalled,
// since its pid may belong to another process by then. The output stays open until the child is
// gone, so its last writes do not meet a broken pipe.
Process::~Process()
{
    if (m_in >= 0)
        close(m_in);
    if (!m_exited && m_pid > 0) {
        kill(m_pid, SIGTERM);
        if (!wait(2s)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_out >= 0)
        close(m_out);
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is looked at before the deadline, so a line already received is returned even
        // with no time left. With "a\nb\nc" read in one chunk, two calls return "a" and "b"; the
        // third finds no newline and reads on.
        if (auto newline = m_buffer.find('\n'); newline != std::string::npos) {
            auto line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd fd { m_out, POLLIN, 0 };
        // A timeout or an interrupted poll goes round again, and the deadline check above decides.
        if (poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        auto got = read(m_out, chunk, sizeof chunk);
        // At end of file an unfinished last line is not returned; it stays in the buffer, where
        // read_all still finds it.
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, std::size_t(got));
    }
}

// Lines that do not start with `prefix` are consumed and lost, so waits must come in the order the
// child prints. One deadline covers all the lines skipped, however many arrive.
std::optional<std::string> Process::wait_for(std::string const& prefix, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto line = read_line(left);
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
}

// Collects until the child's output is closed or time runs out, and returns what came in either
// case, with anything read_line left over in front. The result does not tell the two endings
// apart.
std::string Process::read_all(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_out >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd { m_out, POLLIN, 0 };
        if (poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[65536];
        auto got = read(m_out, chunk, sizeof chunk);
        if (got <= 0)
            break;
        m_buffer.append(chunk, std::size_t(got));
    }
    return std::exchange(m_buffer, {});
}

void Process::write_line(std::string const& line)
{
    auto text = line + "\n";
    // The result is dropped on purpose: a child that has died shows when its answer does not come.
    [[maybe_unused]] auto written = write(m_in, text.data(), text.size());
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Asking before looking at the clock makes a timeout of 0 ms a single check that does not
        // block. The call that gets the status also reaps the child, so the status is to be had
        // once.
        auto done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            // A child ended by a signal reports as a shell would: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(int width, int height, std::vector<std::string> const& server_arguments)
{
    int fds[2];
    // Unlike the pipes of Process::start, this one is not close-on-exec: the server has to inherit
    // the write end under the number its arguments name.
    if (pipe(fds) != 0)
        return nullptr;
    // -displayfd makes the server pick a free display and name it once it accepts connections;
    // -noreset keeps it from resetting when its last client leaves, which drops whoever connects
    // during the reset.
    std::vector<std::string> argv { "Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp" };
    argv.insert(argv.end(), server_arguments.begin(), server_arguments.end());
    auto server = Process::start(argv, "", false);
    // With this copy closed, a server that exits early ends the read below instead of using up the
    // whole wait.
    close(fds[1]);
    if (!server) {
        close(fds[0]);
        return nullptr;
    }
    std::string number;
    pollfd fd { fds[0], POLLIN, 0 };
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    // The number may arrive in pieces, so only the newline shows that it is complete: "1" could be
    // the start of "12\n".
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char chunk[32];
        auto got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        number.append(chunk, std::size_t(got));
    }
    close(fds[0]);
    // Returning here also ends the server, through the destructor of `server`.
    if (number.find('\n') == std::string::npos)
        return nullptr;
    auto display = std::make_unique<PrivateDisplay>();
    display->m_name = ":" + number.substr(0, number.find('\n'));
    display->m_server = std::move(server);
    return display;
}

PrivateDisplay::~PrivateDisplay()
{
    // The window manager is a client of the server and goes first; its log is removed once nothing
    // writes to it.
    m_window_manager.reset();
    m_server.reset();
    if (!m_window_manager_log.empty())
        unlink(m_window_manager_log.c_str());
}

std::pair<int, std::string> PrivateDisplay::run(std::vector<std::string> const& argv) const
{
    auto process = Process::start(argv, m_name, true);
    if (!process)
        return { -1, "" };
    // Output is read before the exit is waited for: a child that fills the pipe blocks until
    // someone reads, and would never exit.
    auto output = process->read_all();
    auto status = process->wait(PATIENCE);
    return { status.value_or(-1), output };
}

namespace {

// The window ids in xprop's output, as numbers.
std::vector<unsigned long> window_ids(std::string const& output)
{
    std::vector<unsigned long> ids;
    // Base 16 accepts the 0x prefix and stops at the first character that is no digit: "0x400001,
    // 0x60000a" gives two ids.
    for (auto at = output.find("0x"); at != std::string::npos; at = output.find("0x", at + 2))
        ids.push_back(std::stoul(output.substr(at), nullptr, 16));
    return ids;
}

std::string tail_of(std::string const& path, std::size_t lines)
{
    std::ifstream file(path);
    std::vector<std::string> kept;
    for (std::string line; std::getline(file, line);) {
        kept.push_back(std::move(line));
        if (kept.size() > lines)
            kept.erase(kept.begin());
    }
    std::string text;
    for (auto const& line : kept)
        text += line + "\n";
    return text;
}

}

// A live window manager keeps a window that the root's property names and that carries the same
// property naming itself. Both are compared, so a property left on the root by a dead one does not
// pass.
std::optional<std::string> PrivateDisplay::window_manager_check() const
{
    auto [status, output] = run({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" });
    auto ids = window_ids(output);
    if (status != 0 || ids.size() != 1)
        return std::nullopt;
    char check[32];
    std::snprintf(check, sizeof check, "0x%lx", ids[0]);
    auto [own_status, own] = run({ "xprop", "-id", check, "_NET_SUPPORTING_WM_CHECK" });
    if (own_status != 0 || window_ids(own) != ids)
        return std::nullopt;
    return std::string(check);
}

bool PrivateDisplay::start_window_manager()
{
    char log[] = "/tmp/ulvo-openbox-XXXXXX";
    int fd = mkstemp(log);
    if (fd < 0)
        return false;
    close(fd);
    m_window_manager_log = log;
    // Openbox now and then fails to open a display that has just come up; it gets three tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // One that died after it took the screen leaves its check property on the root window, whose
        // window is gone: the property alone does not show a live window manager.
        run({ "xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK" });
        m_window_manager = Process::start({ "openbox", "--sm-disable", "--debug-focus" }, m_name, false, {}, m_window_manager_log);
        if (!m_window_manager)
            return false;
        auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            if (window_manager_check())
                return true;
            // A process that has exited ends this try at once; one still running gets the full
            // wait.
            if (m_window_manager->wait(0ms))
                break;
            std::this_thread::sleep_for(50ms);
        }
    }
    return false;
}

bool PrivateDisplay::wait_until_managed(std::string const& window_id) const
{
    // Ids come in decimal or hexadecimal and are compared as numbers: "4194305" matches xprop's
    // 0x400001.
    auto id = window_id.rfind("0x", 0) == 0 ? std::stoul(window_id, nullptr, 16) : std::stoul(window_id);
    auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        auto [status, output] = run({ "xprop", "-root", "_NET_CLIENT_LIST" });
        auto ids = window_ids(output);
        if (status == 0 && std::find(ids.begin(), ids.end(), id) != ids.end())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string PrivateDisplay::window_manager_report() const
{
    std::string report = "window manager: ";
    // A window manager that was started but fails the check counts as gone, whether or not its
    // process still runs.
    report += !m_window_manager ? "never started" : window_manager_check() ? "running"
                                                                           : "gone";
    report += "\n";
    for (char const* property : { "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST" })
        report += run({ "xprop", "-root", property }).second;
    report += run({ "xdotool", "getwindowfocus" }).second.insert(0, "input focus: ");
    if (!m_window_manager_log.empty())
        report += "its log ends:\n" + tail_of(m_window_manager_log, 60);
    return report;
}

std::optional<Image> PrivateDisplay::screenshot() const
{
    auto process = Process::start({ "import", "-window", "root", "-depth", "8", "ppm:-" }, m_name, true);
    if (!process)
        return std::nullopt;
    auto data = process->read_all();
    // The status is not looked at: output cut short fails the size check in image_from_ppm.
    process->wait(PATIENCE);
    return image_from_ppm(data);
}

std::optional<Image> image_from_ppm(std::string const& data)
{
    std::istringstream header(data);
    std::string magic;
    Image image;
    int max = 0;
    header >> magic >> image.width >> image.height >> max;
    if (magic != "P6" || max != 255)
        return std::nullopt;
    // One whitespace byte separates the header from the pixels. In "P6\n800 600\n255\n" reading
    // stops at 14, so pixels start at 15 and take 800 * 600 * 3 = 1440000 bytes. Skipping more
    // whitespace could swallow pixel bytes that look like it.
    auto offset = std::size_t(header.tellg()) + 1;
    auto bytes = std::size_t(image.width) * std::size_t(image.height) * 3;
    if (data.size() < offset + bytes)
        return std::nullopt;
    image.rgb.assign(data.begin() + std::ptrdiff_t(offset), data.begin() + std::ptrdiff_t(offset + bytes));
    return image;
}

std::optional<WindowInfo> window_info(PrivateDisplay const& display, std::string const& window_id)
{
    auto [status, output] = display.run({ "xwininfo", "-id", window_id });
    if (status != 0)
        return std::nullopt;
    WindowInfo info;
    // Takes the number after the first occurrence of the label; atoi skips the blanks between, and
    // a missing label gives 0.
    auto field = [&](std::string const& name) {
        auto at = output.find(name);
        return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + name.size());
    };
    info.x = field("Absolute upper-left X:");
    info.y = field("Absolute upper-left Y:");
    info.width = field("Width:");
    info.height = field("Height:");
    info.viewable = output.find("IsViewable") != std::string::npos;
    return info;
}

std::string test_program(std::string const& name)
{
    return std::string(ULVO_TEST_PROGRAMS) + "/" + name;
}

std::string demo_program()
{
    return test_program("platform_demo");
}

}

#pragma once

// `ulvo-table FILE` started by a test: with a home and a temporary folder of the test's own and no
// dialog, its log and errors readable, keys sent with xdotool, and the cells of the file it saved.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/bus.h"
#include "base/testing/x_server.h"
#include "engine_identity.h"
#include "lok/client/lok_client.h"
#include "platform/process.h"
#include "ui/shell/shell.h"

extern char** environ;

namespace ulvo_table::program {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the document's area ends in a window `window_width` wide: the format panel stands at its
// right edge, as wide as the shell lays a right panel out beside the page (no width is stored in
// a test's fresh home).
inline int document_right(int window_width)
{
    auto layout = ulvo_ui::shell::panel_layout(float(window_width), {}, false, true);
    return layout.right_shows ? window_width - int(layout.right) : window_width;
}

inline fs::path const PROGRAM = fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-table";
inline fs::path const WORKER = fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-lok-worker";

struct Scratch {
    Scratch()
    {
        char pattern[] = "/tmp/ulvo-table-test-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// The test process's environment with the display, and a home and a temporary folder of the
// test's own.
inline std::vector<std::string> scratch_environment(Scratch const& scratch, std::string const& display)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("TMPDIR=") && !text.starts_with("XDG_"))
            env.emplace_back(text);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + (scratch.root / "home").string());
    env.push_back("TMPDIR=" + (scratch.root / "tmp").string());
    return env;
}

// Starts `argv` (argv[0] a path) with `env`, its errors into `err`, in a process group of its own,
// as a shell gives a command, so that a test can signal the group; -1 when it could not start.
inline pid_t spawn_in_group(std::vector<std::string> argv, std::vector<std::string> env, fs::path const& err)
{
    std::vector<char*> args, envp;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The program, run with a home and a temporary folder of the test's own and no dialog.
class App {
public:
    // An empty file names none.
    App(Scratch const& scratch, std::string const& display, fs::path const& file, fs::path const& executable = PROGRAM,
        std::vector<std::string> const& added = {})
        : App(scratch, display, file.empty() ? std::vector<fs::path> {} : std::vector<fs::path> { file }, executable, added)
    {
    }
    // Every file named on the one command line, in their order.
    App(Scratch const& scratch, std::string const& display, std::vector<fs::path> const& files, fs::path const& executable = PROGRAM,
        std::vector<std::string> const& added = {})
    {
        auto env = scratch_environment(scratch, display);
        env.push_back("ULVO_NO_DIALOG=1");
        env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
        env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
        // "NAME=value" replaces a variable, a bare "NAME" removes it.
        for (auto const& entry : added) {
            auto equals = entry.find('=');
            auto name = (equals == std::string::npos ? entry : entry.substr(0, equals)) + "=";
            std::erase_if(env, [&](std::string const& have) { return have.starts_with(name); });
            if (equals != std::string::npos)
                env.push_back(entry);
        }
        m_err = scratch.root / "stderr";
        std::vector<std::string> argv { executable.string() };
        for (auto const& file : files)
            argv.push_back(file.string());
        m_pid = spawn_in_group(argv, env, m_err);
        m_log = scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    }
    ~App()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit status, none while it still runs at the limit.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            else
                std::this_thread::sleep_for(20ms);
        }
        return m_status;
    }

    std::string log() const { return read(m_log); }
    std::string err() const { return read(m_err); }
    pid_t pid() const { return m_pid; }
    void send(int signal) const { ::kill(m_pid, signal); }
    void send_to_group(int signal) const { ::kill(-m_pid, signal); }

private:
    static std::string read(fs::path const& path)
    {
        std::ifstream in(path);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    pid_t m_pid { -1 };
    std::optional<int> m_status;
    fs::path m_err;
    fs::path m_log;
};

inline bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Whether the program has drawn its document's first tile within `limit`; else what it said and logged.
inline testing::AssertionResult drew_first_tile(App const& app, std::chrono::milliseconds limit = 60s)
{
    if (eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, limit))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << app.err() << app.log();
}

// Runs xdotool with `args` against the test's server.
inline testing::AssertionResult xdotool(std::string const& display, std::vector<std::string> const& args)
{
    std::vector<std::string> argv { "env", "DISPLAY=" + display, "xdotool" };
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = ulvo_platform::process::capture(argv, 30s);
    if (!ran)
        return testing::AssertionFailure() << "xdotool did not run: " << ran.error().text();
    if (ran->status != 0)
        return testing::AssertionFailure() << "xdotool " << fmt::format("{}", fmt::join(args, " ")) << ": " << ran->err;
    return testing::AssertionSuccess();
}

// The first visible window on `display` named exactly `title`, once one shows within 30 s; empty
// if none does.
inline std::string visible_window(std::string const& display, std::string const& title)
{
    std::string found;
    (void)eventually(
        [&] {
            auto searched = ulvo_platform::process::capture({ "env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name", fmt::format("^{}$", title) }, 10s);
            if (searched && searched->status == 0 && !searched->out.empty())
                found = searched->out.substr(0, searched->out.find('\n'));
            return !found.empty();
        },
        30s);
    return found;
}

// Keys to a GTK panel of the desktop: it takes keys a moment after it is mapped and says nothing
// when it does, so the window is focused and each key waits that moment.
inline testing::AssertionResult panel_keys(std::string const& display, std::string const& window, std::vector<std::string> const& keys)
{
    (void)xdotool(display, { "windowfocus", window });
    std::this_thread::sleep_for(200ms);
    auto sent = xdotool(display, keys);
    std::this_thread::sleep_for(300ms);
    return sent;
}

// A later launch as a user makes it, in the scratch folder: the same home, the program's own
// environment.
inline base::Result<ulvo_platform::process::Captured> launch_again(Scratch const& scratch, std::string const& display, std::vector<std::string> const& files)
{
    std::vector<std::string> argv { "env", "-C", scratch.root.string(), "-u", "XDG_DATA_HOME", "-u", "ULVO_LOK_DIR", "DISPLAY=" + display, "HOME=" + (scratch.root / "home").string(),
        "TMPDIR=" + (scratch.root / "tmp").string(), "ULVO_NO_DIALOG=1", PROGRAM.string() };
    argv.insert(argv.end(), files.begin(), files.end());
    return ulvo_platform::process::capture(argv, 60s);
}

// A screen large enough for the window's own 1100 x 720 and a private session bus, with the
// environment a screen reader's client on them runs in.
struct Desktop {
    explicit Desktop(Scratch const& scratch)
        : server(base::testing::XServer::start("1280x800x24"))
        , bus(base::testing::PrivateBus::Services::OnDemand, server ? server->display() : std::string())
    {
        if (!server)
            return;
        env = scratch_environment(scratch, server->display());
        std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
        env.push_back(bus_address());
    }
    std::string bus_address() const { return "DBUS_SESSION_BUS_ADDRESS=" + bus.address(); }
    // The program's environment on the bus, its log saying when the screen reader's registry has
    // taken it in: a client's first question before the registry is up can go unanswered.
    std::vector<std::string> program_env() const { return { bus_address(), "ULVO_LOG=info,ivra::platform::atspi=debug" }; }

    std::unique_ptr<base::testing::XServer> server;
    base::testing::PrivateBus bus;
    std::vector<std::string> env;
};

// A screen reader's client from the source tree (`script`, a path below it) run with `args` in
// `env`: success when it ends well, else what it said.
inline testing::AssertionResult screen_reader(std::vector<std::string> const& env, std::string const& script, std::vector<std::string> const& args)
{
    std::vector<std::string> argv { "/usr/bin/env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/" + script });
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = ulvo_platform::process::capture(argv, 120s);
    if (!ran)
        return testing::AssertionFailure() << ran.error().text();
    if (ran->status != 0)
        return testing::AssertionFailure() << ran->out << ran->err;
    return testing::AssertionSuccess();
}

// The screen once the window's last frame is on it (the screen reader hears of a frame before it
// is painted), kept beside the test's other output when ULVO_TEST_SHOTS names a folder. Only to be
// looked at: nothing is decided on it.
inline void keep_screen(std::string const& display, fs::path const& scratch, std::string const& name)
{
    std::string last;
    int same = 0;
    ASSERT_TRUE(eventually(
        [&] {
            auto taken = ulvo_platform::process::capture({ "import", "-display", display, "-window", "root", "png:-" }, 30s);
            if (!taken || taken->status != 0)
                return false;
            same = taken->out == last ? same + 1 : 0;
            last = std::move(taken->out);
            return same == 2;
        },
        20s));
    auto shot = scratch / (name + ".png");
    std::ofstream(shot, std::ios::binary) << last;
    if (auto const* folder = std::getenv("ULVO_TEST_SHOTS"))
        fs::copy_file(shot, fs::path(folder) / shot.filename(), fs::copy_options::overwrite_existing);
}

inline fs::path const GRID = fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "grid.fods";

// The flat fixture in the engine's own package format, as its worker writes it.
inline fs::path packaged(Scratch const& scratch, fs::path const& flat, std::string const& name)
{
    setenv("ULVO_LOK_WORKER", WORKER.c_str(), 1);
    auto spawned = ulvo_lok::client::LokClient::spawn(ulvo_engine_identity::INSTALL_DIR, scratch.root / "packer");
    EXPECT_TRUE(spawned) << spawned.error().text();
    if (!spawned)
        return {};
    auto client = (*spawned)->lock();
    auto source = scratch.root / ("source" + flat.extension().string());
    fs::copy_file(flat, source, fs::copy_options::overwrite_existing);
    auto doc = client->open(source, "");
    EXPECT_TRUE(doc) << doc.error().text();
    auto target = scratch.root / name;
    if (doc) {
        auto saved = doc->save_to(*client, target, "ods");
        EXPECT_TRUE(saved) << saved.error().text();
    }
    EXPECT_TRUE(client->shutdown());
    return target;
}

// The non-empty cells of the first sheet, one "ADDRESS<TAB>TEXT[<TAB>FORMULA]" line each, sorted.
inline std::vector<std::string> cells(fs::path const& book)
{
    auto read = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "table/tests/cells.py").string(), book.string() }, 60s);
    EXPECT_TRUE(read && read->status == 0) << (read ? read->err : read.error().text());
    std::vector<std::string> lines;
    if (!read)
        return lines;
    std::istringstream in(read->out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

inline std::vector<std::string> with(std::vector<std::string> lines, std::initializer_list<std::string> added)
{
    lines.insert(lines.end(), added);
    std::ranges::sort(lines);
    return lines;
}

inline bool saved(App const& app, int times)
{
    std::string log = app.log();
    int found = 0;
    for (auto at = log.find("office: saved "); at != std::string::npos; at = log.find("office: saved ", at + 1))
        ++found;
    return found >= times;
}

}

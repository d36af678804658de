/*
 * Runs helper programs for the tests and keeps log records in memory for them to inspect. A Child
 * starts its program with output going to files, which the waiting methods poll until a text
 * appears, the program ends or time runs out. Its exit status can be collected from the system
 * just once, so whichever method sees the end first stores it in m_status for the others.
 * MemoryLog receives records through a logger installed once per process and guards its list with
 * a mutex, since records may come from several threads.
 */
#include "platform/tests/support.h"

#include <algorithm>

#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ulvo_platform::testing {

namespace fs = std::filesystem;

Child::Child(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env, fs::path const& out_dir)
{
    // The counter is shared by the whole process and atomic, so children started in the same
    // folder, even from different threads, get separate output files.
    static std::atomic<int> serial { 0 };
    int n = serial++;
    m_out = out_dir / ("child-" + std::to_string(n) + ".out");
    m_err = out_dir / ("child-" + std::to_string(n) + ".err");

    // Merging through a map leaves one value per name, so an override replaces the inherited entry
    // and does not sit beside it.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto eq = text.find('=');
        if (eq != std::string::npos)
            merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (auto const& [name, value] : env) {
        if (value)
            merged[name] = *value;
        else
            merged.erase(name);
    }
    std::vector<std::string> env_text;
    for (auto const& [name, value] : merged)
        env_text.push_back(name + "=" + value);
    // These pointers lead into the strings of env_text, which must therefore stay alive and
    // unchanged until the spawn call returns. The same goes for args and argv.
    std::vector<char*> envp;
    for (auto& text : env_text)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Each child leads its own process group, so a kill also reaches what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The program is searched for in PATH when its name has no slash. Failure comes back as the
    // return value, not through errno, and argv must hold at least the program name.
    int rc = ::posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child()
{
    // The signal is sent even when the program has already ended, since processes it started may
    // still run in its group. The wait after it collects the status so that no zombie is left.
    kill(SIGKILL);
    if (!m_status)
        wait();
}

std::optional<int> Child::wait(std::chrono::milliseconds limit)
{
    // A collected process cannot be waited for again, so later calls return the stored status.
    if (m_status)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid) {
            // A program killed by SIGKILL (9) gives 137, while one that exits with 3 gives 3.
            m_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            return m_status;
        }
        if (got < 0 && errno != EINTR)
            return std::nullopt;
        // The deadline is checked after the status, so even a limit of zero looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Child::kill(int signal)
{
    // A negative number addresses the process group. The guard matters because m_pid starts at -1,
    // and negating that would signal process 1.
    if (m_pid > 0)
        ::kill(-m_pid, signal);
}

std::string Child::out() const
{
    return read_file(m_out);
}

std::string Child::err() const
{
    return read_file(m_err);
}

bool Child::wait_for_out(std::string const& text, std::chrono::milliseconds limit)
{
    return wait_for(m_out, text, limit);
}

bool Child::wait_for_err(std::string const& text, std::chrono::milliseconds limit)
{
    return wait_for(m_err, text, limit);
}

bool Child::wait_for(fs::path const& file, std::string const& text, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(file).find(text) != std::string::npos)
            return true;
        int status = 0;
        if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        // The text may have been written between the read above and the end of the program, so one
        // last read decides.
        if (m_status)
            return read_file(file).find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

namespace {

// Passes on the message alone and drops level and target. It holds a reference, so the MemoryLog
// must outlive it.
class MemoryLogger final : public base::log::Logger {
public:
    explicit MemoryLogger(MemoryLog& log)
        : m_log(log)
    {
    }
    void write(base::log::Level, std::string_view, std::string_view message) override { m_log.add(std::string(message)); }

private:
    MemoryLog& m_log;
};

}

MemoryLog& MemoryLog::install()
{
    // The static is initialised once, even with several threads calling, and the log is never
    // deleted, so the logger's reference stays valid until the process ends.
    static MemoryLog* log = [] {
        auto* made = new MemoryLog();
        if (!base::log::set_logger(std::make_unique<MemoryLogger>(*made), base::log::Filter::parse("trace")))
            throw std::runtime_error("a logger was set before the memory log");
        return made;
    }();
    return *log;
}

std::vector<std::string> MemoryLog::messages() const
{
    // The copy is made under the lock, so a caller can go through it while other threads keep
    // logging.
    std::lock_guard lock(m_mutex);
    return m_messages;
}

bool MemoryLog::contains(std::string const& message) const
{
    std::lock_guard lock(m_mutex);
    // A record matches only when its whole message is equal; part of a message is not enough.
    return std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end();
}

void MemoryLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

void MemoryLog::add(std::string message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(std::move(message));
}

std::string test_program(std::string const& name)
{
    return std::string(ULVO_TEST_PROGRAMS) + "/" + name;
}

}

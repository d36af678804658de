#pragma once

#include "base/testing/files.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulvo_platform::testing {

using base::testing::ScopedEnv;
using base::testing::TempDir;

// A helper program of ULVO_TEST_PROGRAMS, or any program, started with its output in files.
class Child {
public:
    // `env` entries are added to (or, with an empty optional, removed from) this process's environment.
    Child(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env, std::filesystem::path const& out_dir);
    ~Child();
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit status (128 + signal when killed), or none when the time ran out.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    void kill(int signal);
    std::string out() const;
    std::string err() const;
    // Waits until standard output holds the text; false when the program ended or time ran out first.
    bool wait_for_out(std::string const& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool wait_for_err(std::string const& text, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    bool wait_for(std::filesystem::path const& file, std::string const& text, std::chrono::milliseconds limit);

    pid_t m_pid { -1 };
    std::optional<int> m_status;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

// The records this test process writes, kept in memory. The first call installs the process logger
// with every level let through.
class MemoryLog {
public:
    static MemoryLog& install();
    // The messages of the records so far ("target: message" lines are not needed by the tests).
    std::vector<std::string> messages() const;
    bool contains(std::string const& message) const;
    void clear();
    void add(std::string message);

private:
    MemoryLog() = default;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

std::string test_program(std::string const& name);
using base::testing::read_file;
using base::testing::write_file;

}

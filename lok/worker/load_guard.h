#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The budget of one document load. The engine cannot be stopped in the middle of a load, and a
// small file can ask it for more memory than the machine has or keep it busy for ever; the worker
// is the program's isolation from that. Past its memory or its time, the open is answered with
// `protocol::TOO_LARGE` and the worker ends; the program starts another.
namespace ulvo_lok::worker {

class Worker;

// The settings, from the environment: "ULVO_LOK_MEMORY_MB" (default half the machine's memory)
// and "ULVO_LOK_LOAD_SECONDS" (the program's open deadline follows the same one).
inline constexpr char const* MEMORY_MB_ENV = "ULVO_LOK_MEMORY_MB";

// Without the setting a load may grow the worker to a thousand times its file on disk, and to no
// less than 1 GiB: a workbook rarely takes more than a few hundred times its packed size, while a
// file of a few hundred bytes can ask for the whole machine.
inline constexpr std::uint64_t LEAST_LOAD_MEMORY = std::uint64_t { 1024 } * 1024 * 1024;
inline constexpr std::uint64_t LOAD_MEMORY_PER_FILE_BYTE = 1000;

struct LoadBudget {
    // The most the worker's writable memory may reach: half the machine's memory (never below the
    // least a load gets), or the setting.
    std::uint64_t memory_bytes;
    // Whether the setting gave it: every load is then held to it as well.
    bool memory_set { false };
    std::chrono::milliseconds time;
};

// The budget the settings give, checked once; an unreadable setting is logged and the default kept.
LoadBudget const& load_budget();

struct LoadLimit {
    // The most the worker may hold resident while the load runs.
    std::uint64_t bytes;
    // How it was chosen, as the log says it.
    std::string chosen;
};

// The limit of a load of a file of `file_bytes` on disk (none: not known, the budget's own), in a
// worker that already holds `held_bytes` more than when its engine came up (the documents open in
// it): the load's own room comes on top of those, within the budget.
LoadLimit load_memory_limit(LoadBudget const& budget, std::optional<std::uint64_t> file_bytes, std::uint64_t held_bytes = 0);

// Holds the worker's writable memory to the budget for its whole life (the engine then meets a
// failed allocation instead of the machine running out), except in sanitizer builds, whose shadow
// memory the limit would count. Called once before the engine is loaded.
void limit_memory();

// The watch over the worker's loads, one at a time. Its watcher thread starts with the first load
// and runs until the process ends, so a watch that has guarded a load lives as long as the process.
class LoadWatch {
public:
    LoadWatch() = default;
    LoadWatch(LoadWatch const&) = delete;
    LoadWatch& operator=(LoadWatch const&) = delete;

    // Makes what answers the load before it starts: it may go out from a signal handler or with no
    // memory left, so nothing is allocated or formatted then.
    void arm(int output_fd, std::uint64_t request_id, std::string_view url, LoadLimit const& limit);
    // Ends the watch; false when a watcher is already answering the load.
    bool disarm();

    // Marks what the worker holds resident once its engine is up, before any document.
    void note_engine_up();
    // What it holds more than that now: the documents open, and what earlier loads kept.
    std::uint64_t held_since_engine_up() const;

    // Only the watcher that moved the state on from armed answers.
    bool claim_answer();
    void send_answer() const;
    std::string_view out_of_memory_line() const { return m_out_of_memory_line; }

private:
    enum State : int {
        Idle,
        Armed,
        // One of the watchers is answering; the process ends with it.
        Answering,
    };

    void watch();
    [[noreturn]] void over_budget(std::string_view what);

    std::atomic<int> m_state { Idle };
    int m_output_fd { -1 };
    std::vector<std::uint8_t> m_answer;
    std::string m_out_of_memory_line;
    std::string m_url;
    std::chrono::steady_clock::time_point m_armed_at;
    std::uint64_t m_memory_limit { 0 };
    std::atomic<std::uint64_t> m_engine_up_resident { 0 };
    std::mutex m_watch_mutex;
    std::condition_variable m_watch_changed;
    std::once_flag m_watcher;
};

// While one exists, the load it guards is watched: past the budget the open request `request_id`
// is answered with `protocol::TOO_LARGE` and the process ends. So does a crash or a failed allocation meanwhile.
class LoadGuard {
public:
    LoadGuard(Worker& worker, std::uint64_t request_id, std::string_view url, LoadLimit const& limit);
    LoadGuard(LoadGuard const&) = delete;
    LoadGuard& operator=(LoadGuard const&) = delete;
    // Ends the watch. When the engine ran out of memory during the load, whatever it answered is
    // not trusted: the budget's answer is given and the process ends here.
    ~LoadGuard();

private:
    LoadWatch& m_watch;
};

// From the fatal-signal handler: answers a guarded load's request before the process dies, so the
// program learns what happened to the file. Safe in a signal handler.
void answer_guarded_load_on_crash();

}

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The budget of one document load. The engine cannot be stopped in the middle of a load, and a
// small file can ask it for more memory than the machine has or keep it busy for ever; the worker
// is the program's isolation from that. Past its memory or its time, the open is answered with
// `protocol::TOO_LARGE` and the worker ends; the program starts another.
namespace ulvo_lok::worker {

// The settings, from the environment: "ULVO_LOK_MEMORY_MB" (default half the machine's memory)
// and "ULVO_LOK_LOAD_SECONDS" (the program's open deadline follows the same one).
inline constexpr char const* MEMORY_MB_ENV = "ULVO_LOK_MEMORY_MB";

struct LoadBudget {
    std::uint64_t memory_bytes;
    std::chrono::milliseconds time;
};

// The budget the settings give, checked once; an unreadable setting is logged and the default kept.
LoadBudget const& load_budget();

// Holds the worker's writable memory to the budget for its whole life (the engine then meets a
// failed allocation instead of the machine running out), except in sanitizer builds, whose shadow
// memory the limit would count. Called once before the engine is loaded.
void limit_memory();

// While one exists, the load it guards is watched: past the budget the open request `request_id`
// is answered with `protocol::TOO_LARGE` and the process ends. So does a crash or a failed allocation meanwhile.
class LoadGuard {
public:
    LoadGuard(std::uint64_t request_id, std::string_view url);
    LoadGuard(LoadGuard const&) = delete;
    LoadGuard& operator=(LoadGuard const&) = delete;
    // Ends the watch. When the engine ran out of memory during the load, whatever it answered is
    // not trusted: the budget's answer is given and the process ends here.
    ~LoadGuard();
};

// From the fatal-signal handler: answers a guarded load's request before the process dies, so the
// program learns what happened to the file. Safe in a signal handler.
void answer_guarded_load_on_crash();

}

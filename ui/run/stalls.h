#pragma once

#include <chrono>
#include <optional>

namespace ivra {
class App;
}

namespace ulvo_ui::run {

// The watch's tick: it sleeps this long and measures how much later it ran.
inline constexpr std::chrono::milliseconds STALL_TICK { 20 };

// How long the main thread was busy past a tick that took `elapsed`; none when that is no stall
// (100 ms or less).
std::optional<std::chrono::milliseconds> stall_lag(std::chrono::nanoseconds elapsed);

// A main-thread task for the life of the app that logs every stall of the main thread.
void watch_stalls(ivra::App& app);

}

#pragma once

#include <chrono>
#include <string_view>

namespace ulvo_lok::worker {

// Logs a moment of the worker's on the machine's monotonic clock ("lok-worker: {moment} at {} us",
// debug, target `ulvo_lok::worker::clock`): the worker's lines reach a log only once the window's
// program relays them, which may be busy with its own start, so a launch's stages are told apart
// from outside by these stamps rather than by when the lines arrive.
void stamp(std::string_view moment, std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

}

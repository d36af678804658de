#pragma once

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

// The time limits both ends keep: the worker's own come first, so the program's deadline for a
// request only ever meets a worker that is stuck.
namespace ulvo_lok::protocol {

// How long the engine may take to close its documents and stop at the end.
inline constexpr std::chrono::milliseconds TEARDOWN_BOUND { 5000 };

// How long one document load may take in the worker, which ends an open that takes longer.
inline constexpr char const* LOAD_SECONDS_ENV = "ULVO_LOK_LOAD_SECONDS";
inline constexpr std::chrono::seconds DEFAULT_LOAD_TIME { 90 };

// The setting in whole seconds above 0; anything else gives the default.
inline std::chrono::seconds load_time_setting()
{
    char const* text = std::getenv(LOAD_SECONDS_ENV);
    if (!text)
        return DEFAULT_LOAD_TIME;
    std::string_view view(text);
    unsigned seconds = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
    if (error != std::errc {} || end != view.data() + view.size() || seconds == 0 || seconds > 86400)
        return DEFAULT_LOAD_TIME;
    return std::chrono::seconds(seconds);
}

}

#pragma once

// What the typing tests on X11 and on Wayland share: the typing demo, its answers to commands, and
// the keys whose text must reach its input once or not at all.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

namespace ivra::testing {

using namespace std::chrono_literals;
using platform::testing::PATIENCE;
using platform::testing::Process;

namespace detail {
inline bool is_typing_report(std::string const& line)
{
    for (auto const* prefix : { "text ", "preedit ", "unmark", "action " })
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}
}

// The demo's reports of text, compositions and actions: `count` of them, however long the keys
// take through the display server, then any more that came before a sync mark it is asked for
// after them. Its log lines are left out.
inline std::vector<std::string> typing_reports(Process& demo, std::size_t count = 0)
{
    std::vector<std::string> reports;
    while (reports.size() < count) {
        auto line = demo.read_line(PATIENCE);
        if (!line)
            return reports;
        if (detail::is_typing_report(*line))
            reports.push_back(*line);
    }
    demo.write_line("sync");
    while (auto line = demo.read_line(PATIENCE)) {
        if (*line == "sync")
            break;
        if (detail::is_typing_report(*line))
            reports.push_back(*line);
    }
    return reports;
}

// Whether the demo's window became active: the display server gives it the keyboard with that.
inline bool becomes_active(Process& demo)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        demo.write_line("active");
        if (demo.wait_for("active ", PATIENCE) == "active 1")
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Each key pressed through `press` with the demo's input taking text or refusing it: a letter's
// text arrives once; "b", bound to an action, is typed when the input takes text (its text comes
// before the bindings) and runs its action, with no text, when it does not.
inline void type_letters_and_a_bound_key(Process& demo, std::function<void(std::string const&)> const& press)
{
    struct Case {
        char const* input;
        char const* key;
        std::vector<std::string> reports;
    };
    for (auto const& [input, key, reports] : std::initializer_list<Case> {
             { "accept", "a", { "text a" } },
             { "accept", "b", { "text b" } },
             { "refuse", "b", { "action bound" } },
             { "accept", "a", { "text a" } },
         }) {
        demo.write_line(input);
        typing_reports(demo);
        press(key);
        EXPECT_EQ(typing_reports(demo, reports.size()), reports) << input << " " << key;
    }
}

}

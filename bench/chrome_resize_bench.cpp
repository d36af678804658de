// A window that draws its own frame, resized by hand under openbox: the chrome demo on a private X
// server, a press 3 px inside its bottom-right corner, then 60 pointer steps of (+2, +1), each
// waited for until the window reports a frame at the size that step asks. It reports each frame's
// duration as the window measures it (NULO_MEASUREMENTS), the steps whose size no frame showed
// within 250 ms (skipped), and how long a step took from the pointer's move to its frame.
//
// Usage: chrome_resize_bench [steps, default 60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/percentiles.h"
#include "framework/platform/tests/x11_harness.h"

namespace {

using namespace ivra::platform::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "16.5ms", "250µs", "1.2s", "900ns" in milliseconds.
std::optional<double> milliseconds(std::string const& text)
{
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    std::string unit(end);
    if (unit == "ms")
        return value;
    if (unit == "µs")
        return value / 1e3;
    if (unit == "ns")
        return value / 1e6;
    if (unit == "s")
        return value * 1e3;
    return std::nullopt;
}

struct Reader {
    Process& demo;
    std::vector<double> durations;
    bool counting = false;

    // Reads until a frame of exactly `width` × `height`; false at the deadline or the end.
    bool frame_of(int width, int height, Clock::time_point deadline)
    {
        auto wanted = "frame " + std::to_string(width) + " " + std::to_string(height);
        while (Clock::now() < deadline) {
            auto line = demo.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) + 1ms);
            if (!line)
                return false;
            if (line->starts_with("frame duration: ")) {
                if (counting)
                    if (auto ms = milliseconds(line->substr(16)))
                        durations.push_back(*ms);
            } else if (*line == wanted) {
                return true;
            }
        }
        return false;
    }
    // Everything up to a mark the demo prints on request.
    void settle()
    {
        demo.write_line("sync");
        while (auto line = demo.read_line(20s)) {
            if (*line == "sync")
                return;
            if (counting && line->starts_with("frame duration: "))
                if (auto ms = milliseconds(line->substr(16)))
                    durations.push_back(*ms);
        }
    }
};

}

int main(int argc, char** argv)
{
    int steps = argc > 1 ? std::atoi(argv[1]) : 60;
    auto display = PrivateDisplay::start(1280, 900);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto demo = Process::start({ test_program("chrome_demo"), "round", "--report-frames" }, display->name(), true, { "NULO_MEASUREMENTS=1" });
    auto ready = demo ? demo->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready || !display->wait_until_managed(ready->substr(6))) {
        std::fprintf(stderr, "the demo did not show its window\n");
        return 1;
    }
    auto window = ready->substr(6);
    auto start = window_info(*display, window);
    if (!start) {
        std::fprintf(stderr, "the demo's window is not found\n");
        return 1;
    }
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        display->run(args);
    };
    Reader reader { *demo, {}, false };
    // The pointer comes to rest in the corner before the press: hover and cursor frames are drawn.
    xdotool({ "mousemove", "--sync", std::to_string(start->x + start->width - 3), std::to_string(start->y + start->height - 3) });
    std::this_thread::sleep_for(300ms);
    reader.settle();

    reader.counting = true;
    xdotool({ "mousedown", "1" });
    if (!demo->wait_for("log ulvo_ivra_component::shell::frame: window: resize from BottomRight", 10s)) {
        std::fprintf(stderr, "the press started no resize\n");
        return 1;
    }
    // The window manager takes the pointer once it runs the request: give it the moment.
    std::this_thread::sleep_for(100ms);
    int skipped = 0;
    std::vector<double> step_ms;
    for (int step = 1; step <= steps; ++step) {
        auto moved = Clock::now();
        xdotool({ "mousemove_relative", "--sync", "--", "2", "1" });
        if (reader.frame_of(start->width + 2 * step, start->height + step, moved + 250ms))
            step_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - moved).count());
        else
            ++skipped;
    }
    xdotool({ "mouseup", "1" });
    std::this_thread::sleep_for(300ms);
    reader.settle();
    auto end = window_info(*display, window);
    demo->write_line("quit");
    demo->wait();

    auto const& d = reader.durations;
    double worst = d.empty() ? 0 : *std::max_element(d.begin(), d.end());
    auto over = std::count_if(d.begin(), d.end(), [](double ms) { return ms > 8; });
    std::printf("%d steps of (+2, +1) from %d x %d to %d x %d (asked %d x %d)\n", steps, start->width, start->height, end ? end->width : 0, end ? end->height : 0,
        start->width + 2 * steps, start->height + steps);
    std::printf("frames %zu: median %.2f ms  p95 %.2f ms  worst %.2f ms, over 8 ms %td (goal every frame <= 8 ms)\n", d.size(), bench::percentile(d, 0.5), bench::percentile(d, 0.95), worst,
        over);
    std::printf("steps skipped %d (goal 0); pointer move to its frame: median %.1f ms  worst %.1f ms\n", skipped, bench::percentile(step_ms, 0.5),
        step_ms.empty() ? 0.0 : *std::max_element(step_ms.begin(), step_ms.end()));
    return 0;
}

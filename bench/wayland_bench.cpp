// The Wayland backend on a private headless weston, in one run: connect to first committed buffer
// against weston-simple-egl (median of 20, from the protocol log's timestamps), an animation's
// commits against its frame callbacks with the callback-to-commit p95, and an idle window's
// commits, callback requests and processor time over 10 s.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/files.h"
#include "framework/platform/tests/wayland_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

namespace {

struct Line {
    double ms = 0;
    std::string text;
};

// The protocol log as (timestamp in ms, text) pairs.
std::vector<Line> read_log(std::filesystem::path const& path)
{
    std::vector<Line> lines;
    std::ifstream in(path);
    std::regex stamped(R"(^\[\s*(\d+\.\d+)\]\s*(.*)$)");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_match(text, match, stamped))
            lines.push_back({ std::stod(match[1]), match[2] });
    }
    return lines;
}

// Milliseconds from the first line of the log (the connection) to the first commit after an attach.
std::optional<double> first_frame(std::vector<Line> const& lines)
{
    bool attached = false;
    for (auto const& line : lines) {
        attached |= line.text.find(".attach(") != std::string::npos;
        if (attached && line.text.find(".commit()") != std::string::npos)
            return line.ms - lines.front().ms;
    }
    return std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs `command` (a shell line; the log goes to `log`) as a client until its first frame is in.
std::optional<double> time_first_frame(PrivateCompositor const& compositor, std::string const& command, std::filesystem::path const& log)
{
    auto client = compositor.start_client({ "sh", "-c", "exec " + command + " 2>\"" + log.string() + "\"" }, true, { "WAYLAND_DEBUG=client" });
    std::optional<double> result;
    for (int attempt = 0; attempt < 200 && !result; ++attempt) {
        std::this_thread::sleep_for(25ms);
        result = first_frame(read_log(log));
    }
    return result;
}

}

int main()
{
    auto compositor = PrivateCompositor::start_headless({ .width = 1024, .height = 768, .scale = 1 });
    if (!compositor) {
        std::fprintf(stderr, "weston does not start\n");
        return 1;
    }
    base::testing::TempDir folder;
    std::vector<double> ours, reference;
    for (int run = 0; run < 20; ++run) {
        if (auto ms = time_first_frame(*compositor, "\"" + demo_program() + "\" --wayland", folder / "ours.log"))
            ours.push_back(*ms);
        if (auto ms = time_first_frame(*compositor, "weston-simple-egl", folder / "reference.log"))
            reference.push_back(*ms);
    }
    std::printf("first frame: %.1f ms (median of %zu), weston-simple-egl %.1f ms (median of %zu), ratio %.2f (goal <= 1.5, and <= 150 ms)\n",
        median(ours), ours.size(), median(reference), reference.size(), median(reference) > 0 ? median(ours) / median(reference) : 0.0);

    auto log = folder / "animation.log";
    auto demo = compositor->start_client({ "sh", "-c", "exec \"$0\" --wayland 2>\"" + log.string() + "\"", demo_program() }, true, { "WAYLAND_DEBUG=client" });
    if (!demo || !demo->wait_for("ready wayland", 20s)) {
        std::fprintf(stderr, "the demo does not start\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms);
    auto before = read_log(log).size();
    demo->write_line("animate 1");
    std::this_thread::sleep_for(5s);
    demo->write_line("animate 0");
    std::this_thread::sleep_for(500ms);
    auto lines = read_log(log);
    int commits = 0, callbacks = 0;
    std::vector<double> latency;
    std::optional<double> done_at;
    for (std::size_t i = before; i < lines.size(); ++i) {
        auto const& text = lines[i].text;
        if (text.find("wl_callback@") != std::string::npos && text.find(".done(") != std::string::npos) {
            ++callbacks;
            done_at = lines[i].ms;
        } else if (text.find("wl_surface@3.commit()") != std::string::npos) {
            ++commits;
            if (done_at)
                latency.push_back(lines[i].ms - *done_at);
            done_at.reset();
        }
    }
    std::sort(latency.begin(), latency.end());
    auto p95 = latency.empty() ? 0.0 : latency[std::min(latency.size() - 1, latency.size() * 95 / 100)];
    std::printf("animation 5 s: %d commits, %d frame callbacks (goal: equal +-1), callback-to-commit p95 %.2f ms (goal <= 8)\n", commits, callbacks, p95);

    // Idle: the processor time the demo's process group used, read from /proc.
    auto cpu_of = [&](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        std::istringstream fields(text.substr(close + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            fields >> skip;
        long user = 0, system = 0;
        fields >> user >> system;
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    };
    // The shell execs the demo, so its pid is the demo's.
    auto idle_before = read_log(log).size();
    auto cpu_before = cpu_of(demo->pid());
    std::this_thread::sleep_for(10s);
    auto cpu_after = cpu_of(demo->pid());
    auto idle_lines = read_log(log);
    int idle_commits = 0, idle_requests = 0;
    for (std::size_t i = idle_before; i < idle_lines.size(); ++i) {
        idle_commits += idle_lines[i].text.find(".commit()") != std::string::npos;
        idle_requests += idle_lines[i].text.find(".frame(") != std::string::npos;
    }
    std::printf("idle 10 s: %d commits, %d frame callbacks asked for (goal 0 and 0), %.3f%% of a core (goal < 0.1%%)\n", idle_commits, idle_requests,
        100.0 * (cpu_after - cpu_before) / 10.0);
    demo->write_line("quit");
    demo->wait(5s);
    return 0;
}

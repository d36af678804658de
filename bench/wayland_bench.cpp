// The Wayland backend on a private headless weston, in one run: connect to first committed buffer
// against weston-simple-egl (median of 20, from the protocol log's timestamps), an animation's
// commits against its frame callbacks and the compositor's presentation feedback, with the
// callback-to-commit p95, and an idle window's commits, callback requests and processor time over
// 10 s; then, on weston nested in a private X server, ten megabytes pasted into wl-paste from us
// against wl-copy.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/files.h"
#include "framework/platform/tests/wayland_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

namespace {

// Milliseconds from the first line of the log (the connection) to the first commit after an attach.
std::optional<double> first_frame(std::vector<ProtocolLine> const& lines)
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
        result = first_frame(read_protocol_log(log));
    }
    return result;
}

// Milliseconds for wl-paste to read `type` in full; none when it fails.
std::optional<double> time_paste(PrivateCompositor const& compositor, std::string const& type)
{
    auto start = std::chrono::steady_clock::now();
    auto paste = compositor.start_client({ "sh", "-c", "exec wl-paste --no-newline --type \"$0\" >/dev/null", type }, false);
    if (!paste || paste->wait(PATIENCE) != 0)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Ten megabytes pasted into wl-paste from the demo, and from wl-copy serving the same bytes, on a
// nested weston (headless weston has no seat, so no clipboard).
int clipboard(base::testing::TempDir const& folder)
{
    auto nested = NestedCompositor::start();
    auto demo = nested ? nested->start_demo() : nullptr;
    if (!demo) {
        std::fprintf(stderr, "the demo does not start on a nested weston\n");
        return 1;
    }
    auto typed_into = [&] {
        for (int attempt = 0; attempt < 600; ++attempt) {
            demo->write_line("keyboard");
            if (demo->wait_for("keyboard ") == "keyboard 1")
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    std::string bytes(10u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    auto file = folder / "ten-megabytes";
    base::testing::write_file(file, bytes);
    std::string const type = "text/plain;charset=utf-8";

    // The two owners take turns, so that both meet the same load on a busy machine. A copy of
    // ours follows input: the key gives the demo a serial the compositor takes the selection under.
    std::vector<double> ours, theirs;
    for (int run = 0; run < 15; ++run) {
        if (!typed_into()) {
            std::fprintf(stderr, "the demo never gets the keyboard\n");
            return 1;
        }
        nested->xdotool({ "key", "x" });
        demo->wait_for("key-up x");
        demo->write_line("selection-own " + type + "=" + file.string());
        if (demo->wait_for("selection-") != "selection-owned") {
            std::fprintf(stderr, "the demo does not take the selection\n");
            return 1;
        }
        if (auto ms = time_paste(*nested->compositor, type))
            ours.push_back(*ms);
        auto copy = nested->compositor->start_client({ "sh", "-c", "exec wl-copy --type \"$0\" <\"$1\"", type, file.string() }, false);
        if (!copy || copy->wait(PATIENCE) != 0) {
            std::fprintf(stderr, "wl-copy does not take the selection\n");
            return 1;
        }
        if (auto ms = time_paste(*nested->compositor, type))
            theirs.push_back(*ms);
    }
    std::printf("clipboard 10 MB into wl-paste: %.1f ms from us (median of %zu), %.1f ms from wl-copy (median of %zu), ratio %.2f (goal <= 1.0)\n",
        median(ours), ours.size(), median(theirs), theirs.size(), median(theirs) > 0 ? median(ours) / median(theirs) : 0.0);
    demo->write_line("quit");
    demo->wait(5s);
    return 0;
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

    // Frame measurements on: every commit asks the compositor to say whether it was presented.
    auto log = folder / "animation.log";
    auto demo = compositor->start_client({ "sh", "-c", "exec \"$0\" --wayland 2>\"" + log.string() + "\"", demo_program() }, true,
        { "WAYLAND_DEBUG=client", "NULO_MEASUREMENTS=1" });
    if (!demo || !demo->wait_for("ready wayland", 20s)) {
        std::fprintf(stderr, "the demo does not start\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms);
    auto before = read_protocol_log(log).size();
    demo->write_line("animate 1");
    std::this_thread::sleep_for(5s);
    demo->write_line("animate 0");
    std::this_thread::sleep_for(500ms);
    auto pacing = pacing_of(read_protocol_log(log), before);
    auto& latency = pacing.callback_to_commit;
    std::sort(latency.begin(), latency.end());
    auto p95 = latency.empty() ? 0.0 : latency[std::min(latency.size() - 1, latency.size() * 95 / 100)];
    std::printf("animation 5 s: %d frames committed (%d commits), %d frame callbacks asked for, %d done (goal: frames = done +-1); "
                "%d presented, %d discarded (goal: every frame presented); callback-to-commit p95 %.2f ms (goal <= 8)\n",
        pacing.frames, pacing.commits, pacing.frames_requested, pacing.frames_done, pacing.presented, pacing.discarded, p95);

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
    auto idle_before = read_protocol_log(log).size();
    auto cpu_before = cpu_of(demo->pid());
    std::this_thread::sleep_for(10s);
    auto cpu_after = cpu_of(demo->pid());
    auto idle_lines = read_protocol_log(log);
    auto idle = pacing_of(idle_lines, idle_before);
    // Any surface's commit counts here, the cursor's too.
    auto idle_commits = std::count_if(idle_lines.begin() + std::ptrdiff_t(std::min(idle_before, idle_lines.size())), idle_lines.end(),
        [](auto const& line) { return line.text.find(".commit()") != std::string::npos; });
    std::printf("idle 10 s: %d commits, %d frame callbacks asked for (goal 0 and 0), %.3f%% of a core (goal < 0.1%%)\n", int(idle_commits), idle.frames_requested,
        100.0 * (cpu_after - cpu_before) / 10.0);
    demo->write_line("quit");
    demo->wait(5s);
    return clipboard(folder);
}

// How long "Check for Updates…" takes to answer on screen when nothing newer is out:
// `office::CheckForUpdates` dispatched in a window whose root shows the app's notices, against a
// manifest on a local server that names the running version, to the frames that hold the "latest
// version" notice: the first that lays it out and the first that draws its card visibly (the
// entrance starts unseen). In turns with it, the bare manifest fetch against the same server, which
// the check cannot beat. Goal: p95 of the check ≤ the fetch's p95 + 2 frames (33 ms). The window is
// headless; its frames come as a 60 Hz display's would, so the figures hold the waits for them.
// Run by hand: build/bench/update_toast_bench [rounds]; exits 1 when a round shows no notice.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "bench/support/percentiles.h"
#include "bench/support/root_window.h"
#include "platform/update/tests/update_server.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/updates/updates.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::FRAME;
using ulvo_platform::AppKind;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// A window showing the app's root with the app's update state and the check's action.
struct ToastWindow : bench::AppRootWindow {
    explicit ToastWindow(std::shared_ptr<ulvo_ui::updates::Service const> service)
        : AppRootWindow([&] {
            ulvo_ui::updates::Updates state;
            state.service = service;
            return state;
        })
    {
    }

    bool has_toast()
    {
        return !update([&](ivra::App& app) { return app.read(app.read(*app_root).toaster).entries.empty(); });
    }
    // A notice's card drawn at any opacity above none; the window shows no other card that wide.
    bool shows_toast()
    {
        auto surface = theme().palette.surface;
        auto width = 22.5f * 16;
        return std::ranges::any_of(scene().quads(), [&](auto const& quad) {
            auto fill = quad.background.solid;
            return quad.bounds.size.width == width && fill.h == surface.h && fill.s == surface.s && fill.l == surface.l && fill.a > 0;
        });
    }
};

// When the notice came: its entry in the window's state, the first frame that laid it out (its
// entrance starts at no opacity, the card below the gap it grows from) and the first that shows its
// card; what drawing the first of them took, and the frames from it to the shown one.
struct Answer {
    double answered;
    double entered;
    double shown;
    double first_draw;
    int frames;
};

// One check from the action to the frames that lay out and show its notice, or nothing when none
// came. Frames come as a 60 Hz display's would, on a grid of a phase of its own each round, and the
// window's clock moves with the real one, so the notice's entrance plays as it does on screen.
std::optional<Answer> check_to_toast(std::shared_ptr<ulvo_ui::updates::Service const> const& service, std::chrono::nanoseconds phase)
{
    ToastWindow window(service);
    if (!window.settles())
        return std::nullopt;
    auto start = Clock::now();
    auto synced = start;
    auto next_frame = start + phase;
    std::optional<double> answered, entered;
    double first_draw = 0;
    int frames = 0;
    window.with_window([](ivra::Window& w, ivra::App& app) { w.dispatch_action(std::make_unique<office::CheckForUpdates>(), app); });
    for (auto deadline = start + std::chrono::seconds(10); Clock::now() < deadline;) {
        window.app.dispatcher->run_until_parked();
        if (!answered && window.has_toast())
            answered = ms_since(start);
        if (!window.wants_frame())
            continue;
        while (next_frame < Clock::now())
            next_frame += FRAME;
        // Spun, not slept: on a loaded machine a sleep wakes whole milliseconds late.
        while (Clock::now() < next_frame)
            std::this_thread::yield();
        auto now = Clock::now();
        window.app.dispatcher->advance_clock(std::chrono::duration_cast<ivra::platform::Duration>(now - synced));
        synced = now;
        window.app.dispatcher->run_until_parked();
        if (!answered && window.has_toast())
            answered = ms_since(start);
        auto drawing = Clock::now();
        window.frame();
        if (!entered && answered) {
            entered = ms_since(start);
            first_draw = ms_since(drawing);
        }
        if (entered)
            ++frames;
        if (entered && window.shows_toast())
            return Answer { *answered, *entered, ms_since(start), first_draw, frames };
    }
    return std::nullopt;
}

std::optional<double> bare_fetch(ulvo_platform::update::ClientOptions const& options)
{
    auto start = Clock::now();
    auto result = ulvo_ui::updates::fetch_manifest(AppKind::UlvoTable, options);
    auto took = ms_since(start);
    if (!result || *result)
        return std::nullopt;
    return took;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    ulvo_platform::update::testing::UpdateServer server;
    base::testing::TempDir data;
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().native() };
    std::ofstream(server.files() / "ulvo-table.json") << fmt::format(R"({{"version": "{}", "assets": {{"linux-x86_64": {{"url": "{}", "sha256": "{}"}}}}}})",
        ulvo_ui::updates::BUILD_VERSION, server.http("/files/ulvo-table.tar.gz"), std::string(64, 'a'));
    base::testing::ScopedEnv manifest { "ULVO_UPDATE_MANIFEST", server.http("/files/ulvo-table.json") };
    auto service = std::make_shared<ulvo_ui::updates::Service const>(ulvo_ui::updates::platform_service(server.options()));

    std::mt19937 random { std::random_device {}() };
    std::uniform_int_distribution<std::int64_t> phases { 0, FRAME.count() - 1 };
    auto phase = [&] { return std::chrono::nanoseconds(phases(random)); };
    // One of each first, untimed: the first connection costs once a run. Each round's window is a
    // new app, as the first check of a run is, so each draws the notice's text for the first time.
    bool warm = check_to_toast(service, phase()) && bare_fetch(server.options());
    std::vector<double> answered, entered, shown, first_draw, fetch;
    int most_frames = 0;
    int missed = warm ? 0 : 1;
    for (int round = 0; round < rounds; ++round) {
        // In turns, each first every other round, so a slow spell of the machine falls on both.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0) {
                if (auto answer = check_to_toast(service, phase())) {
                    answered.push_back(answer->answered);
                    entered.push_back(answer->entered);
                    first_draw.push_back(answer->first_draw);
                    most_frames = std::max(most_frames, answer->frames);
                    shown.push_back(answer->shown);
                } else {
                    ++missed;
                }
            } else if (auto took = bare_fetch(server.options())) {
                fetch.push_back(*took);
            } else {
                ++missed;
            }
        }
    }
    auto fetch_p95 = bench::percentile(fetch, 0.95);
    std::printf("Check for Updates to the notice on screen (60 Hz frames), %d rounds (%d without an answer):\n", rounds, missed);
    std::printf("  the manifest fetch alone: median %.2f ms, p95 %.2f ms\n", bench::median(fetch), fetch_p95);
    std::printf("  the action to the notice in the window's state: median %.2f ms, p95 %.2f ms\n", bench::median(answered), bench::percentile(answered, 0.95));
    std::printf("  drawing the frame that first lays it out: median %.2f ms, p95 %.2f ms\n", bench::median(first_draw), bench::percentile(first_draw, 0.95));
    for (auto const& [what, samples] : { std::pair { "the first frame laying the notice out", &entered }, std::pair { "the first frame showing its card", &shown } }) {
        auto p95 = bench::percentile(*samples, 0.95);
        std::printf("  the action to %s: median %.2f ms, p95 %.2f ms, p95 over the fetch's %.2f ms (goal <= 33 ms)\n", what, bench::median(*samples), p95, p95 - fetch_p95);
    }
    std::printf("  frames from the first laying it out to the first showing it: at most %d\n", most_frames);
    return missed == 0 ? 0 : 1;
}

// A download started from the update banner: 1 GiB over loopback from the update tests' server into
// the data folder, in a headless window showing the app's root, its frames drawn as a 60 Hz display
// asks for them and its clock following the real one. The main thread sleeps between the download's
// progress and the display's frames, as the app's loop does. In one run:
// - the main thread's processor time against the download's time (goal: at most 2 %), and the part
//   of it that drew frames;
// - the banner's redraws (the frames its view rendered in) against the frames the window drew
//   (goal: no more redraws than frames), beside how often its state asked for one;
// - at each frame, the percent it shows (what a screen reader reads, the banner's own text) against
//   the bytes received by the time it was drawn (goal: lagging by at most 1 frame plus 1 %).
// The bytes over time come from the download's progress, which moves in steps of a thousandth, so
// they are known to a tenth of a percent below. The screen reader's tree is built in every frame,
// which the frames' share includes.
// Run by hand: build/bench/update_banner_bench [MiB]; exits 1 when the download does not end ready
// within 5 minutes or no frame shows the banner's progress.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "bench/support/percentiles.h"
#include "bench/support/processor_time.h"
#include "bench/support/root_window.h"
#include "platform/update/tests/update_server.h"
#include "ui/updates/updates.h"

namespace {

using namespace ulvo_ui::updates;
using bench::FRAME;
using Clock = std::chrono::steady_clock;

std::string body_of(ulvo_platform::update::testing::UpdateServer const& server, std::string const& url)
{
    ulvo_platform::update::Client client({}, server.options());
    auto response = client.get(url);
    if (!response)
        return {};
    std::string text;
    std::uint8_t piece[4096];
    for (;;) {
        auto n = response->read(piece);
        if (!n || *n == 0)
            return text;
        text.append(reinterpret_cast<char const*>(piece), *n);
    }
}

// The fraction received over time, as the download hands it on; read once the download ended.
class Received {
public:
    void note(float fraction)
    {
        std::lock_guard lock(m_mutex);
        m_points.emplace_back(Clock::now(), double(fraction));
    }
    // The fraction received by `at`, in percent: the last value handed on by then, which is at
    // most a step of the download's progress short of the bytes.
    double percent_at(Clock::time_point at) const
    {
        auto after = std::ranges::upper_bound(m_points, at, {}, &Point::first);
        return after == m_points.begin() ? 0 : 100 * std::prev(after)->second;
    }
    // The first moment the received bytes were known to reach `percent`, or none.
    std::optional<Clock::time_point> first_reaching(double percent) const
    {
        auto at = std::ranges::find_if(m_points, [&](Point const& point) { return 100 * point.second >= percent; });
        return at == m_points.end() ? std::nullopt : std::optional(at->first);
    }

private:
    using Point = std::pair<Clock::time_point, double>;
    std::mutex m_mutex;
    std::vector<Point> m_points;
};

// The percent the banner says in a frame's screen-reader tree, or none when it says none; `shown`
// is set when the banner is there at all.
std::optional<int> banner_percent(ivra::platform::accessibility::TreeUpdate const& tree, std::string const& version, bool& shown)
{
    for (auto const& [id, node] : tree.nodes) {
        if (node.role != ivra::a11y::Role::Status || !node.label || node.label->find(version) == std::string::npos)
            continue;
        shown = true;
        auto const& label = *node.label;
        auto end = label.rfind('%');
        if (end == std::string::npos)
            return std::nullopt;
        auto begin = end;
        while (begin > 0 && label[begin - 1] >= '0' && label[begin - 1] <= '9')
            --begin;
        if (begin == end)
            return std::nullopt;
        return std::stoi(label.substr(begin, end - begin));
    }
    return std::nullopt;
}

// A frame drawn while the download ran: when it was done and the percent it showed.
struct Drawn {
    Clock::time_point at;
    int percent;
};

struct Spread {
    double median, p95, max;
};
Spread spread(std::vector<double> const& samples)
{
    return { bench::median(samples), bench::percentile(samples, 0.95), samples.empty() ? 0 : std::ranges::max(samples) };
}

}

int main(int argc, char** argv)
{
    std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    ulvo_platform::update::testing::UpdateServer server;
    base::testing::TempDir data;
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().native() };
    auto size = mib << 20;
    auto url = server.http(fmt::format("/pattern/{}", size));
    auto digest = body_of(server, server.http(fmt::format("/pattern/{}.sha256", size)));
    std::string const version = "0.1.7";

    Received received;
    auto service = platform_service(server.options());
    service.download = [download = service.download, &received](Release const& release, ulvo_platform::AppKind kind, ProgressSink const& sink) {
        return download(release, kind, [&](float fraction) {
            received.note(fraction);
            return sink(fraction);
        });
    };
    // Set from the display's thread, read on the main thread; before the window, which may still
    // run what that thread queued as it closes.
    std::atomic<bool> frame_due { false };
    bench::AppRootWindow window([&] {
        Updates state;
        state.app_folder = "/home/ann/Apps/UlvoTable.app";
        state.service = std::make_shared<Service const>(service);
        state.offer = Release { *ulvo_platform::update::Version::parse(version), url, digest };
        return state;
    });
    auto updates = *window.updates;
    // The screen reader's tree is what the frames are read by; it comes with the frame after it is
    // asked for.
    bool rested = window.settles();
    window.platform_window().simulate_a11y_activation();
    window.redraw();
    for (int i = 0; i < 64 && window.wants_frame(); ++i)
        window.tick(std::chrono::milliseconds(16));
    if (!rested || window.wants_frame()) {
        std::printf("the window does not come to rest before the download\n");
        return 1;
    }
    bool offered = false;
    if (auto trees = window.platform_window().take_a11y_updates(); !trees.empty())
        banner_percent(trees.back(), version, offered);
    if (!offered) {
        std::printf("no frame shows the banner's offer\n");
        return 1;
    }

    std::uint64_t notified = 0;
    bool ended = false;
    window.update([&](ivra::App& app) {
        app.observe(updates.entity_id(), [&](ivra::App& app) {
               ++notified;
               ended = !std::holds_alternative<Fetching>(app.read(updates).stage);
               return true;
           })
            .detach();
    });

    std::mt19937 random { std::random_device {}() };
    auto phase = std::chrono::nanoseconds(std::uniform_int_distribution<std::int64_t> { 0, FRAME.count() - 1 }(random));
    std::vector<Drawn> drawn;
    int renders = 0;
    int unreadable = 0;
    std::vector<double> frame_cpu;
    double reading_ms = 0;
    auto& dispatcher = *window.app.dispatcher;

    auto cpu = bench::thread_cpu_ms();
    auto start = Clock::now();
    std::atomic<bool> stop { false };
    // The display: a frame is due at every tick of a 60 Hz grid.
    std::thread display([&] {
        for (auto tick = start + phase; !stop.load(); tick += FRAME) {
            std::this_thread::sleep_until(tick);
            dispatcher.dispatch_on_main_thread([&frame_due] { frame_due = true; }, ivra::platform::Priority::High);
        }
    });
    window.update([&](ivra::App& app) { app.update_entity(updates, [](Updates& state, ivra::Context<Updates>& cx) { download_release(state, cx); }); });
    auto synced = start;
    // A download that trickles on is no figure: a stalled one ends at the service's stall limit.
    auto deadline = start + std::chrono::minutes(5);
    while (!ended && Clock::now() < deadline) {
        dispatcher.run_until([&] { return ended || frame_due.load(); });
        if (ended || !frame_due.exchange(false) || !window.wants_frame())
            continue;
        frame_cpu.push_back(bench::thread_cpu_ms_of([&] {
            auto now = Clock::now();
            dispatcher.advance_clock(std::chrono::duration_cast<ivra::platform::Duration>(now - synced));
            synced = now;
            while (dispatcher.run_one()) { }
            window.frame();
        }));
        auto at = Clock::now();
        reading_ms += bench::thread_cpu_ms_of([&] {
            bool rendered = window.update([&](ivra::App& app) { return app.rendered_entities().contains(updates.entity_id()); });
            renders += rendered ? 1 : 0;
            bool shown = false;
            auto trees = window.platform_window().take_a11y_updates();
            auto percent = trees.empty() ? std::nullopt : banner_percent(trees.back(), version, shown);
            if (percent)
                drawn.push_back({ at, *percent });
            else if (!ended)
                ++unreadable;
        });
    }
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    double main_thread = bench::thread_cpu_ms() - cpu - reading_ms;
    stop = true;
    display.join();
    auto stage = window.update([&](ivra::App& app) { return stage_text(app.read(updates).stage); });

    // Each frame against the bytes received by the time it was drawn: how many percent points it
    // was behind, how many frames ago the bytes passed what it shows, and how far it missed the
    // bytes of a frame before less 1 %.
    std::vector<double> points, frames_behind;
    double worst_over_goal = -100;
    int over_goal = 0;
    for (auto const& frame : drawn) {
        points.push_back(received.percent_at(frame.at) - frame.percent);
        // The bytes show the next whole percent from half a percent on.
        auto passed = received.first_reaching(frame.percent + 0.5);
        frames_behind.push_back(passed && *passed < frame.at ? std::chrono::duration<double>(frame.at - *passed) / FRAME : 0);
        double over = received.percent_at(frame.at - FRAME) - 1 - frame.percent;
        worst_over_goal = std::max(worst_over_goal, over);
        over_goal += over > 0 ? 1 : 0;
    }
    int frames = int(drawn.size()) + unreadable;
    int new_percents = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        new_percents += i == 0 || drawn[i].percent != drawn[i - 1].percent ? 1 : 0;
    double slots = wall / (std::chrono::duration<double, std::milli>(FRAME).count());

    std::printf("download of %llu MiB through the banner, frames on a 60 Hz grid: %s\n", static_cast<unsigned long long>(mib), stage.c_str());
    auto [frame_median, frame_p95, frame_max] = spread(frame_cpu);
    double frames_ms = std::accumulate(frame_cpu.begin(), frame_cpu.end(), 0.0);
    std::printf("  download time %.3f s, main thread %.3f ms = %.3f %% (goal <= 2 %%); of it drawing frames %.3f ms = %.3f %% (each median %.3f, p95 %.3f, "
                "max %.3f ms), the rest %.3f %%\n",
        wall / 1e3, main_thread, 100 * main_thread / wall, frames_ms, 100 * frames_ms / wall, frame_median, frame_p95, frame_max,
        100 * (main_thread - frames_ms) / wall);
    std::printf("  the banner redrew in %d frames of the %d the window drew (goal: no more redraws than frames); %.0f display frames passed; "
                "the state asked for a redraw %llu times\n",
        renders, frames, slots, static_cast<unsigned long long>(notified));
    auto [points_median, points_p95, points_max] = spread(points);
    auto [behind_median, behind_p95, behind_max] = spread(frames_behind);
    std::printf("  %zu frames showed the progress (%d showed none), %d of them a percent the frame before did not: the bytes ahead of the percent shown by median %.2f, p95 %.2f, max %.2f points; "
                "the bytes past it for median %.2f, p95 %.2f, max %.2f frames\n",
        drawn.size(), unreadable, new_percents, points_median, points_p95, points_max, behind_median, behind_p95, behind_max);
    std::printf("  the bytes a frame before, less 1 %%, ahead of the percent shown: at most %.2f points (goal <= 0), in %d frames above 0\n", worst_over_goal,
        over_goal);
    return stage.starts_with("Fetched") && !drawn.empty() ? 0 : 1;
}

// The settings model on the headless platform, its dispatcher's clock moved on with the real one
// so that its waits last as long as in the program:
// - a change of the shared file by another writer (a rename over it) until `Current` holds it,
//   and the main thread's time per reload (the 150 ms fold is a wait, not work);
// - `set_setting` until `Current` holds the new value, against a bare `save_key` of the same key
//   and a read of the file, taking turns in the same run, and what one hand-off to a worker thread
//   and back costs;
// - a window dragged for 2 s at 60 moves a second (on the manual clock): the writes it makes and
//   the main thread's time per bounds change;
// - `settings_init` and `load_frame` at start, with a shared file and a per-app file holding every
//   record: the main thread's time they add before the window opens.
//
// Usage: settings_bench [rounds, default 40]. Data go to a temporary folder. Under callgrind
// (valgrind --tool=callgrind --collect-atstart=no build/bench/settings_bench 10) it counts the
// instructions of `set_setting`'s rounds and of the bare ones apart, one dump each, and stops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/files.h"
#include "bench/support/instructions.h"
#include "bench/support/percentiles.h"
#include "components/theme/theme.h"
#include "framework/app/async_context.h"
#include "framework/window/tests/window_fixture.h"
#include "platform/settings/settings.h"
#include "ui/settings/current.h"
#include "ui/settings/frame.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using ulvo_platform::AppKind;

void report(char const* what, std::vector<double> const& values, char const* unit)
{
    std::printf("%-44s median %9.3f %s  p95 %9.3f %s  (n=%zu)\n", what, bench::percentile(values, 0.5), unit, bench::percentile(values, 0.95), unit, values.size());
}

void replace_file(fs::path const& file, std::string const& text)
{
    auto temporary = file.parent_path() / ".bench-new";
    base::testing::write_file(temporary, text);
    fs::rename(temporary, file);
}

// Main-thread work of the headless dispatcher with its clock following the real one; the time
// spent running work is added up.
struct RealTime {
    ivra::platform::HeadlessDispatcher& dispatcher;
    Clock::time_point last = Clock::now();
    Clock::duration busy {};

    template<typename F>
    bool until(F done, Clock::duration limit = 10s)
    {
        auto deadline = Clock::now() + limit;
        while (!done()) {
            auto now = Clock::now();
            dispatcher.advance_clock(now - last);
            last = now;
            auto start = Clock::now();
            if (dispatcher.run_one()) {
                busy += Clock::now() - start;
                continue;
            }
            if (now > deadline)
                return false;
            std::this_thread::sleep_for(100us);
        }
        return true;
    }
};

template<typename T>
ivra::Task<void> keep(ivra::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

ivra::Task<int> empty_job()
{
    co_return 0;
}

// One trip of an empty job to a worker thread and back to the main thread: what each hand-off of
// `set_setting` costs beside its file work.
ivra::Task<void> one_trip(ivra::AsyncContext cx, std::shared_ptr<bool> done)
{
    (void)co_await cx.background_executor().spawn(empty_job());
    *done = true;
}

std::string author(ivra::testing::WindowFixture& fx)
{
    return fx.update([](ivra::App& app) { return app.global<ulvo_ui::settings::Current>().shared.author; });
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    base::testing::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("ULVO_REDUCE_MOTION", "0", 1);
    unsetenv("ULVO_APPEARANCE");
    auto shared = data / "UlvoOffice" / "settings.json";
    auto own = data / "UlvoOffice" / "ulvo-table" / "settings.json";
    fs::create_directories(own.parent_path());
    replace_file(shared, R"({"appearance": "light", "language": "en-US", "motion": "full", "check_updates": false, "omarchy_sync": true, "author": "Ann"})");
    replace_file(own, R"({"window": {"mode": "windowed", "x": 100.0, "y": 80.0, "width": 1100.0, "height": 720.0},
        "panels": {"left": 240.0, "right": null}, "autosave": true, "recovery": {"keep": 20, "megabytes": 64}, "version": 1})");

    // Start-up.
    std::vector<double> start_ms;
    for (int i = 0; i < rounds; ++i) {
        ivra::testing::WindowFixture fx;
        fx.update([](ivra::App& app) { ulvo_ivra_component::theme::Theme::init(app); });
        auto begin = Clock::now();
        auto frame = fx.update([](ivra::App& app) {
            ulvo_ui::settings::settings_init(AppKind::UlvoTable, app);
            return ulvo_ui::settings::frame::load_frame(AppKind::UlvoTable, app);
        });
        start_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (!frame)
            std::printf("the saved frame was not read\n");
    }

    ivra::testing::WindowFixture fx;
    fx.update([](ivra::App& app) {
        ulvo_ivra_component::theme::Theme::init(app);
        ulvo_ui::settings::settings_init(AppKind::UlvoTable, app);
    });
    RealTime loop { *fx.app.dispatcher };

    // Another writer's change until `Current` holds it.
    std::vector<double> event_ms, main_us;
    for (int i = 0; i < rounds; ++i) {
        auto name = fmt::format("Writer {}", i);
        loop.until([&] { return false; }, 20ms);
        loop.busy = {};
        auto begin = Clock::now();
        replace_file(shared, fmt::format(R"({{"appearance": "light", "language": "en-US", "motion": "full", "author": "{}"}})", name));
        if (!loop.until([&] { return author(fx) == name; })) {
            std::printf("a change was not seen\n");
            return 1;
        }
        event_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        main_us.push_back(Micros(loop.busy).count());
    }

    // set_setting against save_key and a read, in turns; each waits out the watch's own reload.
    // The main thread sleeps until work is queued for it, as the program's loop does, rather than
    // polling: a poll's oversleep on a loaded machine would be counted as the setting's. Under
    // callgrind, instructions being the same under any load, all the settings' rounds are counted
    // first and then all the bare ones, one dump each.
    bool counting = bench_support::under_valgrind();
    // The watch's own reload of what a round wrote, outside the round: its event in real time,
    // then its fold on the clock and the reload to its end.
    auto settle = [&] {
        auto& dispatcher = *fx.app.dispatcher;
        if (!loop.until([&] { return dispatcher.pending_timer_count() > 0; }, 5s))
            return;
        dispatcher.advance_clock(ulvo_ui::settings::RELOAD_FOLD);
        dispatcher.run_until_parked();
    };
    auto set_round = [&](int i) {
        auto name = fmt::format("Set {}", i);
        auto out = std::make_shared<std::optional<bool>>();
        auto begin = Clock::now();
        bench_support::counted([&] {
            fx.update([&](ivra::App& app) {
                app.foreground_executor().spawn(keep(ulvo_ui::settings::set_setting("author", name, std::nullopt, app), out)).detach();
            });
            fx.app.dispatcher->run_until([&] { return author(fx) == name; });
        });
        auto took = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        settle();
        return took;
    };
    auto bare_round = [&](int i) {
        auto begin = Clock::now();
        bench_support::counted([&] {
            (void)ulvo_platform::settings::save_key(shared, "author", fmt::format("Bare {}", i));
            (void)ulvo_platform::settings::load_shared();
        });
        auto took = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        settle();
        return took;
    };
    // The hand-off alone, with the main thread woken by the queue and, for comparison, polling
    // every 100 us as this benchmark's other waits do.
    std::vector<double> woken_us, polled_us;
    for (int i = 0; i < rounds * 5 && !counting; ++i) {
        for (auto* times : { &woken_us, &polled_us }) {
            auto done = std::make_shared<bool>(false);
            auto begin = Clock::now();
            fx.update([&](ivra::App& app) { app.foreground_executor().spawn(one_trip(app.to_async(), done)).detach(); });
            if (times == &woken_us)
                fx.app.dispatcher->run_until([&] { return *done; });
            else
                loop.until([&] { return *done; });
            times->push_back(Micros(Clock::now() - begin).count());
        }
    }
    std::vector<double> set_ms, bare_ms;
    if (counting) {
        for (int i = 0; i < rounds; ++i)
            set_round(i);
        bench_support::dump_part("set_setting");
        for (int i = 0; i < rounds; ++i)
            bare_round(i);
        bench_support::dump_part("bare save_key and read");
        std::printf("counted %d rounds of each; see the callgrind dumps\n", rounds);
        return 0;
    }
    // A tail is the file system's: five times the rounds, so that the p95 is not one fsync's, and
    // the two take turns going first, so that neither always writes right after the other.
    for (int i = 0; i < rounds * 5; ++i) {
        if (i % 2 == 0) {
            set_ms.push_back(set_round(i));
            bare_ms.push_back(bare_round(i));
        } else {
            bare_ms.push_back(bare_round(i));
            set_ms.push_back(set_round(i));
        }
    }

    // A 2 s drag at 60 moves a second, on the manual clock.
    std::vector<double> move_us;
    std::size_t writes = 0;
    {
        ivra::testing::WindowFixture drag;
        drag.update([](ivra::App& app) {
            ulvo_ivra_component::theme::Theme::init(app);
            ulvo_ui::settings::settings_init(AppKind::UlvoTable, app);
        });
        ivra::WindowOptions options;
        options.bounds = ivra::WindowBounds { ivra::WindowBounds::State::Windowed, { { ivra::px(100), ivra::px(80) }, { ivra::px(1100), ivra::px(720) } } };
        auto handle = drag.open({}, options).first;
        drag.in_window(handle, [](ivra::Window& window, ivra::App& app) { ulvo_ui::settings::frame::track_window(AppKind::UlvoTable, window, app); });
        auto before = fs::last_write_time(own);
        auto& dispatcher = *drag.app.dispatcher;
        for (int i = 0; i < 120; ++i) {
            auto begin = Clock::now();
            drag.platform_window(0).simulate_move({ ivra::px(100.0f + i), ivra::px(80.0f + i / 2) });
            dispatcher.run_until_parked();
            move_us.push_back(Micros(Clock::now() - begin).count());
            dispatcher.advance_clock(std::chrono::microseconds(16667));
            dispatcher.run_until_parked();
        }
        for (int i = 0; i < 20; ++i) {
            dispatcher.advance_clock(100ms);
            dispatcher.run_until_parked();
            auto now = fs::last_write_time(own);
            if (now != before) {
                ++writes;
                before = now;
            }
        }
    }

    std::printf("settings, %d rounds\n", rounds);
    report("settings_init + load_frame", start_ms, "ms");
    std::printf("%-44s goal: adds at most 2 ms to launch\n", "");
    report("file event to Current", event_ms, "ms");
    std::printf("%-44s goal: median <= 160 ms, p95 <= 175 ms\n", "");
    report("main thread per reload", main_us, "us");
    std::printf("%-44s goal: <= 200 us\n", "");
    report("a worker round trip, woken", woken_us, "us");
    report("a worker round trip, polled", polled_us, "us");
    report("set_setting to Current", set_ms, "ms");
    report("bare save_key and read", bare_ms, "ms");
    std::printf("%-44s goal: p95 <= 1.3 x bare p95 = %.3f ms\n", "", 1.3 * bench::percentile(bare_ms, 0.95));
    report("main thread per bounds change", move_us, "us");
    std::printf("%-44s writes after the drag: %zu (goal: 1); goal: <= 20 us\n", "", writes);
    return 0;
}

// The settings window on the headless platform, with the real catalog and its settings in a
// temporary data folder; every frame is drawn as soon as the window asks for one, and the clock
// follows the real one:
// - opening it to its first frame drawn (closed again between rounds), and raising it while open;
// - a section switch to the next frame drawn;
// - the storage section of a recovery folder of 10 000 files, from the switch to the frame that
//   shows its figures, with the longest main-thread step meanwhile against the stall watch's tick;
// - a redacted export of a 5 MiB log (its last 4 MiB), from the file panel's answer to the frame
//   that shows the status banner.
//
// Usage: settings_window_bench [rounds, default 10]. Data go to a temporary folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/testing/files.h"
#include "bench/support/percentiles.h"
#include "components/actions/actions.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "framework/window/tests/window_fixture.h"
#include "table/i18n/tables.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/run/stalls.h"
#include "ui/settings/current.h"
#include "ui/settings/window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using ivra::App;
using ivra::Window;
using ulvo_platform::AppKind;
using ulvo_ui::settings::window::SettingsView;

// The goal is text printed beside the figures and is not compared with them, so a missed goal
// leaves the exit code as it is.
void report(char const* what, std::vector<double> const& values, char const* goal)
{
    std::printf("%-58s median %8.3f ms  p95 %8.3f ms  (n=%zu)  %s\n", what, bench::percentile(values, 0.5), bench::percentile(values, 0.95), values.size(), goal);
}

// A base class, because bases are built before members: the actions are registered before the
// fixture in `Harness` exists and before its constructor starts the component library.
struct Announced {
    Announced()
    {
        ulvo_ui::commands::register_actions();
        ulvo_ivra_component::register_actions();
    }
};

// The order of the members matters. The folder comes first because the variables after it take its
// path, and the fixture comes after them so that it starts with them set. Destruction runs the
// other way, so the fixture is gone before the variables and the folder are.
struct Harness : Announced {
    base::testing::TempDir data;
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().string() };
    base::testing::ScopedEnv home { "HOME", (data.path() / "home").string() };
    base::testing::ScopedEnv tmpdir { "TMPDIR", std::nullopt };
    base::testing::ScopedEnv motion { "ULVO_REDUCE_MOTION", "1" };
    base::testing::ScopedEnv appearance { "ULVO_APPEARANCE", std::nullopt };
    base::testing::ScopedEnv omarchy { "ULVO_OMARCHY_DIR", std::nullopt };
    ivra::testing::WindowFixture fx;
    // Empty while no settings window is open. `run_until` then runs work without drawing, while
    // `view` and `in_view` dereference it and need an open window.
    std::optional<ivra::WindowHandle<SettingsView>> handle;
    // The longest main-thread step of the last `run_until`.
    double longest_step = 0;

    Harness()
    {
        fs::create_directories(data.path() / "home");
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto components = ulvo_ivra_component::init(app); !components)
                base::fatal(fmt::format("the component library starts: {}", components.error().text()));
            ulvo_ui::settings::settings_init(AppKind::UlvoTable, app);
            ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
        });
    }

    fs::path app_folder() const { return data.path() / "UlvoOffice" / "ulvo-table"; }
    // Takes the platform's last window to be the settings window, the one window this benchmark
    // opens. `back()` needs a non-empty list, so call it only with a window open; `run_until`
    // tests `handle` first for that reason.
    ivra::platform::headless::HeadlessWindow& shown() { return *fx.app.platform->windows().back(); }

    // Runs the main thread with the clock following the real one, drawing each frame the window
    // asks for, until `done` holds after a frame; the instant that frame was done.
    Clock::time_point run_until(std::function<bool()> const& done, Clock::duration limit = 30s)
    {
        auto& dispatcher = *fx.app.dispatcher;
        auto last = Clock::now();
        auto deadline = last + limit;
        // Each call starts from zero, so a caller has to read the figure before its next
        // `run_until`.
        longest_step = 0;
        for (;;) {
            auto now = Clock::now();
            dispatcher.advance_clock(now - last);
            last = now;
            auto step = Clock::now();
            bool ran = dispatcher.run_one();
            // Without a frame request the pass ends here and `done` is not asked: a condition that
            // already holds still waits for one more frame. The time limit is tested only in a
            // pass that also found no work to run.
            if (!handle || !shown().frame_requested()) {
                longest_step = std::max(longest_step, Millis(Clock::now() - step).count());
                if (ran)
                    continue;
                if (now > deadline)
                    base::fatal("the settings window got there in time");
                // The sleep lies outside the measured step, but it is part of the time a caller
                // measures from its start to the returned instant.
                std::this_thread::sleep_for(50us);
                continue;
            }
            shown().simulate_frame();
            // The step began before `run_one`, so a task and the frame drawn in the same pass
            // count as one step: 3 ms of work and 4 ms of drawing give 7 ms.
            longest_step = std::max(longest_step, Millis(Clock::now() - step).count());
            if (done())
                return Clock::now();
        }
    }

    SettingsView const& view()
    {
        // The return type is spelled out because a lambda without one would deduce a plain
        // `SettingsView` and return by value. The reference points into state the app holds, so
        // read it at once and fetch it anew after more work has run.
        return fx.update([&](App& app) -> SettingsView const& {
            auto root = app.update_window(handle->id(), [](ivra::AnyView const& root, Window&, App&) { return root.entity(); });
            return app.read(ivra::Entity<SettingsView>(*root));
        });
    }

    // Runs `work` on the view's state with its context, inside an update of the window. It ends
    // the program if the window cannot be updated, so a round never times a switch that did not
    // happen.
    template<typename F>
    void in_view(F&& work)
    {
        auto done = fx.update([&](App& app) {
            return handle->update(app, [&](ivra::Entity<SettingsView>& entity, Window&, App& app) {
                app.update_entity(entity, [&](SettingsView& state, ivra::Context<SettingsView>& cx) { work(state, cx); });
            });
        });
        if (!done)
            base::fatal(fmt::format("the settings window is there: {}", done.error().text()));
    }

    // Opens the window, or raises the one open; the instant its next frame was drawn.
    Clock::time_point open()
    {
        auto opened = fx.update([&](App& app) { return ulvo_ui::settings::window::build_settings_view(AppKind::UlvoTable, app); });
        if (!opened)
            base::fatal(fmt::format("the settings window opens: {}", opened.error().text()));
        // The same id as before means the call raised the window already open. The empty handle is
        // tested first, so its id is never read.
        bool fresh = !handle || handle->id() != opened->id();
        handle = *opened;
        if (fresh) {
            // An inactive window draws at most every 250 ms.
            shown().simulate_active_status_change(true);
        }
        // The count is taken before the refresh, so the frame that the refresh asks for is the one
        // that ends the wait. A raise that changes nothing in the view would otherwise have no
        // frame of its own to wait for.
        auto frames = shown().frames_drawn();
        fx.update([&](App& app) { (void)app.update_window(handle->id(), [](Window& window, App&) { window.refresh(); }); });
        return run_until([&] { return shown().frames_drawn() > frames; });
    }

    void close()
    {
        if (!shown().simulate_close_request())
            base::fatal("the settings window closes");
        // Lets the work queued by the closing finish before the handle is dropped, so that it does
        // not run into the next round's time.
        fx.app.dispatcher->run_until_parked();
        handle.reset();
    }
};

// Every round gives one opening and five raises, so 10 rounds report 10 and 50 values.
void opening(Harness& h, int rounds)
{
    std::vector<double> open, raise;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        auto drawn = h.open();
        open.push_back(Millis(drawn - start).count());
        for (int j = 0; j < 5; ++j) {
            start = Clock::now();
            drawn = h.open();
            raise.push_back(Millis(drawn - start).count());
        }
        h.close();
    }
    report("open to its first frame drawn", open, "(headless; the goal of 80 / 120 ms is on a display)");
    report("raise the open window to its next frame", raise, "goal: p95 <= 20 ms");
}

void sections(Harness& h, int rounds)
{
    h.open();
    std::vector<double> times;
    // "general" stands between the other two, so neighbouring picks differ, also where the list
    // wraps from its last entry to "documents". With 10 rounds the list is walked 10 times, for 40
    // switches.
    char const* order[] = { "documents", "general", "diagnostics", "general" };
    for (int i = 0; i < rounds * 4; ++i) {
        auto frames = h.shown().frames_drawn();
        auto start = Clock::now();
        h.in_view([&](SettingsView& view, auto& cx) { view.select_section(ivra::SharedString::from_static(order[i % 4]), cx); });
        auto drawn = h.run_until([&] { return h.shown().frames_drawn() > frames; });
        times.push_back(Millis(drawn - start).count());
    }
    report("a section switch to its next frame", times, "goal: p95 <= 16.7 ms");
    h.close();
}

// Builds 100 folders of 100 files, sized 100 to 199 bytes by their number: 14 950 bytes a folder
// and 1 495 000 in all. They are written before the window opens and stay outside the times.
void storage(Harness& h, int rounds)
{
    auto recovery = h.app_folder() / "recovery";
    for (int folder = 0; folder < 100; ++folder) {
        fs::create_directories(recovery / fmt::format("slot-{}", folder));
        for (int file = 0; file < 100; ++file)
            base::testing::write_file(recovery / fmt::format("slot-{}", folder) / fmt::format("point-{}", file), std::string(std::size_t(100 + file), 'r'));
    }
    h.open();
    std::vector<double> times;
    double longest = 0;
    for (int i = 0; i < rounds; ++i) {
        h.in_view([](SettingsView& view, auto& cx) { view.select_section(ivra::SharedString::from_static("general"), cx); });
        // Returns after the first frame, so the other section is on screen before the clock
        // starts.
        h.run_until([] { return true; });
        auto start = Clock::now();
        h.in_view([](SettingsView& view, auto& cx) {
            // Drops the rows of the round before. They would satisfy the wait below at its first
            // frame, and from the second round on the time would be that of a plain switch.
            view.storage = ulvo_ui::settings::window::Loading {};
            view.select_section(ivra::SharedString::from_static("storage"), cx);
        });
        auto drawn = h.run_until([&] { return std::holds_alternative<std::vector<ulvo_ui::settings::window::StorageRow>>(h.view().storage); });
        times.push_back(Millis(drawn - start).count());
        // Covers the steps inside the wait; the `in_view` call that starts the switch runs before
        // it and is not counted.
        longest = std::max(longest, h.longest_step);
    }
    report("storage figures of 10 000 files on screen", times, "goal: p95 <= 150 ms");
    std::printf("%-58s %8.3f ms  (a stall is a step past the watch's %lld ms tick)\n", "longest main-thread step meanwhile", longest,
        static_cast<long long>(ulvo_ui::run::STALL_TICK.count()));
    h.close();
    // Removed once the window is closed, so the export is measured without these files in the
    // app's folder.
    fs::remove_all(recovery);
}

void export_log(Harness& h, int rounds)
{
    auto log = h.app_folder() / "ulvo.log";
    std::string text;
    // Stops with the first line that reaches 5 242 880 bytes. Each line names a path under the
    // home folder, which gives the check at the end something to look for.
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i)
        text += fmt::format("line {} of the log in {}, long enough to matter\n", i, (h.data.path() / "home" / "Documents").string());
    base::testing::write_file(log, text);
    auto out = h.data.path() / "out";
    fs::create_directories(out);
    h.open();
    h.in_view([](SettingsView& view, auto& cx) { view.select_section(ivra::SharedString::from_static("diagnostics"), cx); });
    // Waits for the list of log sources, so that loading it is not counted in the first export.
    h.run_until([&] { return std::holds_alternative<std::vector<ulvo_platform::diagnostics::LogSource>>(h.view().parts); });
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        h.in_view([](SettingsView& view, auto& cx) {
            // A status left from the last round would end the next wait at its first frame. The
            // notification asks for the frame that the following wait needs.
            view.export_status.reset();
            cx.notify();
        });
        h.run_until([] { return true; });
        // The panel answers at once: the time is the window's own from the answer on.
        h.fx.app.platform->script_new_path_answer(out / fmt::format("report-{}.txt", i));
        auto start = Clock::now();
        h.in_view([](SettingsView& view, auto& cx) { ulvo_ui::settings::diagnostics::start_export(view, cx); });
        auto drawn = h.run_until([&] { return h.view().export_status.has_value(); });
        times.push_back(Millis(drawn - start).count());
        // The wait ends with a status of whatever tone, so a failed export is stopped here instead
        // of being counted as a quick one.
        if (h.view().export_status->tone != ulvo_ivra_component::feedback::Tone::Success)
            base::fatal(fmt::format("the export went out: {}", h.view().export_status->message.to_string()));
    }
    // Reads the first round's report, which exists because `main` runs at least one round.
    if (base::testing::read_file(out / "report-0.txt").find((h.data.path() / "home").string()) != std::string::npos)
        base::fatal("the export is redacted");
    report("a redacted 4 MiB export to its status banner", times, "goal: p95 <= 200 ms");
    h.close();
}

}

int main(int argc, char** argv)
{
    // `atoi` gives 0 for text that is no number, which `max` raises to 1, as it does a negative
    // count. Every list of times thus has a value for `percentile`.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // One harness serves all the parts. Each closes its window at the end, so the next one's
    // `open` builds a new window.
    Harness h;
    opening(h, rounds);
    sections(h, rounds);
    storage(h, rounds);
    export_log(h, rounds);
    return 0;
}

// The appearance on the headless platform, an app window holding the whole shell at 1100 by 720
// (window root, title bar, the app and File menus, the page):
// - parsing and building one Omarchy theme, a dark and a light file in turns;
// - from the settings read back with the other appearance (`apply_reloaded`), and from the desktop
//   portal's SettingChanged (a stand-in portal on a private bus, read by the platforms' own reader
//   and handed to the window as the X11 layer does), to the first frame drawn in a crossfaded
//   palette; a frame is drawn as soon as the window asks for one, and the clock follows the real one;
// - the crossfade's frames against the same window's frames at rest (every view drawn again in the
//   same colours), in turns, on the manual clock, one 8 ms step a frame, so that every frame of the
//   fade is drawn;
// - an Omarchy theme switch (a new `theme` link renamed over the old, real inotify) to the first
//   frame drawn in the new palette, and to the end of its crossfade.
//
// Usage: theme_bench [rounds, default 40]. Data go to a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/testing/bus.h"
#include "base/testing/files.h"
#include "bench/support/percentiles.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "components/theme/theme.h"
#include "framework/elements/div.h"
#include "framework/platform/desktop_appearance.h"
#include "framework/window/tests/window_fixture.h"
#include "table/i18n/tables.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/current.h"
#include "ui/settings/panels.h"
#include "ui/shell/root.h"
#include "ui/theme/omarchy_colors.h"
#include "ui/theme/theme.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ivra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using ulvo_ivra_component::theme::Palette;
using ulvo_ivra_component::theme::Theme;

constexpr char const* NIGHT = R"(background = "#1a1b26"
foreground = "#a9b1d6"
selection_background = "#33467c"
accent = "#7aa2f7"
color0 = "#32344a"
color1 = "#f7768e"
color2 = "#9ece6a"
color3 = "#e0af68"
color4 = "#7aa2f7"
color5 = "#ad8ee6"
color6 = "#449dab"
color7 = "#787c99"
color8 = "#444b6a"
color9 = "#ff7a93"
color10 = "#b9f27c"
color11 = "#ff9e64"
color12 = "#7da6ff"
color13 = "#bb9af7"
color14 = "#0db9d7"
color15 = "#acb0d0"
)";

constexpr char const* DAWN = R"(background = "#faf4ed"
foreground = "#575279"
selection_background = "#dfdad9"
accent = "#286983"
color1 = "#b4637a"
color2 = "#286983"
color3 = "#ea9d34"
color4 = "#56949f"
color5 = "#907aa9"
color6 = "#d7827e"
mode = "light"
)";

void report(char const* what, std::vector<double> const& values, char const* goal)
{
    std::printf("%-52s median %8.3f ms  p95 %8.3f ms  (n=%zu)  %s\n", what, bench::percentile(values, 0.5), bench::percentile(values, 0.95), values.size(), goal);
}

std::vector<ulvo_ui::commands::Command> commands()
{
    std::vector<ulvo_ui::commands::Command> list;
    for (auto const& command : ulvo_ui::commands::COMMANDS)
        if (command.id != "file.rename")
            list.push_back(command);
    return list;
}

// The shell in a window of the headless platform, with the settings model and the theme started
// as the program starts them.
struct Shell {
    testing::WindowFixture fx;
    std::optional<Entity<testing::TestView>> view;
    std::optional<Entity<ulvo_ui::shell::root::Root>> root;
    AnyWindowHandle handle;

    Shell()
    {
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
            ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
            ulvo_ui::settings::settings_init(ulvo_platform::AppKind::UlvoTable, app);
            ulvo_ui::theme::init_theme(app);
        });
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
        options.client_decorations = true;
        auto opened = fx.open([this](Window&, Context<testing::TestView>&) { return root ? into_element(*root) : ElementBox::make(elements::div::div()); }, options);
        handle = opened.first;
        view = opened.second;
        fx.platform_window().request_decorations(platform::Decorations::Client);
        fx.in_window(handle, [&](Window& window, App& app) {
            root = ulvo_ui::shell::root::Root::create(ulvo_platform::AppKind::UlvoTable, std::nullopt, true, commands(), {}, window, app);
            ulvo_ui::theme::follow_system_appearance(window);
        });
        for (int i = 0; i < 10; ++i)
            draw();
    }

    Palette palette()
    {
        return fx.update([](App& app) { return app.global<Theme>().palette; });
    }
    Palette target()
    {
        return fx.update([](App& app) { return app.global<Theme>().target_palette(); });
    }

    // A frame at rest: the root re-rendered, nothing else changed.
    double draw()
    {
        fx.update([&](App& app) { app.notify(view->entity_id()); });
        return frame();
    }
    double frame()
    {
        auto start = Clock::now();
        fx.frame();
        return Millis(Clock::now() - start).count();
    }

    // Runs the window's main-thread work with the clock following the real one, drawing a frame
    // whenever the window asks for one, until a frame is drawn in a palette other than `before`;
    // the instant that frame was done. With `to_the_end`, until the palette is the target.
    std::optional<Clock::time_point> until_drawn(Palette const& before, bool to_the_end, Clock::duration limit = 10s)
    {
        auto& dispatcher = *fx.app.dispatcher;
        auto last = Clock::now();
        auto deadline = last + limit;
        for (;;) {
            auto now = Clock::now();
            dispatcher.advance_clock(now - last);
            last = now;
            bool ran = dispatcher.run_one();
            if (fx.platform_window().frame_requested()) {
                auto shown = palette();
                bool done = to_the_end ? shown == target() : shown != before;
                frame();
                if (done)
                    return Clock::now();
                continue;
            }
            if (ran)
                continue;
            if (now > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(50us);
        }
    }

    // Lets a crossfade in progress end, on the real clock.
    void settle()
    {
        auto before = palette();
        (void)until_drawn(before, true, 2s);
        auto& dispatcher = *fx.app.dispatcher;
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(10ms);
            dispatcher.advance_clock(10ms);
            dispatcher.run_until_parked();
            if (fx.platform_window().frame_requested())
                frame();
        }
    }
};

void parse_and_build(int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds * 25; ++i) {
        char const* text = i % 2 ? DAWN : NIGHT;
        auto start = Clock::now();
        auto colors = ulvo_ui::theme::omarchy::parse_omarchy_colors(text, false);
        if (!colors)
            base::fatal("the bench's theme reads");
        auto built = ulvo_ui::theme::omarchy::build_palette(*colors);
        if (!built)
            base::fatal(fmt::format("the bench's theme builds: {}", built.error().text()));
        times.push_back(Millis(Clock::now() - start).count());
    }
    report("parse and build one theme", times, "goal: median <= 0.3 ms, p95 <= 1 ms");
}

void read_back_to_frame(Shell& shell, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto before = shell.palette();
        ulvo_ui::settings::Reloaded read;
        read.loaded.shared = shell.fx.update([](App& app) { return ulvo_ui::settings::current(app).shared; });
        read.loaded.shared.appearance = read.loaded.shared.appearance == ulvo_platform::settings::Appearance::Dark ? ulvo_platform::settings::Appearance::Light
                                                                                                                   : ulvo_platform::settings::Appearance::Dark;
        auto start = Clock::now();
        shell.fx.update([&](App& app) { ulvo_ui::settings::apply_reloaded(read, app); });
        auto drawn = shell.until_drawn(before, false);
        if (!drawn)
            base::fatal("the read-back's crossfade never drew");
        times.push_back(Millis(*drawn - start).count());
        shell.settle();
    }
    report("settings read back to the first crossfade frame", times, "goal: p95 <= 16.7 ms");
}

// The stand-in portal of the platform tests, told through its standard input to announce a scheme.
class StandIn {
public:
    StandIn(std::string const& address, int scheme)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            base::fatal("pipes for the stand-in portal");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args { "/usr/bin/python3", ULVO_SOURCE_DIR "/framework/platform/tests/stand_in_settings.py", address, std::to_string(scheme) };
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            base::fatal("the stand-in portal starts");
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = ::fdopen(in[1], "w");
        m_out = ::fdopen(out[0], "r");
        if (line() != "ready")
            base::fatal("the stand-in portal is ready");
    }
    ~StandIn()
    {
        std::fclose(m_in);
        std::fclose(m_out);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Asks for the signal without waiting for its "done", so that the clock starts at the ask.
    void ask(int scheme)
    {
        std::fprintf(m_in, "set %d\n", scheme);
        std::fflush(m_in);
    }
    std::string line()
    {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, m_out))
            return "(ended)";
        std::string text(buffer);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

private:
    pid_t m_pid { -1 };
    FILE* m_in { nullptr };
    FILE* m_out { nullptr };
};

void portal_to_frame(Shell& shell, int rounds)
{
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
    base::testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    StandIn portal(bus.address(), 0);
    auto* dispatcher = shell.fx.app.dispatcher.get();
    auto* platform = shell.fx.app.platform.get();
    auto* window = &shell.fx.platform_window();
    platform::DesktopAppearance* reader_in_use = nullptr;
    auto reader = platform::DesktopAppearance::start([&] {
        dispatcher->dispatch_on_main_thread(
            [&] {
                auto now = reader_in_use->current();
                platform->set_window_appearance(now);
                window->simulate_appearance(now);
            },
            platform::Priority::High);
    });
    reader_in_use = reader.get();
    (void)reader->current();
    // The shell follows the desktop from here on.
    shell.fx.update([](App& app) {
        auto shared = ulvo_ui::settings::current(app).shared;
        shared.appearance = ulvo_platform::settings::Appearance::System;
        ulvo_ui::settings::apply_reloaded({ { shared, std::nullopt }, false }, app);
    });
    shell.settle();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto before = shell.palette();
        auto start = Clock::now();
        portal.ask(i % 2 == 0 ? 1 : 0);
        auto drawn = shell.until_drawn(before, false);
        if (!drawn)
            base::fatal("the portal's change never drew");
        times.push_back(Millis(*drawn - start).count());
        (void)portal.line();
        shell.settle();
    }
    reader.reset();
    report("portal signal to the first crossfade frame", times, "goal: p95 <= 16.7 ms");
}

// The first question of the desktop's preference, which the first frame waits for (at most 100 ms):
// with no bus, with a bus that has no portal, and with the stand-in portal answering.
void first_question(int rounds)
{
    base::testing::TempDir nowhere;
    std::vector<double> no_bus, no_portal, portal;
    for (int i = 0; i < rounds; ++i) {
        for (auto* times : { &no_bus, &no_portal, &portal }) {
            std::optional<base::testing::PrivateBus> bus;
            if (times != &no_bus)
                bus.emplace(base::testing::PrivateBus::Services::None);
            base::testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus ? bus->address() : "unix:path=" + (nowhere / "no-bus").string());
            std::optional<StandIn> stand_in;
            if (times == &portal)
                stand_in.emplace(bus->address(), 1);
            auto start = Clock::now();
            auto reader = platform::DesktopAppearance::start({});
            (void)reader->current();
            times->push_back(Millis(Clock::now() - start).count());
        }
    }
    report("first question, no session bus", no_bus, "goal: <= 100 ms");
    report("first question, no portal on the bus", no_portal, "goal: <= 100 ms");
    report("first question, a portal answering", portal, "goal: <= 100 ms");
}

void crossfade_frames(Shell& shell, int rounds)
{
    auto& dispatcher = *shell.fx.app.dispatcher;
    std::vector<double> fading, resting;
    for (int i = 0; i < rounds; ++i) {
        // At rest every view is drawn again in the same colours, as a crossfade's frame draws them.
        for (int k = 0; k < 35; ++k) {
            shell.fx.update([](App& app) { app.refresh_windows(); });
            resting.push_back(shell.frame());
        }
        shell.fx.update([&](App& app) {
            auto mode = app.global<Theme>().mode == ulvo_ivra_component::theme::Mode::Dark ? ulvo_ivra_component::theme::Mode::Light
                                                                                           : ulvo_ivra_component::theme::Mode::Dark;
            Theme::set_mode(mode, app);
        });
        dispatcher.run_until_parked();
        auto target = shell.target();
        for (int step = 0; step < 100; ++step) {
            dispatcher.advance_clock(Theme::CROSSFADE_STEP);
            dispatcher.run_until_parked();
            bool last = shell.palette() == target;
            fading.push_back(shell.frame());
            if (last)
                break;
        }
    }
    report("crossfade frame, the whole shell", fading, "goal: p95 <= 16.7 ms");
    report("the same window at rest", resting, "");
    std::printf("%-52s median %.2fx  p95 %.2fx (goal: p95 <= 1.2x)\n", "crossfade against rest", bench::percentile(fading, 0.5) / bench::percentile(resting, 0.5),
        bench::percentile(fading, 0.95) / bench::percentile(resting, 0.95));
}

void link_switch(int rounds)
{
    base::testing::TempDir omarchy;
    for (auto [name, text] : { std::pair { "night", NIGHT }, std::pair { "dawn", DAWN } }) {
        fs::create_directories(omarchy / "themes" / name);
        base::testing::write_file(omarchy / "themes" / name / "colors.toml", text);
    }
    fs::create_directory_symlink(fs::path("themes") / "night", omarchy / "theme");
    base::testing::ScopedEnv folder("ULVO_OMARCHY_DIR", omarchy.path().string());
    Shell shell;
    std::vector<double> first, ended;
    for (int i = 0; i < rounds; ++i) {
        auto before = shell.palette();
        auto start = Clock::now();
        // As `ln -sfn` does it: a new link beside the old, renamed over it.
        fs::create_directory_symlink(fs::path("themes") / (i % 2 == 0 ? "dawn" : "night"), omarchy / ".theme-new");
        fs::rename(omarchy / ".theme-new", omarchy / "theme");
        auto drawn = shell.until_drawn(before, false);
        if (!drawn)
            base::fatal("the switched theme never drew");
        first.push_back(Millis(*drawn - start).count());
        auto done = shell.until_drawn(before, true);
        if (!done)
            base::fatal("the switched theme's crossfade never ended");
        ended.push_back(Millis(*done - start).count());
        shell.settle();
    }
    report("theme link switch to the new palette on screen", first, "goal: p95 <= 280 ms");
    report("theme link switch to the crossfade's end", ended, "(the 250 ms fold and the 280 ms fade)");
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    base::testing::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("ULVO_REDUCE_MOTION", "0", 1);
    unsetenv("ULVO_APPEARANCE");
    unsetenv("ULVO_OMARCHY_DIR");
    unsetenv("ULVO_OMARCHY_SYNC");
    ulvo_ui::commands::register_actions();
    std::printf("appearance, %d rounds, 1100 by 720\n", rounds);
    parse_and_build(rounds);
    first_question(std::min(rounds, 10));
    {
        Shell shell;
        read_back_to_frame(shell, rounds);
        portal_to_frame(shell, rounds);
        crossfade_frames(shell, rounds);
    }
    link_switch(rounds);
    return 0;
}

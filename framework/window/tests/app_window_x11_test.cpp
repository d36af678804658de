/*
 * Runs the demo as a separate process on a private X server and judges it only from outside: by
 * the lines it prints, by what the X tools report, by screenshots and by its /proc entries.
 * open_app brings up display, window manager and demo in that order and hands them over as a
 * Session. From there a test writes a command to the demo or acts on the window through a tool,
 * then waits for the line or the state that answers it. The demo's output is one stream and a line
 * read is gone, so the order of the waits matters.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

// A null `app` means that open_app gave up, so tests assert on it before they use anything else.
// Members are destroyed in reverse order, which drops the process before the display it draws on.
struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> app;
    std::string window_id;

    std::pair<int, std::string> run(std::vector<std::string> const& argv) const { return display->run(argv); }
    std::optional<WindowInfo> info() const { return window_info(*display, window_id); }
};

// The demo's main window on a private display of its own, drawn and on screen.
Session open_app(bool window_manager, std::vector<std::string> environment = {})
{
    Session session;
    session.display = PrivateDisplay::start(1600, 1000);
    if (!session.display) {
        // ADD_FAILURE and an early return, because the ASSERT macros return void and do not
        // compile in a function that returns a Session.
        ADD_FAILURE() << "no private X server";
        return session;
    }
    if (window_manager && !session.display->start_window_manager())
        ADD_FAILURE() << "openbox does not start";
    session.app = Process::start({ test_program("app_window_demo") }, session.display->name(), true, environment);
    // A process that did not start and one that never printed its line both end as an empty
    // `ready`, so one branch handles the two.
    auto ready = session.app ? session.app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready) {
        ADD_FAILURE() << "the window never drew";
        // Dropping the process makes the caller's assertion on `app` stop the test; the failure
        // recorded above would not stop it.
        session.app.reset();
        return session;
    }
    // Skips the six characters of "ready " and keeps the window id that follows.
    session.window_id = ready->substr(6);
    // A window drawn is not yet a window managed: what the test asks of the window manager next
    // must find it holding the window.
    if (window_manager && !session.display->wait_until_managed(session.window_id))
        ADD_FAILURE() << "openbox never took the window\n"
                      << session.display->window_manager_report();
    return session;
}

// The lines up to and with the first that starts with `last`.
std::vector<std::string> lines_until(Process& process, std::string const& last, std::chrono::milliseconds timeout = PATIENCE)
{
    // The timeout bounds the wait for each line, not the whole call. If `last` never comes, the
    // lines read so far are returned, possibly none, so callers must check that the final line is
    // the one they asked for.
    std::vector<std::string> lines;
    while (auto line = process.read_line(timeout)) {
        lines.push_back(*line);
        if (line->rfind(last, 0) == 0)
            break;
    }
    return lines;
}

std::size_t count_starting(std::vector<std::string> const& lines, std::string const& prefix)
{
    // rfind with position 0 can match only at the start of the line, so a prefix found further in
    // does not count.
    return std::size_t(std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return line.rfind(prefix, 0) == 0; }));
}

// Asks until `holds` answers true: the window manager and the server act on their own time.
bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds timeout = PATIENCE)
{
    // The condition is tried before the clock is read, so it runs at least once, and an answer of
    // true counts even when it comes after the deadline.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A point relative to the window's top left corner, and the 0xRRGGBB colour expected there.
struct Probe {
    char const* what;
    int x;
    int y;
    std::uint32_t rgb;
};

bool close_to(std::uint32_t seen, std::uint32_t expected)
{
    // Compares channel by channel with a tolerance of 3: 0xfc0000 passes for 0xff0000 (255 - 252 =
    // 3) and 0xfb0000 does not. The casts to int matter, since an unsigned difference would wrap
    // instead of going negative.
    for (int shift : { 16, 8, 0 })
        if (std::abs(int(seen >> shift & 0xff) - int(expected >> shift & 0xff)) > 3)
            return false;
    return true;
}

// Checks the probes against the screen once it shows them all, or reports the last screenshot.
void expect_on_screen(Session const& session, std::vector<Probe> const& probes)
{
    // The position is read once, so the window must have stopped moving before this is called. A
    // failed ASSERT here leaves only this helper; the test that called it goes on.
    auto at = session.info();
    ASSERT_TRUE(at);
    std::optional<Image> shot;
    // The result of the wait is ignored on purpose: the last screenshot is kept outside the
    // lambda, and the loop below checks it probe by probe so that a failure names the wrong spot.
    eventually([&] {
        shot = session.display->screenshot();
        return shot && std::all_of(probes.begin(), probes.end(), [&](Probe const& p) { return close_to(shot->pixel(at->x + p.x, at->y + p.y), p.rgb); });
    });
    ASSERT_TRUE(shot);
    for (auto const& probe : probes)
        EXPECT_PRED2(close_to, shot->pixel(at->x + probe.x, at->y + probe.y), probe.rgb) << probe.what;
}

std::string decimal(std::string const& hex_id)
{
    // xdotool prints ids in decimal, so a hexadecimal id is converted before comparing: "0x400003"
    // becomes "4194307". Base 16 accepts the 0x prefix.
    return std::to_string(std::stoul(hex_id, nullptr, 16));
}

}

TEST(AppWindowX11, OpensWithTheStartUpOptionsAndShowsItsViewTree)
{
    auto session = open_app(true);
    ASSERT_TRUE(session.app);
    auto [status, properties] = session.run({ "xprop", "-id", session.window_id, "_NET_WM_NAME", "WM_CLASS" });
    ASSERT_EQ(status, 0) << properties;
    EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"UlvoTable\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("WM_CLASS(STRING) = \"ulvo-table\", \"ulvo-table\""), std::string::npos) << properties;
    auto info = session.info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 1100);
    EXPECT_EQ(info->height, 720);

    expect_on_screen(session,
        {
            { "the root's padding", 20, 20, 0xffffff },
            { "the red block", 140, 90, 0xff0000 },
            { "the green block of the nested view", 330, 90, 0x00ff00 },
            { "between the blocks", 260, 90, 0xffffff },
            { "the far corner", 1090, 710, 0xffffff },
        });
}

TEST(AppWindowX11, ANotifyFromATaskDrawsExactlyOneFrame)
{
    auto session = open_app(false, { "NULO_MEASUREMENTS=1" });
    ASSERT_TRUE(session.app);
    // What the window does while it comes up (exposure, focus) is drawn first.
    std::this_thread::sleep_for(500ms);
    session.app->write_line("sync");
    // The sync line works as a fence: reading up to it consumes the frame lines left over from
    // start-up, which would otherwise be counted as the answer to the notify.
    ASSERT_EQ(count_starting(lines_until(*session.app, "sync"), "sync"), 1u);

    session.app->write_line("notify");
    auto drawn = lines_until(*session.app, "frame duration: ");
    ASSERT_EQ(count_starting(drawn, "frame duration: "), 1u) << "the notified view is drawn";
    // Several display intervals: a window that kept drawing would show more lines by now.
    std::this_thread::sleep_for(300ms);
    // A second fence ends the observed stretch. Lines up to it are added to those already read, so
    // the counts below cover everything from the notify to here, and one extra frame would make
    // them 2.
    session.app->write_line("sync");
    auto rest = lines_until(*session.app, "sync");
    drawn.insert(drawn.end(), rest.begin(), rest.end());
    EXPECT_EQ(count_starting(drawn, "frame duration: "), 1u) << ::testing::PrintToString(drawn);
    EXPECT_EQ(count_starting(drawn, "render "), 1u) << ::testing::PrintToString(drawn);
    EXPECT_EQ(count_starting(drawn, "notified"), 1u);
    expect_on_screen(session, { { "the nested view, yellow after one notify", 330, 90, 0xffff00 } });
}

TEST(AppWindowX11, MovesAndResizesByTheWindowManagerReachTheBoundsObservers)
{
    auto session = open_app(true);
    ASSERT_TRUE(session.app);
    session.run({ "xdotool", "windowmove", "--sync", session.window_id, "300", "200" });
    ASSERT_TRUE(eventually([&] {
        auto info = session.info();
        return info && info->x == 300 && info->y == 200;
    }));
    // Reads past the bounds reported on the way to the final ones. The comparison of the last line
    // tells a match from a timeout, which returns lines too.
    auto moved = lines_until(*session.app, "bounds-observed 300 200 1100 720");
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back(), "bounds-observed 300 200 1100 720");

    session.run({ "xdotool", "windowsize", "--sync", session.window_id, "900", "600" });
    // The position must still be 300, 200: a resize that also moved the window would never print
    // this line.
    auto resized = lines_until(*session.app, "bounds-observed 300 200 900 600");
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back(), "bounds-observed 300 200 900 600");
}

TEST(AppWindowX11, ActivatesAndZoomsThroughTheWindowManager)
{
    auto session = open_app(true);
    ASSERT_TRUE(session.app);
    // The output ends in a newline, which is why the ids it is compared with have one added.
    auto active_window = [&] { return session.run({ "xdotool", "getactivewindow" }).second; };

    session.app->write_line("other");
    auto other = session.app->wait_for("other ");
    ASSERT_TRUE(other);
    auto other_id = decimal(other->substr(6));
    ASSERT_TRUE(session.display->wait_until_managed(other_id)) << session.display->window_manager_report();
    // The second window must hold the focus before "activate" is sent. Otherwise the main window
    // could still be the active one and the next check would pass without any activation.
    EXPECT_TRUE(eventually([&] { return active_window() == other_id + "\n"; })) << "a new window takes the focus\n"
                                                                                << session.display->window_manager_report();

    session.app->write_line("activate");
    EXPECT_TRUE(eventually([&] { return active_window() == decimal(session.window_id) + "\n"; }))
        << active_window() << session.display->window_manager_report();

    session.app->write_line("zoom");
    std::string state;
    EXPECT_TRUE(eventually([&] {
        // Kept outside the lambda so that a failure shows the last state read. Zoomed means
        // maximized in both directions, so one of the two atoms is not enough.
        state = session.run({ "xprop", "-id", session.window_id, "_NET_WM_STATE" }).second;
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos && state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    })) << state
        << session.display->window_manager_report();
}

TEST(AppWindowX11, ADesktopCloseAsksTheRouteAndEndsTheProgramWithoutOne)
{
    auto session = open_app(true);
    ASSERT_TRUE(session.app);
    session.app->write_line("route no");
    // The command and the close request travel by different ways, so the route must be confirmed
    // before the window manager is asked to close.
    ASSERT_TRUE(session.app->wait_for("route-set"));
    auto [status, output] = session.run({ "wmctrl", "-i", "-c", session.window_id });
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(session.app->wait_for("close-asked"));
    std::this_thread::sleep_for(300ms);
    session.app->write_line("sync");
    // wait_for has already consumed the first "close-asked", so a line counted here would be a
    // second question for the same request.
    EXPECT_EQ(count_starting(lines_until(*session.app, "sync"), "close-asked"), 0u) << "the route is asked once";
    auto info = session.info();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->viewable) << "a route that says no keeps the window";

    session.app->write_line("route none");
    ASSERT_TRUE(session.app->wait_for("route-set"));
    EXPECT_EQ(session.run({ "wmctrl", "-i", "-c", session.window_id }).first, 0);
    EXPECT_TRUE(session.app->wait_for("ended"));
    EXPECT_EQ(session.app->wait(), 0) << "closing the last window ends the program";
}

// Processor time as the kernel counts it for the process, and how often its threads woke up: a
// loop that sleeps in poll accrues neither, one that ticks at display rate wakes 60 times a second
// even when each tick costs next to nothing.
TEST(AppWindowX11, AnIdleWindowUsesNoProcessorTimeAndDoesNotWakeUp)
{
    auto session = open_app(false);
    ASSERT_TRUE(session.app);
    auto proc = "/proc/" + std::to_string(session.app->pid());
    auto cpu_ticks = [&] {
        std::ifstream stat(proc + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The second field, the command name in parentheses, may itself hold spaces or
        // parentheses. Parsing therefore starts two characters after the last ')', at field 3;
        // fields 14 and 15 are the user and system time in clock ticks.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long used = 0;
        for (int index = 3; fields >> field && index <= 15; ++index)
            if (index == 14 || index == 15)
                used += std::stol(field);
        return used;
    };
    auto wake_ups = [&] {
        long count = 0;
        // Sums over all threads of the process, since a wake-up may happen on another than the
        // main one. A thread that blocks adds one voluntary switch each time.
        for (auto const& task : std::filesystem::directory_iterator(proc + "/task")) {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    count += std::stol(line.substr(line.find(':') + 1));
        }
        return count;
    };
    std::this_thread::sleep_for(500ms);
    auto ticks_before = cpu_ticks();
    auto wake_ups_before = wake_ups();
    std::this_thread::sleep_for(10s);
    auto used = cpu_ticks() - ticks_before;
    // With 100 clock ticks to the second, the limit of 0.1 s allows at most 9 ticks over the ten
    // seconds.
    EXPECT_LT(double(used) / double(sysconf(_SC_CLK_TCK)), 0.1) << "seconds of processor time in 10 s idle (1% of a core)";
    EXPECT_LT(wake_ups() - wake_ups_before, 60) << "wake-ups in 10 s idle; a window ticking at display rate has 600";
}

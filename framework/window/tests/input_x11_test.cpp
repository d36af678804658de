// Real input on a private X server: xdotool moves, clicks, scrolls and types into the input demo,
// which reports what reached which listener.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> app;
    std::string window_id;
    WindowInfo at;

    std::pair<int, std::string> run(std::vector<std::string> const& argv) const { return display->run(argv); }
    // xdotool with the window's absolute position added to (x, y).
    void pointer_to(int x, int y) const { run({ "xdotool", "mousemove", "--sync", std::to_string(at.x + x), std::to_string(at.y + y) }); }
    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        run(args);
    }
    // The next report, skipping none.
    std::optional<std::string> next(std::chrono::milliseconds timeout = 5s) const { return app->read_line(timeout); }
    // Asks for a sync mark and returns every report before it.
    std::vector<std::string> reports_until_sync() const
    {
        app->write_line("sync");
        std::vector<std::string> lines;
        while (auto line = app->read_line(5s)) {
            if (*line == "sync")
                break;
            lines.push_back(*line);
        }
        return lines;
    }
};

Session open_demo(bool window_manager)
{
    Session session;
    session.display = PrivateDisplay::start(1024, 768);
    if (!session.display) {
        ADD_FAILURE() << "no private X server";
        return session;
    }
    if (window_manager && !session.display->start_window_manager())
        ADD_FAILURE() << "openbox does not start";
    session.app = Process::start({ test_program("input_demo") }, session.display->name(), true);
    auto ready = session.app ? session.app->wait_for("ready ", 20s) : std::nullopt;
    if (!ready) {
        ADD_FAILURE() << "the window never drew";
        session.app.reset();
        return session;
    }
    session.window_id = ready->substr(6);
    auto info = window_info(*session.display, session.window_id);
    if (!info) {
        ADD_FAILURE() << "no window information";
        session.app.reset();
        return session;
    }
    session.at = *info;
    // Whatever the window does while it comes up is reported before the test starts.
    session.reports_until_sync();
    return session;
}

// The name of the cursor the server shows now, through XFixes.
std::string cursor_name(std::string const& display)
{
    auto* connection = xcb_connect(display.c_str(), nullptr);
    std::string name;
    if (xcb_connection_has_error(connection) == 0) {
        free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        if (auto* reply = xcb_xfixes_get_cursor_image_and_name_reply(connection, xcb_xfixes_get_cursor_image_and_name(connection), nullptr)) {
            name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply), std::size_t(xcb_xfixes_get_cursor_image_and_name_name_length(reply)));
            free(reply);
        }
    }
    xcb_disconnect(connection);
    return name;
}

bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds timeout = 5s)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}

TEST(InputX11, ClicksDoubleClicksAndRightClicksReachTheButtonsListeners)
{
    auto session = open_demo(false);
    ASSERT_TRUE(session.app);
    session.pointer_to(100, 60);
    session.xdotool({ "click", "1" });
    EXPECT_EQ(session.next(), "click 1");
    // Far enough in time from the first that the server counts no double click.
    std::this_thread::sleep_for(600ms);
    // Both clicks in one burst, so a loaded machine cannot stretch them apart beyond the interval.
    session.xdotool({ "click", "--repeat", "2", "--delay", "0", "1" });
    EXPECT_EQ(session.next(), "click 1");
    EXPECT_EQ(session.next(), "click 2");
    session.xdotool({ "click", "3" });
    EXPECT_EQ(session.next(), "secondary-click 1");
    session.pointer_to(260, 60);
    session.xdotool({ "click", "1" });
    EXPECT_EQ(session.reports_until_sync(), std::vector<std::string> {}) << "a click beside the button";
}

TEST(InputX11, HoverChangesTheCursorTheServerShows)
{
    auto session = open_demo(false);
    ASSERT_TRUE(session.app);
    session.pointer_to(300, 60);
    EXPECT_TRUE(eventually([&] { return cursor_name(session.display->name()) == "left_ptr"; })) << cursor_name(session.display->name());
    session.pointer_to(100, 60);
    EXPECT_TRUE(eventually([&] { return cursor_name(session.display->name()) == "pointer" || cursor_name(session.display->name()) == "hand2"; }))
        << cursor_name(session.display->name());
    session.pointer_to(300, 60);
    EXPECT_TRUE(eventually([&] { return cursor_name(session.display->name()) == "left_ptr"; })) << cursor_name(session.display->name());
}

namespace {

// Every report up to the one that starts with `prefix`, which must come.
std::vector<std::string> reports_until(Session const& session, std::string const& prefix)
{
    std::vector<std::string> lines;
    while (auto line = session.next(20s)) {
        lines.push_back(*line);
        if (line->rfind(prefix, 0) == 0)
            return lines;
    }
    ADD_FAILURE() << "no \"" << prefix << "\" after " << ::testing::PrintToString(lines);
    return lines;
}

// The colour of a pixel of the window on screen, once `holds` accepts it; the last one seen else.
std::uint32_t pixel_once(Session const& session, int x, int y, std::function<bool(std::uint32_t)> const& holds)
{
    std::uint32_t seen = 0xdeadbeef;
    eventually(
        [&] {
            auto shot = session.display->screenshot();
            if (!shot)
                return false;
            seen = shot->pixel(session.at.x + x, session.at.y + y);
            return holds(seen);
        },
        20s);
    return seen;
}

}

TEST(InputX11, ThreeWheelNotchesDownScrollTheListThreeLines)
{
    auto session = open_demo(false);
    ASSERT_TRUE(session.app);
    constexpr std::uint32_t MAGENTA = 0xff00ff, BLACK = 0x000000;
    // Rows of 20 px alternate magenta and black from the list's top at y = 20.
    EXPECT_EQ(pixel_once(session, 600, 30, [](std::uint32_t c) { return c == MAGENTA; }), MAGENTA);
    session.pointer_to(600, 100);
    session.xdotool({ "click", "--repeat", "3", "--delay", "0", "5" });
    EXPECT_EQ(reports_until(session, "scrolled").size(), 1u);
    reports_until(session, "scrolled");
    reports_until(session, "scrolled");
    session.app->write_line("offset");
    EXPECT_EQ(session.app->wait_for("offset ", 20s), "offset -60") << "three lines of 20 px";
    EXPECT_EQ(pixel_once(session, 600, 30, [](std::uint32_t c) { return c == BLACK; }), BLACK) << "row 3 at the top";
    EXPECT_EQ(pixel_once(session, 600, 50, [](std::uint32_t c) { return c == MAGENTA; }), MAGENTA) << "row 4 below it";
}

TEST(InputX11, DraggingTheSourceOntoTheTargetDropsItsCargo)
{
    auto session = open_demo(false);
    ASSERT_TRUE(session.app);
    session.pointer_to(70, 200);
    session.xdotool({ "mousedown", "1" });
    session.pointer_to(150, 200);
    session.pointer_to(375, 200);
    session.xdotool({ "mouseup", "1" });
    EXPECT_EQ(session.next(20s), "drop cargo");
    // A release beside the target drops nothing.
    session.pointer_to(70, 200);
    session.xdotool({ "mousedown", "1" });
    session.pointer_to(150, 200);
    session.pointer_to(250, 200);
    session.xdotool({ "mouseup", "1" });
    EXPECT_EQ(session.reports_until_sync(), std::vector<std::string> {});
}

TEST(InputX11, KeysFollowTheTabOrderClickTheFocusedButtonAndRunTheFocusedContextsBinding)
{
    auto session = open_demo(false);
    ASSERT_TRUE(session.app);
    // Without a window manager keys would follow the pointer, but only a window that holds the
    // focus is active, and an inactive window tells its listeners of no focused element.
    session.xdotool({ "windowfocus", "--sync", session.window_id });
    EXPECT_TRUE(eventually([&] {
        session.app->write_line("active");
        return session.app->wait_for("active ", 5s) == "active 1";
    }));
    struct Step {
        char const* key;
        std::vector<std::string> reports;
    };
    std::vector<Step> steps = {
        { "Tab", { "focus f1" } },
        { "Tab", { "focus f2" } },
        { "Return", { "click f2 keyboard" } },
        { "Tab", { "focus f3" } },
        { "shift+Tab", { "focus f2" } },
        { "ctrl+f", { "find" } },
        { "Tab", { "focus f3" } },
        { "Tab", { "focus f1" } },
    };
    for (auto const& step : steps) {
        session.xdotool({ "key", step.key });
        EXPECT_EQ(session.reports_until_sync(), step.reports) << step.key;
    }
}

TEST(InputX11, ATooltipShowsOnceThePointerHasRestedHalfASecond)
{
    auto session = open_demo(false);
    ASSERT_TRUE(session.app);
    constexpr std::uint32_t YELLOW = 0xffff00;
    auto rested = std::chrono::steady_clock::now();
    session.pointer_to(60, 470);
    EXPECT_EQ(session.next(20s), "tooltip");
    // Timers never run early, however loaded the machine.
    EXPECT_GE(std::chrono::steady_clock::now() - rested, 500ms);
    // The 80 by 30 tooltip opens beside the pointer.
    EXPECT_EQ(pixel_once(session, 60 + 40, 470 + 15, [](std::uint32_t c) { return c == YELLOW; }), YELLOW);
}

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
    session.xdotool({ "click", "--repeat", "2", "--delay", "80", "1" });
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

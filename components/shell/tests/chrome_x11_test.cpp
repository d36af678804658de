// The window's own frame under openbox on a private X server, with real pointer input: moves,
// maximising, resizes, minimising and closes go through the window manager as with its own frame.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/shell/tests/double_click.h"
#include "framework/platform/cursor.h"
#include "framework/platform/tests/x11_harness.h"
#include "framework/value/cursor_style.h"

using namespace ivra::platform::testing;

namespace {

// Polls every 20 ms and returns true the first time the condition holds, which says nothing about
// whether it stays true. The condition is tried before the clock is read, so it runs at least
// once, and a slow one such as a screenshot can finish past the timeout and still count.
bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds timeout = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Asks the X server, over a connection of its own, for the name of the cursor now on screen. The
// result is empty when the connection fails, no reply comes or the cursor has no name.
std::string cursor_name(std::string const& display)
{
    auto* connection = xcb_connect(display.c_str(), nullptr);
    std::string name;
    if (xcb_connection_has_error(connection) == 0) {
        // XFixes wants the client to state its version before any other request; the reply itself
        // is of no use here, but it is allocated and has to be freed.
        free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        if (auto* reply = xcb_xfixes_get_cursor_image_and_name_reply(connection, xcb_xfixes_get_cursor_image_and_name(connection), nullptr)) {
            // The name in the reply is not NUL-terminated, so its length must be passed along.
            name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply), std::size_t(xcb_xfixes_get_cursor_image_and_name_name_length(reply)));
            free(reply);
        }
    }
    // xcb hands back a connection object even on failure, so this runs on both paths.
    xcb_disconnect(connection);
    return name;
}

// A style can stand for several cursor names, and a match with one of them is enough.
bool shows(std::string const& name, ivra::CursorStyle style)
{
    auto names = ivra::platform::x11_cursor_names(style);
    return std::ranges::find(names, name) != names.end();
}

// Members are destroyed in reverse order, so the app's handle goes before the display it runs on.
// Keep `display` declared first.
struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> app;
    std::string window;

    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        display->run(args);
    }
    // When the query fails this yields a default WindowInfo, which callers cannot tell from a real
    // answer by its type.
    WindowInfo at() const { return window_info(*display, window).value_or(WindowInfo {}); }
    // Takes window coordinates and reads the window's origin afresh on each call, so it stays
    // right after the window has moved or been maximised.
    void pointer_to(int x, int y) const
    {
        auto w = at();
        xdotool({ "mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + y) });
    }
    // A press at (x, y) of the window dragged by (dx, dy) in steps, then released.
    void drag(int x, int y, int dx, int dy) const
    {
        pointer_to(x, y);
        xdotool({ "mousedown", "1" });
        for (int i = 1; i <= 10; ++i) {
            // The last step also carries the remainder: a dx of -25 gives ten steps of -2 and an
            // extra -5, since % keeps the sign. The steps are relative to the pointer, because the
            // window itself may be moving under it. The "--" keeps a negative number from being
            // read as an option.
            xdotool({ "mousemove_relative", "--sync", "--", std::to_string(dx / 10 + (i == 10 ? dx % 10 : 0)), std::to_string(dy / 10 + (i == 10 ? dy % 10 : 0)) });
            std::this_thread::sleep_for(15ms);
        }
        xdotool({ "mouseup", "1" });
    }
    std::string prop(std::string const& name) const { return display->run({ "xprop", "-id", window, name }).second; }
    // Both directions must be set; a window maximised only vertically does not count.
    bool maximized() const
    {
        auto state = prop("_NET_WM_STATE");
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos && state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    // Drains the app's output up to the echoed mark and returns what came before it. Those lines
    // are consumed, so a later heard() cannot find them. If the output ends or stalls for 20 s,
    // the test is marked failed and the lines so far are returned.
    std::vector<std::string> reports() const
    {
        app->write_line("sync");
        std::vector<std::string> lines;
        while (auto line = app->read_line(20s)) {
            if (*line == "sync")
                return lines;
            lines.push_back(*line);
        }
        ADD_FAILURE() << "no sync after " << ::testing::PrintToString(lines);
        return lines;
    }
    // The reports until one equals `line`; it must come.
    bool heard(std::string const& line) const
    {
        // Lines that do not match are dropped, so calls must follow the order in which the app
        // prints. The 20 s applies to each line, not to the whole wait.
        while (auto next = app->read_line(20s))
            if (*next == line)
                return true;
        return false;
    }
};

// Starts the server, then the window manager, then the app. Every failure is recorded here and
// leaves `app` null, which is what each test checks before it goes on.
Session open_chrome(std::string const& look = "round")
{
    Session session;
    session.display = PrivateDisplay::start(1280, 900);
    if (!session.display || !session.display->start_window_manager()) {
        ADD_FAILURE() << "no private X server with its window manager";
        return session;
    }
    session.app = Process::start({ test_program("chrome_demo"), look }, session.display->name(), true);
    auto ready = session.app ? session.app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    // The text after the six characters of "ready " is the window's id.
    if (!ready || !session.display->wait_until_managed(ready->substr(6))) {
        ADD_FAILURE() << "the window never drew or was never managed";
        session.app.reset();
        return session;
    }
    session.window = ready->substr(6);
    // Parks the pointer over the content, away from bar and band, then discards the start-up
    // output so that later reads see only what a test caused.
    session.pointer_to(300, 200);
    session.reports();
    return session;
}

}

TEST(ChromeX11, ADragOnTheTitleBarMovesTheWindowByTheDragAndOneFromAControlDoesNot)
{
    auto session = open_chrome();
    ASSERT_TRUE(session.app);
    auto before = session.at();
    // The bar's middle: 10 px of band, then the 38 px bar.
    session.drag(300, 29, 100, 50);
    ASSERT_TRUE(eventually([&] { return session.at().x != before.x; })) << "the window did not move";
    // The wait above ends at the first change of x, which may be partway through the drag; this
    // lets the remaining steps land before the exact comparison.
    std::this_thread::sleep_for(200ms);
    auto after = session.at();
    EXPECT_EQ(after.x - before.x, 100);
    EXPECT_EQ(after.y - before.y, 50);
    EXPECT_EQ(after.width, before.width);

    // The round Maximize button, 24 px wide, 8 px from Close and 8 px from the bar's right end.
    session.drag(600 - 10 - 8 - 24 - 8 - 12, 29, 100, 50);
    // That nothing happens cannot be polled for, so a fixed time is given for a wrong move to
    // show.
    std::this_thread::sleep_for(500ms);
    auto still = session.at();
    EXPECT_EQ(still.x, after.x) << "a drag from a control moves nothing";
    EXPECT_EQ(still.y, after.y);
    EXPECT_FALSE(session.maximized()) << "and released off it, it clicks nothing";
}

TEST(ChromeX11, ADoubleClickMaximisesAndBackAndAMaximisedWindowHasNoBand)
{
    auto session = open_chrome();
    ASSERT_TRUE(session.app);
    session.app->write_line("colours");
    auto colours = session.app->wait_for("colours ");
    ASSERT_TRUE(colours);
    unsigned bg = 0, danger = 0, border = 0;
    std::sscanf(colours->c_str(), "colours bg=%x danger=%x border_strong=%x", &bg, &danger, &border);

    EXPECT_NE(session.prop("_GTK_FRAME_EXTENTS").find("= 10, 10, 10, 10"), std::string::npos) << session.prop("_GTK_FRAME_EXTENTS");
    session.pointer_to(300, 29);
    ASSERT_TRUE(ulvo_ivra_component::shell::testing::double_click(session.display->name()));
    // A loaded run has seen no state set at all: what the window manager held and the demo said
    // go with a failure.
    ASSERT_TRUE(eventually([&] { return session.maximized(); })) << session.prop("_NET_WM_STATE") << session.display->window_manager_report()
                                                                 << ::testing::PrintToString(session.reports());
    EXPECT_TRUE(eventually([&] { return session.prop("_GTK_FRAME_EXTENTS").find("= 0, 0, 0, 0") != std::string::npos; })) << session.prop("_GTK_FRAME_EXTENTS");
    // Maximised, the content reaches the corners: the band and the rounding are gone.
    auto w = session.at();
    // The far corners are the last pixels inside the window, hence the - 1. It is polled because
    // the repaint may come after the property changes.
    EXPECT_TRUE(eventually([&] {
        auto shot = session.display->screenshot();
        return shot && shot->pixel(w.x, w.y + w.height - 1) == bg && shot->pixel(w.x + w.width - 1, w.y + w.height - 1) == bg;
    })) << "the corners show the background";

    // Keeps the next double click from being joined to the clicks of the first.
    std::this_thread::sleep_for(600ms);
    // With no band the 38 px bar starts at the top, so its middle is at 19 instead of 29.
    session.pointer_to(300, 19);
    ASSERT_TRUE(ulvo_ivra_component::shell::testing::double_click(session.display->name()));
    EXPECT_TRUE(eventually([&] { return !session.maximized(); })) << session.prop("_NET_WM_STATE");
    EXPECT_TRUE(eventually([&] { return session.prop("_GTK_FRAME_EXTENTS").find("= 10, 10, 10, 10") != std::string::npos; }));
}

TEST(ChromeX11, APressInTheCornerResizesByTheDragAndTheCursorFollowsEachBand)
{
    auto session = open_chrome();
    ASSERT_TRUE(session.app);
    struct Zone {
        int x, y;
        ivra::CursorStyle cursor;
    };
    // The points lie 3 px inside the edges of a 600 × 400 window, within its 10 px band. The last
    // is over the content, where the arrow must come back.
    for (auto z : { Zone { 3, 3, ivra::CursorStyle::ResizeUpLeftDownRight }, Zone { 300, 3, ivra::CursorStyle::ResizeUpDown },
             Zone { 597, 3, ivra::CursorStyle::ResizeUpRightDownLeft }, Zone { 3, 200, ivra::CursorStyle::ResizeLeftRight },
             Zone { 597, 200, ivra::CursorStyle::ResizeLeftRight }, Zone { 3, 397, ivra::CursorStyle::ResizeUpRightDownLeft },
             Zone { 300, 397, ivra::CursorStyle::ResizeUpDown }, Zone { 597, 397, ivra::CursorStyle::ResizeUpLeftDownRight },
             Zone { 300, 200, ivra::CursorStyle::Arrow } }) {
        session.pointer_to(z.x, z.y);
        EXPECT_TRUE(eventually([&] { return shows(cursor_name(session.display->name()), z.cursor); }, 10s))
            << z.x << ", " << z.y << " shows " << cursor_name(session.display->name());
    }
    auto before = session.at();
    session.drag(597, 397, 60, 40);
    EXPECT_TRUE(eventually([&] { return session.at().width == before.width + 60 && session.at().height == before.height + 40; }))
        << session.at().width << " × " << session.at().height;
    EXPECT_EQ(session.at().x, before.x) << "the top-left corner stays";
    auto logs = session.reports();
    EXPECT_NE(std::ranges::find(logs, "log ulvo_ivra_component::shell::frame: window: resize from BottomRight"), logs.end()) << ::testing::PrintToString(logs);
}

TEST(ChromeX11, MinimiseIconifiesTheWindow)
{
    auto session = open_chrome();
    ASSERT_TRUE(session.app);
    // The round Minimize button: left of Maximize.
    session.pointer_to(600 - 10 - 8 - 24 - 8 - 24 - 8 - 12, 29);
    session.xdotool({ "click", "1" });
    EXPECT_TRUE(eventually([&] { return session.prop("WM_STATE").find("Iconic") != std::string::npos; })) << session.prop("WM_STATE");
    EXPECT_TRUE(session.heard("log ulvo_ivra_component::shell::chrome: window controls: Minimize"));
}

TEST(ChromeX11, TheDrawnCloseAndTheDesktopsCloseBothAskTheWindowsGuard)
{
    auto session = open_chrome();
    ASSERT_TRUE(session.app);
    session.app->write_line("answer no");
    session.pointer_to(600 - 10 - 8 - 12, 29);
    session.xdotool({ "click", "1" });
    EXPECT_TRUE(session.heard("asked")) << "the drawn Close";
    session.display->run({ "wmctrl", "-i", "-c", session.window });
    // The first "asked" was consumed above, so this one needs a line of its own.
    EXPECT_TRUE(session.heard("asked")) << "the desktop's close";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(session.at().viewable) << "no keeps the window";

    session.app->write_line("answer yes");
    session.pointer_to(600 - 10 - 8 - 12, 29);
    session.xdotool({ "click", "1" });
    EXPECT_TRUE(session.heard("asked"));
    EXPECT_EQ(session.app->wait(), 0) << "yes closes the window and the program ends";
}

TEST(ChromeX11, TheTrafficLightsGreyWhileAnotherWindowIsActive)
{
    auto session = open_chrome("traffic");
    ASSERT_TRUE(session.app);
    session.app->write_line("colours");
    auto colours = session.app->wait_for("colours ");
    ASSERT_TRUE(colours);
    unsigned bg = 0, danger = 0, border = 0;
    std::sscanf(colours->c_str(), "colours bg=%x danger=%x border_strong=%x", &bg, &danger, &border);
    // The Close light's middle: 10 px of band, 12 px of padding, 6 px into the light.
    auto close_shows = [&](unsigned colour) {
        // Position and screenshot are taken anew on each try, since the repaint follows the change
        // of active window with some delay. The sampled pixel is at (25, 29) of the window.
        return eventually([&] {
            auto w = session.at();
            auto shot = session.display->screenshot();
            return shot && shot->pixel(w.x + 10 + 12 + 3, w.y + 29) == colour;
        });
    };
    session.app->write_line("activate");
    EXPECT_TRUE(close_shows(danger)) << "active: red";
    session.app->write_line("second");
    auto second = session.app->wait_for("second ", FIRST_FRAME_PATIENCE);
    ASSERT_TRUE(second);
    // The window manager must know the second window before it can be asked to activate it.
    ASSERT_TRUE(session.display->wait_until_managed(second->substr(7)));
    session.display->run({ "wmctrl", "-i", "-a", second->substr(7) });
    EXPECT_TRUE(close_shows(border)) << "another window active: grey";
    session.display->run({ "wmctrl", "-i", "-a", session.window });
    EXPECT_TRUE(close_shows(danger)) << "active again: red";
}

TEST(ChromeX11, ZoomingInGrowsTheStatusBarByATenth)
{
    auto session = open_chrome();
    ASSERT_TRUE(session.app);
    // Asks the app anew on each call, so it can be polled. No answer gives 0, which fails both
    // checks below.
    auto status_height = [&] {
        session.app->write_line("status");
        auto line = session.app->wait_for("status ");
        float h = 0;
        if (line)
            std::sscanf(line->c_str(), "status %f", &h);
        return h;
    };
    EXPECT_NEAR(status_height(), 24, 1);
    // The zoom-in button ends the status bar: 10 px of band, 4 px of padding, 24 px wide.
    session.pointer_to(600 - 10 - 4 - 12, 400 - 10 - 12);
    session.xdotool({ "click", "1" });
    EXPECT_TRUE(session.heard("log ulvo_ivra_component::shell::status: zoom: 110%"));
    // 24 × 1.1 = 26.4; the old height is 2.4 away, outside the tolerance of 1, so an unchanged bar
    // cannot pass.
    EXPECT_TRUE(eventually([&] { return std::abs(status_height() - 26.4f) <= 1; })) << status_height();
}

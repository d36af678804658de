/*
 * Drives the real program through launch, change, quit and relaunch, and compares what the X
 * server reports with what was left or recorded. Launching waits for a drawn tile and a managed
 * window, so later steps have a window to act on; quitting through the menu must end with status 0
 * before the settings file is read. Two tests make the record by changing the window. The third
 * writes the record itself and listens on the root window from before the launch, to see the
 * geometry the window was created with and not just where it ended up.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/testing/files.h"
#include "framework/platform/tests/x11_harness.h"
#include "table/tests/table_program.h"

// The window reopens where and as the user left it: the real program under openbox on a private
// X server, moved and sized by xdotool, maximised by wmctrl, quit through its app menu and started
// again in the same home.
namespace ulvo_table {
namespace {

using namespace program;
using ivra::platform::testing::PrivateDisplay;
using ivra::platform::testing::WindowInfo;

// The private screen's size, from which the expected width of a maximised window and the centred
// place are worked out.
constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;

// The program's settings file inside the scratch home; two runs sharing one Scratch share this
// record.
fs::path own_settings(Scratch const& scratch)
{
    return scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "settings.json";
}

struct Running {
    std::unique_ptr<App> app;
    std::string window;
};

// The program with a new document, once its window is managed and its first tile drawn.
testing::AssertionResult launch(Scratch const& scratch, PrivateDisplay& display, Running& running)
{
    // The log file goes on from the run before.
    auto earlier = base::testing::read_file(scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log").size();
    running.app = std::make_unique<App>(scratch, display.name(), fs::path());
    // Searching from the old length skips the tile line of an earlier run, which would otherwise
    // end the wait at once on a relaunch.
    if (!eventually([&] { return running.app->log().find("lok: first tile drawn", earlier) != std::string::npos; }, 90s))
        return testing::AssertionFailure() << "no first tile\n"
                                           << running.app->err() << running.app->log();
    // The search can print several ids, one to a line; the first is taken. An empty output stays
    // empty and fails below.
    auto found = display.run({ "xdotool", "search", "--class", "ulvo-table" }).second;
    running.window = found.substr(0, found.find('\n'));
    if (running.window.empty())
        return testing::AssertionFailure() << "no window of the program";
    if (!display.wait_until_managed(running.window))
        return testing::AssertionFailure() << display.window_manager_report();
    return testing::AssertionSuccess();
}

// Through the menu bar's first title, the app's own menu, whose last row quits.
testing::AssertionResult quit_by_menu(PrivateDisplay& display, Running& running)
{
    // Taken before the click, because the open menu is recognised only by the pixels differing
    // from this picture.
    auto before = display.screenshot();
    auto clicked = display.run({ "xdotool", "mousemove", "--window", running.window, "30", "50", "click", "1" });
    if (clicked.first != 0)
        return testing::AssertionFailure() << "xdotool: " << clicked.second;
    // The menu shows a frame later; Up then wraps to its last row.
    if (!eventually([&] { auto now = display.screenshot(); return before && now && now->rgb != before->rgb; }, 20s))
        return testing::AssertionFailure() << "the app menu does not open";
    auto keys = display.run({ "xdotool", "key", "--delay", "100", "Up", "Return" });
    if (keys.first != 0)
        return testing::AssertionFailure() << "xdotool: " << keys.second;
    auto status = running.app->wait(30s);
    // An empty status, from a program still running after the wait, also differs from 0 and so
    // fails here.
    if (status != 0)
        return testing::AssertionFailure() << "the program did not end with 0: " << (status ? std::to_string(*status) : "still running") << "\n"
                                           << running.app->log();
    return testing::AssertionSuccess();
}

// Gives size and position as one string, so a mismatch prints readably. A missing window becomes
// "none", which equals no real geometry.
std::string describe(std::optional<WindowInfo> const& info)
{
    return info ? fmt::format("{}x{} at {},{}", info->width, info->height, info->x, info->y) : "none";
}

// Both directions are required: a window maximised only in height or only in width does not count.
bool maximised(PrivateDisplay& display, std::string const& window)
{
    auto state = display.run({ "xprop", "-id", window, "_NET_WM_STATE" }).second;
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos && state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

TEST(WindowPlace, AMovedAndResizedWindowReopensWithTheSamePlaceAndSize)
{
    Scratch scratch;
    auto display = PrivateDisplay::start(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    Running first;
    ASSERT_TRUE(launch(scratch, *display, first));
    ASSERT_EQ(display->run({ "xdotool", "windowsize", first.window, "900", "650" }).first, 0);
    ASSERT_EQ(display->run({ "xdotool", "windowmove", first.window, "210", "130" }).first, 0);
    std::optional<WindowInfo> left;
    // xdotool can return before the window manager has applied the changes, so the geometry is
    // polled. The lambda leaves its last reading in `left`, which serves both the failure message
    // and the comparison after the relaunch.
    ASSERT_TRUE(eventually(
        [&] {
            left = window_info(*display, first.window);
            return left && left->width == 900 && left->height == 650 && left->x == 210 && left->y == 130;
        },
        30s))
        << describe(left);
    ASSERT_TRUE(quit_by_menu(*display, first));
    auto record = base::testing::read_file(own_settings(scratch));
    EXPECT_NE(record.find("\"window\""), std::string::npos) << record;

    Running second;
    ASSERT_TRUE(launch(scratch, *display, second));
    auto reopened = window_info(*display, second.window);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(describe(reopened), describe(left)) << record;
    ASSERT_TRUE(quit_by_menu(*display, second));
}

TEST(WindowPlace, AMaximisedWindowReopensMaximised)
{
    Scratch scratch;
    auto display = PrivateDisplay::start(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    Running first;
    ASSERT_TRUE(launch(scratch, *display, first));
    ASSERT_EQ(display->run({ "wmctrl", "-i", "-r", first.window, "-b", "add,maximized_vert,maximized_horz" }).first, 0);
    ASSERT_TRUE(eventually([&] { return maximised(*display, first.window); }, 30s));
    // The state property and the geometry can change at different moments; this waits until the
    // window really spans the 1600 pixels before quitting.
    ASSERT_TRUE(eventually([&] { auto info = window_info(*display, first.window); return info && info->width == SCREEN_WIDTH; }, 30s));
    ASSERT_TRUE(quit_by_menu(*display, first));
    auto record = base::testing::read_file(own_settings(scratch));
    EXPECT_NE(record.find("\"maximized\""), std::string::npos) << record;

    Running second;
    ASSERT_TRUE(launch(scratch, *display, second));
    // Polled, since the state may be set after launch() has seen the window managed.
    EXPECT_TRUE(eventually([&] { return maximised(*display, second.window); }, 30s))
        << display->run({ "xprop", "-id", second.window, "_NET_WM_STATE" }).second;
    ASSERT_TRUE(quit_by_menu(*display, second));
}

// What the server tells the root window about top-level windows: each one's geometry when it was
// created and configured, in order, until it is reparented or mapped.
class RootLog {
public:
    explicit RootLog(std::string const& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // Substructure events on the root report on its direct children, whichever client made
        // them. Once a window is reparented into a frame, its later configure events no longer
        // arrive here.
        std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Requests are buffered by xcb; this sends the mask before the thread blocks waiting for
        // events.
        xcb_flush(m_connection);
        m_thread = std::jthread([this](std::stop_token stop) { read(stop); });
    }
    ~RootLog()
    {
        m_thread.request_stop();
        // Wakes the reader: any event will do.
        xcb_shutdown();
        // The reader must have ended before the disconnect frees the connection it waits on. The
        // jthread's own join would come only after this body, too late for that.
        m_thread.join();
        xcb_disconnect(m_connection);
    }

    // "create WxH at X,Y", "configure ...", "map", "reparent" lines of one window.
    std::vector<std::string> of(std::uint32_t window)
    {
        // Copies the matching lines under the lock, as the reader may still be appending to the
        // list.
        std::lock_guard lock(m_mutex);
        std::vector<std::string> lines;
        for (auto const& [id, line] : m_lines)
            if (id == window)
                lines.push_back(line);
        return lines;
    }

private:
    // Shuts the socket in both directions, which breaks the connection: the blocked
    // xcb_wait_for_event then returns null and read() leaves its loop.
    void xcb_shutdown() { ::shutdown(xcb_get_file_descriptor(m_connection), SHUT_RDWR); }

    void read(std::stop_token const& stop)
    {
        while (!stop.stop_requested()) {
            auto* event = xcb_wait_for_event(m_connection);
            if (!event)
                return;
            // Taken only once an event is in hand, so that of() is never kept waiting while the
            // server is quiet.
            std::lock_guard lock(m_mutex);
            // The top bit marks events sent by another client with SendEvent; masking it leaves
            // the plain event type.
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
                m_lines.emplace_back(e->window, fmt::format("create {}x{} at {},{}", e->width, e->height, e->x, e->y));
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                m_lines.emplace_back(e->window, fmt::format("configure {}x{} at {},{}", e->width, e->height, e->x, e->y));
                break;
            }
            case XCB_MAP_NOTIFY:
                m_lines.emplace_back(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, "map");
                break;
            case XCB_REPARENT_NOTIFY:
                m_lines.emplace_back(reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window, "reparent");
                break;
            default:
                break;
            }
            // xcb hands over each event as malloc'd memory that the caller has to free.
            std::free(event);
        }
    }

    xcb_connection_t* m_connection;
    std::mutex m_mutex;
    std::vector<std::pair<std::uint32_t, std::string>> m_lines;
    // Started in the constructor's body, when the connection and the mutex it uses already exist.
    std::jthread m_thread;
};

TEST(WindowPlace, TheWindowIsMadeAtItsSavedPlaceAndARecordOffEveryDisplayOpensCentredAtTheDefaultSize)
{
    struct Case {
        char const* what;
        char const* record;
        WindowInfo expected;
    };
    // On the 1600x1000 screen, x 5000 lies past the right edge. The default 1100x720 is then
    // centred at (1600 - 1100) / 2 = 250 and (1000 - 720) / 2 = 140.
    for (auto const& c : std::initializer_list<Case> {
             { "saved on the screen", R"({"mode": "windowed", "x": 300.0, "y": 200.0, "width": 800.0, "height": 600.0})", { 300, 200, 800, 600, true } },
             { "saved off every display", R"({"mode": "windowed", "x": 5000.0, "y": 200.0, "width": 800.0, "height": 600.0})",
                 { (SCREEN_WIDTH - 1100) / 2, (SCREEN_HEIGHT - 720) / 2, 1100, 720, true } },
         }) {
        Scratch scratch;
        fs::create_directories(own_settings(scratch).parent_path());
        // Written before the launch, since the place is to be known when the window is created.
        base::testing::write_file(own_settings(scratch), std::string(R"({"window": )") + c.record + "}");
        auto display = PrivateDisplay::start(SCREEN_WIDTH, SCREEN_HEIGHT);
        ASSERT_TRUE(display);
        ASSERT_TRUE(display->start_window_manager());
        // Has to listen before the program starts, as the server does not repeat a creation event
        // to a late listener. Declared after the display, it is destroyed while that server still
        // runs.
        RootLog log(display->name());
        Running running;
        ASSERT_TRUE(launch(scratch, *display, running)) << c.what;
        auto info = window_info(*display, running.window);
        // describe() leaves out the last member of WindowInfo, so only size and position are
        // compared.
        EXPECT_EQ(describe(info), describe(c.expected)) << c.what;
        // Made at that place and size, and not moved before the window manager took it.
        auto lines = log.of(std::uint32_t(std::stoul(running.window, nullptr, 0)));
        ASSERT_FALSE(lines.empty()) << c.what;
        auto made = fmt::format("{}x{} at {},{}", c.expected.width, c.expected.height, c.expected.x, c.expected.y);
        EXPECT_EQ(lines.front(), "create " + made) << c.what << "\n"
                                                   << fmt::format("{}", fmt::join(lines, "\n"));
        // Every line up to the first map or reparent must carry the same geometry, for example
        // "configure 800x600 at 300,200". Later ones are left out, because the window manager may
        // then move the window itself.
        for (auto const& line : lines) {
            if (line == "reparent" || line == "map")
                break;
            EXPECT_TRUE(line.ends_with(made)) << c.what << ": " << line;
        }
        ASSERT_TRUE(quit_by_menu(*display, running)) << c.what;
    }
}

}
}

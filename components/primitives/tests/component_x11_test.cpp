// Real input on a private X server: xdotool scrolls, drags and types into the component demo, which
// reports focus changes, offsets, moves and the library's log lines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

struct Offsets {
    float outer = 0, inner = 0, thumb = 0, strip = 0;
};

struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> app;
    WindowInfo at;

    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        display->run(args);
    }
    // The pointer to (x, y) of the window.
    void pointer_to(int x, int y) const { xdotool({ "mousemove", "--sync", std::to_string(at.x + x), std::to_string(at.y + y) }); }
    // Asks for a sync mark and returns every report before it.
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
    Offsets offsets() const
    {
        app->write_line("offsets");
        auto line = app->wait_for("offsets ", 20s);
        Offsets o;
        if (!line) {
            ADD_FAILURE() << "no offsets";
            return o;
        }
        std::sscanf(line->c_str(), "offsets outer=%f inner=%f thumb=%f strip=%f", &o.outer, &o.inner, &o.thumb, &o.strip);
        return o;
    }
    // Every report up to and with the first that starts with `prefix`, which must come.
    std::vector<std::string> reports_until(std::string const& prefix) const
    {
        std::vector<std::string> lines;
        while (auto line = app->read_line(20s)) {
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0)
                return lines;
        }
        ADD_FAILURE() << "no \"" << prefix << "\" after " << ::testing::PrintToString(lines);
        return lines;
    }
    // Waits until the screen shows something at (x, y) of the window that differs from what it shows
    // at (beside, y): a bar that hovering asked for is drawn a frame after the move, and a press that
    // comes before that frame finds no thumb under it.
    bool drawn_at(int x, int y, int beside) const
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto shot = display->screenshot(); shot && shot->pixel(at.x + x, at.y + y) != shot->pixel(at.x + beside, at.y + y))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The offsets once `holds` accepts them, else the last ones read. xdotool's events reach the
    // demo through the X server, its commands through a pipe, so a command can overtake them.
    template<typename F>
    Offsets offsets_once(F&& holds) const
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        auto seen = offsets();
        while (!holds(seen) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            seen = offsets();
        }
        return seen;
    }
};

Session open_demo()
{
    Session session;
    session.display = PrivateDisplay::start(1024, 768);
    if (!session.display) {
        ADD_FAILURE() << "no private X server";
        return session;
    }
    session.app = Process::start({ test_program("component_demo") }, session.display->name(), true);
    auto ready = session.app ? session.app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready) {
        ADD_FAILURE() << "the window never drew";
        session.app.reset();
        return session;
    }
    auto info = window_info(*session.display, ready->substr(6));
    if (!info) {
        ADD_FAILURE() << "no window information";
        session.app.reset();
        return session;
    }
    session.at = *info;
    // With no window manager the keyboard follows the pointer: it rests on an empty spot of the window.
    session.pointer_to(780, 580);
    session.reports();
    return session;
}

}

TEST(ComponentsX11, TheWheelOverAnInnerAreaNeverScrollsTheOuterOneEvenAtItsEnd)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app);
    // The inner area (40 to 190, 100 to 200 inside the outer one at 20, 100) holds 160 px in 100.
    session.pointer_to(95, 150);
    session.reports();
    session.xdotool({ "click", "--repeat", "12", "--delay", "20", "5" });
    // The demo reports each wheel event before the areas see it; the next command follows them all.
    for (int notch = 0; notch < 12; ++notch)
        session.reports_until("wheel");
    auto after = session.offsets();
    EXPECT_EQ(after.inner, -60) << "the inner area scrolled to its end";
    EXPECT_EQ(after.outer, 0) << "and the outer one never moved";

    // Below the inner area the same wheel scrolls the outer one.
    session.pointer_to(95, 250);
    session.xdotool({ "click", "5" });
    session.reports_until("wheel");
    EXPECT_LT(session.offsets().outer, 0);
}

TEST(ComponentsX11, AThumbDraggedPastEitherEndGivesExactlyTheEnds)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app);
    // The area at (300, 100, 200, 100) holds 400 px: M = 300, the 25 px thumb of its bar lies at
    // x 491 to 497 while the pointer is over the area.
    session.pointer_to(400, 150);
    session.pointer_to(494, 110);
    ASSERT_TRUE(session.drawn_at(494, 110, 400)) << "the thumb shows while the pointer is over the area";
    // The first move starts the drag, the second is the grab point, the third goes past the end.
    session.xdotool({ "mousedown", "1" });
    session.pointer_to(494, 115);
    session.pointer_to(494, 116);
    session.pointer_to(494, 700);
    session.xdotool({ "mouseup", "1" });
    EXPECT_EQ(session.offsets_once([](Offsets const& o) { return o.thumb == -300; }).thumb, -300) << "past the bottom, far outside the area";

    // The thumb now stands at the track's end, 75 to 100.
    session.pointer_to(494, 190);
    ASSERT_TRUE(session.drawn_at(494, 190, 400));
    session.xdotool({ "mousedown", "1" });
    session.pointer_to(494, 185);
    session.pointer_to(494, 184);
    session.pointer_to(494, 2);
    session.xdotool({ "mouseup", "1" });
    EXPECT_EQ(session.offsets_once([](Offsets const& o) { return o.thumb == 0; }).thumb, 0) << "past the top";
}

TEST(ComponentsX11, DraggingAReorderRowToTheEndMovesItOnceAndAReleaseOutsideEndsElsewhere)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app);
    // Three 40 px rows at (550, 100); the first is dragged to the bottom of the third.
    session.pointer_to(650, 110);
    session.xdotool({ "mousedown", "1" });
    session.pointer_to(650, 130);
    session.pointer_to(650, 215);
    session.xdotool({ "mouseup", "1" });
    EXPECT_EQ(session.reports_until("reorder ").back(), "reorder 0 2");
    // A second press at the first one's place soon after it would be a double click, which lifts nothing.
    std::this_thread::sleep_for(600ms);

    // Now r1, r2, r0: r1 lifted and released far below the list.
    session.pointer_to(650, 110);
    session.xdotool({ "mousedown", "1" });
    session.pointer_to(650, 130);
    session.pointer_to(650, 500);
    session.xdotool({ "mouseup", "1" });
    auto lines = session.reports_until("log ulvo_ivra_component::motion::reorder: reorder Name(\"list\"): the drag ended elsewhere");
    EXPECT_EQ(std::ranges::count_if(lines, [](std::string const& line) { return line.rfind("reorder ", 0) == 0; }), 0) << "moved once only";
}

TEST(ComponentsX11, TabOntoAHalfHiddenTabScrollsItIntoViewOnce)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app);
    // Tabs of 60 px in a 150 px strip: the third (120 to 180) is half hidden.
    session.app->write_line("focus tab1");
    EXPECT_EQ(session.reports_until("focus ").back(), "focus tab1");
    session.xdotool({ "key", "Tab" });
    auto lines = session.reports_until("focus ");
    EXPECT_EQ(lines.back(), "focus tab2");
    EXPECT_EQ(session.offsets().strip, -30) << "just enough to show it";
    // The frames that follow, while it keeps focus, scroll no further.
    std::this_thread::sleep_for(300ms);
    auto later = session.reports();
    lines.insert(lines.end(), later.begin(), later.end());
    EXPECT_EQ(std::ranges::count(lines, "log ulvo_ivra_component::layout::scroll: scroll: a focused stop came into view"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(session.offsets().strip, -30);
}

TEST(ComponentsX11, TabShiftTabAndF6NeverLeaveATrap)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app);
    session.app->write_line("focus a");
    EXPECT_EQ(session.reports_until("focus ").back(), "focus a");
    struct Step {
        char const* key;
        char const* lands;
    };
    for (auto [key, lands] : { Step { "Tab", "b" }, Step { "Tab", "a" }, Step { "shift+Tab", "b" }, Step { "shift+Tab", "a" }, Step { "F6", "b" },
             Step { "F6", "a" }, Step { "shift+F6", "b" } }) {
        session.xdotool({ "key", key });
        EXPECT_EQ(session.reports_until("focus ").back(), std::string("focus ") + lands) << key;
    }
    // Outside the trap the same key goes on to the next stop.
    session.app->write_line("focus x");
    EXPECT_EQ(session.reports_until("focus ").back(), "focus x");
    session.xdotool({ "key", "Tab" });
    EXPECT_EQ(session.reports_until("focus ").back(), "focus a");
}

namespace {

// The processor time a process has used so far, from /proc.
std::chrono::milliseconds cpu_time(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::stoll(field);
        if (i == 13)
            stime = std::stoll(field);
    }
    return std::chrono::milliseconds((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

}

TEST(ComponentsX11, ASettledWindowUsesUnderOnePercentOfACoreOver10Seconds)
{
    auto session = open_demo();
    ASSERT_TRUE(session.app);
    // Scroll bars fade within 1.22 s of a scroll; this waits that out.
    session.pointer_to(95, 250);
    session.xdotool({ "click", "5" });
    session.reports_until("wheel");
    session.pointer_to(780, 580);
    std::this_thread::sleep_for(2s);
    session.reports();
    auto before = cpu_time(session.app->pid());
    std::this_thread::sleep_for(10s);
    auto used = cpu_time(session.app->pid()) - before;
    EXPECT_LT(used, 100ms) << "1 % of 10 s";
}

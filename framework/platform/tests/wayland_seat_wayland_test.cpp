#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "framework/platform/tests/wayland_harness.h"

// The seat on weston nested in a private X server, whose keyboard and pointer xdotool drives: what
// the demo reports of pointer, keys, focus and the compositor's window states.
using namespace ivra;
using namespace ivra::platform::testing;

namespace {

// The demo on a nested weston, located on the screen.
struct Seat {
    NestedCompositor nested;
    std::unique_ptr<Process> demo;
    int x = 0;
    int y = 0;

    bool open(std::string const& layout = "us", std::optional<std::filesystem::path> const& log = std::nullopt)
    {
        auto started = NestedCompositor::start(layout);
        if (!started)
            return false;
        nested = std::move(*started);
        demo = nested.start_demo({}, log);
        if (!demo)
            return false;
        auto found = nested.find(*demo);
        if (!found)
            return false;
        std::tie(x, y) = *found;
        return true;
    }
    std::vector<std::string> at(int dx, int dy) const { return { "mousemove", "--sync", std::to_string(x + dx), std::to_string(y + dy) }; }
    // The demo's lines up to and with the one starting with `last`, which the events just caused
    // end with.
    std::vector<std::string> until(std::string const& last)
    {
        std::vector<std::string> lines;
        while (auto line = demo->read_line(PATIENCE)) {
            lines.push_back(*line);
            if (line->rfind(last, 0) == 0)
                break;
        }
        return lines;
    }
};

TEST(WaylandSeat, DeliversPointerInputInOrderWithClickCountsAndWheelLines)
{
    Seat seat;
    ASSERT_TRUE(seat.open());
    seat.nested.xdotool(seat.at(50, 50));
    seat.until("move 50 50 pressed=-");
    seat.nested.xdotool({ "click", "1" });
    seat.nested.xdotool(seat.at(120, 60));
    seat.nested.xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    seat.nested.xdotool({ "click", "4" });
    seat.nested.xdotool({ "click", "5" });
    seat.nested.xdotool({ "click", "3" });
    seat.nested.xdotool({ "mousedown", "1" });
    seat.nested.xdotool(seat.at(130, 70));
    seat.nested.xdotool({ "mouseup", "1" });
    std::vector<std::string> expected {
        "down left 50 50 count=1",
        "up left 50 50 count=1",
        "move 120 60 pressed=-",
        "down left 120 60 count=1",
        "up left 120 60 count=1",
        "down left 120 60 count=2",
        "up left 120 60 count=2",
        "scroll lines 0 1",
        "scroll lines 0 -1",
        "down right 120 60 count=1",
        "up right 120 60 count=1",
        "down left 120 60 count=1",
        "move 130 70 pressed=left",
        "up left 130 70 count=1",
    };
    EXPECT_EQ(starting_with(seat.until(expected.back()), { "down ", "up ", "move ", "scroll " }), expected);
}

TEST(WaylandSeat, MaximisesThroughTheCompositorAndComesBackToItsSize)
{
    Seat seat;
    ASSERT_TRUE(seat.open());

    // Maximised, the compositor sends the output's size and the state; restored, both go back.
    seat.demo->write_line("zoom");
    ASSERT_TRUE(seat.demo->wait_for("resized 800 ", PATIENCE));
    seat.demo->write_line("bounds");
    auto bounds = seat.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=1"), std::string::npos) << *bounds;
    seat.demo->write_line("zoom");
    ASSERT_TRUE(seat.demo->wait_for("resized 320 240", PATIENCE));
    seat.demo->write_line("bounds");
    bounds = seat.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=0"), std::string::npos) << *bounds;
}

}

// The window's own frame as a client of weston nested in a private X server, with real pointer
// input: a drag on the title bar and a press in the corner go to the compositor as a move and a
// resize under the press that asked, and a double click maximises and restores.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "components/shell/tests/double_click.h"
#include "framework/platform/tests/wayland_harness.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

namespace {

struct Client {
    NestedCompositor nested;
    std::unique_ptr<Process> demo;
    // The window's origin on the screen.
    int x = 0;
    int y = 0;
    // Every line the demo printed, its protocol log among them.
    std::vector<std::string> lines;

    std::optional<std::string> next(std::chrono::milliseconds timeout = PATIENCE)
    {
        auto line = demo->read_line(timeout);
        if (line)
            lines.push_back(*line);
        return line;
    }
    // Reads until a line matches; the first group, or the whole line.
    std::optional<std::string> until(std::regex const& pattern, std::chrono::milliseconds timeout = PATIENCE)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (!line)
                return std::nullopt;
            std::smatch m;
            if (std::regex_search(*line, m, pattern))
                return m.size() > 1 ? m[1].str() : m[0].str();
        }
        return std::nullopt;
    }
    void pointer(int sx, int sy) const { nested.xdotool({ "mousemove", "--sync", std::to_string(sx), std::to_string(sy) }); }
    // Everything the demo printed so far, up to a mark it prints on request.
    void settle()
    {
        demo->write_line("sync");
        while (auto line = next(10s))
            if (*line == "sync")
                return;
    }
    // Finds the window by pointing over the output until the demo reports where the pointer is in
    // it: the last report before a mark, so none left from earlier moves counts. A report followed
    // by the pointer leaving the window does not count: on a loaded machine the nested weston can
    // take the pointer's way out and back in as an entry and then a leave, after which the window
    // gets no pointer events at all until the pointer enters again, so it is pointed at anew.
    bool locate()
    {
        std::regex const leave(R"(wl_pointer@\d+\.leave\()");
        for (int sy = 100; sy < 600; sy += 100)
            for (int sx = 100; sx < 800; sx += 100)
                for (int entry = 0; entry < 5; ++entry) {
                    pointer(1000, 750);
                    settle();
                    pointer(sx, sy);
                    std::this_thread::sleep_for(50ms);
                    demo->write_line("sync");
                    std::optional<std::pair<float, float>> seen;
                    bool left = false;
                    while (auto line = next(10s)) {
                        if (*line == "sync")
                            break;
                        float wx = 0, wy = 0;
                        if (std::sscanf(line->c_str(), "at %f %f", &wx, &wy) == 2) {
                            seen = std::pair { wx, wy };
                            left = false;
                        } else if (seen && std::regex_search(*line, leave)) {
                            left = true;
                        }
                    }
                    if (!seen)
                        break;
                    if (!left && confirms(sx, sy, *seen)) {
                        x = sx - int(std::lround(seen->first));
                        y = sy - int(std::lround(seen->second));
                        return true;
                    }
                }
        return false;
    }
    // Whether the window is where a report put it: a report can be one the compositor owed from
    // before, such as the entry at the pointer it had when the window mapped, before the server's
    // pointer reached it, and the window would be placed hundreds of pixels off. A small move of
    // the pointer must come back as the same move from the reported spot.
    bool confirms(int sx, int sy, std::pair<float, float> seen)
    {
        pointer(sx + 7, sy + 5);
        auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            float ax = 0, ay = 0;
            if (line && std::sscanf(line->c_str(), "at %f %f", &ax, &ay) == 2 && std::abs(ax - seen.first - 7) < 1.5f && std::abs(ay - seen.second - 5) < 1.5f)
                return true;
        }
        return false;
    }
    // Points at (wx, wy) of the window and waits for the demo to report the pointer there, so the
    // compositor has given the window the pointer before a press; where it has not (the leave
    // above, after the window was found), the window is pointed at anew.
    bool hover(int wx, int wy)
    {
        for (int entry = 0; entry < 3; ++entry) {
            pointer(x + wx, y + wy);
            auto deadline = std::chrono::steady_clock::now() + 3s;
            while (std::chrono::steady_clock::now() < deadline) {
                auto line = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
                float ax = 0, ay = 0;
                if (line && std::sscanf(line->c_str(), "at %f %f", &ax, &ay) == 2 && std::abs(ax - float(wx)) < 2 && std::abs(ay - float(wy)) < 2)
                    return true;
            }
            if (!locate())
                return false;
        }
        return false;
    }
    std::vector<std::string> matching(std::regex const& pattern) const
    {
        std::vector<std::string> found;
        for (auto const& line : lines) {
            std::smatch m;
            if (std::regex_search(line, m, pattern))
                found.push_back(m.size() > 1 ? m[1].str() : m[0].str());
        }
        return found;
    }
    // A press at (wx, wy) of the window dragged by (dx, dy). A move starts at the first motion
    // after the press, so one pixel of motion comes first; a resize starts at the press.
    void drag(int wx, int wy, int dx, int dy, int steps, bool starts_on_motion)
    {
        ASSERT_TRUE(hover(wx, wy)) << "the window has the pointer";
        nested.xdotool({ "mousedown", "1" });
        if (starts_on_motion)
            pointer(x + wx + 1, y + wy);
        // The compositor takes the pointer once it runs the request; moving before that races it.
        until(std::regex(R"(wl_pointer@\d+\.leave\()"), PATIENCE);
        for (int step = 1; step <= steps; ++step)
            pointer(x + wx + dx * step / steps, y + wy + dy * step / steps);
        nested.xdotool({ "mouseup", "1" });
    }
};

std::optional<Client> open_client()
{
    auto started = NestedCompositor::start();
    if (!started) {
        ADD_FAILURE() << "nested weston does not start";
        return std::nullopt;
    }
    Client client { std::move(*started), nullptr, 0, 0, {} };
    client.demo = client.nested.compositor->start_client({ test_program("chrome_demo"), "round", "--wayland" }, true, { "WAYLAND_DEBUG=client" }, client.nested.x_server->name());
    if (!client.demo || !client.until(std::regex("^ready wayland$"), FIRST_FRAME_PATIENCE)) {
        ADD_FAILURE() << "the demo does not start";
        return std::nullopt;
    }
    if (!client.locate()) {
        ADD_FAILURE() << "the demo is not found on the screen";
        return std::nullopt;
    }
    return client;
}

std::regex const PRESS(R"(wl_pointer@\d+\.button\((\d+), \d+, 272, 1\))");

}

TEST(ChromeWayland, ATitleBarDragAndACornerPressReachTheCompositorUnderThePress)
{
    auto client = open_client();
    ASSERT_TRUE(client);
    int const before_x = client->x, before_y = client->y;
    // The output is 800 × 600; the drag goes where there is room.
    int const dx = before_x + 100 + 640 < 800 ? 100 : -100;
    int const dy = before_y + 50 + 440 < 600 ? 50 : -50;
    client->drag(300, 30, dx, dy, 5, true);
    auto moves = client->matching(std::regex(R"(-> xdg_toplevel@\d+\.move\(wl_seat@\d+, (\d+)\))"));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves.back(), client->matching(PRESS).back()) << "the move carries the press's serial";
    ASSERT_TRUE(client->locate());
    EXPECT_NEAR(client->x - before_x, dx, 2);
    EXPECT_NEAR(client->y - before_y, dy, 2);

    client->demo->write_line("bounds");
    auto bounds = client->until(std::regex(R"(^bounds ([\d.]+ [\d.]+) 0$)"));
    ASSERT_TRUE(bounds);
    float width = 0, height = 0;
    std::sscanf(bounds->c_str(), "%f %f", &width, &height);
    // 3 px inside the bottom-right corner, within the 10 px band.
    client->drag(int(width) - 3, int(height) - 3, 40, 30, 4, false);
    auto resizes = client->matching(std::regex(R"(-> xdg_toplevel@\d+\.resize\(wl_seat@\d+, (\d+), 10\))"));
    ASSERT_EQ(resizes.size(), 1u) << "one bottom-right resize";
    EXPECT_EQ(resizes.back(), client->matching(PRESS).back()) << "the resize carries the press's serial";
    // The compositor's configures follow the pointer; the window ends at the size they end at.
    std::this_thread::sleep_for(500ms);
    client->demo->write_line("bounds");
    auto resized = client->until(std::regex(R"(^bounds ([\d.]+ [\d.]+) 0$)"));
    ASSERT_TRUE(resized);
    float new_width = 0, new_height = 0;
    std::sscanf(resized->c_str(), "%f %f", &new_width, &new_height);
    EXPECT_NEAR(new_width - width, 40, 2);
    EXPECT_NEAR(new_height - height, 30, 2);
    EXPECT_FALSE(client->matching(std::regex("window: resize from BottomRight")).empty());
    auto sizes = client->matching(std::regex(R"(xdg_toplevel@\d+\.configure\((\d+), \d+, array)"));
    EXPECT_GT(sizes.size(), 1u) << "configures came during the resize";
}

TEST(ChromeWayland, ADoubleClickOnTheTitleBarMaximisesAndRestores)
{
    auto client = open_client();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hover(300, 30));
    ASSERT_TRUE(ulvo_ivra_component::shell::testing::double_click(client->nested.x_server->name()));
    ASSERT_TRUE(client->until(std::regex(R"(-> xdg_toplevel@\d+\.set_maximized\(\))")));
    bool maximised = false;
    for (int attempt = 0; attempt < 100 && !maximised; ++attempt) {
        client->demo->write_line("bounds");
        auto line = client->until(std::regex(R"(^bounds [\d.]+ [\d.]+ (\d)$)"));
        maximised = line == "1";
        if (!maximised)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(maximised) << "the compositor's configure maximised the window";
    // Maximised, the window fills the output below the shell's panel: found again, and its bar
    // double-clicked again well after the first.
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(client->locate());
    ASSERT_TRUE(client->hover(300, 20));
    ASSERT_TRUE(ulvo_ivra_component::shell::testing::double_click(client->nested.x_server->name()));
    EXPECT_TRUE(client->until(std::regex(R"(-> xdg_toplevel@\d+\.unset_maximized\(\))")));
    bool restored = false;
    for (int attempt = 0; attempt < 100 && !restored; ++attempt) {
        client->demo->write_line("bounds");
        auto line = client->until(std::regex(R"(^bounds [\d.]+ [\d.]+ (\d)$)"));
        restored = line == "0";
        if (!restored)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(restored);
}

TEST(ChromeWayland, UnderSwaysOwnFrameTheWindowDrawsNoBandAndNoControls)
{
    auto sway = PrivateCompositor::start_sway();
    ASSERT_TRUE(sway) << "sway does not start";
    // The window asks to draw its own frame; sway draws every window's frame itself.
    auto demo = sway->start_client({ test_program("chrome_demo"), "caption", "--wayland" }, true, { "WAYLAND_DEBUG=client" });
    ASSERT_TRUE(demo);
    std::vector<std::string> lines;
    auto until = [&](std::string const& prefix) -> std::optional<std::string> {
        while (auto line = demo->read_line(FIRST_FRAME_PATIENCE)) {
            lines.push_back(*line);
            if (line->starts_with(prefix))
                return line;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(until("ready wayland"));
    std::regex const chosen(R"(zxdg_toplevel_decoration_v1@\d+\.configure\((\d)\))");
    std::vector<std::string> modes;
    for (auto const& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, chosen))
            modes.push_back(m[1].str());
    }
    ASSERT_FALSE(modes.empty()) << "sway answered before the first frame";
    EXPECT_EQ(std::count(modes.begin(), modes.end(), "2"), std::ptrdiff_t(modes.size())) << "each answer is sway's own frame";

    demo->write_line("drawn");
    // The caption look records an area for each control; only the title bar's is left, at the
    // window's own corner: no band around it, and no shadow under a frame.
    EXPECT_EQ(until("drawn "), "drawn server shadows 0 Drag@0,0");
    // Nor does the window keep a band out of the geometry sway places and tiles, from sway's answer
    // on (what it set before, while it still took the frame for its own, no commit carried).
    std::regex const geometry(R"(-> xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), )");
    int geometries = 0;
    bool answered = false;
    for (auto const& line : lines) {
        std::smatch m;
        answered = answered || std::regex_search(line, chosen);
        if (answered && std::regex_search(line, m, geometry)) {
            ++geometries;
            EXPECT_EQ(m[1].str() + "," + m[2].str(), "0,0") << line;
        }
    }
    EXPECT_GT(geometries, 0);
}

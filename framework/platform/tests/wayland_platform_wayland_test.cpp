#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/demo_scene.h"
#include "framework/platform/tests/wayland_harness.h"

using namespace ivra;
using namespace ivra::platform;
using namespace ivra::platform::testing;

namespace {

// The demo on a private weston; with a protocol log when `log` is given.
struct Session {
    std::unique_ptr<PrivateDisplay> x_server;
    std::unique_ptr<PrivateCompositor> compositor;
    std::unique_ptr<Process> demo;

    bool open(std::vector<std::string> const& demo_arguments = {}, std::optional<std::filesystem::path> log = std::nullopt)
    {
        std::string command = "exec \"$0\" --wayland";
        for (auto const& argument : demo_arguments)
            command += " " + argument;
        std::vector<std::string> extra;
        if (log) {
            command += " 2>\"" + log->string() + "\"";
            extra.push_back("WAYLAND_DEBUG=client");
        }
        demo = compositor->start_client({ "sh", "-c", command, demo_program() }, true, extra, x_server ? x_server->name() : "");
        return demo && demo->wait_for("ready wayland", 20s);
    }
};

Session headless(int scale, std::string shell = "desktop-shell.so")
{
    Session session;
    session.compositor = PrivateCompositor::start_headless({ .width = 640, .height = 480, .scale = scale, .shell = std::move(shell) });
    if (!session.compositor)
        ADD_FAILURE() << "weston does not start";
    return session;
}

std::vector<std::string> lines_until(Process& process, std::string const& last, std::chrono::milliseconds timeout = 5s)
{
    std::vector<std::string> lines;
    while (auto line = process.read_line(timeout)) {
        lines.push_back(*line);
        if (line->rfind(last, 0) == 0)
            break;
    }
    return lines;
}

// Requests and events of the protocol log that match `pattern`.
int count_in_log(std::filesystem::path const& log, std::regex const& pattern)
{
    auto text = base::testing::read_file(log);
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += std::regex_search(line, pattern) ? 1 : 0;
    return count;
}

TEST(WaylandPlatform, DrawsTheDemoSceneAsTheX11WindowDoesAtEveryOutputScale)
{
    for (int scale : { 1, 2 }) {
        auto session = headless(scale);
        ASSERT_TRUE(session.compositor);
        ASSERT_TRUE(session.open()) << "scale " << scale;
        // The surface learns its output, and with it the scale, once it is shown.
        std::optional<std::string> reported;
        for (int attempt = 0; attempt < 50; ++attempt) {
            session.demo->write_line("scale");
            reported = session.demo->wait_for("scale ");
            ASSERT_TRUE(reported);
            if (*reported == "scale " + std::to_string(scale))
                break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(*reported, "scale " + std::to_string(scale));

        // Full screen the window stands at the output's origin; the scene is drawn in device
        // pixels, which the screenshot holds at every scale.
        session.demo->write_line("fullscreen");
        for (int attempt = 0; attempt < 50; ++attempt) {
            session.demo->write_line("bounds");
            auto bounds = session.demo->wait_for("bounds ");
            ASSERT_TRUE(bounds);
            if (bounds->find("state=2") != std::string::npos)
                break;
            std::this_thread::sleep_for(100ms);
        }
        std::optional<Image> shot;
        auto matches = [&] {
            return std::all_of(demo::PROBES.begin(), demo::PROBES.end(), [&](auto const& probe) {
                auto pixel = shot->pixel(probe.x, probe.y);
                return std::abs(int(pixel >> 16) - probe.r) <= 3 && std::abs(int(pixel >> 8 & 0xff) - probe.g) <= 3 && std::abs(int(pixel & 0xff) - probe.b) <= 3;
            });
        };
        for (int attempt = 0; attempt < 50; ++attempt) {
            shot = session.compositor->screenshot();
            ASSERT_TRUE(shot) << "weston-screenshooter";
            if (matches())
                break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(shot->width, 640) << "the output in device pixels";
        for (auto const& probe : demo::PROBES) {
            auto pixel = shot->pixel(probe.x, probe.y);
            EXPECT_NEAR(int(pixel >> 16), probe.r, 3) << probe.what << " at scale " << scale;
            EXPECT_NEAR(int(pixel >> 8 & 0xff), probe.g, 3) << probe.what << " at scale " << scale;
            EXPECT_NEAR(int(pixel & 0xff), probe.b, 3) << probe.what << " at scale " << scale;
        }
    }
}

TEST(WaylandPlatform, CommitsOneFramePerFrameCallbackAndNothingWhileIdle)
{
    auto session = headless(1);
    ASSERT_TRUE(session.compositor);
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    ASSERT_TRUE(session.open({}, log));
    // The window's surface is the first the client makes.
    std::regex commit(R"(-> wl_surface@3\.commit\(\))");
    std::regex frame_request(R"(-> wl_surface@3\.frame\()");
    std::regex done(R"(wl_callback@\d+\.done\()");

    // After its first frame the window asks nothing more of the compositor.
    std::this_thread::sleep_for(500ms);
    auto commits = count_in_log(log, commit);
    auto requests = count_in_log(log, frame_request);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(count_in_log(log, commit), commits) << "commits while idle";
    EXPECT_EQ(count_in_log(log, frame_request), requests) << "frame callbacks asked for while idle";

    session.demo->write_line("animate 1");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    std::this_thread::sleep_for(2s);
    session.demo->write_line("animate 0");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    std::this_thread::sleep_for(300ms);
    auto animated_commits = count_in_log(log, commit) - commits;
    auto callbacks = count_in_log(log, done);
    EXPECT_GT(animated_commits, 30) << "an animation draws at the output's rate";
    EXPECT_LE(std::abs(count_in_log(log, commit) - callbacks), 2) << "every commit after the first answered by one callback";
}

// The demo nested in a private X server whose seat xdotool drives.
struct Nested {
    Session session;
    int origin_x = 0;
    int origin_y = 0;

    bool open(std::string const& layout = "us")
    {
        session.x_server = PrivateDisplay::start(1024, 768);
        if (!session.x_server)
            return false;
        // Weston reads the X server's keymap when it starts.
        if (session.x_server->run({ "setxkbmap", "-layout", layout }).first != 0)
            return false;
        session.compositor = PrivateCompositor::start_nested(*session.x_server, { .width = 800, .height = 600, .scale = 1, .shell = "desktop-shell.so" });
        if (!session.compositor || !session.open())
            return false;
        session.demo->write_line("bounds");
        auto bounds = session.demo->wait_for("bounds ");
        if (!bounds)
            return false;
        // Desktop-shell places the window where it likes: find it by pointing at a known spot.
        for (int y = 60; y < 600; y += 100)
            for (int x = 10; x < 800; x += 100) {
                xdotool({ "mousemove", "--sync", std::to_string(x), std::to_string(y) });
                for (auto const& line : drain()) {
                    float wx = 0, wy = 0;
                    if (std::sscanf(line.c_str(), "move %f %f", &wx, &wy) == 2) {
                        origin_x = x - int(wx);
                        origin_y = y - int(wy);
                        return true;
                    }
                }
            }
        return false;
    }
    void xdotool(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "xdotool");
        session.x_server->run(arguments);
    }
    std::vector<std::string> at(int x, int y) const { return { "mousemove", "--sync", std::to_string(origin_x + x), std::to_string(origin_y + y) }; }
    // The lines the demo printed since the last call, up to a marker it prints on request.
    std::vector<std::string> drain()
    {
        session.demo->write_line("frames");
        auto lines = lines_until(*session.demo, "frames ");
        if (!lines.empty())
            lines.pop_back();
        return lines;
    }
};

std::vector<std::string> starting_with(std::vector<std::string> const& lines, std::vector<std::string> const& prefixes)
{
    std::vector<std::string> kept;
    for (auto const& line : lines)
        for (auto const& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                break;
            }
    return kept;
}

TEST(WaylandPlatform, DeliversPointerInputInOrderWithClickCountsAndWheelLines)
{
    Nested nested;
    ASSERT_TRUE(nested.open());
    nested.xdotool(nested.at(50, 50));
    nested.drain();
    nested.xdotool({ "click", "1" });
    nested.xdotool(nested.at(120, 60));
    nested.xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    nested.xdotool({ "click", "4" });
    nested.xdotool({ "click", "5" });
    nested.xdotool({ "click", "3" });
    nested.xdotool({ "mousedown", "1" });
    nested.xdotool(nested.at(130, 70));
    nested.xdotool({ "mouseup", "1" });
    std::this_thread::sleep_for(200ms);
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
    EXPECT_EQ(starting_with(nested.drain(), { "down ", "up ", "move ", "scroll " }), expected);
}

TEST(WaylandPlatform, TypesWithComposeAltGrAndRepeatsHeldKeysUntilFocusGoes)
{
    Nested nested;
    ASSERT_TRUE(nested.open("de"));
    nested.xdotool(nested.at(10, 10));
    nested.xdotool({ "click", "1" });
    nested.drain();
    struct Case {
        std::vector<std::string> keys;
        std::string key_down;
    };
    for (auto const& [keys, key_down] : std::initializer_list<Case> {
             { { "a" }, "key-down a text=a mods=- held=0" },
             { { "shift+a" }, "key-down a text=A mods=shift held=0" },
             { { "ISO_Level3_Shift+q" }, "key-down q text=@ mods=- held=0" },
             { { "dead_circumflex", "e" }, "key-down e text=ê mods=- held=0" },
         }) {
        for (auto const& key : keys)
            nested.xdotool({ "key", key });
        std::this_thread::sleep_for(100ms);
        auto downs = starting_with(nested.drain(), { "key-down " });
        std::erase_if(downs, [](auto const& line) { return line.find(" text=-") != std::string::npos; });
        EXPECT_EQ(downs, std::vector<std::string> { key_down }) << keys.back();
    }

    nested.xdotool({ "keydown", "b" });
    std::this_thread::sleep_for(1500ms);
    nested.xdotool({ "keyup", "b" });
    std::this_thread::sleep_for(300ms);
    auto lines = nested.drain();
    auto held = std::count(lines.begin(), lines.end(), "key-down b text=b mods=- held=1");
    EXPECT_GE(held, 5) << "repeats of a key held for 1.5 s";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(starting_with(nested.drain(), { "key-down " }).empty()) << "no repeat after the release";
}

TEST(WaylandPlatform, MaximisesThroughTheCompositorAndReportsItsConfigure)
{
    Nested nested;
    ASSERT_TRUE(nested.open());
    nested.session.demo->write_line("zoom");
    auto resized = nested.session.demo->wait_for("resized ", 5s);
    ASSERT_TRUE(resized);
    nested.session.demo->write_line("bounds");
    auto bounds = nested.session.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=1"), std::string::npos) << *bounds;
    nested.session.demo->write_line("zoom");
    ASSERT_TRUE(nested.session.demo->wait_for("resized ", 5s));
    nested.session.demo->write_line("bounds");
    bounds = nested.session.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=0"), std::string::npos) << *bounds;
}

}

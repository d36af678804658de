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
        return demo && demo->wait_for("ready wayland", FIRST_FRAME_PATIENCE);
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
        EXPECT_EQ(shot->width, 640 * scale) << "headless weston sizes its output in logical pixels";
        for (auto const& probe : demo::PROBES) {
            auto pixel = shot->pixel(probe.x, probe.y);
            EXPECT_NEAR(int(pixel >> 16), probe.r, 3) << probe.what << " at scale " << scale;
            EXPECT_NEAR(int(pixel >> 8 & 0xff), probe.g, 3) << probe.what << " at scale " << scale;
            EXPECT_NEAR(int(pixel & 0xff), probe.b, 3) << probe.what << " at scale " << scale;
        }
    }
}

TEST(WaylandPlatform, AnIdleWindowCommitsNothingAndAnAnimationKeepsDrawing)
{
    auto session = headless(1);
    ASSERT_TRUE(session.compositor);
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    ASSERT_TRUE(session.open({}, log));
    // The window's surface is the first the client makes.
    std::regex commit(R"(-> wl_surface@3\.commit\(\))");
    std::regex frame_request(R"(-> wl_surface@3\.frame\()");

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
    EXPECT_GT(animated_commits, 30) << "an animation draws at the output's rate";
}

}

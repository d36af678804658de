#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/demo_scene.h"
#include "framework/platform/tests/wayland_harness.h"

using namespace ivra;
using namespace ivra::platform;
using namespace ivra::platform::testing;

namespace {

// The demo on a private headless weston.
struct Session {
    std::unique_ptr<PrivateCompositor> compositor;
    std::unique_ptr<Process> demo;

    bool open(std::optional<std::filesystem::path> const& log = std::nullopt, std::vector<std::string> extra = {})
    {
        demo = start_demo(*compositor, "", {}, log, std::move(extra));
        return demo != nullptr;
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

TEST(WaylandPlatform, AnIdleWindowCommitsNothingAndAnAnimationCommitsOncePerFrameCallback)
{
    auto session = headless(1);
    ASSERT_TRUE(session.compositor);
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    // With frame measurements on, each commit asks whether it was presented.
    ASSERT_TRUE(session.open(log, { "NULO_MEASUREMENTS=1" }));

    // After its first frame the window asks nothing more of the compositor.
    std::this_thread::sleep_for(500ms);
    auto settled = read_protocol_log(log).size();
    std::this_thread::sleep_for(2s);
    auto idle = pacing_of(read_protocol_log(log), settled);
    EXPECT_EQ(idle.commits, 0) << "commits while idle";
    EXPECT_EQ(idle.frames_requested, 0) << "frame callbacks asked for while idle";

    // Animating, every callback is answered by one commit, and the next callback asked for in it;
    // the compositor presents every one.
    session.demo->write_line("animate 1");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    auto animated = read_protocol_log(log).size();
    std::this_thread::sleep_for(2s);
    session.demo->write_line("animate 0");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    std::this_thread::sleep_for(500ms);
    auto pacing = pacing_of(read_protocol_log(log), animated);
    EXPECT_GT(pacing.frames, 10) << "an animation keeps drawing";
    EXPECT_LE(std::abs(pacing.frames - pacing.frames_done), 1) << pacing.frames << " frames, " << pacing.frames_done << " callbacks";
    EXPECT_LE(std::abs(pacing.frames_requested - pacing.frames_done), 1) << "one callback outstanding at most";
    EXPECT_EQ(pacing.presented, pacing.frames);
    EXPECT_EQ(pacing.discarded, 0);
}

}

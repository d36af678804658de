#include <algorithm>
#include <map>
#include <regex>
#include <set>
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

// Full screen the window stands at the output's origin.
void go_fullscreen(Session const& session)
{
    session.demo->write_line("fullscreen");
    for (int attempt = 0; attempt < 50; ++attempt) {
        session.demo->write_line("bounds");
        auto bounds = session.demo->wait_for("bounds ");
        ASSERT_TRUE(bounds);
        if (bounds->find("state=2") != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
}

void expect_demo_probes(Image const& shot)
{
    for (auto const& probe : demo::PROBES) {
        auto pixel = shot.pixel(probe.x, probe.y);
        EXPECT_NEAR(int(pixel >> 16), probe.r, 3) << probe.what;
        EXPECT_NEAR(int(pixel >> 8 & 0xff), probe.g, 3) << probe.what;
        EXPECT_NEAR(int(pixel & 0xff), probe.b, 3) << probe.what;
    }
}

Session headless(int scale, std::string shell = "desktop-shell.so")
{
    Session session;
    session.compositor = PrivateCompositor::start_headless({ .width = 640, .height = 480, .scale = scale, .shell = std::move(shell) });
    if (!session.compositor)
        ADD_FAILURE() << "weston does not start";
    return session;
}

TEST(WaylandPlatform, DrawsTheDemoSceneAsTheX11WindowDoesAtEveryOutputScaleThroughEglAndSharedMemory)
{
    struct Case {
        int scale;
        bool shm;
    };
    for (auto [scale, shm] : std::initializer_list<Case> { { 1, false }, { 2, false }, { 1, true }, { 2, true } }) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << (shm ? " through shared memory" : " through EGL"));
        auto session = headless(scale);
        ASSERT_TRUE(session.compositor);
        // Where EGL has no Wayland platform the window draws offscreen; the switch takes that path.
        ASSERT_TRUE(session.open(std::nullopt, shm ? std::vector<std::string> { "IVRA_WAYLAND_SHM=1" } : std::vector<std::string> {}));
        session.demo->write_line("renderer");
        EXPECT_EQ(session.demo->wait_for("renderer "), shm ? "renderer shm" : "renderer egl");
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
        go_fullscreen(session);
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
        expect_demo_probes(*shot);
    }
}

// The pacing of what was committed from `from` on, once the compositor has answered each of its
// presentation feedbacks: a loaded machine may hold the last answer back past any fixed wait.
SurfacePacing answered_pacing(std::filesystem::path const& log, std::size_t from)
{
    auto pacing = pacing_of(read_protocol_log(log), from);
    for (int attempt = 0; attempt < 100 && pacing.unanswered > 0; ++attempt) {
        std::this_thread::sleep_for(50ms);
        pacing = pacing_of(read_protocol_log(log), from);
    }
    return pacing;
}

TEST(WaylandPlatform, AnIdleWindowCommitsNothingAndAnAnimationCommitsOncePerFrameCallbackUntilMinimised)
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
    auto pacing = answered_pacing(log, animated);
    EXPECT_GT(pacing.frames, 10) << "an animation keeps drawing";
    EXPECT_LE(std::abs(pacing.frames - pacing.frames_done), 1) << pacing.frames << " frames, " << pacing.frames_done << " callbacks";
    EXPECT_LE(std::abs(pacing.frames_requested - pacing.frames_done), 1) << "one callback outstanding at most";
    EXPECT_EQ(pacing.presented, pacing.frames);
    EXPECT_EQ(pacing.discarded, 0);

    // Minimised, the window is out of sight: the compositor answers its callback no more, and the
    // animation draws nothing while it waits for one.
    session.demo->write_line("animate 1");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    session.demo->write_line("minimize");
    std::this_thread::sleep_for(500ms);
    auto hidden = read_protocol_log(log).size();
    std::this_thread::sleep_for(2s);
    auto lines = read_protocol_log(log);
    auto unseen = pacing_of(lines, hidden);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto const& line) { return line.text.find(".set_minimized()") != std::string::npos; }), 1);
    EXPECT_EQ(unseen.frames, 0) << "frames drawn while minimised";
    EXPECT_EQ(unseen.frames_requested, 0) << "callbacks asked for while one is outstanding";
}

// Each attach of a buffer to the surface, and whether the compositor had released that buffer
// since its last attach.
std::vector<std::pair<std::string, bool>> attaches(std::vector<ProtocolLine> const& lines)
{
    static std::regex const attach(R"(^-> wl_surface@3\.attach\((wl_buffer@\d+),)");
    static std::regex const release(R"(^(wl_buffer@\d+)\.release\(\))");
    static std::regex const made(R"(new id (wl_buffer@\d+))");
    std::vector<std::pair<std::string, bool>> found;
    std::map<std::string, bool> free;
    for (auto const& line : lines) {
        std::smatch match;
        if (std::regex_search(line.text, match, attach)) {
            found.emplace_back(match[1], free[match[1]]);
            free[match[1]] = false;
        } else if (std::regex_search(line.text, match, release)) {
            free[match[1]] = true;
        } else if (std::regex_search(line.text, match, made)) {
            // A new buffer, perhaps under the id of one destroyed.
            free[match[1]] = true;
        }
    }
    return found;
}

TEST(WaylandPlatform, AWindowDrawingThroughSharedMemoryReusesABufferOnlyOnceTheCompositorReleasedIt)
{
    auto session = headless(1);
    ASSERT_TRUE(session.compositor);
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    ASSERT_TRUE(session.open(log, { "IVRA_WAYLAND_SHM=1", "NULO_MEASUREMENTS=1" }));
    session.demo->write_line("renderer");
    ASSERT_EQ(session.demo->wait_for("renderer "), "renderer shm");

    auto start = read_protocol_log(log).size();
    session.demo->write_line("animate 1");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    std::this_thread::sleep_for(1500ms);
    session.demo->write_line("animate 0");
    ASSERT_TRUE(session.demo->wait_for("animate-set"));
    std::this_thread::sleep_for(500ms);
    auto pacing = answered_pacing(log, start);
    auto lines = read_protocol_log(log);
    EXPECT_GT(pacing.frames, 10) << "an animation keeps drawing";
    EXPECT_LE(std::abs(pacing.frames - pacing.frames_done), 1);
    EXPECT_EQ(pacing.presented, pacing.frames);

    auto attached = attaches(lines);
    std::set<std::string> buffers;
    for (auto const& [buffer, released] : attached) {
        buffers.insert(buffer);
        EXPECT_TRUE(released) << buffer << " attached again before the compositor released it";
    }
    EXPECT_GE(buffers.size(), 2u) << "a frame is drawn while the compositor holds the last";
    EXPECT_LE(buffers.size(), 3u);
}

TEST(WaylandPlatform, AWindowDrawingThroughSharedMemoryShowsEachFrameThoughOnlyWhatChangedIsCopied)
{
    auto session = headless(1);
    ASSERT_TRUE(session.compositor);
    ASSERT_TRUE(session.open(std::nullopt, { "IVRA_WAYLAND_SHM=1" }));
    session.demo->write_line("renderer");
    ASSERT_EQ(session.demo->wait_for("renderer "), "renderer shm");
    go_fullscreen(session);
    // White squares come and go in corners apart, and the red quad moves, frame after frame: the
    // buffers take turns, and each must catch up on the frames it missed.
    struct Step {
        char const* command;
        bool top_right;
        bool bottom_left;
        int red_x;
    };
    Step const steps[] = {
        { "move-red 20 20 300 4 4 230", true, true, 20 },
        { "move-red 20 20 4 230", false, true, 20 },
        { "move-red 24 20", false, false, 24 },
        { "move-red 24 20 300 4", true, false, 24 },
        { "move-red 20 20", false, false, 20 },
    };
    std::optional<Image> shot;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.command);
        session.demo->write_line(step.command);
        ASSERT_TRUE(session.demo->wait_for("moved"));
        auto near = [&](int x, int y, int r, int g, int b) {
            auto pixel = shot->pixel(x, y);
            return std::abs(int(pixel >> 16) - r) <= 3 && std::abs(int(pixel >> 8 & 0xff) - g) <= 3 && std::abs(int(pixel & 0xff) - b) <= 3;
        };
        auto grey_or_white = [&](int x, int y, bool white) { return white ? near(x, y, 255, 255, 255) : near(x, y, 51, 51, 51); };
        auto shows_step = [&] {
            // The red quad's left edge: red on its inside, the background just outside.
            return near(step.red_x + 1, 50, 255, 0, 0) && near(step.red_x - 2, 50, 51, 51, 51) && grey_or_white(303, 7, step.top_right)
                && grey_or_white(7, 233, step.bottom_left);
        };
        for (int attempt = 0; attempt < 50; ++attempt) {
            shot = session.compositor->screenshot();
            ASSERT_TRUE(shot) << "weston-screenshooter";
            if (shows_step())
                break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(shows_step()) << std::hex << shot->pixel(303, 7) << " " << shot->pixel(7, 233) << " " << shot->pixel(step.red_x + 1, 50);
        expect_demo_probes(*shot);
    }
}

}

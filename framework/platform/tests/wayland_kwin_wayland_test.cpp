#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/wayland_harness.h"

// The demo on KWin's virtual backend, whose output has a fractional scale: the surface takes the
// scale KWin names and shows a buffer of the scaled size through a viewport of its logical size.
using namespace ivra;
using namespace ivra::platform::testing;

namespace {

// What the surface committed last: the size of its buffer, its buffer scale and its viewport's
// destination. Mesa's software EGL makes its buffers in shared memory, so the log names their size.
struct Shown {
    std::string buffer_size;
    std::string buffer_scale;
    std::string destination;
    int attaches = 0;
};

Shown last_shown(std::vector<ProtocolLine> const& lines)
{
    static std::regex const window(R"(^-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@\d+, (wl_surface@\d+)\))");
    static std::regex const made(R"(^-> wl_shm_pool@\d+\.create_buffer\(new id (wl_buffer@\d+), \d+, (\d+, \d+),)");
    static std::regex const attach(R"(^-> (wl_surface@\d+)\.attach\((wl_buffer@\d+),)");
    static std::regex const scale(R"(^-> (wl_surface@\d+)\.set_buffer_scale\((\d+)\))");
    static std::regex const destination(R"(^-> wp_viewport@\d+\.set_destination\((-?\d+, -?\d+)\))");
    std::string surface;
    std::map<std::string, std::string> sizes;
    Shown shown;
    for (auto const& line : lines) {
        std::smatch match;
        if (std::regex_search(line.text, match, window)) {
            surface = match[1];
        } else if (std::regex_search(line.text, match, made)) {
            sizes[match[1]] = match[2];
        } else if (std::regex_search(line.text, match, attach) && match[1] == surface) {
            shown.buffer_size = sizes[match[2]];
            ++shown.attaches;
        } else if (std::regex_search(line.text, match, scale) && match[1] == surface) {
            shown.buffer_scale = match[2];
        } else if (std::regex_search(line.text, match, destination)) {
            shown.destination = match[1];
        }
    }
    return shown;
}

TEST(WaylandOnKwin, ShowsABufferOfTheFractionallyScaledSizeThroughAViewportOfTheWindowsSize)
{
    struct Case {
        double scale;
        std::string reported;
        std::string buffer_size;
    };
    for (auto const& [scale, reported, buffer_size] : std::initializer_list<Case> { { 1.5, "scale 1.5", "480, 360" }, { 1.25, "scale 1.25", "400, 300" } }) {
        SCOPED_TRACE(reported);
        auto compositor = PrivateCompositor::start_kwin(scale);
        ASSERT_TRUE(compositor) << "kwin_wayland does not start";
        base::testing::TempDir folder;
        auto log = folder / "protocol.log";
        auto demo = start_demo(*compositor, "", {}, log);
        ASSERT_TRUE(demo);
        demo->write_line("scale");
        EXPECT_EQ(demo->wait_for("scale "), reported);

        // KWin names the scale after the surface's first commit, when EGL holds the buffer it took
        // at the size from before: the frame drawn into it goes out, and then one of the new size.
        Shown shown;
        for (int attempt = 0; attempt < 100; ++attempt) {
            shown = last_shown(read_protocol_log(log));
            if (shown.buffer_size == buffer_size)
                break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(shown.buffer_size, buffer_size) << "the buffer is the window's 320 x 240 times the scale";
        EXPECT_EQ(shown.buffer_scale, "1");
        EXPECT_EQ(shown.destination, "320, 240");
        // And then nothing more: the frame drawn again at the new size is the last.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(last_shown(read_protocol_log(log)).attaches, shown.attaches);
        demo->write_line("quit");
        demo->wait(PATIENCE);
    }
}

}

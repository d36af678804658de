#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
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

// The lines of a file another program writes, once one starting with `prefix` is among them.
std::vector<std::string> lines_once(std::filesystem::path const& path, std::string const& prefix)
{
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::istringstream text(std::filesystem::exists(path) ? base::testing::read_file(path) : "");
        lines.clear();
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        if (std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return line.rfind(prefix, 0) == 0; }))
            break;
        std::this_thread::sleep_for(50ms);
    }
    return lines;
}

TEST(WaylandOnKwin, TakesAnInputMethodsCompositionAndCommitAndTellsItOfAPasswordField)
{
    base::testing::TempDir folder;
    auto report = folder / "input-method";
    auto compositor = PrivateCompositor::start_kwin(1, test_program("input_method") + " " + report.string());
    ASSERT_TRUE(compositor) << "kwin_wayland does not start";
    ASSERT_EQ(lines_once(report, "ready"), std::vector<std::string> { "ready" }) << "the input method does not start";
    auto log = folder / "protocol.log";
    auto demo = start_demo(*compositor, "", {}, log);
    ASSERT_TRUE(demo);

    // The window's field turns on with its caret's place; the input method composes "ab" with
    // the caret after the a, then commits "ü", which replaces the composition.
    EXPECT_EQ(demo->wait_for("ime-"), "ime-preedit ab caret=1");
    EXPECT_EQ(demo->wait_for("ime-"), "ime-commit ü");
    auto lines = read_protocol_log(log);
    auto sent = [&](std::string const& request) {
        return std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return line.text.find("-> zwp_text_input_v3@") == 0 && line.text.find(request) != std::string::npos; });
    };
    EXPECT_TRUE(sent(".enable()"));
    EXPECT_TRUE(sent(".set_cursor_rectangle(30, 40, 1, 16)")) << "the demo field's caret";
    EXPECT_TRUE(sent(".set_content_type(0, 0)"));

    // A password field hides its text from the input method, which learns the purpose.
    demo->write_line("masked");
    ASSERT_TRUE(demo->wait_for("masked-set"));
    // The window tells the input method once the update that changed the field has ended.
    for (int attempt = 0; attempt < 200 && !sent(".set_content_type(192, 8)"); ++attempt) {
        std::this_thread::sleep_for(50ms);
        lines = read_protocol_log(log);
    }
    EXPECT_TRUE(sent(".set_content_type(192, 8)")) << "hidden and sensitive text, password purpose";
    // KWin hands the input method the purpose, with hidden text among the hints (0x40 in
    // input-method-v1, as in text-input-v3).
    std::regex const content(R"(^content (\d+) 8$)");
    std::string last;
    std::smatch match;
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto seen = lines_once(report, "content ");
        last = seen.empty() ? "" : seen.back();
        if (std::regex_match(last, match, content))
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(match.empty()) << "no password purpose reached the input method: " << last;
    EXPECT_NE(std::stoi(match[1]) & 0x40, 0) << last;
    demo->write_line("quit");
    demo->wait(PATIENCE);
}

}

TEST(WaylandOnKwin, AnInputMethodsDeletionBeforeTheCaretRemovesJustTheEmojiAfterAnAccentedLetter)
{
    // The input method counts bytes and the field UTF-16 units: "é😀" is 6 bytes and 3 units, and
    // the emoji's 4 bytes before the caret are its 2 units, not the 4 that would take the é too.
    base::testing::TempDir folder;
    auto report = folder / "input-method";
    auto compositor = PrivateCompositor::start_kwin(1, test_program("input_method") + " " + report.string() + " delete");
    ASSERT_TRUE(compositor) << "kwin_wayland does not start";
    ASSERT_EQ(lines_once(report, "ready"), std::vector<std::string> { "ready" }) << "the input method does not start";
    auto log = folder / "protocol.log";
    auto demo = start_demo(*compositor, "", { "--text-field" }, log);
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->wait_for("ime-text "), "ime-text \u00e9\U0001F600");
    // The field told the input method its text with the caret after it, in bytes.
    auto seen = lines_once(report, "surrounding \u00e9\U0001F600 6 6");
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), "surrounding \u00e9\U0001F600 6 6") != seen.end()) << (seen.empty() ? "nothing" : seen.back());
    EXPECT_EQ(demo->wait_for("ime-text "), "ime-text \u00e9");
    auto lines = read_protocol_log(log);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto const& line) { return line.text.find("zwp_text_input_v3@") != std::string::npos && line.text.find("delete_surrounding_text(4, 0)") != std::string::npos; }))
        << "KWin hands the deletion over in bytes";
    demo->write_line("quit");
    demo->wait(PATIENCE);
}

/*
 * Runs the demo program as a separate process on a private X server and checks what it draws,
 * which input it reports and how its window behaves. Commands go to the demo's standard input,
 * xdotool supplies pointer and key events, and the results are read from the lines the demo
 * prints, from screenshots and from the window's geometry. A test sends nothing to the demo until
 * its "ready" line has come. Because the demo, the X server and the window manager act at their
 * own pace, most checks sample in a bounded loop and then assert on the last sample. Tests that
 * collect input lines send "bounds" last and read up to its answer.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/platform/cursor.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/platform/tests/demo_scene.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra;
using namespace ivra::platform;
using namespace ivra::platform::testing;

namespace {

// The demo window's origin on a screen without a window manager: where it asked to be.
constexpr int WINDOW_X = 100;
constexpr int WINDOW_Y = 100;

// One running demo with the display it lives on. Members are destroyed in reverse order of
// declaration, so the demo's process object goes before the display it is connected to; keep
// `display` declared first.
struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> demo;
    std::string window_id;

    // Puts the program name in front of the arguments and runs the command to its end, so
    // successive calls inject their events in call order. A failing xdotool is recorded without
    // ending the test.
    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        auto [status, output] = display->run(args);
        EXPECT_EQ(status, 0) << output;
    }
};

// Returns a value, so it cannot use the ASSERT macros: it records a failure and hands back what it
// has so far. `demo` is null when the display or the process did not start, which is what callers
// assert on; when the process started but printed no "ready" line, `demo` is set and `window_id`
// stays empty.
Session open_demo(bool window_manager = false, std::vector<std::string> extra = {})
{
    Session session;
    session.display = PrivateDisplay::start();
    if (!session.display) {
        ADD_FAILURE() << "no private X server";
        return session;
    }
    if (window_manager && !session.display->start_window_manager())
        ADD_FAILURE() << "openbox does not start";
    std::vector<std::string> argv { demo_program() };
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Piped, because the tests write commands to the demo and read its reports over these streams.
    session.demo = Process::start(argv, session.display->name(), true);
    auto ready = session.demo ? session.demo->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
    if (!ready) {
        ADD_FAILURE() << "the demo window never drew";
        return session;
    }
    // "ready " is six characters long; the rest of the line is the window id, in the form
    // window_info() takes.
    session.window_id = ready->substr(6);
    return session;
}

// Collects lines up to and including the first that starts with `last`. Unlike Process::wait_for,
// which returns just the matching line, this keeps the ones before it, so input reports are not
// lost. The timeout applies to each line, not to the whole call, and at a timeout or the end of
// output the lines read so far come back without the marker.
std::vector<std::string> lines_until(Process& process, std::string const& last, std::chrono::milliseconds timeout = PATIENCE)
{
    std::vector<std::string> lines;
    while (auto line = process.read_line(timeout)) {
        lines.push_back(*line);
        if (line->rfind(last, 0) == 0)
            break;
    }
    return lines;
}

// The demo scene drawn offscreen, whole, with the red quad at `red`.
std::optional<PixelBuffer> drawn_offscreen(DevicePoint red = { 20, 20 }, std::vector<DevicePoint> const& marks = {})
{
    auto renderer = gles::GlesRenderer::create_offscreen(demo::SIZE);
    if (!renderer) {
        ADD_FAILURE() << renderer.error().text();
        return std::nullopt;
    }
    // The scene takes its sprites from the atlas of the renderer that will draw it, so it is built
    // after the renderer and drawn by that same one.
    auto scene = demo::build(*(*renderer)->sprite_atlas(), red, marks);
    if (!(*renderer)->draw(scene))
        return std::nullopt;
    auto pixels = (*renderer)->read_pixels();
    if (!pixels)
        return std::nullopt;
    return std::move(*pixels);
}

// Distances between colour channels on the scale of 0 to 255: the largest single one, and the
// average over all channels of all pixels. The first catches a small wrong spot that the average
// would hide, the second a slight shift of the whole picture.
struct Difference {
    int worst = 0;
    double mean = 0;
};

// Compares the demo's area of the screenshot with the offscreen pixels. The window must lie whole
// on the screen at its requested origin, as Image::pixel checks no bounds, so this suits sessions
// without a window manager.
Difference difference(Image const& shot, PixelBuffer const& drawn)
{
    long total = 0;
    int worst = 0;
    for (int y = 0; y < demo::SIZE.height; ++y) {
        for (int x = 0; x < demo::SIZE.width; ++x) {
            auto on_screen = shot.pixel(WINDOW_X + x, WINDOW_Y + y);
            auto pixel = drawn.pixel(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                // The two formats differ: the screenshot's pixel is 0xRRGGBB, while the drawn one
                // has red in its top byte and a lowest byte that is ignored. Channel 0 is
                // therefore shifted by 16 and by 24, channel 2 by 0 and by 8.
                int apart = std::abs(int(on_screen >> (16 - 8 * channel) & 0xff) - int(pixel >> (24 - 8 * channel) & 0xff));
                total += apart;
                worst = std::max(worst, apart);
            }
        }
    }
    return { worst, double(total) / (demo::SIZE.width * demo::SIZE.height * 3) };
}

// Waits for the window to show what the renderer draws offscreen: the swap may reach the screen a
// moment after the demo reports its frame.
void expect_screen_shows(Session const& session, PixelBuffer const& drawn)
{
    std::optional<Image> shot;
    Difference apart;
    // Up to 50 tries 100 ms apart, about five seconds plus the time the screenshots take. Both
    // limits must hold in the same shot; the expectations below repeat them on the last one, so a
    // failure reports its real numbers.
    for (int attempt = 0; attempt < 50; ++attempt) {
        shot = session.display->screenshot();
        ASSERT_TRUE(shot);
        apart = difference(*shot, drawn);
        if (apart.worst <= 8 && apart.mean < 0.5)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(apart.worst, 8) << "largest channel difference between screen and offscreen";
    EXPECT_LT(apart.mean, 0.5) << "mean channel difference";
}

// Asks for one more frame and waits until the demo drew it.
void draw_one_more(Session const& session, std::string const& command)
{
    // The count has to be read before the command is sent; read afterwards, it could already
    // include the new frame, and the loop would wait for one more that never comes. The answers
    // are compared as whole lines. A fatal failure here ends just this helper, not the test that
    // called it.
    session.demo->write_line("frames");
    auto before = session.demo->wait_for("frames ");
    ASSERT_TRUE(before);
    session.demo->write_line(command);
    for (int attempt = 0; attempt < 100; ++attempt) {
        session.demo->write_line("frames");
        auto now = session.demo->wait_for("frames ");
        ASSERT_TRUE(now);
        if (*now != *before)
            return;
        std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the demo drew no frame after " << command;
}

// The demo's count of frames sent to the X server, or -1 when it gives no answer. "presented " is
// ten characters long, so "presented 7" yields 7.
int presented(Session const& session)
{
    session.demo->write_line("presented");
    auto line = session.demo->wait_for("presented ");
    return line ? std::stoi(line->substr(10)) : -1;
}

}

TEST(X11Platform, DrawsTheDemoSceneOnScreenAsItDrawsOffscreen)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    auto drawn = drawn_offscreen();
    ASSERT_TRUE(drawn);

    // The probes carry their expected colours as constants, so they also catch a mistake that the
    // screen and the offscreen drawing share, which the comparison at the end cannot see. They
    // come first because a failed probe names the spot.
    for (auto const& probe : demo::PROBES) {
        std::optional<Image> shot;
        for (int attempt = 0; attempt < 50; ++attempt) {
            shot = session.display->screenshot();
            ASSERT_TRUE(shot);
            auto pixel = shot->pixel(WINDOW_X + probe.x, WINDOW_Y + probe.y);
            if (std::abs(int(pixel >> 16) - probe.r) <= 3 && std::abs(int(pixel >> 8 & 0xff) - probe.g) <= 3 && std::abs(int(pixel & 0xff) - probe.b) <= 3)
                break;
            std::this_thread::sleep_for(100ms);
        }
        // Read again from the last screenshot, since the loop's own pixel is out of scope here. If
        // the loop ended early these checks pass; if it ran out of tries they report the channels
        // that are off.
        auto pixel = shot->pixel(WINDOW_X + probe.x, WINDOW_Y + probe.y);
        EXPECT_NEAR(int(pixel >> 16), probe.r, 3) << probe.what;
        EXPECT_NEAR(int(pixel >> 8 & 0xff), probe.g, 3) << probe.what;
        EXPECT_NEAR(int(pixel & 0xff), probe.b, 3) << probe.what;
    }
    expect_screen_shows(session, *drawn);
}

// The window keeps its pixels across a swap and draws again only where a frame differs from the
// last: after a move the screen is what a whole draw makes, and a frame that changes nothing is
// never sent to the X server.
TEST(X11Platform, RedrawsOnlyWhatChangedAndSendsNothingForAnUnchangedFrame)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    auto first = drawn_offscreen();
    ASSERT_TRUE(first);
    // The first frame must have reached the screen before the count is taken, so that the baseline
    // below belongs to a settled window.
    expect_screen_shows(session, *first);

    // Baseline for the counts that follow: the unchanged frame is drawn but must leave the count
    // alone, and the two changed frames must each add exactly one.
    auto sent = presented(session);
    draw_one_more(session, "frame");
    EXPECT_EQ(presented(session), sent) << "an unchanged frame reached the X server";

    auto moved = drawn_offscreen({ 60, 100 });
    ASSERT_TRUE(moved);
    draw_one_more(session, "move-red 60 100");
    EXPECT_EQ(presented(session), sent + 1);
    expect_screen_shows(session, *moved);

    // Changes in corners apart go as areas of their own, each where it belongs.
    auto marked = drawn_offscreen({ 60, 100 }, { { 300, 4 }, { 4, 230 }, { 300, 230 } });
    ASSERT_TRUE(marked);
    draw_one_more(session, "move-red 60 100 300 4 4 230 300 230");
    EXPECT_EQ(presented(session), sent + 2);
    expect_screen_shows(session, *marked);
    // The red quad moves by a single pixel and two of the three marks disappear. The places they
    // left, at (300, 4) and (300, 230), must be drawn again as well, or the old marks would stay
    // on screen.
    auto unmarked = drawn_offscreen({ 61, 100 }, { { 4, 230 } });
    ASSERT_TRUE(unmarked);
    draw_one_more(session, "move-red 61 100 4 230");
    expect_screen_shows(session, *unmarked);
}

// A frame larger than the bands a window sends at a time reaches the screen whole and in place,
// through the memory the server shares and, on a server without it, through the socket; the second
// frame changes every row, so each band's memory is written again after the server took it.
TEST(X11Platform, SendsLargeFramesBandByBandThroughSharedMemoryOrTheSocket)
{
    struct Case {
        char const* what;
        std::vector<std::string> server_arguments;
        char const* path;
    };
    Case const cases[] = {
        { "a server with shared memory", {}, "shared" },
        { "a server without it", { "-extension", "MIT-SHM" }, "socket" },
    };
    // 1000 x 700 pixels are 2.7 MiB: six bands, each of the two shared pieces written three times.
    constexpr DeviceSize size { 1000, 700 };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        // The default screen of 1024 x 768 would be too small: the window starts at (100, 100), so
        // it reaches to 1100 across and 800 down, and the pixel reads below need all of it on the
        // screen.
        session.display = PrivateDisplay::start(1200, 900, c.server_arguments);
        ASSERT_TRUE(session.display);
        session.demo = Process::start({ demo_program(), "--size", std::to_string(size.width), std::to_string(size.height) }, session.display->name(), true);
        ASSERT_TRUE(session.demo);
        ASSERT_TRUE(session.demo->wait_for("ready ", FIRST_FRAME_PATIENCE));
        session.demo->write_line("present-path");
        auto path = session.demo->wait_for("present-path ");
        ASSERT_TRUE(path);
        // Without this check both cases could take the same path and still pass on their pixels.
        // "present-path " is thirteen characters long.
        EXPECT_EQ(path->substr(13), c.path);
        for (int seed : { 0, 1 }) {
            SCOPED_TRACE(seed);
            draw_one_more(session, "stripes " + std::to_string(seed));
            int wrong = 0;
            std::string first_wrong;
            for (int attempt = 0; attempt < 50; ++attempt) {
                auto shot = session.display->screenshot();
                ASSERT_TRUE(shot);
                // Counted afresh for each screenshot, so a pass needs one shot with no wrong pixel
                // at all, not a mixture of partly updated ones.
                wrong = 0;
                for (int y = 0; y < size.height; ++y) {
                    auto want = demo::stripe_at(y, seed);
                    // Left edge, middle and right edge of each row, here columns 0, 500 and 999.
                    // That shows a band that is missing, shifted or cut short without reading all
                    // 700,000 pixels.
                    for (int x : { 0, size.width / 2, size.width - 1 }) {
                        auto pixel = shot->pixel(WINDOW_X + x, WINDOW_Y + y);
                        // Colours must match exactly. The count goes up just on a mismatch, and
                        // the text is formatted for the first one in a shot.
                        if (pixel != (std::uint32_t(want.r) << 16 | std::uint32_t(want.g) << 8 | want.b) && wrong++ == 0)
                            first_wrong = fmt::format("({}, {}) is {:06x}", x, y, pixel);
                    }
                }
                if (wrong == 0)
                    break;
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_EQ(wrong, 0) << "first wrong pixel " << first_wrong;
        }
    }
}

TEST(X11Platform, DeliversPointerInputInOrderWithClickCounts)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    // Turns a position inside the window into a move in screen coordinates; with --sync xdotool
    // waits for the pointer to arrive, so the click that follows lands there.
    auto at = [](int x, int y) { return std::vector<std::string> { "mousemove", "--sync", std::to_string(WINDOW_X + x), std::to_string(WINDOW_Y + y) }; };

    session.xdotool(at(50, 50));
    session.xdotool({ "click", "1" });
    session.xdotool(at(120, 60));
    // Two clicks 60 ms apart make a double click, counted 1 and then 2. The pointer has moved from
    // (50, 50) since the earlier click, so that one must not be counted in.
    session.xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    // X reports the wheel as buttons: 4 is one line up and 5 one line down, expected as scrolls of
    // 1 and -1 and not as presses. Button 3 is the right button.
    session.xdotool({ "click", "4" });
    session.xdotool({ "click", "5" });
    session.xdotool({ "click", "3" });
    // A press, a move and a release make a drag: the move must report the left button as held, and
    // the press must count from 1 again after the double click.
    session.xdotool({ "mousedown", "1" });
    session.xdotool(at(130, 70));
    session.xdotool({ "mouseup", "1" });
    session.demo->write_line("bounds");

    std::vector<std::string> expected {
        "move 50 50 pressed=-",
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
    auto lines = lines_until(*session.demo, "bounds");
    ASSERT_FALSE(lines.empty());
    // Drops the answer to "bounds", which is there to end the reading. The rest must equal the
    // expected list exactly, so an extra or doubled event fails too.
    lines.pop_back();
    EXPECT_EQ(lines, expected);
}

TEST(X11Platform, TypesTextWithComposeAndADistinctAltGrOnAGermanLayout)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    auto [status, output] = session.display->run({ "setxkbmap", "-layout", "de" });
    ASSERT_EQ(status, 0) << output;
    // No window manager hands out the focus here, so the pointer is put inside the window before
    // keys are sent.
    session.xdotool({ "mousemove", "--sync", std::to_string(WINDOW_X + 10), std::to_string(WINDOW_Y + 10) });

    struct Case {
        std::vector<std::string> keys;
        std::string key_down;
    };
    // Each case lists keys pressed one after the other and the key-down line they must lead to.
    // AltGr with q gives "@" with no modifier reported, since the layout used it up to choose the
    // character, and the dead circumflex shows in the text of the "e" that follows it.
    for (auto const& [keys, key_down] : std::initializer_list<Case> {
             { { "a" }, "key-down a text=a mods=- held=0" },
             { { "shift+a" }, "key-down a text=A mods=shift held=0" },
             { { "ISO_Level3_Shift+q" }, "key-down q text=@ mods=- held=0" },
             { { "dead_circumflex", "e" }, "key-down e text=ê mods=- held=0" },
             { { "ctrl+c" }, "key-down c text=- mods=ctrl held=0" },
             { { "Return" }, "key-down enter text=- mods=- held=0" },
         }) {
        for (auto const& key : keys)
            session.xdotool({ "key", key });
        session.demo->write_line("bounds");
        auto lines = lines_until(*session.demo, "bounds");
        std::vector<std::string> downs;
        // Keeps the key-downs that carry text. Those without, such as the ones a modifier key
        // itself may cause, are left out, so that the comparison below can demand exactly one.
        for (auto const& line : lines)
            if (line.rfind("key-down ", 0) == 0 && line.find(" text=-") == std::string::npos)
                downs.push_back(line);
        // An expected line without text can't be found in `downs`, so it is looked up among all
        // the lines, where other textless key-downs may stand beside it.
        if (key_down.find(" text=-") != std::string::npos) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), key_down), lines.end()) << keys.back();
            continue;
        }
        EXPECT_EQ(downs, std::vector<std::string> { key_down }) << keys.back();
    }
}

TEST(X11Platform, ReportsModifierChanges)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    session.xdotool({ "mousemove", "--sync", std::to_string(WINDOW_X + 10), std::to_string(WINDOW_Y + 10) });
    session.xdotool({ "keydown", "shift" });
    session.xdotool({ "keyup", "shift" });
    session.demo->write_line("bounds");
    std::vector<std::string> modifiers;
    for (auto const& line : lines_until(*session.demo, "bounds"))
        if (line.rfind("modifiers ", 0) == 0)
            modifiers.push_back(line);
    // Exactly two reports, one for the press and one for the release; a repeated report of an
    // unchanged state would fail.
    EXPECT_EQ(modifiers, (std::vector<std::string> { "modifiers shift capslock=0", "modifiers - capslock=0" }));
}

TEST(X11Platform, ShowsCursorStylesByTheirThemeNames)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    // The server shows the cursor of the window under the pointer, so the pointer has to be inside
    // the demo's window for its style to be visible.
    session.xdotool({ "mousemove", "--sync", std::to_string(WINDOW_X + 10), std::to_string(WINDOW_Y + 10) });

    auto* connection = xcb_connect(session.display->name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    // XFixes wants a client to announce its version before it makes other requests. Waiting for
    // the reply completes that; its content is not needed, and replies are allocated by xcb for
    // the caller to free.
    std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    auto shown_name = [&] {
        auto* reply = xcb_xfixes_get_cursor_image_and_name_reply(connection, xcb_xfixes_get_cursor_image_and_name(connection), nullptr);
        std::string name;
        if (reply) {
            // The name in the reply has no terminating zero, so its length must come from
            // `nbytes`.
            name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply), reply->nbytes);
            std::free(reply);
        }
        return name;
    };

    // The oracle is the cursor theme itself: the first name of a style that the theme has.
    std::filesystem::path theme = "/usr/share/icons/Adwaita/cursors";
    ASSERT_TRUE(std::filesystem::exists(theme));
    for (std::size_t style = 0; style < CURSOR_STYLE_COUNT; ++style) {
        // Expected when the theme has none of a style's names. Otherwise the order of
        // x11_cursor_names() decides: if the theme lacks the first name but has the second, the
        // second is expected.
        std::string expected = "left_ptr";
        for (auto name : x11_cursor_names(CursorStyle(style)))
            if (std::filesystem::exists(theme / name)) {
                expected = name;
                break;
            }
        session.demo->write_line("cursor " + std::to_string(style));
        ASSERT_TRUE(session.demo->wait_for("cursor-set"));
        // The demo's request and this query travel on different connections.
        auto shown = shown_name();
        for (int attempt = 0; attempt < 100 && shown != expected; ++attempt) {
            std::this_thread::sleep_for(20ms);
            shown = shown_name();
        }
        EXPECT_EQ(shown, expected) << "style " << style;
    }
    xcb_disconnect(connection);
}

TEST(X11Platform, MovesResizesMaximisesAndMinimisesUnderAWindowManager)
{
    auto session = open_demo(true);
    ASSERT_TRUE(session.demo);
    // The window manager chooses where the window goes, so positions here are relative to what it
    // reports, not to WINDOW_X and WINDOW_Y.
    auto before = window_info(*session.display, session.window_id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->viewable);

    // A press in the window starts a move; the pointer then carries the window along.
    session.demo->write_line("move-on-press");
    // The demo must have taken the command before the button goes down, or the press would be an
    // ordinary one and start no move.
    ASSERT_TRUE(session.demo->wait_for("armed"));
    int grab_x = before->x + 60, grab_y = before->y + 60;
    session.xdotool({ "mousemove", "--sync", std::to_string(grab_x), std::to_string(grab_y) });
    session.xdotool({ "mousedown", "1" });
    // The pointer moves on only after the demo has seen the press, since its handling of that
    // press is what starts the move.
    ASSERT_TRUE(session.demo->wait_for("down left"));
    // Five steps of 20 across and 10 down, so the window must end 100 to the right and 50 below
    // where it was.
    for (int step = 1; step <= 5; ++step)
        session.xdotool({ "mousemove", std::to_string(grab_x + 20 * step), std::to_string(grab_y + 10 * step) });
    session.xdotool({ "mouseup", "1" });
    std::optional<WindowInfo> moved;
    for (int attempt = 0; attempt < 50; ++attempt) {
        moved = window_info(*session.display, session.window_id);
        if (moved && moved->x == before->x + 100)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, before->x + 100);
    EXPECT_EQ(moved->y, before->y + 50);
    EXPECT_EQ(moved->width, before->width);

    // A press near the bottom-right corner starts a resize from that corner.
    session.demo->write_line("resize-on-press 3");
    ASSERT_TRUE(session.demo->wait_for("armed"));
    // Three pixels inside the corner, so that the press still lands in the demo's window. Four
    // steps of 15 and 10 then add 60 to the width and 40 to the height, while the left edge stays
    // where it is.
    int corner_x = moved->x + moved->width - 3, corner_y = moved->y + moved->height - 3;
    session.xdotool({ "mousemove", "--sync", std::to_string(corner_x), std::to_string(corner_y) });
    session.xdotool({ "mousedown", "1" });
    ASSERT_TRUE(session.demo->wait_for("down left"));
    for (int step = 1; step <= 4; ++step)
        session.xdotool({ "mousemove", std::to_string(corner_x + 15 * step), std::to_string(corner_y + 10 * step) });
    session.xdotool({ "mouseup", "1" });
    ASSERT_TRUE(session.demo->wait_for("resized "));
    std::optional<WindowInfo> resized;
    for (int attempt = 0; attempt < 50; ++attempt) {
        resized = window_info(*session.display, session.window_id);
        if (resized && resized->width == moved->width + 60)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width, moved->width + 60);
    EXPECT_EQ(resized->height, moved->height + 40);
    EXPECT_EQ(resized->x, moved->x);

    session.demo->write_line("zoom");
    std::optional<WindowInfo> zoomed;
    for (int attempt = 0; attempt < 50; ++attempt) {
        zoomed = window_info(*session.display, session.window_id);
        if (zoomed && zoomed->width > 900)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(zoomed);
    EXPECT_GT(zoomed->width, 900) << "a maximised window spans the 1024 pixel screen but for the frame";
    session.demo->write_line("bounds");
    auto bounds = session.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=1"), std::string::npos) << *bounds;

    session.demo->write_line("minimize");
    std::optional<WindowInfo> minimised;
    for (int attempt = 0; attempt < 50; ++attempt) {
        minimised = window_info(*session.display, session.window_id);
        // A minimised window still exists and can be queried; what changes is that it is no longer
        // viewable.
        if (minimised && !minimised->viewable)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(minimised);
    EXPECT_FALSE(minimised->viewable);
}

TEST(X11Platform, ScalesByTheDesktopsTextDpi)
{
    auto display = PrivateDisplay::start();
    ASSERT_TRUE(display);
    // Xft.dpi 192 is twice the 96 of scale 1. The connection stays open: a server whose last
    // client leaves starts afresh, without the resources.
    auto* connection = xcb_connect(display->name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    std::string resources = "Xft.antialias:\t1\nXft.dpi:\t192\n";
    auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The value is in 8-bit units, so the length given is the string's size in bytes.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, std::uint32_t(resources.size()), resources.data());
    xcb_flush(connection);
    // A round trip: the server handles a connection's requests in order, so once this reply is
    // here the property is set. The demo is started after that and finds it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    auto demo = Process::start({ demo_program() }, display->name(), true);
    ASSERT_TRUE(demo);
    auto ready = demo->wait_for("ready ", FIRST_FRAME_PATIENCE);
    ASSERT_TRUE(ready);
    auto info = window_info(*display, ready->substr(6));
    ASSERT_TRUE(info);
    // At scale 2 the requested origin of 100 becomes 200 on the screen, and the 320 x 240 window
    // takes 640 x 480 pixels.
    EXPECT_EQ(info->x, 200);
    EXPECT_EQ(info->width, 640);
    EXPECT_EQ(info->height, 480);

    // (300, 260) on the screen is (100, 60) from the window's origin at (200, 200), and half of
    // that gives the expected (50, 30).
    EXPECT_EQ(display->run({ "xdotool", "mousemove", "--sync", "300", "260" }).first, 0);
    demo->write_line("bounds");
    auto lines = lines_until(*demo, "bounds");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "move 50 30 pressed=-") << "pointer positions in logical pixels";
    EXPECT_EQ(lines.back(), "bounds 100 100 320 240 state=0");
    xcb_disconnect(connection);
}

TEST(X11Platform, TakesCompositionsAndCommittedTextFromAnInputMethod)
{
    auto display = PrivateDisplay::start();
    ASSERT_TRUE(display);
    auto server = Process::start({ test_program("xim_server") }, display->name(), true);
    ASSERT_TRUE(server);
    // The input method has to be running before the demo starts with XMODIFIERS naming it.
    ASSERT_TRUE(server->wait_for("ready"));
    auto demo = Process::start({ demo_program() }, display->name(), true, { "XMODIFIERS=@im=ivratest" });
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->wait_for("ready ", FIRST_FRAME_PATIENCE));
    // The demo's caret sits at (30, 40) with a height of 16: the spot is its foot.
    auto spot = server->wait_for("spot ");
    ASSERT_TRUE(spot);
    EXPECT_EQ(*spot, "spot 30 56");

    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(display->run(args).first, 0);
    };
    xdotool({ "mousemove", "--sync", std::to_string(WINDOW_X + 10), std::to_string(WINDOW_Y + 10) });
    // The input method takes k and j: they show up as composition, commit and unmark lines, with
    // no key-down of their own. The caret of 2 counts the characters of the composition, not its
    // UTF-8 bytes, of which there are six.
    xdotool({ "key", "k" });
    xdotool({ "key", "j" });
    xdotool({ "key", "a" });
    xdotool({ "key", "ctrl+h" });
    xdotool({ "key", "b" });
    demo->write_line("bounds");
    std::vector<std::string> seen;
    // Leaves out pointer and modifier lines, but keeps the order between input method and key
    // lines, which is part of what is checked.
    for (auto const& line : lines_until(*demo, "bounds"))
        if (line.rfind("ime-", 0) == 0 || line.rfind("key-down", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string> {
                        "ime-preedit かん caret=2",
                        "ime-commit 漢字",
                        "ime-unmark",
                        "key-down a text=a mods=- held=0",
                        "key-down control text=- mods=- held=0",
                        "key-down h text=- mods=ctrl held=0",
                        "key-down b text=b mods=- held=0",
                    }))
        << "keys the input method does not take come back as keys with their text, which the window types "
           "(the platform types nothing itself); a key it hands back late keeps the modifiers it was pressed with";
}

// CPU time is what the kernel counts for the process, not a wall-clock race: a loop that sleeps in
// poll accrues none, one that ticks or spins shows at once.
TEST(X11Platform, AnIdleWindowUsesNoProcessorTime)
{
    auto session = open_demo();
    ASSERT_TRUE(session.demo);
    auto cpu_ticks = [&] {
        std::ifstream stat("/proc/" + std::to_string(session.demo->pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The second field is the program's name in parentheses and may itself hold spaces or
        // parentheses. Reading therefore starts two characters after the last ")", at the third
        // field, which is why the index begins at 3. Fields 14 and 15 are the time spent in user
        // and in kernel mode, in clock ticks.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index) {
            if (index == 14)
                utime = std::stol(field);
            if (index == 15) {
                stime = std::stol(field);
                break;
            }
        }
        return utime + stime;
    };
    // Let the first frame's work settle.
    std::this_thread::sleep_for(500ms);
    auto before = cpu_ticks();
    std::this_thread::sleep_for(10s);
    auto used = cpu_ticks() - before;
    auto ticks_per_second = sysconf(_SC_CLK_TCK);
    // With 100 ticks a second, nine ticks in the ten seconds give 0.09 and pass, while ten give
    // 0.1 and fail.
    EXPECT_LT(double(used) / double(ticks_per_second), 0.1) << "seconds of processor time in 10 s idle (1% of a core)";
}

/*
 * Checks how a window's place is read from, checked against and written to the "window" record of
 * the app's settings file. FrameFixture starts the settings on two side-by-side displays; a test
 * then either puts a record in the file and loads it, or opens a tracked window, moves it through
 * the headless platform and steps the manual clock past the 500 ms save delay. Outcomes are judged
 * from the file, the captured log and the unreadable and unsaved entries of Current. Reading the
 * log empties it, so the order of those reads matters.
 */
#include <gtest/gtest.h>

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ui/settings/frame.h"
#include "ui/settings/panels.h"
#include "ui/settings/tests/settings_fixture.h"

namespace ulvo_ui::settings::frame {
namespace {

using namespace settings::support;
using ivra::px;
using State = ivra::WindowBounds::State;

std::shared_ptr<ivra::platform::Display const> display(std::uint32_t id, float x, float y, float width, float height)
{
    auto made = std::make_shared<ivra::platform::Display>();
    made->id = id;
    made->bounds = { { px(x), px(y) }, { px(width), px(height) } };
    made->default_window_bounds = made->bounds;
    return made;
}

WindowFrame windowed(float x, float y, float width, float height)
{
    return { State::Windowed, { { px(x), px(y) }, { px(width), px(height) } } };
}

struct FrameFixture : SettingsFixture {
    FrameFixture()
    {
        // The displays meet at x = 1000, and both are in place before init() runs.
        fx.app.platform->set_displays({ display(1, 0, 0, 1000, 800), display(2, 1000, 0, 1000, 800) });
        init();
    }

    // The record is spliced in as raw JSON and the whole file is replaced, so any other key in it
    // is lost.
    void write_record(std::string const& record) { replace_file(own_file(), R"({"window": )" + record + "}"); }

    // Reads the file at the time of the call: tests write records after the constructor has run
    // init() and still see them here.
    std::optional<WindowFrame> load()
    {
        return update([](ivra::App& app) { return load_frame(ulvo_platform::AppKind::UlvoTable, app); });
    }

    // A window of the app's, its frame tracked.
    ivra::WindowHandle<ivra::testing::TestView> open()
    {
        ivra::WindowOptions options;
        options.bounds = windowed(100, 100, 1100, 720);
        auto handle = fx.open({}, options).first;
        fx.in_window(handle, [](ivra::Window& window, ivra::App& app) { track_window(ulvo_platform::AppKind::UlvoTable, window, app); });
        return handle;
    }

    ivra::platform::headless::HeadlessWindow& platform_window() { return fx.platform_window(0); }

    // Counts the saves since the log was last taken. The call drains the whole log, lines that do
    // not match included, so a second call straight after it gives 0.
    std::size_t writes(char const* key = "window") { return logged(std::string("settings: ") + key + " saved in").size(); }

    // Shuts the app down without moving the clock in the test, so a save logged here does not come
    // from the 500 ms wait running out.
    void quit()
    {
        auto cell = fx.app.cell->borrow_mut();
        cell->shutdown();
    }
};

TEST(FrameRecord, OnlyACompleteRecordOfAPossibleWindowIsRestored)
{
    struct Case {
        char const* record;
        std::optional<WindowFrame> expected;
    };
    // One bad field refuses the whole record: the mode is case-sensitive, a number in quotes is
    // not converted, and width must be above zero. 1e39 is a valid double but beyond the largest
    // float, about 3.4e38, so it is refused too. A null record counts as unreadable, not as
    // absent.
    for (auto const& c : std::initializer_list<Case> {
             { R"({"mode": "windowed", "x": 10, "y": 20, "width": 800, "height": 600})", windowed(10, 20, 800, 600) },
             { R"({"mode": "fullscreen", "x": 0.5, "y": 0.25, "width": 999.5, "height": 600})", WindowFrame { State::Fullscreen, { { px(0.5f), px(0.25f) }, { px(999.5f), px(600) } } } },
             { R"({"mode": "Maximized", "x": 10, "y": 10, "width": 800, "height": 600})", std::nullopt },
             { R"({"mode": "windowed", "x": "3", "y": 10, "width": 800, "height": 600})", std::nullopt },
             { R"({"mode": "windowed", "x": 10, "y": 10, "width": 800})", std::nullopt },
             { R"({"x": 10, "y": 10, "width": 800, "height": 600})", std::nullopt },
             { R"({"mode": "windowed", "x": 10, "y": 10, "width": -500, "height": 600})", std::nullopt },
             { R"({"mode": "windowed", "x": 10, "y": 10, "width": 0, "height": 600})", std::nullopt },
             { R"({"mode": "windowed", "x": 10, "y": 10, "width": 800, "height": 1e39})", std::nullopt },
             { R"({"mode": "windowed", "x": -1e39, "y": 10, "width": 800, "height": 600})", std::nullopt },
             { R"([10, 10, 800, 600])", std::nullopt },
             { "null", std::nullopt },
         }) {
        FrameFixture f;
        f.write_record(c.record);
        // Drops what init() logged, so the exact comparison below sees only the lines of this
        // load.
        ivra::testing::take_logs();
        auto loaded = f.load();
        EXPECT_EQ(loaded, c.expected) << c.record;
        auto unreadable = f.current().unreadable;
        if (c.expected) {
            EXPECT_TRUE(unreadable.empty()) << c.record;
            continue;
        }
        // Parsing and dumping brings the record to the compact form the message quotes: "[10, 10,
        // 800, 600]" becomes "[10,10,800,600]".
        auto text = "the window place cannot be " + Json::parse(c.record).dump();
        EXPECT_EQ(unreadable["window"], text) << c.record;
        EXPECT_EQ(f.logged("unreadable"), std::vector<std::string> { "ERROR ulvo_ui::settings::frame: settings: the window place is unreadable: " + text })
            << c.record;
    }
}

TEST(FrameRecord, IsRestoredOnlyWhenItsCentreLiesOnADisplay)
{
    std::vector displays { display(1, 0, 0, 1000, 800), display(2, 1000, 0, 1000, 800) };
    struct Case {
        char const* what;
        float centre_x;
        float centre_y;
        bool on_a_display;
    };
    // A display owns its left and top edges but not its right and bottom ones: x = 1000 is on the
    // second display, which spans 1000 to 2000, while x = 2000 is on none.
    for (auto const& c : std::initializer_list<Case> {
             { "the first display's top left corner", 0, 0, true },
             { "the second's left edge", 1000, 400, true },
             { "the second's right edge", 2000, 400, false },
             { "the bottom edge", 500, 800, false },
             { "just above the bottom edge", 500, 799.5f, true },
             { "left of everything", -0.5f, 400, false },
             { "far right", 5000 + 550, 360, false },
         }) {
        // Half of 800 by 600 is taken off the centre to get the origin, so a centre of (0, 0)
        // means a window at (-400, -300), mostly off screen yet accepted.
        EXPECT_EQ(centre_on_a_display(windowed(c.centre_x - 400, c.centre_y - 300, 800, 600), displays), c.on_a_display) << c.what;
    }

    FrameFixture f;
    ivra::testing::take_logs();
    EXPECT_EQ(f.load(), std::nullopt) << "no file";
    f.write_record(R"({"mode": "maximized", "x": 10, "y": 10, "width": 800, "height": 600})");
    EXPECT_EQ(f.load(), (WindowFrame { State::Maximized, { { px(10), px(10) }, { px(800), px(600) } } }));
    // The record's centre is (10 + 400, 10 + 300) = (410, 310), which lay on display 1. With only
    // display 2 left, starting at x = 1000, nothing contains it.
    f.fx.app.platform->set_displays({ display(2, 1000, 0, 1000, 800) });
    EXPECT_EQ(f.load(), std::nullopt) << "its display has gone";
    // Neither a missing file nor a place off every display is an error: both give no frame, with
    // no log line and no unreadable entry.
    EXPECT_TRUE(ivra::testing::take_logs().empty());
    EXPECT_TRUE(f.current().unreadable.empty());
}

TEST(FrameRecord, ResizesAreWrittenOnceHalfASecondAfterTheLastInTheRecordsLayout)
{
    FrameFixture f;
    f.open();
    ivra::testing::take_logs();
    for (int i = 0; i < 3; ++i) {
        // Pauses only between resizes, at 0, 100 and 200 ms, so the 499 ms that follow count from
        // the last one and the save falls due at 700 ms.
        if (i > 0)
            f.advance(100ms);
        f.platform_window().simulate_resize({ px(900.0f + i), px(700) });
    }
    f.advance(499ms);
    EXPECT_EQ(f.writes(), 0u) << "nothing until 500 ms after the last";
    f.advance(1ms);
    EXPECT_EQ(f.writes(), 1u);
    f.platform_window().simulate_move({ px(30), px(40) });
    f.advance(500ms);
    EXPECT_EQ(f.writes(), 1u) << "the move's own write";
    f.advance(5s);
    EXPECT_EQ(f.writes(), 0u);
    // The width is 902, from the third resize, and the position comes from the later move. Numbers
    // are written as floating point and the keys in this fixed order.
    EXPECT_EQ(read_json(f.own_file())["window"].dump(), R"({"mode":"windowed","x":30.0,"y":40.0,"width":902.0,"height":700.0})");
    EXPECT_TRUE(f.current().unsaved.empty());
}

TEST(FrameRecord, TheQuitWritesOnlyAFrameNotYetOnDiskAndAReleasedFrameNothing)
{
    struct Case {
        char const* what;
        bool resized;
        bool panel_dragged;
        bool frame_released;
        std::size_t window_writes;
        std::size_t panel_writes;
    };
    // Opening and tracking a window is not itself a change to save, hence 0 writes in the first
    // row. In the last row the panel save still happens although the window's is dropped.
    for (auto const& c : std::initializer_list<Case> {
             { "no report since start", false, false, false, 0, 0 },
             { "100 ms after a resize", true, false, false, 1, 0 },
             { "a resize and a panel drag", true, true, false, 1, 1 },
             { "the frame released", true, true, true, 0, 1 },
         }) {
        FrameFixture f;
        f.open();
        ivra::testing::take_logs();
        if (c.resized)
            f.platform_window().simulate_resize({ px(1200), px(800) });
        if (c.panel_dragged)
            f.update([](ivra::App& app) { panels::set_panel_width(panels::Side::Right, 300, app); });
        // Well short of 500 ms, so the saves are still waiting when the app quits.
        f.advance(100ms);
        // Dropping the tracked frames before the quit takes the pending window save with them.
        if (c.frame_released)
            f.update([](ivra::App& app) { app.global_mut<Frames>().frames.clear(); });
        f.quit();
        // Taken once and counted several times, since f.writes() would empty the log at the first
        // count.
        auto logs = ivra::testing::take_logs();
        auto count = [&](std::string const& part) { return std::ranges::count_if(logs, [&](auto const& line) { return line.find(part) != std::string::npos; }); };
        EXPECT_EQ(count("settings: window saved in"), c.window_writes) << c.what;
        EXPECT_EQ(count("settings: panels saved in"), c.panel_writes) << c.what;
        EXPECT_EQ(count("timed out waiting on app_will_quit"), 0) << c.what;
        EXPECT_EQ(count("ERROR"), 0) << c.what << "\n"
                                     << fmt::format("{}", fmt::join(logs, "\n"));
        if (c.window_writes) {
            EXPECT_EQ(read_json(f.own_file())["window"]["width"], 1200.0) << c.what;
        }
        // The task the resize started finds nothing left to write, or its frame gone.
        f.advance(1s);
        // By now 1.1 s have passed since the resize, more than the 500 ms wait. Any line that
        // mentions settings fails the test, be it a second save or an error.
        auto later = f.logged("settings");
        EXPECT_TRUE(later.empty()) << c.what << "\n"
                                   << fmt::format("{}", fmt::join(later, "\n"));
    }
}

TEST(FrameRecord, AMaximisedWindowIsWrittenWithTheBoundsItReports)
{
    FrameFixture f;
    f.open();
    f.platform_window().zoom();
    f.advance(500ms);
    EXPECT_EQ(read_json(f.own_file())["window"].dump(), R"({"mode":"maximized","x":0.0,"y":0.0,"width":1000.0,"height":800.0})");
    // The round trip works because the centre of the written bounds, (500, 400), lies on the first
    // display.
    EXPECT_EQ(f.load(), (WindowFrame { State::Maximized, { { px(0), px(0) }, { px(1000), px(800) } } }));
}

}
}

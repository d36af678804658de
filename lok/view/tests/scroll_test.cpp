/*
 * Checks the geometry of a view through ViewFixture: tile sizes, zoom steps, wheel input, frozen
 * panes, which tiles are kept, scrolling to a rectangle, and conversions in both directions. A
 * test typically sets zoom, scale, sheet geometry or frozen extents, then calls frame, which gives
 * the view its canvas size, and then settle where the arrival of tiles matters. Scroll positions
 * are in twips, 15 to a pixel at zoom 1. Some tests write them straight into the view, so another
 * frame has to follow before the visible tiles are looked at.
 */
#include <cmath>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "lok/view/tests/view_fixture.h"

// Zoom, scrolling, panes and the conversions between window pixels and the engine's twips.
namespace ulvo_lok::view {
namespace {

using testing::ViewFixture;

// The side is 256 times zoom times scale, rounded and kept between 1 and 2048. So 0.67 gives
// 171.52 and becomes 172, 0.0001 gives about 0.03 and is raised to 1, and zoom 4 at scale 3 would
// be 3072 but stops at 2048.
TEST(TileSide, RoundsHalvesAwayAndCapsTheSide)
{
    struct Case {
        float zoom;
        float scale;
        std::uint32_t side;
    };
    for (auto const& c : std::initializer_list<Case> {
             { 1, 1, 256 }, { 1, 2, 512 }, { 0.67f, 1, 172 }, { 1.25f, 1.25f, 400 }, { 0.0001f, 1, 1 }, { 4, 2, 2048 }, { 4, 3, 2048 } })
        EXPECT_EQ(tile_side(c.zoom, c.scale), c.side) << c.zoom << " x " << c.scale;
    // A tile covers 3840 twips at any zoom, which is 256 pixels of 15 twips. Computed from zoom
    // and scale alone the ratio would be 3072 / 3840, and positions would no longer agree with the
    // capped tile.
    EXPECT_DOUBLE_EQ(pixels_per_twip(4, 3), 2048.0 / 3840.0) << "the capped side sets the pixels per twip too";
}

TEST(Zoom, StepsThroughTheFixedStepsInSinglePrecision)
{
    struct Case {
        float from;
        float up;
        float down;
    };
    for (auto const& c : std::initializer_list<Case> {
             { 1, 1.25f, 0.8f }, { 0.99f, 1, 0.8f }, { 0.999f, 1.25f, 0.8f }, { 3, 4, 2 }, { 4, 4, 3 }, { 0.25f, 0.5f, 0.25f } }) {
        EXPECT_EQ(zoom_step_up(c.from), c.up) << c.from;
        EXPECT_EQ(zoom_step_down(c.from), c.down) << c.from;
    }
}

TEST(Zoom, ClampsAndKeepsTilesForAZoomItAlreadyHas)
{
    ViewFixture fx;
    fx.frame(767, 511);
    fx.settle();
    for (auto [asked, got] : { std::pair { 10.0f, 4.0f }, { 0.1f, 0.25f } }) {
        fx.with_view([&](LokView& view, auto& cx) { view.zoom_to(asked, cx); });
        EXPECT_EQ(fx.state().zoom, got);
    }
    fx.with_view([&](LokView& view, auto& cx) { view.zoom_to(1, cx); });
    fx.frame(767, 511);
    fx.settle();
    // Counted after settle, so no tile still under way can change the number. No frame follows the
    // second zoom_to, so a cache emptied by it would show up in the count.
    auto held = fx.state().tiles.size();
    fx.with_view([&](LokView& view, auto& cx) { view.zoom_to(1.00005f, cx); });
    EXPECT_EQ(fx.state().tiles.size(), held);
}

TEST(Wheel, ScrollsFortyPixelsALineAndControlZoomsAroundThePointer)
{
    // Three lines of 40 pixels are 120 pixels, or 1800 twips at zoom 1. At zoom 2 a pixel covers
    // 7.5 twips, hence 900. A negative delta scrolls down.
    for (auto [zoom, moved] : { std::pair { 1.0f, 1800 }, { 2.0f, 900 } }) {
        ViewFixture fx;
        fx.with_view([&](LokView& view, auto& cx) { view.zoom_to(zoom, cx); });
        fx.frame(767, 511);
        fx.with_view([&](LokView& view, auto& cx) {
            view.on_scroll_wheel(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Lines, 0, -3 }, { ivra::px(100), ivra::px(100) }, {} }, cx);
        });
        EXPECT_EQ(fx.state().scroll_y, moved) << zoom;
        fx.with_view([&](LokView& view, auto& cx) {
            view.on_scroll_wheel(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Lines, 0, 30 }, { ivra::px(100), ivra::px(100) }, {} }, cx);
        });
        EXPECT_EQ(fx.state().scroll_y, 0) << "scrolling up stops at the top";
    }

    ViewFixture fx;
    fx.with_view([&](LokView& view, auto& cx) { view.zoom_to(0.67f, cx); });
    fx.frame(767, 511);
    fx.with_view([&](LokView& view, auto& cx) {
        view.on_scroll_wheel(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Lines, 0, 10 }, { ivra::px(100), ivra::px(100) }, {} }, cx);
    });
    ivra::Point<ivra::Pixels> pointer { ivra::px(400), ivra::px(300) };
    // The engine position under the pointer is taken before the zoom and converted back after it.
    // The two agree only if the zoom also adjusts the scroll, and a pixel is allowed for rounding.
    auto under = fx.with_view([&](LokView& view, auto&) { return view.window_to_engine(pointer); });
    ivra::Modifiers control;
    control.control = true;
    fx.with_view([&](LokView& view, auto& cx) { view.on_scroll_wheel(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Lines, 0, 1 }, pointer, control }, cx); });
    // With control held, one line is one zoom step: from 0.67 the next step up is 0.8.
    EXPECT_EQ(fx.state().zoom, 0.8f);
    auto back = fx.with_view([&](LokView& view, auto&) { return view.engine_to_window(under); });
    EXPECT_NEAR(back.x.value, pointer.x.value, 1);
    EXPECT_NEAR(back.y.value, pointer.y.value, 1);

    fx.with_view([&](LokView& view, auto& cx) {
        view.on_scroll_wheel(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Pixels, 0, 200 }, pointer, control }, cx);
    });
    // Deltas in pixels zoom continuously instead of by steps: 200 pixels multiply the zoom by e,
    // here to about 2.17, which is still under the limit of 4.
    EXPECT_NEAR(fx.state().zoom, 0.8f * std::exp(1.0f), 1e-4);
}

TEST(Panes, FrozenColumnsStayAndTheScrolledOnesStartAfterThem)
{
    ViewFixture fx;
    fx.with_view([](LokView& view, auto& cx) { view.set_frozen({ 1000, 0 }, cx); });
    fx.frame(767, 511);
    fx.with_view([](LokView& view, auto&) { view.scroll_x = 20000; });
    fx.frame(767, 511);
    auto width = std::int32_t(std::lround(767 * 15.0));
    auto ranges = fx.with_view([&](LokView& view, auto&) { return view.column_ranges(width).list(); });
    // A range holds its start and end in the document and its start on the canvas. The width is
    // 11505 twips, so the scrolled pane runs from 1000 + 20000 to 20000 + 11505 = 31505 and is
    // placed at 1000, right after the frozen one.
    EXPECT_EQ(ranges, (std::vector<PaneRange> { { 0, 1000, 0 }, { 21000, 20000 + width, 1000 } }));
    std::set<std::int32_t> columns;
    for (auto key : fx.state().visible)
        columns.insert(key.column);
    EXPECT_TRUE(columns.contains(0));
    // Tile columns 1 to 4 cover 3840 to 19200 twips, which falls wholly in the gap between the two
    // ranges. Column 5 starts at 19200 and so contains 21000.
    for (int hidden = 1; hidden <= 4; ++hidden)
        EXPECT_FALSE(columns.contains(hidden)) << hidden;
    EXPECT_TRUE(columns.contains(5));
}

TEST(Panes, ACanvasNarrowerThanTheFrozenWidthScrollsNothing)
{
    ViewFixture fx;
    fx.with_view([](LokView& view, auto& cx) { view.set_frozen({ 9000, 0 }, cx); });
    auto ranges = fx.with_view([&](LokView& view, auto&) { return view.column_ranges(3000).list(); });
    // The scrolled range is empty, its end held at its start. Without that it would run backwards,
    // from 9000 to 3000.
    EXPECT_EQ(ranges, (std::vector<PaneRange> { { 0, 9000, 0 }, { 9000, 9000, 9000 } }));
}

TEST(FarTiles, KeepOneViewportAndATileAroundWhatIsVisible)
{
    ViewFixture fx(client::DocumentKind::Spreadsheet, 200000, 20000);
    // W = 7680 twips: visible columns 0 to 2, a margin of 3.
    fx.frame(512, 255);
    fx.settle();
    std::set<std::int32_t> cached;
    for (auto const& [key, tile] : fx.state().tiles)
        cached.insert(key.column);
    EXPECT_EQ(cached, (std::set<std::int32_t> { 0, 1, 2 }));
    fx.with_view([](LokView& view, auto&) { view.scroll_x = 15360; });
    fx.frame(512, 255);
    fx.settle();
    cached.clear();
    for (auto const& [key, tile] : fx.state().tiles)
        cached.insert(key.column);
    // Twips 15360 to 23040 show columns 4 to 6. The margin is the viewport's two tiles plus one,
    // so columns from 1 on are kept. Column 3 lies within the margin but was never visible, so it
    // was never asked for.
    EXPECT_EQ(cached, (std::set<std::int32_t> { 1, 2, 4, 5, 6 })) << "column 0 went, 1 and 2 stay";
}

TEST(Reveal, ScrollsOnlyAsFarAsNeededAndNeverForTheFrozenRows)
{
    ViewFixture fx;
    fx.frame(767, 511);
    fx.with_view([](LokView& view, auto&) { view.scroll_to_reveal({ 1000, 1000, 500, 300 }); });
    EXPECT_EQ(fx.state().scroll_x, 0);
    EXPECT_EQ(fx.state().scroll_y, 0);
    fx.with_view([](LokView& view, auto&) { view.scroll_to_reveal({ 1000, 50000, 500, 300 }); });
    // The rectangle's bottom edge, 50300, is brought to the bottom of the canvas, 7665 twips high:
    // the scroll becomes 42635 and no more.
    EXPECT_EQ(fx.state().scroll_y, 50300 - std::lround(511 * 15.0));

    fx.with_view([](LokView& view, auto& cx) { view.set_frozen({ 0, 2000 }, cx); });
    auto before = fx.state().scroll_y;
    fx.with_view([](LokView& view, auto&) { view.scroll_to_reveal({ 1000, 500, 500, 300 }); });
    EXPECT_EQ(fx.state().scroll_y, before) << "a cell in the frozen rows needs no scrolling";
}

TEST(Reveal, TheScreenIsInProgressFromTheScrollUntilItsTilesCame)
{
    ViewFixture fx;
    fx.frame(767, 511);
    fx.settle();
    EXPECT_FALSE(fx.state().screen_in_progress()) << "everything shown";
    fx.with_view([](LokView& view, auto&) { view.scroll_to_reveal({ 1000, 90000, 500, 300 }); });
    EXPECT_TRUE(fx.state().screen_in_progress()) << "scrolled, before the frame asks for its tiles";
    // Holding the engine keeps the view between asking and receiving, so the next check can't be
    // overtaken by tiles that arrive quickly.
    fx.engine->hold();
    fx.frame(767, 511);
    EXPECT_TRUE(fx.state().screen_in_progress()) << "its tiles asked for";
    fx.engine->release();
    fx.settle();
    fx.frame(767, 511);
    fx.settle();
    EXPECT_FALSE(fx.state().screen_in_progress()) << "its tiles came";
}

TEST(Conversion, WindowToEngineAndBackStaysWithinADevicePixel)
{
    std::mt19937 random(29);
    for (int round = 0; round < 200; ++round) {
        float scale = std::array { 1.0f, 1.25f, 2.0f }[round % 3];
        std::vector<sheet::AxisRun> rows;
        std::uint32_t last = 0;
        for (int run = 0; run < 20; ++run) {
            // Adding at least 1 keeps the last row of the runs strictly rising. About a third of
            // the runs get height 0, so positions next to rows without height are tried too.
            last += 1 + random() % 40;
            rows.push_back({ last, std::int32_t(random() % 3 == 0 ? 0 : 120 + random() % 900) });
        }
        ViewFixture fx;
        // The result lies between 0.25 and 3.999, within the zoom limits, so zoom_to has nothing
        // to clamp.
        float zoom = 0.25f + float(random() % 3750) / 1000.0f;
        fx.with_view([&](LokView& view, auto& cx) {
            view.set_scale(scale);
            view.set_sheet_geometry(sheet::SheetGeometry { sheet::SheetAxis(rows), sheet::SheetAxis({ { 16383, 1280 } }) }, cx);
            view.zoom_to(zoom, cx);
            view.scroll_y = std::int32_t(random() % 20000);
        });
        fx.frame(767, 511);
        ivra::Point<ivra::Pixels> at { ivra::px(float(random() % 760)), ivra::px(float(random() % 500)) };
        auto engine = fx.with_view([&](LokView& view, auto&) { return view.window_to_engine(at); });
        auto back = fx.with_view([&](LokView& view, auto&) { return view.engine_to_window(engine); });
        // Window pixels are logical ones, so one device pixel is 1 / scale: at scale 2 the round
        // trip may be off by half a pixel.
        EXPECT_NEAR(back.x.value, at.x.value, 1 / scale) << "zoom " << zoom << " scale " << scale;
        EXPECT_NEAR(back.y.value, at.y.value, 1 / scale) << "zoom " << zoom << " scale " << scale;
    }
}

TEST(Conversion, OneAxisAtATimeGivesTheSamePixelsAsThePoint)
{
    std::mt19937 random(31);
    for (int round = 0; round < 50; ++round) {
        std::vector<sheet::AxisRun> columns, rows;
        std::uint32_t column = 0, row = 0;
        for (int run = 0; run < 12; ++run) {
            column += 1 + random() % 30;
            row += 1 + random() % 60;
            columns.push_back({ column, std::int32_t(random() % 4 == 0 ? 0 : 300 + random() % 2000) });
            rows.push_back({ row, std::int32_t(random() % 4 == 0 ? 0 : 120 + random() % 600) });
        }
        ViewFixture fx;
        fx.with_view([&](LokView& view, auto& cx) {
            view.set_scale(std::array { 1.0f, 1.25f, 2.0f }[round % 3]);
            // Every fifth round runs without sheet geometry and every second one with frozen
            // extents, so both ways of converting are compared with and without panes.
            if (round % 5 != 0)
                view.set_sheet_geometry(sheet::SheetGeometry { sheet::SheetAxis(columns), sheet::SheetAxis(rows) }, cx);
            view.zoom_to(0.25f + float(random() % 3750) / 1000.0f, cx);
            if (round % 2 == 0)
                view.set_frozen({ std::int32_t(random() % 6000), std::int32_t(random() % 3000) }, cx);
        });
        fx.frame(767, 511);
        fx.with_view([&](LokView& view, auto&) {
            view.scroll_x = std::int32_t(random() % 40000);
            view.scroll_y = std::int32_t(random() % 40000);
        });
        fx.with_view([&](LokView& view, auto&) {
            // Both functions are made once and used for 40 positions. Nothing changes the view in
            // between, so they and engine_to_window work from the same zoom, scroll and panes, and
            // the results must be equal, not just near.
            auto along_x = view.engine_to_window_along(0), along_y = view.engine_to_window_along(1);
            for (int i = 0; i < 40; ++i) {
                std::int32_t x = std::int32_t(random() % 60000), y = std::int32_t(random() % 60000);
                auto point = view.engine_to_window({ x, y });
                EXPECT_EQ(along_x(x), point.x.value) << "round " << round << " x " << x;
                EXPECT_EQ(along_y(y), point.y.value) << "round " << round << " y " << y;
            }
        });
    }
}
}
}

/*
 * Checks the side panels, the page fade and the close button of the shell at two levels. The
 * width, drag, slide and fade logic is called directly with made-up times and pointer positions,
 * so its expected values can be worked out by hand. After that ShellFixture draws a real Shell in
 * a test window: a test sets the fixture's fields, redraws, steps the clock and reads coloured
 * quads out of the scene to learn what shows and how wide it is. Mouse drags change the stored
 * widths, which reach a save callback after a pause, and the callback fills a list the tests read.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "framework/element/empty_view.h"
#include "framework/element/view.h"
#include "ui/settings/panels.h"
#include "ui/shell/page.h"
#include "ui/shell/panel.h"
#include "ui/shell/shell.h"

namespace ulvo_ui::shell {
namespace {

using ivra::App;
using ivra::Window;
using settings::panels::Side;
using settings::panels::Widths;
using namespace std::chrono_literals;

// Used as an input only. NaN equals nothing, itself included, so an expected NaN could not pass
// EXPECT_FLOAT_EQ.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The rows pin down how the limits meet. A stored left of 1000 in 1100 px is cut to 45 % of the
// viewport, 495; beside a right panel it gets only 1100 - 360 - 280 = 460, because the right
// panel's minimum is set aside first. A stored 50 is raised to the left minimum of 160.
TEST(PanelLayout, FitsThePanelsBesideAPageOfAtLeast360)
{
    struct Case {
        char const* what;
        float viewport;
        Widths stored;
        bool left;
        bool right;
        PanelLayout expected;
    };
    // A lone panel with too little room reports that room as its width and does not show: 500 -
    // 360 = 140 is under 160, and 600 - 360 = 240 is under 280. With both at 700 px, the page and
    // the left panel leave 700 - 360 - 220 = 120, so the right one is hidden. A viewport that is
    // not finite falls back to the minimum widths.
    std::vector<Case> cases = {
        { "1100, both, defaults", 1100, {}, true, true, { 220, 320, true, true } },
        { "700, both: the right gives way", 700, {}, true, true, { 220, 280, true, false } },
        { "500, left only: no room", 500, {}, true, false, { 140, 280, false, false } },
        { "600, right only: no room", 600, {}, false, true, { 220, 240, false, false } },
        { "1100, stored left 1000", 1100, { 1000, std::nullopt }, true, false, { 495, 320, true, false } },
        { "1100, stored left 50", 1100, { 50, std::nullopt }, true, false, { 160, 320, true, false } },
        { "1100, both, stored left 1000", 1100, { 1000, std::nullopt }, true, true, { 460, 280, true, true } },
        { "neither", 1100, {}, false, false, { 220, 320, false, false } },
        { "not a number", NaN, {}, true, true, { 160, 280, false, false } },
        { "infinitely wide", INF, {}, true, true, { 160, 280, true, true } },
        { "infinitely narrow", -INF, {}, true, true, { 160, 280, false, false } },
        { "not a number, left only", NaN, { 300, std::nullopt }, true, false, { 160, 280, false, false } },
    };
    for (auto const& c : cases) {
        auto got = panel_layout(c.viewport, c.stored, c.left, c.right);
        EXPECT_EQ(got.left_shows, c.expected.left_shows) << c.what;
        EXPECT_EQ(got.right_shows, c.expected.right_shows) << c.what;
        // A width is compared only for a panel the case asks for, so the 220 and 320 in the
        // "neither" row are not checked.
        if (c.left) {
            EXPECT_FLOAT_EQ(got.left, c.expected.left) << c.what;
        }
        if (c.right) {
            EXPECT_FLOAT_EQ(got.right, c.expected.right) << c.what;
        }
    }
}

// Left and right panels grow in opposite directions: 40 px to the right takes a left panel from
// 220 to 260, and 100 px to the left takes a right panel from 320 to 420. Results stay between the
// side's minimum and 45 % of the viewport, here 450 of 1000.
TEST(PanelDrag, FollowsThePointerFromItsFirstMoveWithinTheLimits)
{
    struct Case {
        char const* what;
        Side side;
        float width;
        float viewport;
        float to;
        float expected;
    };
    // Every drag's first move is at x = 500.
    std::vector<Case> cases = {
        { "left +40", Side::Left, 220, 1000, 540, 260 },
        { "left far left", Side::Left, 220, 1000, 0, 160 },
        { "left far right", Side::Left, 220, 1000, 2000, 450 },
        { "right -100 widens it", Side::Right, 320, 1000, 400, 420 },
        { "right far left", Side::Right, 320, 1000, -2000, 450 },
        { "right in a 500 px window", Side::Right, 320, 500, 0, 280 },
        { "a viewport not a number", Side::Left, 220, NaN, 540, 160 },
        { "an infinite viewport", Side::Right, 320, INF, 0, 280 },
        { "a start width not a number", Side::Left, NaN, 1000, 540, 160 },
        { "an infinite start width", Side::Right, INF, 1000, 540, 280 },
    };
    for (auto const& c : cases) {
        // Each row needs a fresh Grab. The first call notes in it where the pointer took hold, and
        // the second call measures from there, so a shared one would carry one row's start into
        // the next.
        panel::PanelDrag drag { std::make_shared<panel::PanelDrag::Grab>(), c.width, c.side };
        float first = panel::drag_width(drag, 500, c.viewport);
        // With a start width or viewport that is not finite, only the result of the second move is
        // checked.
        if (std::isfinite(c.width) && std::isfinite(c.viewport)) {
            EXPECT_FLOAT_EQ(first, panel::clamp_width(c.side, c.width, c.viewport)) << c.what << ": the first move does not move it";
        }
        EXPECT_FLOAT_EQ(panel::drag_width(drag, c.to, c.viewport), c.expected) << c.what;
    }
}

// The slide eases in and out along a cubic curve. A quarter of the way through its 200 ms it
// stands at 4 × 0.25³ = 0.0625, and at half time at 0.5.
TEST(Slot, AReversedSlideTurnsBackFromWhereItStandsAndKeepsItsViewUntilClosed)
{
    ivra::testing::AppFixture fixture;
    auto view = fixture.update([](App& app) { return ivra::AnyView::of(app.new_entity<ivra::view::EmptyView>([](auto&) { return ivra::view::EmptyView {}; })); });
    ivra::platform::Instant t0 {};
    panel::Slot slot { t0, 0, 0, std::nullopt };
    // Passing no view means closed. The times are offsets from t0, so the slide can be stepped
    // without a running clock.
    auto at = [&](std::chrono::milliseconds ms, bool open) { return slot.update(open ? std::optional(view) : std::nullopt, t0 + ms, 200ms); };

    auto opening = at(0ms, true);
    EXPECT_FLOAT_EQ(opening.progress, 0);
    EXPECT_TRUE(opening.sliding);
    EXPECT_FLOAT_EQ(at(50ms, true).progress, 4 * 0.25f * 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(at(100ms, true).progress, 0.5f);
    // Turning back at the same instant must give the same 0.5. The way back then takes a full 200
    // ms of its own, so it ends at 300 ms.
    auto turned = at(100ms, false);
    EXPECT_FLOAT_EQ(turned.progress, 0.5f) << "no jump to an end";
    EXPECT_TRUE(turned.view) << "the old view stays while it closes";
    // 100 ms into the way back the curve is at one half, which is half of the remaining 0.5.
    EXPECT_FLOAT_EQ(at(200ms, false).progress, 0.25f);
    auto closed = at(300ms, false);
    EXPECT_FLOAT_EQ(closed.progress, 0);
    EXPECT_FALSE(closed.sliding);
    EXPECT_FALSE(closed.view) << "dropped once closed";
    EXPECT_FALSE(slot.view);

    // A slot that has had no view has nothing to hold on to while closed.
    panel::Slot first_closed { t0, 0, 0, std::nullopt };
    EXPECT_FALSE(first_closed.update(std::nullopt, t0, 200ms).view);
}

// The opacity is 0.4 + 0.6 × (1 - (1 - t)³). At half time that is 0.4 + 0.6 × 0.875 = 0.925, so
// most of the rise comes early.
TEST(Fade, RisesFrom0Point4To1OverItsTimeAndRestartsForANewPage)
{
    ivra::platform::Instant t0 {};
    auto a = ivra::ElementId::name(ivra::SharedString::from_static("a"));
    auto b = ivra::ElementId::name(ivra::SharedString::from_static("b"));
    page::Fade fade { a, t0 };
    EXPECT_FLOAT_EQ(fade.update(a, t0, 200ms).opacity, 0.4f);
    EXPECT_FLOAT_EQ(fade.update(a, t0 + 100ms, 200ms).opacity, 0.4f + 0.6f * (1 - 0.125f));
    auto end = fade.update(a, t0 + 200ms, 200ms);
    EXPECT_FLOAT_EQ(end.opacity, 1);
    EXPECT_FALSE(end.fading);
    // Another id restarts the fade from 0.4 even though the earlier one had finished.
    auto again = fade.update(b, t0 + 300ms, 200ms);
    EXPECT_FLOAT_EQ(again.opacity, 0.4f);
    EXPECT_TRUE(again.fading);
    EXPECT_FLOAT_EQ(fade.update(b, t0 + 301ms, 1ms).opacity, 1) << "with reduced motion";
}

// The tests find a view's quad in the scene by its colour, so the three must differ from each
// other and from what the shell draws itself.
ivra::Hsla const RED { 0, 1, 0.5f, 1 };
ivra::Hsla const BLUE { 0.66f, 1, 0.5f, 1 };
ivra::Hsla const GREEN { 0.33f, 1, 0.5f, 1 };

// A content view that fills what it is given with one colour.
struct Fill {
    ivra::Hsla color;
    ivra::ElementBox render(Window&, ivra::Context<Fill>&)
    {
        return ivra::into_element(ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).bg(color));
    }
};

// Kept in a base of its own, listed before ComponentFixture, so that these fields are built before
// the fixture and destroyed after it. The draw function reads them through `this` and may be
// called as soon as the fixture base exists.
struct ShellState {
    std::optional<ivra::FocusHandle> focus;
    std::optional<ivra::AnyView> left;
    std::optional<ivra::AnyView> right;
    std::optional<ivra::ElementId> page_key;
    std::optional<ivra::ElementId> panels_key;
    std::vector<Widths> saved;
};

// A 1000 × 600 window laid out by the shell around a green page, with the panels the test gives.
struct ShellFixture : ShellState, ulvo_ivra_component::testing::ComponentFixture {
    ShellFixture()
        : ComponentFixture(
            [this](Window&, App& app) {
                auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1));
                // The focus handle comes from the app, which exists only once the base is built.
                // Until then the window draws an empty box.
                if (!focus)
                    return root;
                auto shell = Shell(ivra::SharedString::from_static("Test"), *focus)
                                 .panels(left, right)
                                 .child(ivra::into_element(ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).bg(GREEN)));
                if (page_key)
                    shell = std::move(shell).page_key(*page_key);
                if (panels_key)
                    shell = std::move(shell).panels_key(*panels_key);
                (void)app;
                return ivra::elements::div::Div(std::move(root).child(ivra::into_element(std::move(shell))));
            },
            { ivra::px(1000), ivra::px(600) })
    {
        // The save callback only records, so a test can count the writes and see which widths each
        // one carried.
        update([&](App& app) {
            focus = app.new_focus_handle();
            settings::panels::init_panels({}, std::make_shared<std::function<base::Result<void>(Widths)> const>([this](Widths widths) {
                saved.push_back(widths);
                return base::Result<void> {};
            }),
                app);
        });
        // Draws the shell once without panels. A panel that a test adds later under the same key
        // therefore arrives as a change and slides.
        redraw();
    }
    ivra::AnyView fill(ivra::Hsla color)
    {
        return update([&](App& app) { return ivra::AnyView::of(app.new_entity<Fill>([&](auto&) { return Fill { color }; })); });
    }
    // The part of the colour's quad that shows: its bounds cut by its mask.
    std::optional<ivra::Bounds<float>> shown(ivra::Hsla color)
    {
        for (auto const& quad : scene().quads()) {
            // Alpha is left out of the match, because a fading page changes it while hue,
            // saturation and lightness stay.
            if (quad.background.solid.h != color.h || quad.background.solid.s != color.s || quad.background.solid.l != color.l)
                continue;
            // Only the horizontal cut is worked out, since a sliding panel is clipped at its side.
            // A quad that lies wholly outside its mask gives width 0, not a negative one.
            float x0 = std::max(quad.bounds.origin.x, quad.content_mask.origin.x);
            float x1 = std::min(quad.bounds.origin.x + quad.bounds.size.width, quad.content_mask.origin.x + quad.content_mask.size.width);
            return ivra::Bounds<float> { { x0, quad.bounds.origin.y }, { std::max(0.0f, x1 - x0), quad.bounds.size.height } };
        }
        return std::nullopt;
    }
    float alpha(ivra::Hsla color)
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid.h == color.h && quad.background.solid.l == color.l)
                return quad.background.solid.a;
        // No opacity can be -1, so a missing quad fails the comparison instead of passing for a
        // transparent one.
        return -1;
    }
    std::optional<float> stored(Side side)
    {
        return update([&](App& app) { return app.global<settings::panels::Panels>().width(side); });
    }
};

TEST(SidePanel, ARightPanelGrowsFromItsEdgeOver200MsAndTakesNoRoomOnceClosed)
{
    ShellFixture fx;
    fx.right = fx.fill(RED);
    fx.redraw();
    std::vector<float> widths;
    // Each width is read before the clock moves, so the samples stand at 0, 50, 100 and 150 ms,
    // and the loop ends at 200 ms.
    for (int step = 0; step < 4; ++step) {
        auto red = fx.shown(RED);
        widths.push_back(red ? red->size.width : 0);
        fx.tick(50ms);
    }
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_NEAR(widths[0], 0, 0.5f);
    // A quarter of the time gives 320 × 0.0625 = 20 px, of which the border takes one.
    EXPECT_NEAR(widths[1], 320 * 4 * 0.25f * 0.25f * 0.25f - 1, 0.5f) << "inside its 1 px border";
    EXPECT_NEAR(widths[2], 160 - 1, 0.5f);
    auto open = fx.shown(RED);
    ASSERT_TRUE(open);
    fx.tick(50ms);
    open = fx.shown(RED);
    ASSERT_TRUE(open);
    EXPECT_FLOAT_EQ(open->size.width, 320 - 1);
    EXPECT_FLOAT_EQ(open->origin.x + open->size.width, 1000) << "against the window's right edge";
    EXPECT_TRUE(fx.settles()) << "no frames once open";
    EXPECT_FLOAT_EQ(fx.shown(GREEN)->size.width, 1000 - 320);

    // Dropping the view is what closes the panel. Halfway through, the old view is still drawn at
    // 160 px less the border.
    fx.right.reset();
    fx.redraw();
    fx.tick(100ms);
    auto closing = fx.shown(RED);
    ASSERT_TRUE(closing) << "the old view shows while it closes";
    EXPECT_NEAR(closing->size.width, 160 - 1, 0.5f);
    fx.tick(100ms);
    fx.tick(16ms);
    EXPECT_FALSE(fx.shown(RED));
    EXPECT_FLOAT_EQ(fx.shown(GREEN)->size.width, 1000);
    EXPECT_TRUE(fx.settles());
}

// Under one key the panel slides both ways; a new key gives it its place at once, open or closed.
TEST(SidePanel, UnderANewKeyItStandsWhereItIsToldAtOnceAndUnderTheSameKeyItSlides)
{
    ShellFixture fx;
    // Draws one frame under a first key without the panel, so that the next key is a real change.
    fx.panels_key = ivra::ElementId::name(ivra::SharedString::from_static("without"));
    fx.redraw();
    fx.panels_key = ivra::ElementId::name(ivra::SharedString::from_static("with"));
    fx.right = fx.fill(RED);
    fx.redraw();
    auto red = fx.shown(RED);
    ASSERT_TRUE(red) << "open in the key's first frame";
    EXPECT_FLOAT_EQ(red->size.width, 320 - 1);
    EXPECT_FALSE(fx.platform_window().frame_requested()) << "and asks for no slide";

    fx.right.reset();
    fx.redraw();
    fx.tick(100ms);
    red = fx.shown(RED);
    ASSERT_TRUE(red) << "hidden under the same key, it slides closed";
    EXPECT_NEAR(red->size.width, 160 - 1, 0.5f);
    // The view returns halfway through the closing slide. The width must be short of 319 in this
    // frame and reach it only once the slide has run out.
    fx.right = fx.fill(RED);
    fx.redraw();
    red = fx.shown(RED);
    ASSERT_TRUE(red);
    EXPECT_LT(red->size.width, 320 - 1) << "and back open from where it stood";
    EXPECT_TRUE(fx.settles());
    EXPECT_FLOAT_EQ(fx.shown(RED)->size.width, 320 - 1);

    fx.panels_key = ivra::ElementId::name(ivra::SharedString::from_static("without"));
    fx.right.reset();
    fx.redraw();
    EXPECT_FALSE(fx.shown(RED)) << "a new key without it: gone at once";
    EXPECT_FLOAT_EQ(fx.shown(GREEN)->size.width, 1000);
    EXPECT_TRUE(fx.settles());
}

TEST(SidePanel, WithReducedMotionItOpensAtOnceAndItsEdgeDragsOnTheNextFrame)
{
    ShellFixture fx;
    fx.reduce_motion();
    fx.left = fx.fill(BLUE);
    fx.redraw();
    fx.tick(1ms);
    auto blue = fx.shown(BLUE);
    ASSERT_TRUE(blue);
    EXPECT_FLOAT_EQ(blue->origin.x, 0);
    EXPECT_FLOAT_EQ(blue->size.width, 220 - 1);

    // Presses just inside the panel's edge at 220. The drag takes its bearings from the move to
    // 221, not from the press: 261 - 221 = 40 px makes 260.
    fx.move(217, 300);
    fx.down(217, 300);
    fx.move(220, 300, ivra::MouseButton::Left);
    fx.move(221, 300, ivra::MouseButton::Left);
    fx.move(261, 300, ivra::MouseButton::Left);
    EXPECT_EQ(fx.stored(Side::Left), 260);
    // Positions outside the window still count, and the stored width stops at the limits: 160, and
    // 45 % of 1000 = 450.
    fx.move(-500, 300, ivra::MouseButton::Left);
    EXPECT_EQ(fx.stored(Side::Left), 160);
    fx.move(2000, 300, ivra::MouseButton::Left);
    EXPECT_EQ(fx.stored(Side::Left), 450);
    fx.up(2000, 300);
    fx.redraw();
    EXPECT_FLOAT_EQ(fx.shown(BLUE)->size.width, 450 - 1) << "the shell takes the stored width";
}

TEST(PanelWidths, ATwoSecondDragAt120HzIsSavedOnceHalfASecondAfterItStops)
{
    ShellFixture fx;
    fx.reduce_motion();
    fx.left = fx.fill(BLUE);
    fx.redraw();
    fx.tick(1ms);
    fx.move(217, 300);
    fx.down(217, 300);
    fx.move(220, 300, ivra::MouseButton::Left);
    // 240 steps of 8.333 ms make two seconds, and 240 × 0.5 px widen the panel from 220 to 340.
    // The queued work runs at every step, so a save timer that was not put off by each move would
    // fire during the drag.
    for (int i = 0; i <= 240; ++i) {
        if (i > 0) {
            fx.app.dispatcher->advance_clock(std::chrono::microseconds(8333));
            fx.app.dispatcher->run_until_parked();
        }
        fx.move(221 + i * 0.5f, 300, ivra::MouseButton::Left);
        fx.app.dispatcher->run_until_parked();
    }
    fx.up(341, 300);
    EXPECT_TRUE(fx.saved.empty()) << "nothing while the drag runs";
    // One millisecond short of the half second nothing may be written; the next 2 ms carry the
    // clock past it.
    fx.advance(499ms);
    EXPECT_TRUE(fx.saved.empty());
    fx.advance(2ms);
    fx.app.dispatcher->run_until_parked();
    fx.advance(0ms);
    ASSERT_EQ(fx.saved.size(), 1u);
    EXPECT_EQ(fx.saved[0], (Widths { 340, std::nullopt }));
    fx.advance(5s);
    EXPECT_EQ(fx.saved.size(), 1u);
    fx.update([](App& app) { settings::panels::save_panels_at_quit(app); });
    EXPECT_EQ(fx.saved.size(), 1u) << "the quit writes only what is unwritten";
    // Quitting right after a change must write it at once, without the half-second wait.
    fx.update([](App& app) { settings::panels::set_panel_width(Side::Right, 300, app); });
    fx.update([](App& app) { settings::panels::save_panels_at_quit(app); });
    ASSERT_EQ(fx.saved.size(), 2u);
    EXPECT_EQ(fx.saved[1], (Widths { 340, 300 }));
}

// The page's opacity is read from the alpha of its green quad, which is 1 when drawn without a
// fade.
TEST(PageFade, ANewPageFadesInFrom0Point4AndAStillPageAsksForNoFrame)
{
    ShellFixture fx;
    fx.page_key = ivra::ElementId::name(ivra::SharedString::from_static("one"));
    fx.redraw();
    EXPECT_FLOAT_EQ(fx.alpha(GREEN), 0.4f);
    fx.tick(100ms);
    EXPECT_NEAR(fx.alpha(GREEN), 0.4f + 0.6f * 0.875f, 1e-4f);
    fx.tick(100ms);
    fx.tick(16ms);
    EXPECT_FLOAT_EQ(fx.alpha(GREEN), 1);
    EXPECT_TRUE(fx.settles());
    fx.redraw();
    EXPECT_FLOAT_EQ(fx.alpha(GREEN), 1) << "the same page again does not fade";
    fx.page_key = ivra::ElementId::name(ivra::SharedString::from_static("two"));
    fx.redraw();
    EXPECT_FLOAT_EQ(fx.alpha(GREEN), 0.4f);
    fx.reduce_motion();
    fx.page_key = ivra::ElementId::name(ivra::SharedString::from_static("three"));
    fx.redraw();
    fx.tick(1ms);
    EXPECT_FLOAT_EQ(fx.alpha(GREEN), 1) << "reduced motion ends the fade within a millisecond";
    EXPECT_TRUE(fx.settles());
}

}
}

namespace ulvo_ui::shell {
namespace {

// The shell's title bar has no close handler of its own: its drawn Close asks the window's guard,
// as the desktop's close does, so a guard that says no keeps the window and its work.
TEST(ShellClose, TheDrawnCloseAsksTheWindowsGuardAndOnlyYesCloses)
{
    // Each answer gets its own fixture, since a yes closes the window.
    for (bool yes : { false, true }) {
        ShellFixture fx;
        fx.platform_window().request_decorations(ivra::platform::Decorations::Client);
        fx.edit_theme([](ulvo_ivra_component::theme::Theme& theme) { theme.platform_style = 1; });
        fx.redraw();
        // The callback holds a share of the counter, so the count stays valid for as long as the
        // window keeps the callback.
        auto asked = std::make_shared<int>(0);
        fx.with_window([&](Window& window, App& app) {
            window.set_close_request_callback(ivra::close_request_callback(window.to_async(app), [asked, yes](Window&, App&) {
                ++*asked;
                return yes;
            }));
        });
        // The frame lists the Close area by hitbox id only, so its bounds are looked up among the
        // frame's hitboxes. The centre is returned, where a click is sure to land inside.
        auto close = fx.with_window([](Window& window, App&) -> std::optional<ivra::Point<float>> {
            auto& frame = window.rendered_frame();
            for (auto const& entry : frame.window_control_areas)
                if (entry.area == ivra::WindowControlArea::Close)
                    for (auto const& hitbox : frame.hitboxes)
                        if (hitbox.id == entry.hitbox)
                            return ivra::Point<float> { hitbox.bounds.origin.x.value + hitbox.bounds.size.width.value / 2,
                                hitbox.bounds.origin.y.value + hitbox.bounds.size.height.value / 2 };
            return std::nullopt;
        });
        ASSERT_TRUE(close) << "the shell's title bar draws a Close";
        fx.move(close->x, close->y);
        fx.down(close->x, close->y);
        fx.platform_window().simulate_input(ivra::MouseUpEvent { { ivra::px(close->x), ivra::px(close->y) }, 1, ivra::MouseButton::Left, {} });
        fx.app.dispatcher->run_until_parked();
        EXPECT_EQ(*asked, 1) << yes;
        // The app still has an invalidator for an open window and none for a closed one.
        bool open = fx.update([&](App& app) { return app.window_invalidator(fx.handle->id()).has_value(); });
        EXPECT_EQ(open, !yes) << (yes ? "yes closes" : "no keeps the window");
    }
}

}
}

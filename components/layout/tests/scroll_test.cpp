/*
 * Runs whole scroll areas in a ComponentFixture with simulated pointer, wheel and clock, and
 * checks the handle's offset and the painted scene. The tree is built anew for a frame, while the
 * ScrollHandle lives in the test, so the offset carries over and can be read from outside. Bars
 * have no accessor here: AreaFixture finds the thumb among the scene's quads by its geometry and
 * works out its strength from its alpha. Later tests cover nested areas, edge shadows and focus
 * that scrolls an item into view, each with a tree of its own.
 */
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/layout/scroll.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::layout::scroll {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::elements::div::Div;
using ivra::elements::div::ScrollHandle;
using testing::block;
using testing::ComponentFixture;

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// A 200 × 100 area at the window's corner over `rows` rows 40 px high; the test keeps its handle.
// What the tree reads, made before the fixture's first frame.
struct AreaState {
    ScrollHandle area;
    int rows;
};

// AreaState must stay the first base: the tree reads `area` and `rows` through `this`, and bases
// are built in the order they are listed.
struct AreaFixture : AreaState, ComponentFixture {
    explicit AreaFixture(int rows = 10)
        : AreaState { {}, rows }
        , ComponentFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        redraw();
    }

    Div tree(Window&, App&)
    {
        auto built = ScrollArea(named("area")).handle(area).vertical_only().style([](ivra::StyleRefinement& s) {
            s.size = { Length::pixels(200), Length::pixels(100) };
        });
        // The row goes in through a temporary of the same type, so that the assignment does not
        // move the area onto itself if child returns a reference to the object it was called on.
        for (int i = 0; i < rows; ++i)
            built = decltype(built)(std::move(built).child(ElementBox::make(block(200, 40))));
        return div().size(Length::pixels(400), Length::pixels(300)).child(ivra::into_element(std::move(built)));
    }

    // The vertical thumb's quad: 0.375 rem wide, 0.1875 rem in from the track's left edge.
    std::optional<ivra::scene::Quad> thumb()
    {
        // At 16 px to the rem the thumb is 6 px wide and ends 3 px short of the area's right edge
        // at 200, hence 191. The match is exact, so a change to the area's width or to the rem
        // size makes this find nothing, which reads as a hidden bar.
        for (auto const& quad : scene().quads())
            if (quad.bounds.origin.x == 191 && quad.bounds.size.width == 6)
                return quad;
        return std::nullopt;
    }
    // How strongly the thumb shows, 0 to 1.
    float visibility()
    {
        auto shown = thumb();
        if (!shown)
            return 0;
        // A full thumb has 0.22 of the foreground's alpha, so dividing by that leaves the
        // visibility: an alpha of 0.11 over an opaque foreground gives 0.5.
        return shown->background.solid.a / (theme().palette.fg.a * 0.22f);
    }
};

TEST(ScrollArea, BarsShowFullFor900MsAfterAScrollAndFadeOver320)
{
    AreaFixture fx;
    // The pointer has to rest outside the 200 × 100 area, since hovering alone shows the bar.
    fx.move(300, 250);
    EXPECT_EQ(fx.visibility(), 0) << "no bar before any scroll, away from the area";
    fx.wheel(50, 50, 0, -30);
    EXPECT_EQ(fx.area.offset().y.value, -30);
    EXPECT_FLOAT_EQ(fx.visibility(), 1);
    // Takes the pointer off the area again after the wheel, so that from here on only the time
    // since the scroll decides what shows.
    fx.move(300, 250);
    fx.tick(899ms);
    EXPECT_FLOAT_EQ(fx.visibility(), 1) << "full until 900 ms";
    // 899 + 101 puts the clock at 1000 ms, 100 ms into the fade; the next two ticks reach 1219 ms,
    // the last with a trace left, and 1220 ms.
    fx.tick(101ms);
    EXPECT_NEAR(fx.visibility(), 1 - 100.0f / 320, 1e-3) << "fading at 1 000 ms";
    EXPECT_TRUE(fx.tick(219ms)) << "the fade keeps asking for frames";
    EXPECT_GT(fx.visibility(), 0);
    fx.tick(1ms);
    EXPECT_EQ(fx.thumb(), std::nullopt) << "gone at 1 220 ms";
    fx.tick(1ms);
    EXPECT_TRUE(fx.settles()) << "a faded area asks for no frame";
}

TEST(ScrollArea, WithReducedMotionBarsVanish901MsAfterAScroll)
{
    AreaFixture fx;
    fx.reduce_motion();
    fx.move(300, 250);
    fx.wheel(50, 50, 0, -30);
    fx.move(300, 250);
    fx.tick(900ms);
    EXPECT_FLOAT_EQ(fx.visibility(), 1);
    // No fade follows: the bar is full at 900 ms and gone one millisecond later.
    fx.tick(1ms);
    EXPECT_EQ(fx.thumb(), std::nullopt);
}

TEST(ScrollArea, HoverShowsBarsAtOnceAndLeavingHidesThemWithoutFade)
{
    AreaFixture fx;
    fx.move(50, 50);
    fx.frame();
    EXPECT_FLOAT_EQ(fx.visibility(), 1);
    auto quad = *fx.thumb();
    EXPECT_EQ(quad.bounds.size.height, 25) << "100 × 100 / (100 + 300)";
    fx.move(300, 250);
    fx.frame();
    EXPECT_EQ(fx.thumb(), std::nullopt);

    // Two rows make 80 px of content in a 100 px area, so there is nothing to scroll.
    AreaFixture fits(2);
    fits.move(50, 50);
    fits.frame();
    EXPECT_EQ(fits.thumb(), std::nullopt) << "content that fits gives no bar, even hovered";
}

TEST(ScrollArea, ADraggedThumbGivesExactlyTheEndsPastTheTrack)
{
    struct Case {
        float to;
        float offset;
    };
    // 400 px of content in 100: M = 300, a thumb of 25 px, 75 px to travel. The drag starts at the
    // move to 16 and the next move, also at 16, is the grab point.
    Case const cases[] = { { 500, -300 }, { -200, 0 }, { 53.5f, -150 } };
    // Each case gets its own fixture, so the drag begins with the content at offset 0 and the
    // thumb at the top of its track.
    for (auto const& c : cases) {
        AreaFixture fx;
        // Hovering first brings the bar up, so that there is a thumb under the press; 194 lies
        // within its 191 to 197.
        fx.move(194, 12);
        fx.frame();
        ASSERT_TRUE(fx.thumb());
        fx.down(194, 12);
        fx.move(194, 16, ivra::MouseButton::Left);
        fx.move(194, 16, ivra::MouseButton::Left);
        // The thumb moves by the distance from the grab point: 53.5 - 16 = 37.5 is half of the 75
        // px travel, so half of 300 is scrolled. 500 and -200 run past the track and must give the
        // ends exactly, without rounding error.
        fx.move(194, c.to, ivra::MouseButton::Left);
        EXPECT_EQ(fx.area.offset().y.value, c.offset) << "dragged to " << c.to;
        fx.up(194, c.to);
    }
}

TEST(ScrollArea, TheWheelOverAnInnerAreaNeverScrollsTheOuterOne)
{
    // Both handles outlive the fixture, whose tree captures them by reference.
    ScrollHandle outer, inner;
    ComponentFixture fx([&](Window&, App&) {
        auto in = ScrollArea(named("inner")).handle(inner).vertical_only().style([](ivra::StyleRefinement& s) {
            s.size = { Length::pixels(100), Length::pixels(100) };
            s.flex_shrink = 0;
        });
        for (int i = 0; i < 4; ++i)
            in = decltype(in)(std::move(in).child(ElementBox::make(block(100, 40))));
        auto out = ScrollArea(named("outer")).handle(outer).style([](ivra::StyleRefinement& s) {
            s.size = { Length::pixels(200), Length::pixels(200) };
        });
        out = decltype(out)(std::move(out).child(ElementBox::make(div().size(Length::pixels(600), Length::pixels(600)).child(ivra::into_element(std::move(in))))));
        return div().size(Length::pixels(400), Length::pixels(300)).child(ivra::into_element(std::move(out)));
    });
    fx.redraw();
    // The inner area has 160 px of content in 100, so two wheels of 30 use up its 60 px. The other
    // three arrive with it already at its end, and this is where the outer area might wrongly take
    // over.
    for (int i = 0; i < 5; ++i)
        fx.wheel(50, 50, 0, -30);
    EXPECT_EQ(inner.offset().y.value, -60) << "the inner area scrolled to its end";
    EXPECT_EQ(outer.offset().y.value, 0) << "and the outer one never moved";
    fx.wheel(50, 50, -25, 0);
    EXPECT_EQ(outer.offset().x.value, -25) << "a sideways wheel the inner area cannot follow passes on";
    fx.wheel(150, 150, 0, -30);
    EXPECT_EQ(outer.offset().y.value, -30) << "outside the inner area the outer one scrolls";
}

TEST(ScrollShadow, TheTopShowsOnceScrolledAndTheBottomGoesAtTheEnd)
{
    ScrollHandle handle;
    ComponentFixture fx([&](Window&, App&) {
        auto area = ScrollArea(named("area")).handle(handle).shadows().vertical_only().style([](ivra::StyleRefinement& s) {
            s.size = { Length::pixels(200), Length::pixels(100) };
        });
        for (int i = 0; i < 4; ++i)
            area = decltype(area)(std::move(area).child(ElementBox::make(block(200, 40))));
        return div().size(Length::pixels(400), Length::pixels(300)).child(ivra::into_element(std::move(area)));
    });
    fx.redraw();
    // Picks the strips out of the scene by the area's width, the blur of 16 and the height of 1,
    // then takes back the 6 px shift of each shadow. The area's middle at 50 tells the two apart:
    // a shadow at 6 stands for the strip at 0, one at 93 for the strip at 99.
    auto strips = [&] {
        std::vector<float> tops;
        for (auto const& shadow : fx.scene().shadows())
            if (shadow.bounds.size.width == 200 && shadow.blur_radius == 16 && shadow.bounds.size.height == 1)
                // The strip's top: the top strip's shadow falls 6 px below it, the bottom one's 6 px above.
                tops.push_back(shadow.bounds.origin.y < 50 ? shadow.bounds.origin.y - 6 : shadow.bounds.origin.y + 6);
        return tops;
    };
    fx.redraw();
    EXPECT_EQ(strips(), std::vector<float> { 99 }) << "at the top only the bottom edge is shaded";
    fx.wheel(50, 50, 0, -1);
    EXPECT_EQ(strips(), (std::vector<float> { 0, 99 }));
    // Only 60 px can be scrolled, so this wheel overshoots and stops at the end.
    fx.wheel(50, 50, 0, -100);
    EXPECT_EQ(strips(), std::vector<float> { 0 }) << "at the end only the top edge";
}

TEST(ScrollStop, FocusOnAHalfHiddenItemScrollsItIntoViewOncePerGain)
{
    ScrollHandle strip;
    std::vector<ivra::FocusHandle> tabs;
    ComponentFixture fx([&](Window& window, App& app) {
        // The tree function runs again for later frames, so the handles are made only once; new
        // ones would not be the handle that holds the focus.
        if (tabs.empty())
            for (int i = 0; i < 4; ++i)
                tabs.push_back(app.new_focus_handle().tab_stop(true));
        auto row = div().id(named("strip")).track_scroll(strip).style([](ivra::StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.overflow_x = ivra::Overflow::Scroll;
            s.size = { Length::pixels(150), Length::pixels(30) };
        });
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            auto tab = block(60, 30).style([](ivra::StyleRefinement& s) { s.position = ivra::Position::Relative; }).track_focus(tabs[i]);
            tab = decltype(tab)(std::move(tab).child(scroll_stop(ElementId::named_integer(SharedString::from_static("tab"), i), strip, tabs[i], Axis::Horizontal, window, app)));
            row = decltype(row)(std::move(row).child(ElementBox::make(std::move(tab))));
        }
        return div().size(Length::pixels(400), Length::pixels(300)).child(ElementBox::make(std::move(row)));
    });
    fx.redraw();
    // Focuses a tab and then runs three frames, because the scroll follows from frames drawn after
    // the focus has changed.
    auto focus = [&](std::size_t i) {
        fx.with_window([&](Window& window, App& app) { window.focus(tabs[i], app); });
        for (int frames = 0; frames < 3; ++frames)
            fx.frame();
    };
    focus(0);
    EXPECT_EQ(strip.offset().x.value, 0);
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::layout::scroll"), std::vector<std::string> {});
    // The strip shows 0 to 150 and this tab ends at 180, so the offset must fall by 30. The first
    // tab was in full view and gave neither a scroll nor a log line.
    focus(2);
    EXPECT_EQ(strip.offset().x.value, -30) << "the third tab, 120 to 180, shows just up to the strip's end";
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::layout::scroll"), std::vector<std::string> { "INFO scroll: a focused stop came into view" });
    // Moves the strip back by hand while the tab keeps its focus, to show that the scroll hangs on
    // gaining focus and not on having it.
    strip.set_offset({ ivra::px(0), ivra::px(0) });
    fx.redraw();
    fx.frame();
    EXPECT_EQ(strip.offset().x.value, 0) << "kept focus scrolls nothing again";
    // Takes the focus away so that the tab can gain it anew. This tab spans 60 to 120, in full
    // view at offset 0, so the single log line expected below comes from the other one.
    focus(1);
    focus(2);
    EXPECT_EQ(strip.offset().x.value, -30);
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::layout::scroll"), std::vector<std::string> { "INFO scroll: a focused stop came into view" })
        << "gaining focus again scrolls and logs again";
}

}
}

/*
 * Checks how a slide measures a strip's items and reports the spans an indicator moves between.
 * The fixture calls track on each render and stores its result, while canvases placed in the strip
 * and its items record their positions as they are painted. A span is therefore available only to
 * a render that follows the painting.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/motion/slide.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::motion::slide {
namespace {

using ivra::App;
using ivra::ElementBox;
using ivra::Length;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// A strip of three items 30, 50 and 70 px wide, 10 px from the window's edge, that tracks a
// marked key each render.
struct StripState {
    std::string marked = "one";
    // Empty until the first render has called track.
    std::optional<Track> last;
};

struct StripFixture : StripState, ComponentFixture {
    StripFixture()
        : ComponentFixture([this](Window& window, App& app) {
            auto id = ivra::ElementId::named_child(ivra::ElementId::name(SharedString::from_static("tabs")), SharedString::from_static("slide"));
            std::vector<SharedString> keys { SharedString::from_static("one"), SharedString::from_static("two"), SharedString::from_static("three") };
            // Track runs before the entity is fetched under the same id, because it is what keeps
            // that entity.
            last = Slide::track(id, keys, SharedString(marked), window, app);
            auto slide = Slide::entity(id, window, app);
            auto strip = div().style([](ivra::StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.position = ivra::Position::Relative;
                s.extras().margin.left = Length::pixels(10);
            });
            // The strip's own start is measured so that spans leave out its 10 px margin: the
            // first item starts at 0, not 10.
            strip = decltype(strip)(std::move(strip).child(Slide::measure_strip(slide, 0)));
            float widths[] = { 30, 50, 70 };
            for (std::size_t i = 0; i < 3; ++i)
                strip = decltype(strip)(std::move(strip).child(ElementBox::make(testing::block(widths[i], 20).style([](ivra::StyleRefinement& s) { s.position = ivra::Position::Relative; }).child(Slide::measure_item(slide, i, false)))));
            return div().child(ElementBox::make(std::move(strip)));
        })
    {
    }
    void mark(std::string key)
    {
        marked = std::move(key);
        redraw();
    }
};

TEST(Slide, MeasuresFirstThenGlidesFromTheItemMarkedBefore)
{
    StripFixture fx;
    // Spans come from painting, so a few frames must pass before track can know them.
    for (int i = 0; i < 3; ++i)
        fx.frame();
    ASSERT_TRUE(fx.last->known) << "known once the measurements arrived";
    EXPECT_EQ(fx.last->to, (Span { 0, 30 }));
    EXPECT_EQ(fx.last->from, fx.last->to) << "the first mark shows in place";
    auto first = fx.last->generation;

    fx.mark("three");
    EXPECT_EQ(fx.last->from, (Span { 0, 30 }));
    // The items before it are 30 and 50 px wide, so the third starts at 80.
    EXPECT_EQ(fx.last->to, (Span { 80, 70 }));
    EXPECT_EQ(fx.last->generation, first + 1);

    fx.mark("two");
    EXPECT_EQ(fx.last->from, (Span { 80, 70 })) << "a new mark restarts from the old item's span";
    EXPECT_EQ(fx.last->to, (Span { 30, 50 }));
    EXPECT_EQ(fx.last->generation, first + 2);
    // The generation counts changes of the marked key, not renders, so an unchanged mark does not
    // restart the glide.
    fx.redraw();
    EXPECT_EQ(fx.last->generation, first + 2) << "the same mark again changes nothing";

    ComponentFixture::logs("ulvo_ivra_component::motion::slide");
    // A key outside the list leaves the track unknown and logs one message naming the keys it
    // searched.
    fx.mark("four");
    EXPECT_FALSE(fx.last->known);
    auto logs = ComponentFixture::logs("ulvo_ivra_component::motion::slide");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("no item four among [\"one\", \"two\", \"three\"]; nothing marked"), std::string::npos) << logs[0];
}

}
}

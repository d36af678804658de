// The pictures the framework shows on the library's behalf: the tooltip bubble over a hovered
// element and the chip that follows the pointer during a drag.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "components/primitives/ghost.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/primitives/tooltip.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::primitives {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::Hsla;
using ivra::SharedString;
using ivra::Window;
using ivra::testing::at;
using testing::ComponentFixture;

// The first quad of the last frame whose background has the hue, saturation and lightness of `of`.
std::optional<ivra::scene::Quad> quad_like(ComponentFixture& fx, Hsla of)
{
    for (auto const& quad : fx.scene().quads()) {
        auto const& c = quad.background.solid;
        if (c.h == of.h && c.s == of.s && c.l == of.l && c.a > 0)
            return quad;
    }
    return std::nullopt;
}

// An element at (0, 0, 100, 100) with a plain-text tooltip.
ComponentFixture tipped()
{
    return ComponentFixture([](Window&, App&) {
        return at(0, 0, 400, 300).child(ivra::ElementBox::make(at(0, 0, 100, 100).id(ElementId::name(SharedString("tipped"))).tooltip(tooltip::text(SharedString("Sum")))));
    });
}

TEST(TooltipBubble, ShowsAfterHalfASecondOfRestAndRisesIntoPlaceOver120Ms)
{
    auto fx = tipped();
    auto const& palette = fx.theme().palette;
    fx.move(40, 30);
    fx.wait(499ms);
    EXPECT_FALSE(quad_like(fx, palette.tooltip_bg)) << "not before 500 ms of rest";
    fx.wait(1ms);
    // Placed 1 px past the pointer; the bubble starts 1.125 rem (18 px) lower and 4 px lower still
    // while it rises.
    struct Step {
        std::chrono::milliseconds after;
        float opacity;
        float top;
    };
    float const below = 31 + 18;
    for (auto [after, opacity, top] : { Step { 0ms, 0, below + 4 }, Step { 60ms, 0.875f, below + 0.5f }, Step { 60ms, 1, below } }) {
        if (after > 0ms)
            fx.tick(after);
        // A fully transparent bubble is not drawn at all.
        auto bubble = quad_like(fx, palette.tooltip_bg);
        if (opacity == 0) {
            EXPECT_FALSE(bubble) << "transparent as it appears";
            continue;
        }
        ASSERT_TRUE(bubble) << "opacity " << opacity;
        EXPECT_NEAR(bubble->background.solid.a, palette.tooltip_bg.a * opacity, 1e-4);
        EXPECT_EQ(bubble->bounds.origin.x, 41);
        EXPECT_NEAR(bubble->bounds.origin.y, top, 0.5f) << "on whole pixels";
    }
    EXPECT_TRUE(fx.settles()) << "a risen tooltip asks for no frame";

    fx.move(200, 200);
    EXPECT_FALSE(quad_like(fx, palette.tooltip_bg)) << "gone once the pointer leaves";
}

TEST(TooltipBubble, WithReducedMotionStandsInPlaceAfter1Ms)
{
    auto fx = tipped();
    fx.reduce_motion();
    fx.move(40, 30);
    fx.wait(500ms);
    fx.tick(1ms);
    auto bubble = quad_like(fx, fx.theme().palette.tooltip_bg);
    ASSERT_TRUE(bubble);
    EXPECT_FLOAT_EQ(bubble->background.solid.a, fx.theme().palette.tooltip_bg.a);
    EXPECT_EQ(bubble->bounds.origin.y, 31 + 18);
    EXPECT_TRUE(fx.settles());
}

struct Parcel {
    std::string name;
};

TEST(DragGhost, FollowsThePointerAsAChipWithItsIconAndLabel)
{
    ComponentFixture fx([](Window&, App&) {
        auto source = at(0, 0, 100, 100).id(ElementId::name(SharedString("source")));
        source.interactivity().reactions().drag_listener = ivra::elements::div::DragListener {
            std::make_shared<Parcel const>(Parcel { "sheet" }),
            ivra::type_id<Parcel>(),
            [](Window&, App& app) {
                return ivra::AnyView::of(app.new_entity<ghost::DragGhost>([](auto&) { return ghost::DragGhost { SharedString("Sheet 2"), icon::IconKind::Table }; }));
            },
        };
        return at(0, 0, 400, 300).child(ivra::ElementBox::make(std::move(source)));
    });
    auto const& palette = fx.theme().palette;
    EXPECT_FALSE(quad_like(fx, palette.overlay)) << "no chip before a drag";
    fx.move(10, 10);
    fx.down(10, 10);
    // The drag starts at the first move, whose place on the source stays under the pointer.
    fx.move(20, 10, ivra::MouseButton::Left);
    fx.move(150, 120, ivra::MouseButton::Left);

    auto chip = quad_like(fx, palette.overlay);
    ASSERT_TRUE(chip) << "the chip is drawn while dragging";
    EXPECT_EQ(chip->bounds.origin, (ivra::Point<float> { 130, 110 })) << "it went with the pointer";
    bool bordered = false;
    for (auto const& quad : fx.scene().quads())
        bordered |= quad.bounds == chip->bounds && quad.border_color == palette.border && quad.border_widths.top == 1 && quad.border_widths.left == 1;
    EXPECT_TRUE(bordered) << "a 1 px border in the border colour";

    auto const& sprites = fx.scene().monochrome_sprites();
    ASSERT_FALSE(sprites.empty()) << "the icon is drawn";
    auto const& icon = sprites.front();
    EXPECT_EQ(icon.color, palette.fg_muted);
    EXPECT_EQ(icon.bounds.size.width, 14) << "step 1";
    // The border and 0.5 rem of padding put the icon 9 px inside the chip's edge.
    EXPECT_EQ(icon.bounds.origin.x, chip->bounds.origin.x + 9);
    bool label = false;
    for (auto const& glyph : fx.scene().monochrome_sprites())
        label |= glyph.color == palette.fg && glyph.bounds.origin.x > icon.bounds.origin.x + 14;
    EXPECT_TRUE(label) << "the label follows the icon in the text colour";

    fx.up(150, 120);
    EXPECT_FALSE(quad_like(fx, palette.overlay)) << "gone when the drag ends";
}

}
}

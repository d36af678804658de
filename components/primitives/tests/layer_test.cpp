/*
 * Draws small element trees through ComponentFixture and reads the recorded scene back to check
 * the stacking of raised elements, a backdrop's fade and a disclosure's turn. Overlapping blocks
 * are told apart by hue, and order_of finds a hue's quad again in the last frame. Several tests
 * let the tree builder capture local flags by reference, then flip a flag and redraw, so one
 * fixture passes through several states. The death tests call the phases of a Raised by hand,
 * through hooks that run inside the layout and prepaint of a Misuse element.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/backdrop.h"
#include "components/primitives/disclosure.h"
#include "components/primitives/layer.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/primitives/tooltip.h"
#include "framework/app/tests/literal_pattern.h"

namespace ulvo_ivra_component::primitives {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Hsla;
using ivra::Length;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::Block;
using ivra::testing::sized;
using layer::Layer;
using layer::Raised;
using testing::ComponentFixture;

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// Only the hue varies: saturation, lightness and alpha are fixed. The tests compare whole colours
// for equality, so a lookup must use the same hue literal as the block.
Hsla colour(float hue)
{
    return Hsla { hue, 1, 0.5f, 1 };
}

// A block at (x, y) inside its parent, drawn in a colour that names it.
ElementBox box_at(float x, float y, float hue, std::function<void(ivra::Bounds<ivra::Pixels>, Window&, App&)> seen = {})
{
    // Absolute placement lets several boxes share one spot, so that only their draw order tells
    // them apart.
    ivra::Style style = sized(40, 40);
    style.position = ivra::Position::Absolute;
    style.inset.left = Length::pixels(x);
    style.inset.top = Length::pixels(y);
    return ElementBox::make(Block { style, colour(hue), {}, {}, std::move(seen) });
}

// The draw order of the quad of a hue in the last frame.
std::optional<std::uint32_t> order_of(ComponentFixture& fx, float hue)
{
    // The first match wins, so a hue must belong to one block per frame. A block that was not
    // drawn gives nullopt, which callers can tell from a low order.
    for (auto const& quad : fx.scene().quads())
        if (quad.background.solid == colour(hue))
            return quad.order;
    return std::nullopt;
}

// Three boxes lie on the same spot, and the one without Raised is the last child. Plain painting
// order would put it on top, so an order above it can only come from the raising.
TEST(Layer, RaisedElementsPaintAboveTheContentInPriorityThenPrepaintOrder)
{
    struct Case {
        std::uint64_t first;
        std::uint64_t second;
        bool second_on_top;
    };
    // Equal priorities fall back to prepaint order, so with 0 and 0 the second box is on top. With
    // 1 and 0 the first wins although it is prepainted earlier, and with 0 and 1 both rules favour
    // the second.
    Case const cases[] = { { 0, 0, true }, { 1, 0, false }, { 0, 1, true } };
    for (auto const& c : cases) {
        ComponentFixture fx([&](Window&, App&) {
            auto content = div()
                               .size(Length::pixels(200), Length::pixels(200))
                               .child(ElementBox::make(Raised(named("one"), box_at(0, 0, 0.1f), c.first)))
                               .child(ElementBox::make(Raised(named("two"), box_at(0, 0, 0.2f), c.second)))
                               .child(box_at(0, 0, 0.3f));
            return div().child(ElementBox::make(Layer(ElementBox::make(std::move(content)))));
        });
        fx.redraw();
        auto one = order_of(fx, 0.1f), two = order_of(fx, 0.2f), plain = order_of(fx, 0.3f);
        // Stops the test before the optionals are dereferenced below if one of the boxes was not
        // drawn.
        ASSERT_TRUE(one && two && plain);
        EXPECT_GT(*one, *plain) << "raised above the content painted after it";
        EXPECT_GT(*two, *plain);
        EXPECT_EQ(*two > *one, c.second_on_top) << "priorities " << c.first << ", " << c.second;
    }
}

// The row holds blocks 50, 30 and 50 wide, the middle one raised. In a layer the third starts at x
// = 50, as if the middle one were absent; outside it starts at 50 + 30 = 80.
TEST(Layer, ARaisedElementInALayerTakesNoRoomAndOneOutsideBecomesADeferredDraw)
{
    std::optional<float> third_x;
    // Read by the builder at each redraw, so flipping it below moves the same tree out of its
    // layer.
    bool in_layer = true;
    ComponentFixture fx([&](Window&, App&) {
        auto block = [](float width, float hue) { return ElementBox::make(Block { sized(width, 20), colour(hue) }); };
        ivra::Style row = ivra::testing::row();
        ElementBox raised = ElementBox::make(Raised(named("raised"), block(30, 0.5f)));
        auto content = ElementBox::make(Block { row, std::nullopt,
            [&] {
                std::vector<ElementBox> children;
                children.push_back(block(50, 0.4f));
                children.push_back(std::move(raised));
                // The callback hands over the bounds that layout gave this block, which shows
                // whether the raised one before it took up width.
                children.push_back(ElementBox::make(Block { sized(50, 20), colour(0.6f), {}, {}, [&](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) {
                                                               third_x = bounds.origin.x.value;
                                                           } }));
                return children;
            }() });
        // A cover over the whole row, painted after it: raised content must still come out on top.
        ivra::Style cover = sized(200, 20);
        // Out of the flow, the cover lies over the row instead of being placed next to it.
        cover.position = ivra::Position::Absolute;
        auto holder = ElementBox::make(Block { sized(200, 20), std::nullopt, [&] {
                                                  std::vector<ElementBox> both;
                                                  both.push_back(std::move(content));
                                                  both.push_back(ElementBox::make(Block { cover, colour(0.8f) }));
                                                  return both;
                                              }() });
        // The Layer around the holder is the only difference between the two states; the row and
        // the cover are built alike.
        if (in_layer)
            return div().child(ElementBox::make(Layer(std::move(holder))));
        return div().child(std::move(holder));
    });
    fx.redraw();
    EXPECT_EQ(third_x, 50) << "the raised element took no room";
    EXPECT_GT(*order_of(fx, 0.5f), *order_of(fx, 0.8f)) << "the layer draws it above its content";
    in_layer = false;
    fx.redraw();
    EXPECT_EQ(third_x, 80) << "outside a layer it lays out in place";
    auto raised = order_of(fx, 0.5f), after = order_of(fx, 0.8f);
    ASSERT_TRUE(raised && after);
    EXPECT_GT(*raised, *after) << "and paints after everything as a deferred draw";
}

// Elements that break the layer rules, each in its own way.
struct Misuse {
    struct RequestLayoutState { };
    struct PrepaintState { };
    // The hook runs before this element asks for its own layout, so whatever it calls happens
    // while the window is in its layout phase and inside all enclosing elements. The element
    // itself is an empty box without children.
    std::pair<ivra::LayoutId, RequestLayoutState> request_layout(ivra::GlobalElementId const*, Window& window, App& app)
    {
        if (request_layout_hook)
            request_layout_hook(window, app);
        return { window.request_layout(ivra::Style {}, std::span<ivra::LayoutId const>()), {} };
    }
    PrepaintState prepaint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels>, RequestLayoutState&, Window& window, App& app)
    {
        // As with layout, the hook borrows the window's current phase, which lets a test prepaint
        // a Raised that is not in the tree at all.
        if (prepaint_hook)
            prepaint_hook(window, app);
        return {};
    }
    void paint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels>, RequestLayoutState&, PrepaintState&, Window&, App&) { }

    // An empty hook is skipped, so a case sets just the phase it wants to disturb.
    std::function<void(Window&, App&)> request_layout_hook;
    std::function<void(Window&, App&)> prepaint_hook;
};

// Builds a fixture and draws it. The tree function is called anew for each build, because the box
// it returns is moved into the div.
void draw_with(std::function<ElementBox()> tree)
{
    ComponentFixture fx([&](Window&, App&) { return div().child(tree()); });
    fx.redraw();
}

TEST(LayerDeathTest, TheFourStopMessages)
{
    // In this style the death test's child process runs the test binary afresh instead of going on
    // from a bare fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using ivra::testing::literally;
    // The hook takes a frame away while the Layer around it is laying out its child, so the layer
    // does not find its own frame when it comes to pop.
    EXPECT_DEATH(draw_with([] {
        Misuse misuse;
        misuse.request_layout_hook = [](Window&, App&) { layer::detail::pop_frame(); };
        return ElementBox::make(Layer(ElementBox::make(std::move(misuse))));
    }),
        literally("a layer pops what it pushed"));

    EXPECT_DEATH(draw_with([] {
        // Both hooks must act on the same Raised, and std::function needs callables that can be
        // copied, hence the shared pointer.
        auto raised = std::make_shared<Raised>(named("twice"), box_at(0, 0, 0.1f));
        Misuse misuse;
        // This first layout is allowed. The stop comes from the second one, made in the prepaint
        // hook after the element has already been prepainted.
        misuse.request_layout_hook = [raised](Window& window, App& app) { raised->request_layout(nullptr, window, app); };
        misuse.prepaint_hook = [raised](Window& window, App& app) {
            Raised::RequestLayoutState state;
            raised->prepaint(nullptr, {}, state, window, app);
            raised->request_layout(nullptr, window, app);
        };
        return ElementBox::make(std::move(misuse));
    }),
        literally("a raised element lays out once"));

    EXPECT_DEATH(draw_with([] {
        auto raised = std::make_shared<Raised>(named("twice"), box_at(0, 0, 0.1f));
        Misuse misuse;
        misuse.request_layout_hook = [raised](Window& window, App& app) { raised->request_layout(nullptr, window, app); };
        // One layout and one prepaint are the normal course; the repeated prepaint on the same
        // element is what stops the program.
        misuse.prepaint_hook = [raised](Window& window, App& app) {
            Raised::RequestLayoutState state;
            raised->prepaint(nullptr, {}, state, window, app);
            raised->prepaint(nullptr, {}, state, window, app);
        };
        return ElementBox::make(std::move(misuse));
    }),
        literally("a raised element prepaints once"));

    // The element is laid out inside a Layer but prepainted by a sibling of that Layer, so it is
    // registered as nested while its layer is no longer around it.
    EXPECT_DEATH(draw_with([] {
        auto raised = std::make_shared<Raised>(named("astray"), box_at(0, 0, 0.1f));
        Misuse inner;
        inner.request_layout_hook = [raised](Window& window, App& app) { raised->request_layout(nullptr, window, app); };
        Misuse outer;
        outer.prepaint_hook = [raised](Window& window, App& app) {
            Raised::RequestLayoutState state;
            raised->prepaint(nullptr, {}, state, window, app);
        };
        // The Layer is the first child and the outer element the second, which puts the stray
        // prepaint beside the layer and not within it.
        return ElementBox::make(div().child(ElementBox::make(Layer(ElementBox::make(std::move(inner))))).child(ElementBox::make(std::move(outer))));
    }),
        literally("a nested element prepaints in its layer"));
}

// The scrim's quad: the palette's backdrop colour over the whole window.
std::optional<ivra::scene::Quad> scrim(ComponentFixture& fx)
{
    // Matches the window's size of 400 by 300 and the backdrop's hue and lightness, but leaves
    // alpha out: alpha is what the fade changes, and the tests read it from the quad returned.
    for (auto const& quad : fx.scene().quads())
        if (quad.bounds.size.width == 400 && quad.bounds.size.height == 300 && quad.background.solid.h == fx.theme().palette.backdrop.h
            && quad.background.solid.l == fx.theme().palette.backdrop.l)
            return quad;
    return std::nullopt;
}

// Goes through the fade, the resting state, the placing of the content, a press with and without a
// callback, and a second opening with reduced motion.
TEST(Backdrop, TheScrimFadesInOver200MsAndDismissesOnlyWhenAsked)
{
    int dismissed = 0;
    bool with_dismiss = true;
    bool open = false;
    ComponentFixture fx([&](Window&, App&) {
        auto root = div().size(Length::pixels(400), Length::pixels(300));
        // While closed, the tree has no backdrop at all, so each opening brings in a new one whose
        // fade starts from nothing.
        if (!open)
            return root;
        auto backdrop = backdrop::Backdrop(named("dialog")).child(ElementBox::make(Block { sized(100, 50), colour(0.7f) }));
        // The chained call is converted back to the variable's own type so that its result can be
        // assigned to it; the decltype casts elsewhere in these tests do the same.
        if (with_dismiss)
            backdrop = decltype(backdrop)(std::move(backdrop).dismiss(std::make_shared<std::function<void(Window&, App&)> const>([&](Window&, App&) { ++dismissed; })));
        return std::move(root).child(ivra::into_element(std::move(backdrop)));
    });
    open = true;
    fx.redraw();
    float full = fx.theme().palette.backdrop.a;
    // Wholly transparent at first, when nothing of it need be drawn at all.
    auto first = scrim(fx);
    EXPECT_TRUE(!first || first->background.solid.a == 0) << "transparent at first";
    fx.tick(100ms);
    ASSERT_TRUE(scrim(fx));
    // Half of 200 ms gives 1 - (1 - 0.5)^3 = 0.875 of the full alpha.
    EXPECT_NEAR(scrim(fx)->background.solid.a, full * 0.875f, 1e-4) << "ease-out cubic at half time";
    fx.tick(100ms);
    EXPECT_FLOAT_EQ(scrim(fx)->background.solid.a, full);
    EXPECT_TRUE(fx.settles()) << "a settled scrim asks for no frame";

    bool centred = false;
    // The content is 100 by 50, so centring puts its corner at (400 - 100) / 2 = 150 and (300 -
    // 50) / 2 = 125.
    for (auto const& quad : fx.scene().quads())
        centred |= quad.background.solid == colour(0.7f) && quad.bounds.origin.x == 150 && quad.bounds.origin.y == 125;
    EXPECT_TRUE(centred) << "the content sits in the middle of the window";

    // The content covers x from 150 to 250 and y from 125 to 175, so a press at (10, 10) lands on
    // the scrim alone.
    fx.click(10, 10);
    EXPECT_EQ(dismissed, 1);
    with_dismiss = false;
    fx.redraw();
    fx.click(10, 10);
    EXPECT_EQ(dismissed, 1) << "without a callback a press on the scrim does nothing";

    // A frame without the backdrop has to come between; otherwise the next redraw would continue
    // the settled one and show no new fade.
    open = false;
    fx.redraw();
    fx.reduce_motion();
    open = true;
    fx.redraw();
    fx.tick(1ms);
    EXPECT_FLOAT_EQ(scrim(fx)->background.solid.a, full) << "reduced motion: full after 1 ms";
}

TEST(Disclosure, TurnsOnlyWhenToggledAndEachToggleIsANewAnimation)
{
    bool open = true;
    ComponentFixture fx([&](Window&, App&) {
        return div().size(Length::pixels(400), Length::pixels(300)).child(ivra::into_element(disclosure::Disclosure(named("section"), open)));
    });
    // Reads the angle in radians from the first column of the rotation matrix, which holds the
    // cosine and the sine of the turn.
    auto turned = [&] {
        return fx.with_window([](Window& window, App&) {
            // The chevron is the one vector sprite of the frame; its matrix carries the turn.
            auto const& sprites = window.rendered_frame().scene.monochrome_sprites();
            // With no sprite the result is NaN, which fails every EXPECT_NEAR, so a chevron that
            // was not drawn cannot pass as an unturned one.
            if (sprites.empty())
                return std::nan("");
            auto const& m = sprites.front().transformation.rotation_scale;
            return std::atan2(double(m[1][0]), double(m[0][0]));
        });
    };
    fx.redraw();
    EXPECT_NEAR(turned(), std::numbers::pi / 2, 1e-4) << "open from the start: turned, no animation";
    EXPECT_TRUE(fx.settles());
    open = false;
    fx.redraw();
    fx.tick(60ms);
    // At half time the easing has covered 0.875 of the way from a quarter turn to zero, so 0.125
    // of 90 degrees is left, or 11.25 degrees.
    EXPECT_NEAR(turned(), (1 - 0.875) * std::numbers::pi / 2, 1e-3) << "closing, half way through 120 ms";
    open = true;
    fx.redraw();
    // The toggle comes in the middle of closing, at 11.25 degrees, yet the opening starts at 0 and
    // not from the angle reached.
    EXPECT_NEAR(turned(), 0, 1e-4) << "a new toggle starts a new animation from its own start";
    fx.tick(120ms);
    EXPECT_NEAR(turned(), std::numbers::pi / 2, 1e-4);
    EXPECT_TRUE(fx.settles());
}

}
}

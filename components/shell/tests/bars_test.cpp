// The status bar's two sides and its items: how each side clips its items, and what an item that
// is a button tells assistive technologies.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/shell/bars.h"
#include "framework/platform/headless/headless_window.h"

namespace ulvo_ivra_component::shell::bars {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::Hsla;
using ivra::SharedString;
using ivra::Window;
using primitives::icon::IconKind;
using testing::ComponentFixture;

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// Each row takes away the source the previous one was named by, walking the fallback from label to
// tooltip to icon. With none of them left, the item must have no name at all, not an empty one.
TEST(StatusBarItem, IsNamedByItsLabelElseItsTooltipElseItsIcon)
{
    struct Case {
        std::optional<char const*> label, tooltip;
        std::optional<IconKind> icon;
        std::optional<std::string> name;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "Sum: 12", "Sum of the selection", IconKind::Hash, "Sum: 12" },
             { std::nullopt, "Sum of the selection", IconKind::Hash, "Sum of the selection" },
             { std::nullopt, std::nullopt, IconKind::Hash, "hash" },
             { std::nullopt, std::nullopt, std::nullopt, std::nullopt },
         }) {
        auto item = StatusBarItem(named("item"));
        if (c.label)
            item = std::move(item).label(SharedString(*c.label));
        if (c.tooltip)
            item = std::move(item).tooltip(SharedString(*c.tooltip));
        if (c.icon)
            item = std::move(item).icon(*c.icon);
        auto name = item.accessible_name();
        // The name is copied into a string inside an optional, so that absence and text are
        // compared in one go.
        EXPECT_EQ(name ? std::optional(std::string(name->view())) : std::nullopt, c.name);
    }
}

// A bar 400 wide with the given items on each side.
struct Bar : ComponentFixture {
    // The builder runs again for each frame, since rendering uses the bar up. What it captures by
    // reference must therefore outlive the fixture.
    explicit Bar(std::function<StatusBar(App&)> make)
        : ComponentFixture([make](Window& window, App& app) {
            return ivra::testing::at(0, 0, 400, 300).child(make(app).render(window, app));
        })
    {
        // Draws a frame up front, so that a test can read the scene at once.
        redraw();
    }
    std::vector<ivra::platform::accessibility::Node> nodes()
    {
        // Accessibility is switched on before the redraw, so that the frame publishes its nodes.
        // The last update is then read, and back() needs at least one to be there.
        platform_window().simulate_a11y_activation();
        redraw();
        std::vector<ivra::platform::accessibility::Node> found;
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            found.push_back(node);
        return found;
    }
};

TEST(StatusBarItem, WithAClickHandlerIsAButtonNamedAsItsFallbacksSay)
{
    auto clicked = std::make_shared<int>(0);
    // Both clickable items share this handler and its counter.
    auto click = std::make_shared<std::function<void(ivra::elements::div::ClickEvent const&, Window&, App&)> const>([clicked](auto const&, Window&, App&) { ++*clicked; });
    Bar fx([&](App&) {
        return StatusBar()
            .start(ivra::into_element(StatusBarItem(named("sum")).icon(IconKind::Hash).on_click(click)))
            .start(ivra::into_element(StatusBarItem(named("mode")).tooltip(SharedString::from_static("Input mode")).on_click(click)))
            .end(ivra::into_element(StatusBarItem(named("plain")).label(SharedString::from_static("Ready"))));
    });
    std::vector<std::string> buttons;
    for (auto const& node : fx.nodes())
        if (node.role == ivra::a11y::Role::Button)
            buttons.push_back(node.label.value_or("<none>"));
    // Sorting and dropping duplicates leaves the set of names, whatever the order of the nodes or
    // the number that carry one. "Input mode" comes before "hash" because capitals sort first.
    std::ranges::sort(buttons);
    buttons.erase(std::unique(buttons.begin(), buttons.end()), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string> { "Input mode", "hash" })) << "the plain item is no button";

    // The first item starts after the bar's 4 px padding and its own 6 px one.
    fx.click(4 + 6 + 6, 12);
    // The click at x = 16 falls 6 px into the first item's content. The pointer stays there, which
    // is why the cursor can be checked next.
    EXPECT_EQ(*clicked, 1);
    EXPECT_EQ(fx.app.platform->cursor_style(), ivra::CursorStyle::PointingHand);
}

TEST(StatusBar, ACrowdedSideIsClippedAtItsOwnEdgeAndTheOtherKeepsItsPlace)
{
    Hsla const left_colour { 0.1f, 0.5f, 0.5f, 1 }, right_colour { 0.6f, 0.5f, 0.5f, 1 };
    // Thirty blocks of 40 px need 1200 px in a 400 px bar, so the left side has to be clipped;
    // none and one are the cases with room to spare.
    for (int crowd : { 0, 1, 30 }) {
        Bar fx([&](App&) {
            auto bar = StatusBar();
            for (int i = 0; i < crowd; ++i)
                bar = std::move(bar).start(ivra::into_element(StatusBarItem(ElementId::named_integer(SharedString::from_static("left"), std::uint64_t(i)))
                                                                  .content(ivra::ElementBox::make(testing::block(40, 10, left_colour)))));
            return std::move(bar).end(ivra::into_element(StatusBarItem(named("right")).content(ivra::ElementBox::make(testing::block(40, 10, right_colour)))));
        });
        std::optional<ivra::scene::Quad> right;
        // Stays 0 with no items on the left, which makes the last check hold for the empty side.
        float left_reach = 0;
        for (auto const& quad : fx.scene().quads()) {
            // The blocks are told apart by their fill colour, one for each side.
            if (quad.background.solid == right_colour)
                right = quad;
            if (quad.background.solid == left_colour) {
                // What the clip leaves of the block.
                float end = std::min(quad.bounds.origin.x + quad.bounds.size.width, quad.content_mask.origin.x + quad.content_mask.size.width);
                left_reach = std::max(left_reach, end);
            }
        }
        ASSERT_TRUE(right) << crowd;
        // The right edge is 400 less the bar's 4 px and the item's 6 px, so the 40 px block spans
        // 350 to 390 for each crowd.
        EXPECT_EQ(right->bounds.origin.x + right->bounds.size.width, 400 - 4 - 6) << crowd << " items on the left: the right item stays at its edge";
        // The visible start is the further right of the block's own edge and its clip's edge.
        float right_start = std::max(right->bounds.origin.x, right->content_mask.origin.x);
        EXPECT_LE(left_reach, right_start) << crowd << " items on the left never reach into the right side";
    }
}

}
}

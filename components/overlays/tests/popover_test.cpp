/*
 * Drives a popover with simulated clicks, keys and focus moves, and checks where its panel is
 * drawn, what closes it and where focus goes afterwards. The fixture's callback reads the
 * fixture's fields whenever the tree is built, so a test sets a field and redraws to change the
 * scene. The trigger and the content are solid blocks in two marker colours, and finding a block's
 * quad in the scene is how a test knows that it is shown.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/overlays/dialog.h"
#include "components/overlays/popover.h"
#include "components/overlays/tests/overlay_fixture.h"

namespace ulvo_ivra_component::overlays::popover {
namespace {

using ivra::SharedString;

// The two markers must differ from each other and from the theme's colours, since quad_of takes
// the first quad with a matching fill.
constexpr ivra::Hsla MARK_TRIGGER { 0.5f, 1.0f, 0.5f, 1.0f };
constexpr ivra::Hsla MARK_CONTENT { 0.8f, 1.0f, 0.5f, 1.0f };
constexpr char const* TARGET = "ulvo_ivra_component::overlays::popover";

// A popover whose trigger is a 40 × 20 block at (x, y), inside a dialog or not.
struct PopoverFixture : testing::OverlayFixture {
    float x = 20, y = 100;
    float content_height = 40;
    bool in_dialog = false;
    bool dialog_open = true;
    bool content_stops_escape = false;
    // Made on first use and then kept: a new handle for each frame would have a new id, and focus
    // set on the old one would be lost.
    std::optional<ivra::FocusHandle> inner;

    // The callback is set after the base has drawn its first frames, so the popover first appears
    // with the next redraw. It captures this, which ties it to the fixture's address.
    PopoverFixture()
    {
        overlays = [this](ivra::elements::div::Div& root, ivra::Window&, ivra::App&) {
            auto pop = Popover(ivra::ElementId::name(SharedString::from_static("colours")), [this](dialog::Callback const&, ivra::Window&, ivra::App& app) {
                auto content = ulvo_ivra_component::testing::block(120, content_height, MARK_CONTENT);
                // In the bubble phase the content hears the key before the elements around it, so
                // stopping it here keeps Escape from the popover.
                if (content_stops_escape)
                    content = ivra::elements::div::Div(std::move(content).on_key_down([](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
                        if (phase == ivra::DispatchPhase::Bubble && event.keystroke.key == "escape")
                            app.stop_propagation();
                    }));
                auto handle = inner_handle(app);
                return ivra::ElementBox::make(std::move(content).track_focus(handle));
            }).trigger([](dialog::Callback const& toggle) {
                return ivra::ElementBox::make(ulvo_ivra_component::testing::block(40, 20, MARK_TRIGGER).id(ivra::ElementId::name(SharedString::from_static("trigger"))).on_click([toggle](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*toggle)(window, app); }));
            });
            auto placed = ivra::testing::at(x, y, 40, 20).child(ivra::into_element(std::move(pop)));
            if (!in_dialog) {
                root = ivra::elements::div::Div(std::move(root).child(std::move(placed)));
                return;
            }
            // Once the close handler has cleared dialog_open, the next frame leaves out the dialog
            // together with the popover inside it.
            if (!dialog_open)
                return;
            root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(dialog::Dialog(ivra::ElementId::name(SharedString::from_static("format")), SharedString::from_static("Format"), dialog::callback([this](ivra::Window& window, ivra::App&) {
                dialog_open = false;
                window.refresh();
            })).child(ivra::ElementBox::make(ivra::elements::div::div().size(ivra::Length::pixels(200), ivra::Length::pixels(140)).child(std::move(placed)))))));
        };
        // A block that is still fading has another colour than its marker and would not be found.
        reduce_motion();
    }
    // A tab stop inside the content.
    ivra::FocusHandle inner_handle(ivra::App& app)
    {
        if (!inner)
            inner = app.new_focus_handle().tab_stop(true);
        return *inner;
    }
    ivra::scene::Quad const* trigger() { return quad_of(MARK_TRIGGER); }
    ivra::scene::Quad const* content() { return quad_of(MARK_CONTENT); }
    void click_trigger()
    {
        auto const* t = trigger();
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(t);
        // Ten pixels in from the corner is inside the 40 × 20 block: with the default position the
        // press lands at (30, 110).
        click(t->bounds.origin.x + 10, t->bounds.origin.y + 10);
        tick(std::chrono::milliseconds(1));
        frame();
    }
};

TEST(Popover, OpensBelowThenAboveOnceATallPanelIsMeasuredAndClosesOnTheTriggerAndOutside)
{
    PopoverFixture fx;
    fx.redraw();
    fx.focus(fx.handle_of(*fx.opener));
    fx.click_trigger();
    ASSERT_TRUE(fx.content()) << "open";
    EXPECT_GT(fx.content()->bounds.origin.y, fx.trigger()->bounds.origin.y + 20) << "below the trigger";
    // Reading the logs also empties them, so the lines from opening are gone and the comparison
    // below sees only those from closing.
    fx.logs(TARGET);
    fx.click_trigger();
    EXPECT_FALSE(fx.content()) << "the trigger closes it";
    EXPECT_EQ(fx.logs(TARGET), std::vector<std::string> { "INFO popover: closed" }) << "once";
    EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id()) << "focus goes back";

    fx.click_trigger();
    ASSERT_TRUE(fx.content());
    // Far from both the trigger near (20, 100) and the 120 × 40 content under it.
    fx.click(700, 500);
    fx.frame();
    EXPECT_FALSE(fx.content()) << "a press outside closes it";

    // Near the bottom with a tall panel: below the first time, above once its height is known.
    fx.y = 480;
    // Below the trigger the panel would end at 480 + 20 + 300 = 800 or lower, past the 600 px
    // window; above it there are 480 px, enough for 300.
    fx.content_height = 300;
    fx.redraw();
    fx.click_trigger();
    fx.frame();
    // Closes the panel, and the next click opens it again, now with the height measured during the
    // first opening.
    fx.click_trigger();
    fx.click_trigger();
    fx.frame();
    ASSERT_TRUE(fx.content());
    EXPECT_LT(fx.content()->bounds.origin.y, fx.trigger()->bounds.origin.y) << "above the trigger";
}

TEST(Popover, EscapeAndFocusLeavingCloseItUnlessTheContentKeepsEscape)
{
    PopoverFixture fx;
    fx.redraw();
    fx.focus(fx.handle_of(*fx.opener));
    // Set before the popover opens, so the content is built with the handler from its first frame.
    fx.content_stops_escape = true;
    fx.click_trigger();
    // Escape has to start inside the content, or its handler would not be on the key's path.
    fx.focus(*fx.inner);
    fx.press("escape");
    EXPECT_TRUE(fx.content()) << "the content stopped Escape";
    fx.content_stops_escape = false;
    fx.redraw();
    fx.press("escape");
    fx.frame();
    EXPECT_FALSE(fx.content());
    EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id());

    fx.click_trigger();
    ASSERT_TRUE(fx.content());
    fx.logs(TARGET);
    // The opener lies outside the panel, so giving it the focus is what should close the popover.
    fx.focus(fx.handle_of(*fx.opener));
    fx.redraw();
    EXPECT_FALSE(fx.content());
    auto lines = fx.logs(TARGET);
    EXPECT_NE(std::ranges::find(lines, "INFO popover Name(\"colours\"): focus left"), lines.end());
}

TEST(Popover, InADialogTheFirstEscapeClosesThePopoverAndTheSecondTheDialog)
{
    PopoverFixture fx;
    fx.in_dialog = true;
    // The opener gets the focus before the frame that first builds the dialog, so the dialog has a
    // field to give it back to; the last check depends on this order.
    fx.focus(fx.handle_of(*fx.opener));
    fx.redraw();
    fx.tick(std::chrono::milliseconds(1));
    fx.click_trigger();
    ASSERT_TRUE(fx.content());
    // Both pairs of keys are bound to the same two actions. Twenty presses are far more than the
    // stops inside, so a leak out of the trap would show.
    for (char const* key : { "tab", "shift-tab", "f6", "shift-f6" }) {
        for (int i = 0; i < 20; ++i) {
            fx.press(key);
            ASSERT_TRUE(fx.content()) << key << " " << i << ": still open";
            EXPECT_NE(fx.focused(), fx.handle_of(*fx.opener).id()) << key << " " << i;
        }
    }
    fx.press("escape");
    fx.frame();
    EXPECT_FALSE(fx.content()) << "the first Escape closes the popover";
    EXPECT_TRUE(fx.dialog_open) << "and only the popover";
    fx.press("escape");
    EXPECT_FALSE(fx.dialog_open) << "the second closes the dialog";
    EXPECT_EQ(fx.focused(), fx.handle_of(*fx.opener).id()) << "focus is back in the field that opened it";
}

}
}

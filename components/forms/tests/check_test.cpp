/*
 * Drives check boxes, a check box group and a switch with simulated clicks, keys and ticks of
 * time, then reads what they drew from the scene's quads and sprites. The main fixture holds the
 * values an owner would hold and builds both controls from them in its tree function, so a test
 * changes a field, redraws and looks at the scene. The callbacks record what a control asked for
 * and write it back only when follow is set. A value changed after construction animates, while
 * one handed to the constructor is there from the first draw.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/forms/check.h"
#include "components/forms/switch.h"
#include "components/primitives/focus.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::forms {
namespace {

using namespace std::chrono_literals;
using check::CheckState;
using ivra::App;
using ivra::ElementId;
using ivra::Hsla;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::at;
using testing::ComponentFixture;

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// A check box at (20, 20) and a switch at (20, 80), both in a root focus scope with the focus keys
// bound, and a plain focusable box at (300, 20) for focus to rest on.
struct Controls {
    CheckState state = CheckState::Unchecked;
    bool on = false;
    bool disabled = false;
    // False models an owner that ignores a request: the callback records it and the drawn value
    // stays as it was.
    bool follow = false;
    std::vector<std::string> calls;
    // Empty until the first run of tree, since a focus handle comes from the App that tree is
    // given.
    std::optional<ivra::FocusHandle> scope;
};

// Controls must stay the first base: bases are built in the order they are listed, and the tree
// callback given to ComponentFixture reads these fields. That callback and those of the controls
// hold this, so a fixture must stay at its address.
struct ControlsFixture : Controls, ComponentFixture {
    explicit ControlsFixture(Controls initial = {})
        : Controls(std::move(initial))
        , ComponentFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        update([](App& app) { primitives::focus::bind_focus_keys(app); });
        // Dereferences scope, so tree must have run by now. Resting the focus on the scope gives
        // Tab a known start: the first press reaches the box, the second the switch.
        with_window([this](Window& window, App& app) { window.focus(*scope, app); });
        redraw();
        logs("");
    }

    ivra::elements::div::Div tree(Window& window, App& app)
    {
        // Made once and kept, because focused() compares against this handle's id in later frames.
        if (!scope)
            scope = app.new_focus_handle();
        auto box = check::Checkbox(named("box"))
                       .label(SharedString::from_static("Headers"))
                       .state(state)
                       .disabled(disabled)
                       .on_change(std::make_shared<std::function<void(bool, Window&, App&)> const>([this](bool value, Window& window, App&) {
                           calls.push_back(std::string("box ") + (value ? "true" : "false"));
                           if (follow)
                               state = value ? CheckState::Checked : CheckState::Unchecked;
                           window.refresh();
                       }));
        auto toggle = switch_::Switch(named("toggle"), on).label(SharedString::from_static("Wrap")).disabled(disabled).on_change(std::make_shared<std::function<void(bool, Window&, App&)> const>([this](bool value, Window& window, App&) {
            calls.push_back(std::string("switch ") + (value ? "true" : "false"));
            if (follow)
                on = value;
            window.refresh();
        }));
        auto page = primitives::focus::FocusScope(*scope)
                        .root()
                        .child(ivra::ElementBox::make(at(20, 20, 200, 20).child(ivra::into_element(std::move(box)))))
                        .child(ivra::ElementBox::make(at(20, 80, 200, 20).child(ivra::into_element(std::move(toggle)))));
        page = decltype(page)(std::move(page).style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::pixels(400), ivra::Length::pixels(300) }; }));
        (void)window;
        return div().child(ivra::into_element(std::move(page)));
    }

    // The box: the quad 16 px square at the box's place.
    std::optional<ivra::scene::Quad> box()
    {
        for (auto const& quad : scene().quads())
            if (quad.bounds.origin.x == 20 && quad.bounds.size.width == 16 && quad.bounds.size.height == 16)
                return quad;
        return std::nullopt;
    }
    std::optional<Hsla> box_fill()
    {
        auto shown = box();
        return shown ? std::optional(shown->background.solid) : std::nullopt;
    }
    // The thumb's left edge relative to the track's.
    std::optional<float> thumb_left()
    {
        // The switch starts at x 20. Off gives 3 px, its border and padding; on gives 3 + 0.875 ×
        // 16 = 17 at 16 px a rem.
        for (auto const& quad : scene().quads())
            if (quad.bounds.size.width == 12 && quad.bounds.size.height == 12)
                return quad.bounds.origin.x - 20;
        return std::nullopt;
    }
    // Whether focus left the scope it rests on at the start.
    bool focused()
    {
        return with_window([this](Window& window, App&) { return window.focused() != scope->id(); });
    }
};

TEST(Checkbox, AClickAsksForCheckedUnlessCheckedAndLeavesTheStateToTheOwner)
{
    struct Case {
        CheckState state;
        char const* call;
        char const* log;
    };
    // An indeterminate box asks for true like an unchecked one; only a checked box asks for false.
    // A fresh fixture per case keeps calls and animations apart.
    for (auto [state, call, log] : std::initializer_list<Case> {
             { CheckState::Unchecked, "box true", "INFO checkbox Name(\"box\"): on" },
             { CheckState::Checked, "box false", "INFO checkbox Name(\"box\"): off" },
             { CheckState::Indeterminate, "box true", "INFO checkbox Name(\"box\"): on" },
         }) {
        ControlsFixture fx;
        fx.state = state;
        fx.redraw();
        // For the Checked case this is the fill at the very start of its change from unchecked. It
        // can be compared after the click because no time is ticked in between.
        auto before = fx.box_fill();
        // On the label: the whole row takes the click.
        fx.click(120, 28);
        EXPECT_EQ(fx.calls, std::vector<std::string> { call }) << int(state);
        EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::forms::check"), std::vector<std::string> { log });
        EXPECT_EQ(fx.box_fill(), before) << "the owner did not change the state";
        EXPECT_FALSE(fx.focused()) << "a press does not take focus";
    }
}

TEST(Checkbox, ShowsItsFirstStateAtOnceAndAnimatesEveryChangeAfresh)
{
    ControlsFixture fx;
    auto const& palette = fx.theme().palette;
    fx.state = CheckState::Checked;
    fx.redraw();
    // The box was first drawn unchecked, so this is its first change: the fill starts at surface.
    EXPECT_EQ(fx.box_fill(), palette.surface);
    // 60 ms lands inside the animation and 60 + 80 = 140 ms is past its end. The change back
    // further down is over after 130 ms.
    fx.tick(60ms);
    auto half = fx.box_fill();
    ASSERT_TRUE(half);
    EXPECT_NE(*half, palette.surface);
    EXPECT_NE(*half, palette.accent);
    fx.tick(80ms);
    EXPECT_EQ(fx.box_fill(), palette.accent);
    EXPECT_TRUE(fx.settles());

    // The second change starts its own animation from the other end.
    fx.state = CheckState::Unchecked;
    fx.redraw();
    // Straight after the change the fill is still the old one, so the second run starts from its
    // own beginning and not from the end of the first.
    EXPECT_EQ(fx.box_fill(), palette.accent);
    fx.tick(130ms);
    EXPECT_EQ(fx.box_fill(), palette.surface);

    // A box first shown checked shows its final look with no animation at all.
    Controls checked;
    checked.state = CheckState::Checked;
    // The state goes in through the constructor so that the first draw has it. Setting it
    // afterwards and redrawing would be a change and start the animation.
    ControlsFixture fresh(checked);
    EXPECT_EQ(fresh.box_fill(), palette.accent);
    EXPECT_FALSE(fresh.wants_frame());
}

TEST(Checkbox, TheGlyphFadesAndGrowsInOnAChange)
{
    ControlsFixture fx;
    auto const& palette = fx.theme().palette;
    auto glyph = [&]() -> std::optional<ivra::scene::MonochromeSprite> {
        // Matched by hue and lightness but not by alpha, because alpha is what the fade changes.
        // The bound on x keeps the search at the box, which spans 20 to 36.
        for (auto const& sprite : fx.scene().monochrome_sprites())
            if (sprite.color.h == palette.on_accent.h && sprite.color.l == palette.on_accent.l && sprite.bounds.origin.x < 40)
                return sprite;
        return std::nullopt;
    };
    EXPECT_FALSE(glyph()) << "no glyph while unchecked";
    fx.state = CheckState::Checked;
    fx.redraw();
    fx.tick(30ms);
    auto early = glyph();
    ASSERT_TRUE(early);
    EXPECT_LT(early->color.a, palette.on_accent.a);
    EXPECT_LT(early->transformation.rotation_scale[0][0], 1.0f);
    fx.tick(120ms);
    auto late = glyph();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->color.a, palette.on_accent.a);
}

TEST(Checkbox, SpaceAndEnterToggleTheFocusedBoxAndTheSwitch)
{
    ControlsFixture fx;
    // Needed for the second key: without it the box would stay unchecked and Enter would ask for
    // true again.
    fx.follow = true;
    fx.press("tab");
    fx.press("space");
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "box true" }));
    EXPECT_EQ(fx.state, CheckState::Checked);
    fx.press("enter");
    fx.press("tab");
    fx.press("space");
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "box true", "box false", "switch true" }));
    EXPECT_TRUE(fx.on);
}

TEST(Checkbox, ADisabledControlTakesNoFocusNoClickAndShowsDimmed)
{
    ControlsFixture fx;
    auto const& palette = fx.theme().palette;
    fx.disabled = true;
    fx.redraw();
    // Both points lie on a control: the box covers x 20 to 36, and the switch's row starts at (20,
    // 80).
    fx.click(28, 28);
    fx.click(36, 89);
    fx.press("tab");
    fx.press("space");
    EXPECT_TRUE(fx.calls.empty());
    ASSERT_TRUE(fx.box());
    EXPECT_NE(fx.box()->border_color, palette.focus) << "Tab passed the box by";
    EXPECT_TRUE(ComponentFixture::logs("ulvo_ivra_component::forms::check").empty());
    auto fill = fx.box_fill();
    ASSERT_TRUE(fill);
    EXPECT_FLOAT_EQ(fill->a, palette.surface.a * 0.5f);
}

TEST(CheckboxGroup, ReportsTheNewSelectionInOptionOrderWithoutKeysNoOptionCarries)
{
    std::vector<options::Choice> choices = options::choices({ { SharedString("a"), SharedString("Alpha") }, { SharedString("b"), SharedString("Beta") }, { SharedString("c"), SharedString("Gamma") } });
    struct Case {
        std::vector<char const*> selected;
        std::size_t clicked;
        bool checked;
        std::vector<char const*> after;
    };
    // The result follows the options, not the order of selecting: with "c" selected, checking
    // option 0 gives "a", "c". Unchecking option 2 of "c", "a" leaves "a". The selected key "gone"
    // belongs to no option and is dropped when another box is clicked.
    for (auto const& [selected, clicked, checked, after] : std::initializer_list<Case> {
             { { "c" }, 0, true, { "a", "c" } },
             { { "c", "a" }, 2, false, { "a" } },
             { { "gone", "b" }, 2, true, { "b", "c" } },
             { {}, 1, true, { "b" } },
         }) {
        std::vector<SharedString> keys;
        for (auto key : selected)
            keys.emplace_back(key);
        std::vector<std::string> got;
        for (auto const& key : check::selection_after_click(choices, keys, clicked, checked))
            got.push_back(std::string(key.view()));
        EXPECT_EQ(got, std::vector<std::string>(after.begin(), after.end()));
    }
}

TEST(CheckboxGroup, SettingItemsTwiceKeepsOnlyTheSecondListAndReleasesTheFirst)
{
    // Long enough to live in counted storage rather than inside the string.
    SharedString first("The first item of a list of separators, set and then replaced");
    SharedString second("The second item of a list of separators, the one that stays");
    std::vector<std::string> reports;
    {
        // The captures are references, so the builder adds no counted copies of the two strings.
        // The fixture sits in an inner block so that it is destroyed before the counts are read.
        ComponentFixture fx([&](Window&, App&) {
            auto shown = check::CheckboxGroup(named("g")).with_items({ first, SharedString("Other") }).with_items({ second }).on_change(std::make_shared<std::function<void(std::vector<SharedString> const&, Window&, App&)> const>([&](std::vector<SharedString> const& keys, Window&, App&) {
                for (auto const& key : keys)
                    reports.push_back(std::string(key.view()));
            }));
            return ivra::elements::div::div().child(at(0, 0, 200, 100).child(ivra::into_element(std::move(shown))));
        });
        fx.click(8, 8);
    }
    EXPECT_EQ(reports, std::vector<std::string> { std::string(second.view()) });
    // The one count left is the local variable itself; a second would mean that something still
    // held a copy.
    EXPECT_EQ(first.strong_count(), 1u) << "the first list's texts were released";
    EXPECT_EQ(second.strong_count(), 1u);
}

TEST(CheckboxGroup, AClickOnAnItemReportsTheWholeSelection)
{
    std::vector<std::string> reports;
    ComponentFixture fx([&](Window&, App&) {
        auto group = check::CheckboxGroup(named("group"))
                         .with_items({ SharedString("Tab"), SharedString("Comma"), SharedString("Space") })
                         .selected({ SharedString("Space"), SharedString("Semicolon") })
                         .on_change(std::make_shared<std::function<void(std::vector<SharedString> const&, Window&, App&)> const>([&](std::vector<SharedString> const& keys, Window&, App&) {
                             std::string line;
                             for (auto const& key : keys)
                                 line += std::string(key.view()) + " ";
                             reports.push_back(line);
                         }));
        return at(0, 0, 200, 200).child(ivra::into_element(std::move(group)));
    });
    fx.click(8, 8);
    // Clicking "Tab" puts it ahead of "Space", as the items are in that order, and "Semicolon"
    // falls out because no item carries it. A single string means a single callback.
    EXPECT_EQ(reports, std::vector<std::string> { "Tab Space " });
}

TEST(Switch, AClickAsksForTheOtherValueAndAnIgnoringOwnerKeepsItUnchanged)
{
    ControlsFixture fx;
    // The second click asks for true again because on is still false; a switch that flipped a
    // value of its own would ask for false.
    for (int i = 0; i < 2; ++i)
        fx.click(30, 89);
    EXPECT_EQ(fx.calls, (std::vector<std::string> { "switch true", "switch true" }));
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::forms::switch"), (std::vector<std::string> { "INFO switch Name(\"toggle\"): on", "INFO switch Name(\"toggle\"): on" }));
    EXPECT_EQ(fx.thumb_left(), 3.0f) << "border and padding before the thumb";
    EXPECT_FALSE(fx.focused());
}

TEST(Switch, TheThumbSpringsToItsEndOnEachChangeAndRestsThereExactly)
{
    ControlsFixture fx;
    fx.on = true;
    fx.redraw();
    EXPECT_EQ(fx.thumb_left(), 3.0f) << "the change starts at the old end";
    fx.tick(40ms);
    auto moving = fx.thumb_left();
    ASSERT_TRUE(moving);
    EXPECT_GT(*moving, 3.0f);
    EXPECT_LT(*moving, 17.0f);
    // The overshoot is under half a pixel at this scale; the curve's own test shows it.
    fx.tick(210ms);
    EXPECT_EQ(fx.thumb_left(), 17.0f) << "after 250 ms the thumb is at its end";
    fx.on = false;
    fx.redraw();
    EXPECT_EQ(fx.thumb_left(), 17.0f);
    fx.tick(250ms);
    EXPECT_EQ(fx.thumb_left(), 3.0f);
}

TEST(Switch, AFirstValueShowsWithoutAnimationAndReducedMotionJumpsAfterAMillisecond)
{
    Controls on;
    on.on = true;
    ControlsFixture fx(on);
    EXPECT_EQ(fx.thumb_left(), 17.0f);
    EXPECT_FALSE(fx.wants_frame());
    fx.reduce_motion();
    fx.on = false;
    fx.redraw();
    fx.tick(1ms);
    EXPECT_EQ(fx.thumb_left(), 3.0f);
}

TEST(Switch, TheSpringOvershootsAndEndsExactlyAtEitherEnd)
{
    // Progress runs from the old end to the new one, so at 0 a change to on is at 0 and a change
    // to off at the full travel. The ends are compared exactly, so a resting thumb has no rounding
    // error.
    EXPECT_EQ(switch_::thumb_offset(true, 0), 0.0f);
    EXPECT_EQ(switch_::thumb_offset(true, 1), switch_::THUMB_TRAVEL);
    EXPECT_EQ(switch_::thumb_offset(false, 1), 0.0f);
    EXPECT_EQ(switch_::thumb_offset(false, 0), switch_::THUMB_TRAVEL);
    float peak = 0;
    // Samples 0 to 0.99, the end itself being checked above. The peak must lie between 0.875 and
    // 0.875 × 1.05 = 0.91875 rem: past the end, but by less than 5 % of the travel.
    for (int i = 0; i < 100; ++i)
        peak = std::max(peak, switch_::thumb_offset(true, float(i) / 100));
    EXPECT_GT(peak, switch_::THUMB_TRAVEL);
    EXPECT_LT(peak, switch_::THUMB_TRAVEL * 1.05f);
}

}
}

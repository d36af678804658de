/*
 * Puts a live toggle through clicks and key presses and checks what it reports, logs and paints,
 * then checks the colour blending on its own. ToggleState is the owner's side: the stage's builder
 * reads it when it makes the toggle, and the click callback writes back to it. A test changes a
 * field, draws again, and reads the outcome from the reported list, the log or the fill found in
 * the scene.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buttons/group.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::buttons::group {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// A 'case' toggle whose owner keeps the state and, unless told not to, takes each reported one.
struct ToggleState {
    bool pressed = false;
    bool with_callback = true;
    bool follow = true;
    std::vector<bool> reported;
};

// ToggleState is the first base so that its fields are initialised before the fixture's
// constructor receives the builder that reads them.
struct ToggleStage : ToggleState, ComponentFixture {
    ToggleStage()
        : ComponentFixture([this](Window& window, App& app) {
            auto toggle = ToggleButton(ElementId::name(SharedString::from_static("case")),
                ToggleItem { SharedString::from_static("case"), SharedString::from_static("Aa"), std::nullopt, std::nullopt })
                              .pressed(pressed);
            if (with_callback)
                toggle = ToggleButton(std::move(toggle).on_click(toggle_callback([this](bool state, Window& window, App&) {
                    reported.push_back(state);
                    // With follow off the owner stays at its old state, so the next click reports
                    // the same value again.
                    if (follow)
                        pressed = state;
                    window.refresh();
                })));
            return div().flex().child(std::move(toggle).render(window, app));
        })
    {
        // Parks the pointer away from the corner where the toggle sits, so that a test starts
        // without the hover fill.
        move(390, 290);
        redraw();
    }
    // The fill drawn over the toggle at the window's corner, if any.
    std::optional<ivra::Hsla> fill()
    {
        // Takes the first match in scene order; quads with zero alpha are passed over, so a
        // transparent background counts as no fill.
        for (auto const& quad : scene().quads())
            if (quad.bounds.origin.x == 0 && quad.bounds.origin.y == 0 && quad.background.solid.a > 0)
                return quad.background.solid;
        return std::nullopt;
    }
};

TEST(ToggleButton, AClickReportsTheOtherStateAndTheOwnerDrivesWhatIsShown)
{
    ToggleStage fx;
    auto const& palette = fx.theme().palette;
    EXPECT_EQ(fx.fill(), std::nullopt) << "released: no fill";
    fx.click(5, 5);
    EXPECT_EQ(fx.reported, (std::vector<bool> { true }));
    // The later log check lists its own line alone, so it counts on this read having taken the
    // first one.
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::buttons::group"), (std::vector<std::string> { "INFO toggle case: true" }));
    fx.move(5, 5);
    EXPECT_EQ(fx.fill(), palette.active) << "pressed, and no hover colour over it";
    fx.click(5, 5);
    EXPECT_EQ(fx.reported, (std::vector<bool> { true, false }));
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::buttons::group"), (std::vector<std::string> { "INFO toggle case: false" }));
    fx.move(6, 6);
    EXPECT_EQ(fx.fill(), palette.hover) << "released and hovered";

    // Two clicks have brought pressed back to false. From here it stays false, so both clicks
    // report its opposite, true.
    fx.follow = false;
    fx.click(5, 5);
    fx.click(5, 5);
    EXPECT_EQ(fx.reported, (std::vector<bool> { true, false, true, true })) << "an owner that keeps the state keeps it shown";
}

TEST(ToggleButton, TabReachesItAndSpaceOrEnterToggleIt)
{
    ToggleStage fx;
    fx.with_window([](Window& window, App& app) { window.focus_next(app); });
    fx.frame();
    // Space reports true and the owner takes it, so enter starts from pressed and reports false.
    fx.press("space");
    fx.press("enter");
    EXPECT_EQ(fx.reported, (std::vector<bool> { true, false }));
}

TEST(ToggleButton, WithoutACallbackItIsDimmedAndTakesNeitherClicksNorFocus)
{
    ToggleStage fx;
    fx.with_callback = false;
    // Set directly, since without a callback no click can bring the toggle to this state.
    fx.pressed = true;
    fx.redraw();
    auto active = fx.theme().palette.active;
    EXPECT_EQ(fx.fill(), active.opacity(0.45f));
    fx.click(5, 5);
    fx.with_window([](Window& window, App& app) { window.focus_next(app); });
    fx.frame();
    EXPECT_EQ(fx.with_window([](Window& window, App&) { return window.focused(); }), std::nullopt);
    EXPECT_TRUE(ComponentFixture::logs("ulvo_ivra_component::buttons::group").empty());
}

TEST(ToggleButtonDeathTest, AToggleWithNeitherLabelNorIconStops)
{
    // The stop ends the process, so EXPECT_DEATH runs the statement in a child process and matches
    // the message there.
    EXPECT_DEATH(ComponentFixture([](Window& window, App& app) {
        return div().child(ToggleButton(ElementId::name(SharedString::from_static("bare")), ToggleItem { SharedString::from_static("bare"), std::nullopt, SharedString::from_static("tip"), std::nullopt })
                               .render(window, app));
    }),
        "toggle bare needs a label or an icon");
}

TEST(FlattenOver, LaysTheColourOverTheBackgroundByItsAlpha)
{
    struct Case {
        ivra::Hsla color, background;
        ivra::Rgba want;
    };
    // Half-clear red over white keeps red at 1 and gives 0 * 0.5 + 1 * 0.5 = 0.5 for green and
    // blue. Full alpha hides the background; zero alpha leaves it as it was.
    for (auto c : std::initializer_list<Case> {
             { { 0, 1, 0.5f, 0.5f }, ivra::Hsla::white(), { 1, 0.5f, 0.5f, 1 } },
             { { 0, 0, 0, 0.25f }, ivra::Hsla::white(), { 0.75f, 0.75f, 0.75f, 1 } },
             { { 0.5f, 1, 0.5f, 1 }, ivra::Hsla::black(), { 0, 1, 1, 1 } },
             { { 0.5f, 1, 0.5f, 0 }, { 0, 1, 0.5f, 1 }, { 1, 0, 0, 1 } },
         }) {
        // The channels pass through float colour conversion, hence the tolerance; the alpha must
        // be exactly 1.
        auto got = flatten_over(c.color, c.background).to_rgba();
        EXPECT_NEAR(got.r, c.want.r, 1e-4);
        EXPECT_NEAR(got.g, c.want.g, 1e-4);
        EXPECT_NEAR(got.b, c.want.b, 1e-4);
        EXPECT_EQ(got.a, 1);
    }
}

}
}

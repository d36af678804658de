// The status bar's zoom: the steps its buttons take a window to, what a reset gives, and how a
// percentage past either end is held.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/shell/status.h"

namespace ulvo_ivra_component::shell::status {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using testing::ComponentFixture;

// The log target whose lines the tests read back through logs().
std::string const STATUS = "ulvo_ivra_component::shell::status";

// The expected percent is the rem over 16, rounded: 17 / 16 gives 106.25 and so 106, 6 / 16 gives
// 37.5 and so 38, and a negative rem counts as 0. A percent between two steps goes to its
// neighbours, 106 to 100 or 110. One past an end gets a way back and nothing further out, as 250
// gets 200 and no step in.
TEST(ZoomTargets, TakeTheNextStepEachWayAndStopAtTheEnds)
{
    struct Case {
        float rem;
        std::uint32_t percent;
        ZoomTargets targets;
    };
    for (auto const& c : std::initializer_list<Case> {
             { 16, 100, { 90u, 110u } },
             { 10.72f, 67, { 50u, 75u } },
             { 8, 50, { std::nullopt, 67u } },
             { 32, 200, { 175u, std::nullopt } },
             { 28, 175, { 150u, 200u } },
             { 17, 106, { 100u, 110u } },
             { 40, 250, { 200u, std::nullopt } },
             { 6, 38, { std::nullopt, 50u } },
             { -3, 0, { std::nullopt, 50u } },
         }) {
        auto percent = window_percent(ivra::px(c.rem));
        EXPECT_EQ(percent, c.percent) << "rem " << c.rem;
        EXPECT_EQ(zoom_targets(percent), c.targets) << percent << "%";
    }
}

// Draws a zoom control at the window's top left corner. With a handler the control is given a
// fixed 130 % and its steps land in `steps`; without one it has the window's own rem to go by.
struct Zoomed : ComponentFixture {
    std::shared_ptr<std::vector<ZoomStep>> steps;
    // The vector is made as a default argument because the base is constructed before `steps` is.
    // The drawing lambda copies the pointer first, so the move into the member afterwards leaves
    // both holding the same vector.
    explicit Zoomed(bool with_handler, std::shared_ptr<std::vector<ZoomStep>> shared = std::make_shared<std::vector<ZoomStep>>())
        : ComponentFixture([with_handler, steps = shared](Window& window, App& app) {
            auto control = ZoomControl(ElementId::name(SharedString::from_static("zoom")));
            // 130 lies inside the end steps of 50 and 200, so both buttons have somewhere to go
            // and can be clicked.
            if (with_handler)
                control = std::move(control).percent(130).on_change(std::make_shared<std::function<void(ZoomStep, Window&, App&)> const>([steps](ZoomStep step, Window&, App&) { steps->push_back(step); }));
            return ivra::testing::at(0, 0, 400, 300).child(std::move(control).render(window, app));
        })
        , steps(std::move(shared))
    {
    }
    float rem()
    {
        return with_window([](Window& window, App&) { return window.rem_size().value; });
    }
    // Redraws so that the click helpers, which measure the drawn hitboxes, find the control laid
    // out at the new rem.
    void set_rem(float rem)
    {
        with_window([rem](Window& window, App&) { window.set_rem_size(ivra::px(rem)); });
        redraw();
    }
    // The control's three parts sit in a row from the left: out, the percentage, in; the in
    // button's right edge is the last hitbox's.
    float right_end()
    {
        return with_window([](Window& window, App&) {
            float right = 0;
            // The width limit leaves out anything as wide as the 400 pixel box around the control.
            // The buttons, taken as 1.5 rem wide, stay under it at the largest rem clicked here:
            // 60 pixels at a rem of 40.
            for (auto const& hitbox : window.rendered_frame().hitboxes)
                if (hitbox.bounds.size.width.value < 100)
                    right = std::max(right, hitbox.bounds.origin.x.value + hitbox.bounds.size.width.value);
            return right;
        });
    }
    // The middle of a button 1.5 rem square, which is (12, 12) at a rem of 16.
    void click_out() { click(0.75f * rem(), 0.75f * rem()); }
    void click_in() { click(right_end() - 0.75f * rem(), 0.75f * rem()); }
    // Halfway between the out button's right edge and the in button's left edge, wherever the
    // percentage's width puts them.
    void click_reset() { click((1.5f * rem() + right_end() - 1.5f * rem()) / 2, 0.75f * rem()); }
};

TEST(ZoomControl, WithoutAHandlerStepsTheWindowsRemAndLogsEachZoom)
{
    Zoomed fx(false);
    fx.click_in();
    EXPECT_EQ(fx.rem(), 17.6f);
    EXPECT_EQ(ComponentFixture::logs(STATUS), std::vector<std::string> { "INFO zoom: 110%" });
    fx.click_out();
    fx.click_out();
    EXPECT_EQ(fx.rem(), 14.4f) << "back to 100 %, then 90 %";
    // Takes the lines of the two steps out, so that the checks for an empty log below see just the
    // clicks at the ends.
    ComponentFixture::logs(STATUS);
    fx.set_rem(32);
    fx.click_in();
    EXPECT_EQ(fx.rem(), 32) << "at 200 % zoom-in is off";
    EXPECT_TRUE(ComponentFixture::logs(STATUS).empty());
    fx.set_rem(8);
    fx.click_out();
    EXPECT_EQ(fx.rem(), 8) << "at 50 % zoom-out is off";
    EXPECT_TRUE(ComponentFixture::logs(STATUS).empty());
}

// A reset is logged even from 16, where the rem doesn't change.
TEST(ZoomControl, AResetGivesASixteenPixelRemFromAnyZoom)
{
    for (float rem : { 8.0f, 17.0f, 40.0f, 16.0f }) {
        Zoomed fx(false);
        fx.set_rem(rem);
        fx.click_reset();
        EXPECT_EQ(fx.rem(), 16) << "from " << rem;
        EXPECT_EQ(ComponentFixture::logs(STATUS), std::vector<std::string> { "INFO zoom: 100%" }) << "from " << rem;
    }
}

// The window's rem has to stay at 16 and the log empty: with a handler, zooming and telling of it
// are the owner's.
TEST(ZoomControl, WithAHandlerOnlyReportsTheStepAsked)
{
    Zoomed fx(true);
    fx.click_out();
    fx.click_reset();
    fx.click_in();
    // The parentheses keep the macro from taking the commas in the braces as its own.
    EXPECT_EQ(*fx.steps, (std::vector { ZoomStep::Out, ZoomStep::Reset, ZoomStep::In }));
    EXPECT_EQ(fx.rem(), 16) << "the owner zooms";
    EXPECT_TRUE(ComponentFixture::logs(STATUS).empty());
}

// set_zoom() reaches further than the buttons, whose steps end at 50 and 200. A percentage past an
// end logs the warning first and then the zoom it got, so 100000 ends at 500 % and a rem of 80;
// the ends themselves, 25 and 500, pass without a warning.
TEST(SetZoom, HoldsAPercentagePastEitherEndAndSaysSo)
{
    struct Case {
        std::uint32_t asked;
        float rem;
        std::vector<std::string> logs;
    };
    for (auto const& c : std::initializer_list<Case> {
             { 125, 20, { "INFO zoom: 125%" } },
             { 0, 4, { "WARN zoom: 0% is out of 25–500%; 25% instead", "INFO zoom: 25%" } },
             { 100000, 80, { "WARN zoom: 100000% is out of 25–500%; 500% instead", "INFO zoom: 500%" } },
             { 25, 4, { "INFO zoom: 25%" } },
             { 500, 80, { "INFO zoom: 500%" } },
         }) {
        Zoomed fx(false);
        fx.with_window([&](Window& window, App& app) { set_zoom(c.asked, window, app); });
        EXPECT_EQ(fx.rem(), c.rem) << c.asked;
        EXPECT_EQ(ComponentFixture::logs(STATUS), c.logs) << c.asked;
    }
}

}
}

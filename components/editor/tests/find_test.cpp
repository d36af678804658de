/*
 * Drives the find bar in a drawn window and checks what it asks of its host. The fixture plays the
 * host: its closure builds a new bar each frame from the fixture's fields, and the bar's callbacks
 * append to one request list. Tests change a field, call redraw and frame so that the bar is built
 * from it, then press keys or click and compare the list. Click points are worked out from the
 * quad drawn for the bar, so a frame must have been drawn first.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buttons/size.h"
#include "components/editor/find.h"
#include "components/overlays/tests/overlay_fixture.h"
#include "components/theme/theme.h"

namespace ulvo_ivra_component::editor::find {
namespace {

using ivra::SharedString;

constexpr char const* TARGET = "ulvo_ivra_component::editor::find";

// A host that builds the bar over the opener field each frame, keeps the options it is asked for
// and writes down every request.
struct FindFixture : overlays::testing::OverlayFixture {
    FindStatus status = FindCounts { 5, 0 };
    FindOptions options { true, false, false };
    bool with_close = true;
    bool with_options = true;
    bool unfolded = false;
    // In order of arrival. Tests compare the whole list or check its size, so an extra request
    // fails them too.
    std::vector<std::string> requests;
    overlays::testing::Field query = field();
    overlays::testing::Field replacement = field();

    FindFixture()
    {
        overlays = [this](ivra::elements::div::Div& root, ivra::Window& window, ivra::App& app) {
            auto bar = FindWidget(ivra::ElementId::name(SharedString::from_static("find")), query, status, options)
                           .on_navigate(std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>(
                               [this](bool next, ivra::Window&, ivra::App&) { requests.push_back(next ? "next" : "previous"); }))
                           .on_fold(std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>([this](bool open, ivra::Window& window, ivra::App&) {
                               requests.push_back(open ? "unfold" : "fold");
                               unfolded = open;
                               window.refresh();
                           }));
            // The replacement field is handed over only while unfolded, so a fold request shows
            // from the next frame built.
            if (unfolded)
                bar = std::move(bar).replace(replacement);
            if (with_options) {
                bar = std::move(bar).on_options(std::make_shared<std::function<void(FindOptions, ivra::Window&, ivra::App&)> const>([this](FindOptions next, ivra::Window& window, ivra::App&) {
                    requests.push_back(fmt::format("{}", next));
                    // The next bar is built from the stored answer; without this a second toggle
                    // would be reported against the old options.
                    options = next;
                    window.refresh();
                }));
            }
            if (with_close)
                bar = std::move(bar).on_close(std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([this](ivra::Window&, ivra::App&) { requests.push_back("close"); }));
            // Tab walks the bar as it would inside the window's root scope.
            auto scope = primitives::focus::FocusScope(primitives::focus::element_focus_handle(ivra::ElementId::name(SharedString::from_static("scope")), false, window, app))
                             .child(std::move(bar).render(window, app));
            root = std::move(root).child(ivra::into_element(std::move(scope)));
        };
        redraw();
        frame();
        // Key presses in the tests start from the query field because of this.
        focus(handle_of(query));
    }
};

TEST(FindStatus, ReadsTheCountsOrTheHostsMessage)
{
    FindFixture fx;
    struct Case {
        FindStatus status;
        char const* text;
        bool problem;
    };
    // The second count is zero-based: 0 reads as 1 of 5 and 4 as 5 of 5. Without it only the total
    // shows, and a total of 0 is a problem.
    Case const cases[] = {
        { FindCounts { 5, 0 }, "1 of 5", false },
        { FindCounts { 5, 4 }, "5 of 5", false },
        { FindCounts { 5, std::nullopt }, "5 found", false },
        { FindCounts { 0, std::nullopt }, "No results", true },
        { SharedString("Unclosed group"), "Unclosed group", true },
    };
    for (auto const& c : cases) {
        auto shown = fx.update([&](ivra::App& app) { return status_text(c.status, app); });
        EXPECT_EQ(shown.text.view(), c.text);
        EXPECT_EQ(shown.problem, c.problem) << c.text;
        // One fixture serves all the cases, so the status is set and a new frame drawn before the
        // colours are read.
        fx.status = c.status;
        fx.redraw();
        fx.frame();
        EXPECT_EQ(fx.glyphs_in(fx.theme().palette.danger), c.problem) << c.text << ": drawn in the danger colour";
    }
}

TEST(FindWidget, TogglesReportACopyOfTheOptionsAndLogIt)
{
    FindFixture fx;
    ivra::testing::take_logs();
    // From the query field: the fold button comes before it, the three toggles after.
    fx.press("tab");
    fx.press("tab");
    fx.press("space");
    EXPECT_EQ(fx.requests, std::vector<std::string> { "FindOptions { case: true, word: true, regex: false }" });
    EXPECT_EQ(fx.logs(TARGET), std::vector<std::string> { "INFO find: FindOptions { case: true, word: true, regex: false }" });
    // One step back from the word toggle is the case toggle, which starts on. Word stays true in
    // the second report because the host kept the first.
    fx.press("shift-tab");
    fx.press("space");
    ASSERT_EQ(fx.requests.size(), 2u);
    EXPECT_EQ(fx.requests.back(), "FindOptions { case: false, word: true, regex: false }");
}

// The centre of the bar's n-th small icon button from its right edge.
ivra::Point<float> from_right(FindFixture& fx, int n)
{
    auto const* bar = fx.quad_of(fx.theme().palette.overlay, 440);
    // Without a bar the point is off the window, so a click there reaches no button.
    if (!bar)
        return { -1, -1 };
    float side = buttons::control_metrics(buttons::ControlSize::Small, fx.theme().density).height;
    float right = bar->bounds.origin.x + bar->bounds.size.width - 1 - 4;
    float top = bar->bounds.origin.y + 1 + 4;
    float row = bar->bounds.size.height - 2 - 8;
    // Button centres are side + 4 apart. With a side of 20, n = 0 is 10 left of the inner right
    // edge, n = 1 is 34 and n = 2 is 58. The y is the middle of the whole bar, so it suits a bar
    // without the replace row.
    return { right - float(n) * (side + 4) - side / 2, top + row / 2 };
}

TEST(FindWidget, NavigatesOnlyWithMatchesAndEscapeClosesOnlyWithACloseCallback)
{
    struct Case {
        FindStatus status;
        bool navigates;
    };
    Case const cases[] = {
        { FindCounts { 5, 0 }, true },
        { FindCounts { 0, std::nullopt }, false },
        { SharedString("Unclosed group"), false },
    };
    for (auto const& c : cases) {
        FindFixture fx;
        fx.status = c.status;
        fx.redraw();
        fx.frame();
        for (int n : { 2, 1, 0 }) {
            auto at = from_right(fx, n);
            fx.click(at.x, at.y);
        }
        std::vector<std::string> expected;
        if (c.navigates)
            expected = { "previous", "next" };
        // Close is expected in all the cases, since it does not depend on matches.
        expected.push_back("close");
        EXPECT_EQ(fx.requests, expected) << "previous, next, close from left to right";
    }

    FindFixture fx;
    fx.press("escape");
    EXPECT_EQ(fx.requests, std::vector<std::string> { "close" });
    FindFixture gx;
    gx.with_close = false;
    gx.redraw();
    gx.frame();
    gx.press("escape");
    EXPECT_TRUE(gx.requests.empty());
}

TEST(FindWidget, TheFoldButtonAsksForTheOtherStateAndTheReplaceRowFollowsIt)
{
    FindFixture fx;
    auto const* bar = fx.quad_of(fx.theme().palette.overlay, 440);
    ASSERT_TRUE(bar);
    float folded = bar->bounds.size.height;
    // Taken while the bar is folded: measured on the taller bar, the y would fall at its middle
    // and could miss the first row.
    auto at = from_right(fx, 0);
    float fold_x = bar->bounds.origin.x + 1 + 4 + 10;
    fx.click(fold_x, at.y);
    EXPECT_EQ(fx.requests, std::vector<std::string> { "unfold" });
    fx.frame();
    bar = fx.quad_of(fx.theme().palette.overlay, 440);
    ASSERT_TRUE(bar);
    EXPECT_GT(bar->bounds.size.height, folded + 10) << "the replace row is drawn";
    fx.click(fold_x, at.y);
    ASSERT_EQ(fx.requests.size(), 2u);
    EXPECT_EQ(fx.requests.back(), "fold");
}

}
}

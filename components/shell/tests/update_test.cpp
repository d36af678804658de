// The update strip: the percent it shows of a download's progress, its message in each state and
// the buttons each state offers with the handlers its owner gave.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/shell/update.h"
#include "framework/platform/headless/headless_window.h"

namespace ulvo_ivra_component::shell::update {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using testing::ComponentFixture;

TEST(UpdateProgress, IsHeldToZeroToOneWithNotANumberAsNothing)
{
    struct Case {
        float progress;
        float shown;
        std::uint32_t percent;
    };
    for (auto const& c : std::initializer_list<Case> {
             { 0.426f, 0.426f, 43 },
             { 0.995f, 0.995f, 100 },
             { 0.005f, 0.005f, 1 },
             { 0, 0, 0 },
             { 1, 1, 100 },
             { -0.1f, 0, 0 },
             { 1.7f, 1, 100 },
             { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
             { std::numeric_limits<float>::infinity(), 1, 100 },
         }) {
        EXPECT_EQ(shown_progress(c.progress), c.shown) << c.progress;
        EXPECT_EQ(shown_percent(c.progress), c.percent) << c.progress;
    }
}

// Makes a click handler that appends `what` to the log. The handler shares ownership of the log,
// which therefore lives as long as some handler does, though the fixture keeps no pointer to it.
BannerClick recording(std::shared_ptr<std::vector<std::string>> const& log, std::string what)
{
    return std::make_shared<std::function<void(ivra::elements::div::ClickEvent const&, Window&, App&)> const>([log, what](auto const&, Window&, App&) { log->push_back(what); });
}

// Draws a banner for version 0.2.0 in a box 600 pixels wide; the progress test works out its
// expected widths from that number.
struct Strip : ComponentFixture {
    Strip(UpdateBannerState state, bool handlers, std::shared_ptr<std::vector<std::string>> clicks = std::make_shared<std::vector<std::string>>())
        : ComponentFixture([state, handlers, clicks](Window& window, App& app) {
            auto banner = UpdateBanner(state, ElementId::name(SharedString::from_static("update-banner")), SharedString::from_static("0.2.0"));
            // The three handlers are given together whatever the state, so the buttons that then
            // appear show the banner's own choice.
            if (handlers)
                banner = std::move(banner).on_download(recording(clicks, "download")).on_restart(recording(clicks, "restart")).on_dismiss(recording(clicks, "dismiss"));
            return ivra::testing::at(0, 0, 600, 300).child(std::move(banner).render(window, app));
        })
    {
        redraw();
    }
    // Reads the buttons' labels from the accessibility tree. Activation comes before the redraw so
    // that the last update holds a tree of the banner as now drawn.
    std::vector<std::string> buttons()
    {
        platform_window().simulate_a11y_activation();
        redraw();
        std::vector<std::string> found;
        // A button without a label is kept as an empty string, so it makes a comparison fail and
        // doesn't go unnoticed.
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::Button)
                found.push_back(node.label.value_or(""));
        // Sorted so that the order of the nodes doesn't matter. Expected lists must be in byte
        // order, where capitals come before small letters: "Download" before "x".
        std::ranges::sort(found);
        return found;
    }
};

TEST(UpdateBanner, SaysWhatTheStateIsInTheBuiltInEnglish)
{
    struct Case {
        UpdateBannerState state;
        std::string message;
    };
    for (auto const& c : std::initializer_list<Case> {
             { Available {}, "Version 0.2.0 is available." },
             { Downloading { 0.426f }, "Downloading 0.2.0… 43%" },
             { Downloading { 0.995f }, "Downloading 0.2.0… 100%" },
             { Downloading { -0.1f }, "Downloading 0.2.0… 0%" },
             { Ready {}, "Version 0.2.0 is ready." },
         }) {
        Strip fx(c.state, false);
        // The text comes from a second banner with the same state and version; the fixture's part
        // is to supply the app that message() needs for its translations.
        auto text = fx.update([&](App& app) { return std::string(UpdateBanner(c.state, ElementId::name(SharedString::from_static("b")), SharedString::from_static("0.2.0")).message(app).view()); });
        EXPECT_EQ(text, c.message);
    }
}

// With the handlers given, a running download offers just the dismiss button, as there is nothing
// to start or restart. Without them even the dismiss button is gone, so the list is empty.
TEST(UpdateBanner, OffersTheActionOfItsStateOnlyWithItsHandler)
{
    struct Case {
        char const* what;
        UpdateBannerState state;
        bool handlers;
        std::vector<std::string> buttons;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "available", Available {}, true, { "Download", "x" } },
             { "downloading", Downloading { 0.5f }, true, { "x" } },
             { "ready", Ready {}, true, { "Restart to update", "x" } },
             { "available, no handlers", Available {}, false, {} },
             { "ready, no handlers", Ready {}, false, {} },
         }) {
        Strip fx(c.state, c.handlers);
        EXPECT_EQ(fx.buttons(), c.buttons) << c.what;
    }
}

TEST(UpdateBanner, ADownloadShowsItsProgressAlongTheBottomEdge)
{
    for (float progress : { 0.426f, 1.7f, std::numeric_limits<float>::quiet_NaN() }) {
        Strip fx(Downloading { progress }, false);
        fx.settles();
        auto fg = fx.theme().palette.fg;
        std::optional<ivra::scene::Quad> fill;
        // The lowest edge of what is drawn. The fixture draws nothing but the banner, so this is
        // the banner's bottom.
        float bottom = 0;
        for (auto const& quad : fx.scene().quads()) {
            bottom = std::max(bottom, quad.bounds.origin.y + quad.bounds.size.height);
            // The bar's fill is told from other quads by the foreground colour and a height of at
            // most 2 pixels; a change to either in the progress bar needs a change here.
            if (quad.background.solid == fg && quad.bounds.size.height <= 2)
                fill = quad;
        }
        // Not-a-number is tested first because std::min(progress, 1.0f) would hand it back, and a
        // comparison with it fails.
        float expected = std::isnan(progress) ? 0 : std::min(progress, 1.0f);
        if (expected == 0) {
            // Either no fill quad or one at most half a pixel wide counts as empty.
            EXPECT_FALSE(fill && fill->bounds.size.width > 0.5f) << "nothing filled";
            continue;
        }
        ASSERT_TRUE(fill) << progress;
        // 0.426 of 600 is 255.6 pixels, and 1.7 is held to the full 600.
        EXPECT_NEAR(fill->bounds.size.width, 600 * expected, 1) << progress;
        // The tolerance leaves room for the banner's border of one pixel under the fill.
        EXPECT_NEAR(fill->bounds.origin.y + fill->bounds.size.height, bottom, 1.01f) << "on the banner's bottom edge";
    }
}

}
}

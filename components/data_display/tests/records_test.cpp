/*
 * Draws property grids and description lists in a test window and checks their folding, borders,
 * dividers and wrapping. Controls are stood in for by markers that write their laid-out bounds
 * into a shared map, so a test can ask both where a control is and whether it was drawn at all.
 * Borders and dividers have no marker and are picked out of the scene by colour and border width.
 * A test that changes the state or the theme has to redraw before it looks again.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/data_display/records.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/elements/canvas.h"

namespace ulvo_ivra_component::data_display::records {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

constexpr char const* TARGET = "ulvo_ivra_component::data_display::records";

// Markers hold a reference to this, so it has to outlive the fixture that draws them.
struct Drawn {
    std::map<std::string, ivra::Bounds<ivra::Pixels>> at;
};

// A control that reports where it was laid out under its name.
ivra::ElementBox marker(Drawn& drawn, std::string name, float width = 20, float height = 10)
{
    auto mark = ivra::elements::canvas::canvas([&drawn, name](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) { drawn.at[name] = bounds; }, nullptr);
    mark.style().size = { ivra::Length::pixels(width), ivra::Length::pixels(height) };
    return ivra::ElementBox::make(std::move(mark));
}

// Comes before ComponentFixture in the list of bases, so these fields exist before the render
// callback can run and are destroyed after the fixture.
struct GridState {
    float width = 400;
    bool seed_folded = true;
    Drawn drawn;
};

// A grid of two sections, "Page" (seeded folded) and "Margins", each with one row.
struct GridFixture : GridState, ComponentFixture {
    explicit GridFixture(bool folded = true)
        : GridState { 400, folded, {} }
        , ComponentFixture([this](Window&, App&) {
            // Starts each render with an empty map; otherwise a control hidden by a fold would
            // still be found from an earlier render.
            drawn.at.clear();
            auto grid = PropertyGrid(ElementId::name(SharedString::from_static("format")))
                            .section(SharedString::from_static("Page"), seed_folded)
                            .row(SharedString::from_static("Size"), marker(drawn, "size"))
                            .section(SharedString::from_static("Margins"))
                            .row(std::string("Top"), marker(drawn, "top", 150));
            return div().size(ivra::Length::pixels(width), ivra::Length::pixels(300)).child(ivra::into_element(std::move(grid)));
        })
    {
        logs("");
    }
    // Where a section header is: the first line of the grid holds "Page", the next the other.
    void click_header(float y) { click(40, y); }
};

TEST(PropertyGrid, TheFoldStateOutlivesTheSeedAndEachClickLogsTheNewState)
{
    GridFixture fx;
    EXPECT_FALSE(fx.drawn.at.contains("size")) << "seeded folded";
    ASSERT_TRUE(fx.drawn.at.contains("top"));
    fx.click_header(10);
    EXPECT_TRUE(fx.settles());
    EXPECT_TRUE(fx.drawn.at.contains("size")) << "opened by the click";
    // The render callback builds a new PropertyGrid and passes the folded seed again, so the open
    // state has to live outside the grid value.
    fx.redraw();
    EXPECT_TRUE(fx.drawn.at.contains("size")) << "a render that still seeds it folded keeps it open";
    fx.click_header(10);
    EXPECT_TRUE(fx.settles());
    EXPECT_FALSE(fx.drawn.at.contains("size"));
    // One line for each click, in order, and none for the redraw.
    EXPECT_EQ(ComponentFixture::logs(TARGET), (std::vector<std::string> { "INFO property grid: Page opened", "INFO property grid: Page folded" }));
}

TEST(PropertyGrid, SectionsAfterTheFirstHaveATopBorderAndRowsMeetTheDensity)
{
    GridFixture fx(false);
    fx.edit_theme([](theme::Theme& theme) { theme.density = 2; });
    fx.redraw();
    std::vector<ivra::scene::Quad> borders;
    // Quads with the same bounds count once, so the size of the list is the number of distinct
    // borders, however many quads draw them.
    for (auto const& quad : fx.scene().quads())
        if (quad.border_color == fx.theme().palette.border && quad.border_widths.top == 1 && std::none_of(borders.begin(), borders.end(), [&](auto const& b) { return b.bounds == quad.bounds; }))
            borders.push_back(quad);
    ASSERT_EQ(borders.size(), 1u) << "the first section has none";
    // Header 2 rem, then the row, at least 2 rem high, then the 0.25 rem under the rows.
    EXPECT_NEAR(borders[0].bounds.origin.y, 32 + 32 + 4, 0.5f);
}

TEST(PropertyGrid, ANarrowGridWrapsTheControlUnderTheLabel)
{
    GridFixture fx(false);
    // A copy, because the redraw below clears the map and would leave a reference dangling.
    auto wide = fx.drawn.at.at("top");
    // Label 104 px, gap 12, padding 24 + 8: a 280 px grid leaves 132 px, under 8.5 rem.
    fx.width = 280;
    fx.redraw();
    auto narrow = fx.drawn.at.at("top");
    EXPECT_GT(wide.origin.x.value, 24 + 104);
    EXPECT_EQ(narrow.origin.x.value, 24) << "under the label, not squeezed beside it";
    EXPECT_GT(narrow.origin.y.value, wide.origin.y.value);
}

TEST(DescriptionList, DividersStandBetweenRowsAndNotAfterTheLast)
{
    for (bool stacked : { false, true }) {
        // Declared before the fixture, so that it is destroyed after it.
        Drawn drawn;
        ComponentFixture fx([&](Window&, App&) {
            auto list = DescriptionList().dividers(true).stacked(stacked).row(SharedString::from_static("One"), marker(drawn, "1")).row(SharedString::from_static("Two"), marker(drawn, "2")).keyed_row(SharedString::from_static("three"), SharedString::from_static("Three"), marker(drawn, "3"));
            return div().size(ivra::Length::pixels(400), ivra::Length::pixels(300)).child(ivra::into_element(std::move(list)));
        });
        std::vector<float> lines;
        // A divider is known by the y of its bottom edge, and an edge already seen is skipped.
        // Three rows should leave two.
        for (auto const& quad : fx.scene().quads())
            if (quad.border_color == fx.theme().palette.border && quad.border_widths.bottom == 1 && std::find(lines.begin(), lines.end(), quad.bounds.origin.y + quad.bounds.size.height) == lines.end())
                lines.push_back(quad.bounds.origin.y + quad.bounds.size.height);
        ASSERT_EQ(lines.size(), 2u) << stacked;
        EXPECT_LT(lines[0], drawn.at.at("2").origin.y.value) << stacked;
        // The second divider has to lie between the tops of the second and third controls, which a
        // line under the last row could not do.
        EXPECT_GT(lines[1], drawn.at.at("2").origin.y.value) << stacked;
        EXPECT_LT(lines[1], drawn.at.at("3").origin.y.value) << stacked;
        if (stacked)
            EXPECT_EQ(drawn.at.at("1").origin.x.value, 0) << "the value under its label";
        else
            EXPECT_EQ(drawn.at.at("1").origin.x.value, 160 + 16) << "the value beside a 10 rem label";
    }
}

}
}

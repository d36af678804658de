/*
 * Tests of how one list item is laid out, checked on the painted scene. A test sets the plain
 * fields of the fixture and calls redraw(), which builds the item again from them; the helpers
 * then measure the quads and glyph sprites that were drawn. The cases cover the cursor ring, the
 * cutting of long texts and the minimum height at each density.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "components/lists/item.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::lists::item {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// One selected item in a column 150 px wide, so its row paints its own box.
struct ItemState {
    std::string label = "Short";
    std::optional<std::string> description;
    std::optional<std::string> detail;
    bool cursor = false;
};

// ItemState comes first among the bases because bases are built in that order: the fields exist
// before ComponentFixture's constructor receives the lambda that reads them.
struct ItemFixture : ItemState, ComponentFixture {

    // The lambda holds `this` and reads the fields on each call, so a changed field shows only
    // after a redraw().
    ItemFixture()
        : ComponentFixture([this](Window&, App&) {
            auto item = ListItem(ElementId::name(SharedString::from_static("item")), SharedString(label)).selected(true).cursor(cursor);
            if (description)
                item = ListItem(std::move(item).description(SharedString(*description)));
            if (detail)
                item = ListItem(std::move(item).detail(SharedString(*detail)));
            return div().size(ivra::Length::pixels(150), ivra::Length::pixels(300)).flex().style([](ivra::StyleRefinement& s) { s.flex_direction = ivra::FlexDirection::Column; }).child(ivra::into_element(std::move(item)));
        })
    {
    }
    // Finds the row by its fill, the theme's active colour, and returns a copy that outlives the
    // next redraw. With no match the test is marked failed but runs on with a default quad.
    ivra::scene::Quad row()
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.active)
                return quad;
        ADD_FAILURE() << "no row";
        return ivra::scene::Quad();
    }
    // The right edge of the text drawn.
    float text_right()
    {
        // Stays 0 when no glyph is drawn, so a lower bound on the result also catches missing
        // text.
        float right = 0;
        for (auto const& s : scene().monochrome_sprites())
            right = std::max(right, s.bounds.origin.x + s.bounds.size.width);
        for (auto const& s : scene().subpixel_sprites())
            right = std::max(right, s.bounds.origin.x + s.bounds.size.width);
        return right;
    }
};

TEST(ListItem, TheCursorRingKeepsTheRowsSize)
{
    ItemFixture fx;
    auto plain = fx.row();
    fx.cursor = true;
    fx.redraw();
    EXPECT_EQ(fx.row().bounds, plain.bounds);
    std::optional<ivra::scene::Quad> ring;
    for (auto const& quad : fx.scene().quads())
        if (quad.border_color == fx.theme().palette.focus)
            ring = quad;
    // Stops the test here, since the lines below dereference the ring.
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->bounds, plain.bounds);
    EXPECT_EQ(ring->border_widths.top, 1);
}

TEST(ListItem, LongTextsAreCutAndNeverWidenTheRow)
{
    std::string const long_text = "A label far too long to fit in one hundred and fifty pixels";
    std::string const rtl = "نص طويل جدا لا يتسع في مئة وخمسين بكسل على الإطلاق";
    struct Case {
        char const* name;
        std::string label;
        std::optional<std::string> description;
        std::optional<std::string> detail;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "label", long_text, std::nullopt, std::nullopt },
             { "description", "Short", long_text, std::nullopt },
             { "detail", "Short", std::nullopt, long_text },
             { "right-to-left label", rtl, std::nullopt, std::nullopt },
             { "right-to-left description", "Short", rtl, std::nullopt },
         }) {
        ItemFixture fx;
        fx.label = c.label;
        fx.description = c.description;
        fx.detail = c.detail;
        fx.redraw();
        auto row = fx.row();
        EXPECT_EQ(row.bounds.size.width, 150) << c.name;
        // The right edge must lie above 100 and at most 138, which is 150 less 12 of padding.
        EXPECT_LE(fx.text_right(), 150 - 12) << c.name << ": the text stays inside the row's padding";
        EXPECT_GT(fx.text_right(), 100) << c.name << ": cut at the width, not before";
    }
}

TEST(ListItem, TheRowsMinimumHeightFollowsTheDensity)
{
    struct Case {
        std::uint8_t density;
        float height;
    };
    for (auto [density, height] : std::initializer_list<Case> { { 0, 28 }, { 1, 32 }, { 2, 36 } }) {
        ItemFixture fx;
        // Small text, so the minimum and not the text sets the height.
        fx.edit_theme([density](theme::Theme& theme) {
            theme.density = density;
            theme.text_scale = 0.5f;
        });
        fx.redraw();
        // The cast prints the density as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(fx.row().bounds.size.height, height) << int(density);
    }
}

}
}

/*
 * Checks the colour swatch and the palette, from the geometry of their cells to what they paint
 * and report. The sizes and the checkerboard are tested as plain functions. The painted parts are
 * found in the scene by colour, so the palette fixture gives its entries a saturation and
 * lightness that mark their fills. Tests set the fixture's selected colour, redraw and read back
 * positions, rings, picks and log lines.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/forms/color/swatch.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::forms::color::swatch {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::Hsla;
using ivra::SharedString;
using ivra::Window;
using ivra::testing::at;
using testing::ComponentFixture;

ivra::Bounds<ivra::Pixels> square(float side)
{
    return { { ivra::px(0), ivra::px(0) }, { ivra::px(side), ivra::px(side) } };
}

TEST(ColorSwatch, TheCheckerboardHasAnOddCountOfCellsPerAxisTilingTheBounds)
{
    struct Case {
        float side;
        float radius;
        std::size_t painted;
        float cell;
    };
    // Sides 26 and 18 are what swatches of size 0 show inside their ring at densities 1 and 0.
    for (auto [side, radius, painted, cell] : std::initializer_list<Case> {
             { 26, 4, 4, 26.0f / 3 },
             { 18, 4, 4, 6 },
             { 32, 4, 4, 32.0f / 3 },
             { 40, 4, 4, 40.0f / 3 },
             { 10, 4, 0, 10 },
             { 4, 2, 0, 4 },
         }) {
        auto cells = checker_cells(square(side), radius);
        EXPECT_EQ(cells.size(), painted) << side;
        for (auto const& c : cells) {
            EXPECT_FLOAT_EQ(c.size.width.value, cell) << side;
            // The slack is for float rounding: three times a third of the side can come out a hair
            // past it.
            EXPECT_LE(c.origin.x.value + c.size.width.value, side + 0.001f);
        }
        if (!cells.empty()) {
            EXPECT_GT(cells.front().origin.x.value + cells.front().origin.y.value, 0) << "the corner cell is left to the surface";
        }
    }
}

TEST(ColorSwatch, SidesFollowTheSizeStepAndTheDensity)
{
    // The first argument is the size step and the second the density. One density step adds 4 px
    // and two size steps add 8.
    EXPECT_EQ(swatch_side(0, 1), 24);
    EXPECT_EQ(swatch_side(0, 0), 20);
    EXPECT_EQ(swatch_side(0, 2), 28);
    EXPECT_EQ(swatch_side(2, 1), 32);
    // At each density the pitch is the side of a size 0 swatch plus 6: 20, 24 and 28 give 26, 30
    // and 34.
    EXPECT_EQ(palette_pitch(0), 26);
    EXPECT_EQ(palette_pitch(1), 30);
    EXPECT_EQ(palette_pitch(2), 34);
}

TEST(ColorSwatch, OnlyATranslucentColourShowsTheCheckerboard)
{
    // 0.99 is hardly translucent to the eye, but anything short of 1 has to bring out the
    // checkerboard.
    for (float alpha : { 0.99f, 1.0f }) {
        Hsla color { 0.6f, 0.5f, 0.5f, alpha };
        ComponentFixture fx([color](Window&, App&) { return at(10, 10, 40, 40).child(ivra::into_element(ColorSwatch(ElementId::name(SharedString("one")), color, 0))); });
        std::size_t cells = 0;
        // The cells are recognised by the theme's active colour; each comparison adds 1 or 0 to
        // the count.
        for (auto const& quad : fx.scene().quads())
            cells += quad.background.solid == fx.theme().palette.active;
        EXPECT_EQ(cells > 0, alpha < 1.0f) << alpha;
    }
}

// The state the palette's frames read, made before the window that renders the first of them.
struct PaletteState {
    // Holds the hue of each pick as text, so 0.5 is recorded as "0.5".
    std::vector<std::string> picks;
    std::optional<Hsla> selected;
};

struct PaletteFixture : PaletteState, ComponentFixture {
    PaletteFixture()
        : ComponentFixture([this](Window&, App&) {
            // Built anew at each render, and `selected` is read then too, so a test's change shows
            // after a redraw.
            std::vector<PaletteEntry> entries;
            for (int i = 0; i < 10; ++i)
                entries.push_back({ SharedString(fmt::format("c{}", i)), Hsla { float(i) / 10, 0.5f, 0.5f, 1 } });
            // Entry 9 takes the colour of entry 3, so hue 0.3 appears twice and hue 0.9 not at
            // all. This tells marking by colour from marking by position.
            entries[9].color = entries[3].color;
            auto palette = ColorPalette(ElementId::name(SharedString("fill")), std::move(entries)).selected(selected).on_pick(std::make_shared<std::function<void(Hsla, Window&, App&)> const>([this](Hsla color, Window&, App&) {
                picks.push_back(fmt::format("{}", color.h));
            }));
            return at(0, 0, 400, 200).child(ivra::into_element(std::move(palette)));
        })
    {
    }
    // Where each colour's fill sits, by hue.
    std::map<float, std::vector<std::pair<float, float>>> fills()
    {
        std::map<float, std::vector<std::pair<float, float>>> out;
        // Exact comparison works because 0.5 is held exactly by a float and comes straight from
        // the entries. Equal hues share one key and keep a position for each entry.
        for (auto const& quad : scene().quads())
            if (quad.background.solid.s == 0.5f && quad.background.solid.l == 0.5f)
                out[quad.background.solid.h].emplace_back(quad.bounds.origin.x, quad.bounds.origin.y);
        return out;
    }
};

TEST(ColorPalette, WrapsTenEntriesIntoRowsOfEightAndTwo)
{
    PaletteFixture fx;
    std::set<float> rows;
    std::map<float, int> per_row;
    // Fills with the same y belong to one row, so the set gives the rows and the map how many
    // entries each has.
    for (auto const& [hue, places] : fx.fills())
        for (auto [x, y] : places) {
            rows.insert(y);
            ++per_row[y];
        }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(per_row[*rows.begin()], 8);
    EXPECT_EQ(per_row[*rows.rbegin()], 2);
    // The same 30 that palette_pitch gives for density 1.
    EXPECT_EQ(*rows.rbegin() - *rows.begin(), 30) << "the pitch at the default density";
}

TEST(ColorPalette, MarksEveryEntryOfTheSelectedColourAndReportsAPick)
{
    PaletteFixture fx;
    // The literal equals the entry's float(3) / 10 bit for bit, since the division rounds to the
    // nearest float just as the literal does.
    fx.selected = Hsla { 0.3f, 0.5f, 0.5f, 1 };
    fx.redraw();
    std::set<std::pair<float, float>> rings;
    // A ring is a quad with a 1 px border in the accent colour. The set is keyed by position, so
    // two quads on one spot would count once.
    for (auto const& quad : fx.scene().quads())
        if (quad.border_color == fx.theme().palette.accent && quad.border_widths.top == 1)
            rings.emplace(quad.bounds.origin.x, quad.bounds.origin.y);
    EXPECT_EQ(rings.size(), 2u) << "the two entries of one colour";
    auto places = fx.fills();
    // Hue 0.5 belongs to entry 5 alone, so there is one place to press; the offset of 8 px lands
    // well inside its fill.
    auto [x, y] = places.at(0.5f).front();
    fx.click(x + 8, y + 8);
    EXPECT_EQ(fx.picks, std::vector<std::string> { "0.5" });
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::forms::color::swatch"), std::vector<std::string> { "INFO color palette Name(\"fill\"): c5" });
}

TEST(ColorPaletteDeathTest, RefusesZeroColumns)
{
    // The statement runs in a child process and the message is matched against its error output,
    // so the abort does not take the test program down with it.
    EXPECT_DEATH(ColorPalette(ElementId::name(SharedString("none")), {}).columns(0), "a palette needs a column");
}

}
}

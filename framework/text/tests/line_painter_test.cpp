// Shaped lines painted into the scene. The lines are built by hand over a face whose every glyph is
// a 5 × 8 box, so positions read straight off the scene.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"
#include "framework/text/shaped_line.h"
#include "framework/text/text_system.h"

namespace ivra {
namespace {

using scene::ScaledBounds;

Hsla const RED { 0, 1, 0.5f, 1 };
// 3.0f makes this a float division: 2 / 3 would be 0, the hue of RED, and the cases that split by
// colour would see a single colour.
Hsla const BLUE { 2 / 3.0f, 1, 0.5f, 1 };
// The text colour in underlined(). It differs from the underline colours used, so a test can tell
// which of the two was taken.
Hsla const GREY { 0, 0, 0.5f, 1 };

constexpr GlyphId BROKEN { 99 };

// Every glyph is a box 5 wide (its bounding box at size 10) drawn 8 high above the baseline;
// glyph 99 cannot be rasterised.
class BoxFace final : public platform::PlatformTextSystem {
public:
    base::Result<void> add_fonts(std::vector<AssetBytes>) override { return {}; }
    base::Result<FontId> font_id(Font const&) override { return FontId { 1 }; }
    base::Result<FontId> fallback_font_id() override { return FontId { 1 }; }
    // Measured in 1000 units to the font size, so size 10 gives an ascent of 8, a descent of 2 and
    // a box 5 wide, in step with the layouts built by line().
    FontMetrics font_metrics(FontId) override { return { 1000, 800, 200, { { 0, -200 }, { 500, 1000 } } }; }
    // The box starts 8 above the baseline. Glyph 99 gets bounds as well, so it fails only once it
    // is rasterised.
    base::Result<Bounds<std::int32_t>> glyph_raster_bounds(RenderGlyphParams const&) override { return Bounds<std::int32_t> { { 0, -8 }, { 5, 8 } }; }
    base::Result<platform::RasterizedGlyph> rasterize_glyph(RenderGlyphParams const& params, Bounds<std::int32_t> bounds) override
    {
        if (params.glyph_id == BROKEN)
            return base::Error::other("glyph 99 has no outline");
        // One fully covered byte per pixel: 5 × 8 = 40 for the bounds above.
        return platform::RasterizedGlyph { bounds.size, std::vector<std::uint8_t>(std::size_t(bounds.size.width * bounds.size.height), 255) };
    }
    LineLayout layout_line(std::string_view, Pixels, std::span<FontRun const>) override { return {}; }
};

// Glyphs at the given x positions, one byte of text each unless indices are given.
LineLayout line(std::vector<float> xs, float width, std::vector<std::size_t> indices = {})
{
    LineLayout layout { .font_size = px(10), .width = px(width), .ascent = px(8), .descent = px(2), .runs = { ShapedRun { FontId { 1 }, {} } } };
    for (std::size_t i = 0; i < xs.size(); ++i)
        layout.runs[0].glyphs.push_back({ GlyphId { 7 }, { px(xs[i]), px(0) }, indices.empty() ? i : indices[i], false });
    // With given indices the length is one past the last, so they must ascend, and the last glyph
    // counts as one byte long.
    layout.len = indices.empty() ? xs.size() : indices.back() + 1;
    return layout;
}

std::vector<float> every(float step, std::size_t count)
{
    std::vector<float> xs;
    for (std::size_t i = 0; i < count; ++i)
        xs.push_back(step * float(i));
    return xs;
}

// len is in bytes, which here also means glyphs, as these lines have one byte to a glyph.
DecorationRun plain(std::uint32_t len, Hsla color = Hsla::black())
{
    return { len, color, std::nullopt, std::nullopt, std::nullopt };
}

// Without a colour of its own the underline takes the text colour, GREY.
DecorationRun underlined(std::uint32_t len, std::optional<Hsla> color, float thickness = 1)
{
    return { len, GREY, std::nullopt, UnderlineStyle { color, px(thickness), false }, std::nullopt };
}

// Paints into a window that has BoxFace as its text system and reads the results back from the
// scene of the frame being built. The scene keeps what was painted before, so tests with several
// cases make a new Lines for each.
struct Lines {
    testing::ElementFixture fx { testing::WindowSetup { .viewport_size = { px(400), px(300) }, .text_system = std::make_shared<BoxFace>() } };
    Scene& scene() { return fx.window.next_frame().scene; }

    // Runs both painters, the background first so that fills come before the glyphs. The same
    // origin, alignment and boundaries go to aligned_bounds and to the painters, because the box
    // has to cover the rows where they are drawn. The result returned is that of paint_line. With
    // the default origin an expected x is 10 plus the glyph's place in its aligned row, and the
    // first row's top is at 20.
    base::Result<void> paint(LineLayout const& layout, std::vector<DecorationRun> const& runs, std::vector<WrapBoundary> boundaries = {},
        TextAlign align = TextAlign::Left, std::optional<Pixels> align_width = std::nullopt, Point<Pixels> origin = { px(10), px(20) })
    {
        Bounds<Pixels> box = aligned_bounds(layout, origin, px(20), align, align_width, boundaries);
        LinePaint paint { box, origin, layout, px(20), align, align_width, runs, boundaries };
        paint_line_background(paint, fx.window, fx.app);
        return paint_line(paint, scene_underline_painter(), fx.window, fx.app);
    }
    std::vector<float> glyph_xs()
    {
        std::vector<float> xs;
        for (auto const& sprite : scene().monochrome_sprites())
            xs.push_back(sprite.bounds.origin.x);
        return xs;
    }
    // Underline segments as (x, y, width) in device pixels (scale 1).
    std::vector<std::array<float, 3>> underlines()
    {
        std::vector<std::array<float, 3>> out;
        for (auto const& u : scene().underlines())
            out.push_back({ u.bounds.origin.x, u.bounds.origin.y, u.bounds.size.width });
        return out;
    }
};

TEST(PaintLine, PlacesRowsByTheirAlignmentWithinTheAlignWidth)
{
    struct Case {
        TextAlign align;
        float first_x;
    };
    // 12 glyphs of 10 make 120 and leave 80 of the 200, so centring moves the row by 40 and right
    // alignment by 80, both from the origin at 10.
    for (auto [align, first_x] : std::initializer_list<Case> { { TextAlign::Left, 10 }, { TextAlign::Center, 50 }, { TextAlign::Right, 90 } }) {
        Lines l;
        ASSERT_TRUE(l.paint(line(every(10, 12), 120), { plain(12) }, {}, align, px(200)));
        auto xs = l.glyph_xs();
        ASSERT_EQ(xs.size(), 12u);
        EXPECT_EQ(xs.front(), first_x) << int(align);
        EXPECT_EQ(xs.back(), first_x + 110) << int(align);
        // Glyphs sit on the baseline: top space (20 − 8 − 2) / 2 + ascent 8 = 13 below the row, 8 high.
        EXPECT_EQ(l.scene().monochrome_sprites()[0].bounds.origin.y, 20 + 13 - 8);
    }
}

TEST(PaintLine, BreaksRowsAtWrapBoundariesAndAlignsEachRow)
{
    Lines l;
    // Rows of 60 and 40 wide in an align width of 100, right-aligned.
    ASSERT_TRUE(l.paint(line(every(10, 10), 100), { plain(10) }, { WrapBoundary { 0, 6 } }, TextAlign::Right, px(100)));
    auto const& sprites = l.scene().monochrome_sprites();
    ASSERT_EQ(sprites.size(), 10u);
    // Each row is shifted by its own free space: 100 − 60 = 40 for the first and 100 − 40 = 60 for
    // the second, where glyph 6 is counted from its row's start.
    EXPECT_EQ(sprites[0].bounds.origin.x, 10 + 40);
    EXPECT_EQ(sprites[6].bounds.origin.x, 10 + 60);
    EXPECT_EQ(sprites[6].bounds.origin.y, sprites[0].bounds.origin.y + 20);
}

TEST(PaintLine, DrawsUnderlineSegmentsByRunsAndRows)
{
    struct Case {
        char const* what;
        LineLayout layout;
        std::vector<DecorationRun> runs;
        std::vector<WrapBoundary> boundaries;
        // Expected x, y and width of each segment. In the row-break case the run covers glyphs 1
        // to 4: glyphs 1 and 2 give x 20 and width 20 before the break at 3, then glyphs 3 and 4
        // start again at x 10 in the second row.
        std::vector<std::array<float, 3>> segments;
    };
    // The underline sits at the baseline 13 plus 0.618 of the descent 2: 14.236 below the row,
    // which rounds to 34 in the first row and 54 in the second.
    for (auto const& [what, layout, runs, boundaries, segments] : std::initializer_list<Case> {
             { "one run", line(every(10, 4), 40), { plain(1), underlined(2, RED), plain(1) }, {}, { { 20, 34, 20 } } },
             { "same colour joins", line(every(10, 4), 40), { underlined(2, RED), underlined(2, RED) }, {}, { { 10, 34, 40 } } },
             { "another colour splits", line(every(10, 4), 40), { underlined(2, RED), underlined(2, BLUE) }, {}, { { 10, 34, 20 }, { 30, 34, 20 } } },
             { "another thickness splits", line(every(10, 4), 40), { underlined(2, RED), underlined(2, RED, 2) }, {}, { { 10, 34, 20 }, { 30, 34, 20 } } },
             { "unset colours split at every run", line(every(10, 4), 40), { underlined(2, std::nullopt), underlined(2, std::nullopt) }, {},
                 { { 10, 34, 20 }, { 30, 34, 20 } } },
             { "across a row break", line(every(10, 6), 60), { plain(1), underlined(4, RED), plain(1) }, { WrapBoundary { 0, 3 } },
                 { { 20, 34, 20 }, { 10, 54, 20 } } },
             { "ending where it began is half a glyph wide", line({ 0, 10, 10 }, 20), { plain(1), underlined(1, RED), plain(1) }, {},
                 // 17.5 rounds to 17 and its width 2.5 to 2.
                 { { 17, 34, 2 } } },
             { "an empty run changes nothing", line(every(10, 3), 30), { underlined(1, RED), underlined(0, BLUE), underlined(2, RED) }, {},
                 { { 10, 34, 30 } } },
         }) {
        // Where the run ends where it began, glyphs 1 and 2 share one x and the width would be 0.
        // Half of the glyph's 5 is used instead, and the segment moves left by as much, from 20 to
        // 17.5. Runs with unset colours do not join although both would be drawn in the same grey,
        // whereas an empty run between two red ones does not part them.
        Lines l;
        ASSERT_TRUE(l.paint(layout, runs, boundaries)) << what;
        EXPECT_EQ(l.underlines(), segments) << what;
    }
}

// Rows of 60 and 40 right-aligned in 100: a decoration follows each row where it is drawn.
TEST(PaintLine, DecoratesAlignedRowsWhereTheyAreDrawn)
{
    Lines l;
    // One run carries both an underline and a background, so the two painters must split it at the
    // same break and shift it alike.
    DecorationRun run = underlined(10, RED);
    run.background_color = BLUE;
    ASSERT_TRUE(l.paint(line(every(10, 10), 100), { run }, { WrapBoundary { 0, 6 } }, TextAlign::Right, px(100)));
    // The row shifts of 40 and 60 plus the origin's 10 give x 50 and 70, for the fills below as
    // well.
    EXPECT_EQ(l.underlines(), (std::vector<std::array<float, 3>> { { 50, 34, 60 }, { 70, 54, 40 } }));
    std::vector<ScaledBounds> fills;
    for (auto const& q : l.scene().quads())
        fills.push_back(q.bounds);
    EXPECT_EQ(fills, (std::vector<ScaledBounds> { { { 50, 20 }, { 60, 20 } }, { { 70, 40 }, { 40, 20 } } }));
}

TEST(PaintLine, ColoursGlyphsByTheirRunAndAnUnderlineByItsOwnColourOrTheText)
{
    Lines l;
    // The empty BLUE run covers no glyph, so the second glyph takes GREY from the run after it.
    ASSERT_TRUE(l.paint(line(every(10, 3), 30), { plain(1, RED), plain(0, BLUE), underlined(2, std::nullopt) }));
    auto const& sprites = l.scene().monochrome_sprites();
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[0].color, RED);
    EXPECT_EQ(sprites[1].color, GREY);
    ASSERT_EQ(l.scene().underlines().size(), 1u);
    EXPECT_EQ(l.scene().underlines()[0].color, GREY);
}

TEST(PaintLine, StrikesThroughAtHalfTheAscentAboveTheBaselineMidpoint)
{
    Lines l;
    DecorationRun struck = plain(2, RED);
    // No colour is set, so the line is drawn in the text's RED.
    struck.strikethrough = StrikethroughStyle { std::nullopt, px(1) };
    ASSERT_TRUE(l.paint(line(every(10, 2), 20), { struck }));
    ASSERT_EQ(l.scene().underlines().size(), 1u);
    // The scene keeps strikethroughs among its underlines, told apart here only by position and by
    // being straight.
    auto const& s = l.scene().underlines()[0];
    // (8 × 0.5 + 13) × 0.5 = 8.5 below the row: 28.5 rounds to 28.
    EXPECT_EQ(s.bounds, (ScaledBounds { { 10, 28 }, { 20, 1 } }));
    EXPECT_EQ(s.color, RED);
    EXPECT_EQ(s.wavy, 0u);
}

TEST(PaintLine, OutsideTheMaskPaintsNoGlyphsButStillHandsOverDecorations)
{
    Lines l;
    // The mask covers y 200 to 300 while the line lies at 20 to 40, wholly above it. That is no
    // error, so painting still succeeds. A failed ASSERT in here leaves just the lambda, and the
    // checks below it still run.
    l.fx.window.with_content_mask(ContentMask { { { px(0), px(200) }, { px(400), px(100) } } }, [&] {
        ASSERT_TRUE(l.paint(line(every(10, 3), 30), { underlined(3, RED) }));
    });
    EXPECT_TRUE(l.scene().monochrome_sprites().empty());
    EXPECT_EQ(l.scene().paint_operations().size(), 0u) << "no layer, and the scene drops the clipped underline";
}

TEST(PaintLine, PaintsNothingForALineWithoutGlyphs)
{
    Lines l;
    LineLayout empty = line({}, 0);
    // line() makes one run without glyphs; clearing it leaves no runs at all, and painting must
    // still report success.
    empty.runs.clear();
    EXPECT_TRUE(l.paint(empty, {}));
    EXPECT_TRUE(l.scene().quads().empty());
    EXPECT_TRUE(l.scene().monochrome_sprites().empty());
}

TEST(PaintLine, StopsAtTheFirstGlyphThatCannotBePainted)
{
    Lines l;
    auto layout = line(every(10, 4), 40);
    // Two glyphs come before the broken one, so two sprites remain: painting stops at the error
    // but does not take back what it has drawn.
    layout.runs[0].glyphs[2].id = BROKEN;
    auto painted = l.paint(layout, { underlined(4, RED) });
    ASSERT_FALSE(painted);
    EXPECT_EQ(painted.error().text(), "glyph 99 has no outline");
    EXPECT_EQ(l.scene().monochrome_sprites().size(), 2u);
    // The underline spans the full line and reaches the scene only when it ends, which the error
    // comes ahead of.
    EXPECT_TRUE(l.scene().underlines().empty()) << "a decoration in progress is dropped";
    auto const& ops = l.scene().paint_operations();
    EXPECT_TRUE(std::holds_alternative<scene::EndLayer>(ops.back())) << "the layer is closed";
}

TEST(PaintLineBackground, FillsEachRunOfOneColourOnceAndContinuesOnTheNextRow)
{
    Lines l;
    auto shaded = [](std::uint32_t len, Hsla color) {
        DecorationRun run = plain(len);
        run.background_color = color;
        return run;
    };
    // Glyphs 1 to 3 are red before the break at 4, so the two red runs join into one fill of 30,
    // starting at 10 + 10.
    ASSERT_TRUE(l.paint(line(every(10, 6), 60), { plain(1), shaded(2, RED), shaded(2, RED), shaded(1, BLUE) }, { WrapBoundary { 0, 4 } }));
    std::vector<std::pair<ScaledBounds, Hsla>> fills;
    for (auto const& q : l.scene().quads())
        fills.emplace_back(q.bounds, q.background.solid);
    // The second row ends at 10 + 60 − 40 = 30. Glyph 4 fills 10 to 20 in red, which leaves 20 to
    // 30 for blue.
    EXPECT_EQ(fills, (std::vector<std::pair<ScaledBounds, Hsla>> {
                         { { { 20, 20 }, { 30, 20 } }, RED }, // to the end of the first row
                         { { { 10, 40 }, { 10, 20 } }, RED }, // the red run's last glyph starts the second row
                         { { { 20, 40 }, { 10, 20 } }, BLUE }, // to origin + width − the boundary glyph's x
                     }));
}

}
}

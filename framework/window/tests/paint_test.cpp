// The window's paint primitives, read back from the scene they fill and, where the picture is the
// claim, from the GLES renderer's pixels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/literal_pattern.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/platform/memory_atlas.h"
#include "framework/scene/path_builder.h"
#include "framework/text/fontconfig_text_system.h"
#include "framework/text/text_system.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"

namespace ivra {
namespace {

using scene::ScaledBounds;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

Hsla const RED { 0, 1, 0.5f, 1 };
Hsla const BLUE { 2 / 3.0f, 1, 0.5f, 1 };

// A headless window, whose sprite atlas keeps its tiles in memory and whose text system is the
// application's, over the system's fonts.
struct Painter {
    testing::AppFixture fixture;
    // Held for as long as the painter lives. The member order matters: the borrow needs the
    // fixture, the window is opened with the borrowed application, and destruction runs the other
    // way, so the window ends before the borrow is returned.
    AppCell::Borrow borrow = fixture.cell->borrow_mut();
    std::unique_ptr<Window> owned;
    Window& window;
    // The window's own atlas under its concrete type, which lets tests count tiles and look up
    // keys. The cast gives null if the window was opened with another kind of atlas.
    std::shared_ptr<MemoryAtlas> atlas;

    // The viewport is 400 × 300 logical pixels, which is also the content mask of a primitive
    // painted at scale 1 with no mask set.
    explicit Painter(float scale = 1)
        : owned(testing::open_detached_window(fixture, borrow.app(), { .scale_factor = scale, .viewport_size = { px(400), px(300) } }))
        , window(*owned)
        , atlas(std::dynamic_pointer_cast<MemoryAtlas>(window.sprite_atlas()))
    {
    }
    Scene& scene() { return window.next_frame().scene; }
};

Bounds<Pixels> box(float x, float y, float w, float h)
{
    return { { px(x), px(y) }, { px(w), px(h) } };
}

// With the default transparent fill the window may split the quad into strips; tests that want to
// read one whole quad pass an opaque fill.
PaintQuad bordered(Bounds<Pixels> bounds, float width, float radius, Hsla fill = Hsla::transparent_black())
{
    return PaintQuad { .background = Background::solid_color(fill),
        .bounds = bounds,
        .corner_radii = Corners<Pixels>::all(px(radius)),
        .border_widths = Edges<Pixels>::all(px(width)),
        .border_color = BLUE };
}

TEST(PaintQuad, BringsBorderWidthsOntoTheDeviceGridAtLeastOnePixelWide)
{
    struct Case {
        float scale, width, device;
    };
    // The width times the scale is rounded with halves going toward zero, and a positive width
    // never falls below 1: 1 × 1.6 gives 2, while 0.2 × 1 is raised to 1. Zero stays zero, and a
    // width that is not finite counts as zero.
    for (auto [scale, width, device] : std::initializer_list<Case> {
             { 1.5f, 1, 1 }, // 1.5 rounds toward zero
             { 1.6f, 1, 2 },
             { 1, 0.2f, 1 }, // the minimum
             { 1, 0, 0 },
             { 2, 2.25f, 4 }, // 4.5 rounds toward zero
             { 2, NaN, 0 },
             { 2, INF, 0 },
         }) {
        Painter p(scale);
        p.window.paint_quad(bordered(box(10, 10, 40, 40), width, 0, RED));
        ASSERT_EQ(p.scene().quads().size(), 1u) << scale << " " << width;
        EXPECT_EQ(p.scene().quads()[0].border_widths, Edges<float>::all(device)) << scale << " " << width;
    }
}

TEST(PaintQuad, RoundsBoundsScalesRadiiAndWidensTheMask)
{
    Painter p(1.5f);
    auto quad = bordered(box(10.2f, 3, 20, 7), 1, 2.5f, RED);
    quad.corner_radii.bottom_left = px(NaN);
    p.window.with_content_mask(ContentMask { box(1.1f, 1.1f, 100, 100) }, [&] { p.window.paint_quad(quad); });
    ASSERT_EQ(p.scene().quads().size(), 1u);
    // The edges are rounded one by one and the size is their difference. The height is therefore
    // 15 - 4 = 11, although 7 × 1.5 = 10.5 rounded by itself would give 10. The mask rounds
    // outward instead, its near edge down and its far edge up.
    auto const& q = p.scene().quads()[0];
    // 15.3 → 15, 45.3 → 45; 4.5 → 4, 15 → 15.
    EXPECT_EQ(q.bounds, (ScaledBounds { { 15, 4 }, { 30, 11 } }));
    // Radii are scaled but not rounded, 2.5 × 1.5 = 3.75, and the NaN corner becomes square.
    EXPECT_EQ(q.corner_radii, (Corners<float> { 3.75f, 3.75f, 3.75f, 0 }));
    // 1.65 → 1, 151.65 → 152.
    EXPECT_EQ(q.content_mask, (ScaledBounds { { 1, 1 }, { 151, 151 } }));
}

TEST(PaintQuad, MultipliesEveryAlphaByTheClampedElementOpacity)
{
    Painter p;
    auto quad = bordered(box(0, 0, 40, 40), 1, 0, RED.with_alpha(0.8f));
    quad.background = Background::linear_gradient(90, { RED.with_alpha(0.8f), 0 }, { BLUE.with_alpha(0.4f), 1 });
    // Nested opacities multiply, so the first quad is painted at 0.5 × 0.5 = 0.25 and the second
    // at 0.5 × 4 = 2.
    p.window.with_element_opacity(0.5f, [&] {
        p.window.with_element_opacity(0.5f, [&] { p.window.paint_quad(quad); });
        p.window.with_element_opacity(4.0f, [&] { p.window.paint_quad(quad); });
    });
    // Each opacity is undone when its callback returns, which brings the window back to 1.
    EXPECT_EQ(p.window.element_opacity(), 1.0f);
    ASSERT_EQ(p.scene().quads().size(), 2u);
    // At 0.25 the gradient stops go from 0.8 to 0.2 and from 0.4 to 0.1, and the opaque border
    // goes to 0.25. Both stops are checked, since a gradient has no single colour to scale.
    auto const& quarter = p.scene().quads()[0];
    EXPECT_FLOAT_EQ(quarter.background.colors[0].color.a, 0.2f);
    EXPECT_FLOAT_EQ(quarter.background.colors[1].color.a, 0.1f);
    EXPECT_FLOAT_EQ(quarter.border_color.a, 0.25f);
    // 0.5 × 4 = 2 is clamped to 1 for colours.
    EXPECT_FLOAT_EQ(p.scene().quads()[1].border_color.a, 1.0f);
}

TEST(FillPath, TakesTheMaskAndScalesTheColourByTheClampedOpacity)
{
    Painter p(2);
    auto triangle = [] { return *PathBuilder::fill().move_to({ px(10), px(10) }).line_to({ px(30), px(10) }).line_to({ px(20), px(30) }).build(); };
    p.window.with_content_mask(ContentMask { box(5, 6, 50, 40) }, [&] {
        p.window.with_element_opacity(0.5f, [&] { p.window.fill_path(triangle(), RED.with_alpha(0.8f)); });
        // Inside the mask but outside the first opacity, so 3 stands alone and is clamped; the
        // colour keeps its own alpha of 0.8, where the half above gives 0.4.
        p.window.with_element_opacity(3.0f, [&] { p.window.fill_path(triangle(), RED.with_alpha(0.8f)); });
    });
    ASSERT_EQ(p.scene().paths().size(), 2u);
    auto const& half = p.scene().paths()[0];
    EXPECT_FLOAT_EQ(half.color.solid.a, 0.4f);
    // An opacity above 1 counts as 1.
    EXPECT_FLOAT_EQ(p.scene().paths()[1].color.solid.a, 0.8f);
    // On the device grid of a scale of 2, mask and vertices alike.
    EXPECT_EQ(half.content_mask, (scene::ScaledBounds { { 10, 12 }, { 100, 80 } }));
    ASSERT_FALSE(half.vertices.empty());
    // The mask is repeated in each vertex, so the copies must agree with the path's own.
    for (auto const& vertex : half.vertices)
        EXPECT_EQ(vertex.content_mask, half.content_mask);
    // The triangle spans x from 10 to 30, which a scale of 2 takes to 20 and 60.
    auto [low, high] = std::ranges::minmax(half.vertices, {}, [](scene::PathVertex const& v) { return v.xy_position.x; });
    EXPECT_FLOAT_EQ(low.xy_position.x, 20);
    EXPECT_FLOAT_EQ(high.xy_position.x, 60);
}

// A transparent quad is drawn as copies masked to strips around its interior. They must draw the
// same picture as the one quad, and none may reach into the interior.
TEST(PaintQuad, DrawsATransparentQuadAsStripsThatMakeTheSamePicture)
{
    // 80 × 80 holds the boxes below, which reach no further than 70, so no part of a border is
    // lost at the edge of the surface.
    auto renderer = platform::gles::GlesRenderer::create_offscreen({ 80, 80 });
    ASSERT_TRUE(renderer) << renderer.error().text();
    struct Case {
        char const* what;
        PaintQuad quad;
        // The most strips allowed, not an exact count; the loop below also asks for at least one.
        std::size_t strips;
    };
    auto mixed = bordered(box(10, 12, 50, 40), 0, 0);
    // Different widths and radii on each side and corner, one corner square, so a strip cut for
    // the wrong side would show in the picture.
    mixed.border_widths = { px(1), px(4), px(7), px(2) };
    mixed.corner_radii = { px(0), px(12), px(3), px(20) };
    auto one_side = bordered(box(10, 10, 30, 60), 0, 10);
    one_side.border_widths.bottom = px(3);
    auto gradient = bordered(box(5, 5, 60, 60), 3, 8);
    // Both stops have zero alpha, so the gradient counts as a transparent fill although it is not
    // a solid colour.
    gradient.background = Background::linear_gradient(0, { RED.with_alpha(0), 0 }, { BLUE.with_alpha(0), 1 });
    // A header cell's line: one side bordered, no rounding.
    auto one_line = bordered(box(10, 10, 50, 24), 0, 0);
    // The unbordered square sides have nothing to draw, so one strip is enough here and two for
    // the case after it. Rounded corners can need the other sides too, which is why the rounded
    // box with one border is allowed four.
    one_line.border_widths.right = px(1);
    auto two_lines = bordered(box(10, 10, 50, 24), 0, 0);
    two_lines.border_widths.right = two_lines.border_widths.bottom = px(1);
    for (auto const& [what, quad, most] : std::initializer_list<Case> {
             { "uniform border", bordered(box(10, 10, 60, 50), 2, 0), 4 },
             { "rounded border", bordered(box(10, 10, 60, 50), 1, 16), 4 },
             { "mixed widths and radii", mixed, 4 },
             { "one bordered side with rounded corners", one_side, 4 },
             { "transparent gradient", gradient, 4 },
             { "one square bordered side", one_line, 1 },
             { "two square bordered sides", two_lines, 2 },
         }) {
        Painter p;
        p.window.paint_quad(quad);
        auto const& strips = p.scene().quads();
        ASSERT_GE(strips.size(), 1u) << what;
        ASSERT_LE(strips.size(), most) << what;

        Scene whole;
        // The strips share the quad's full bounds and differ in their masks, so any one of them
        // with its mask opened to the surface is the unsplit quad.
        scene::Quad one = strips[0];
        one.content_mask = { { 0, 0 }, { 80, 80 } };
        whole.insert_primitive(one);
        whole.finish();
        ASSERT_TRUE((*renderer)->draw(whole));
        // Read back before the second draw, since both pictures come from the same renderer.
        auto expected = *(*renderer)->read_pixels();
        // At least one byte must be non-zero; otherwise two blank pictures would match and prove
        // nothing.
        ASSERT_NE(std::count(expected.rgba.begin(), expected.rgba.end(), 0), std::ptrdiff_t(expected.rgba.size())) << what << ": a border to compare";
        p.scene().finish();
        ASSERT_TRUE((*renderer)->draw(p.scene()));
        auto split = *(*renderer)->read_pixels();
        // Compared byte for byte: a gap between strips would lose pixels, and an overlap could
        // blend the soft edge of a border twice.
        EXPECT_EQ(split.rgba, expected.rgba) << what;

        // The box's centre is interior: no strip may shade it.
        ScaledBounds b = strips[0].bounds;
        scene::ScaledPoint centre { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 };
        for (auto const& strip : strips)
            EXPECT_FALSE(strip.content_mask.contains(centre)) << what;
    }
}

TEST(PaintQuad, DrawsAQuadAsOnePrimitiveWhenItIsFilledOrHasNoInterior)
{
    struct Case {
        char const* what;
        PaintQuad quad;
    };
    // Two ways to have no interior: on 4 × 4, borders of 2 leave 4 - 2 × 2 = 0, and on 20 × 20,
    // radii of 10 meet in the middle. The opaque fill has an interior, but it must be painted.
    for (auto const& [what, quad] : std::initializer_list<Case> {
             { "opaque fill", bordered(box(10, 10, 60, 50), 2, 4, RED) },
             { "4×4 with 2-px borders", bordered(box(10, 10, 4, 4), 2, 0) },
             { "radii that meet", bordered(box(10, 10, 20, 20), 1, 10) },
         }) {
        Painter p;
        p.window.paint_quad(quad);
        ASSERT_EQ(p.scene().quads().size(), 1u) << what;
        // The mask is still the whole viewport, so the single quad is not a lone strip.
        EXPECT_EQ(p.scene().quads()[0].content_mask, (ScaledBounds { { 0, 0 }, { 400, 300 } })) << what;
    }
}

TEST(PaintShadows, GrowsOuterAndShrinksInsetShadowsBySpread)
{
    Painter p(2);
    // The outer shadow moves by its offset and grows by the spread on each side: x is 20 + 1 - 2 =
    // 19, y is 20 + 2 - 2 = 20, and the side is 10 + 2 × 2 = 14. The inset one shrinks instead, to
    // 10 - 2 × 2 = 6.
    std::vector<BoxShadow> shadows {
        { .color = RED.with_alpha(0.5f), .offset = { px(1), px(2) }, .blur_radius = px(3), .spread_radius = px(2), .inset = false },
        { .color = BLUE, .offset = {}, .blur_radius = px(INF), .spread_radius = px(2), .inset = true },
    };
    Corners<Pixels> radii = Corners<Pixels>::all(px(5));
    radii.top_left = px(1);
    // Both calls get the full list, and each takes the shadows of its own kind, so two calls over
    // two shadows leave two primitives, the outer one first.
    p.window.paint_shadows(box(20, 20, 10, 10), radii, shadows);
    p.window.paint_inset_shadows(box(20, 20, 10, 10), radii, shadows);
    auto const& s = p.scene().shadows();
    ASSERT_EQ(s.size(), 2u);

    // Outer: 14 × 14 from (19, 20), radii and colour as cast, blur in device pixels.
    EXPECT_EQ(s[0].bounds, (ScaledBounds { { 38, 40 }, { 28, 28 } }));
    EXPECT_EQ(s[0].corner_radii, (Corners<float> { 2, 10, 10, 10 }));
    EXPECT_EQ(s[0].blur_radius, 6);
    EXPECT_EQ(s[0].inset, 0u);
    EXPECT_EQ(s[0].color.a, 0.5f);
    // The box itself at a scale of 2, without offset or spread, kept beside the bounds of the cast
    // shape.
    EXPECT_EQ(s[0].element_bounds, (ScaledBounds { { 40, 40 }, { 20, 20 } }));

    // Inset: 6 × 6 from (22, 22), radii shrunk by the spread (not below 0), a blur that is not
    // finite counts as none.
    EXPECT_EQ(s[1].bounds, (ScaledBounds { { 44, 44 }, { 12, 12 } }));
    // The spread of 2 takes the top left radius from 1 to below zero, so it is held at 0; the
    // others go from 5 to 3, which is 6 in device pixels.
    EXPECT_EQ(s[1].corner_radii, (Corners<float> { 0, 6, 6, 6 }));
    EXPECT_EQ(s[1].element_corner_radii, (Corners<float> { 2, 10, 10, 10 }));
    EXPECT_EQ(s[1].blur_radius, 0);
    EXPECT_EQ(s[1].inset, 1u);
}

TEST(PaintLines, DrawsUnderlinesThreeThicknessesHighWhenWavyAndStrikethroughsFlat)
{
    Painter p(1.5f);
    p.window.paint_underline({ px(10.1f), px(20) }, px(30), UnderlineStyle { .color = RED, .thickness = px(1), .wavy = true });
    p.window.paint_underline({ px(10.1f), px(20) }, px(30), UnderlineStyle { .color = std::nullopt, .thickness = px(2), .wavy = false });
    p.window.paint_strikethrough({ px(0), px(0) }, px(0.1f), StrikethroughStyle { .color = BLUE, .thickness = px(0.2f) });
    // Strikethroughs go into the same list as underlines, with the wavy flag off.
    auto const& u = p.scene().underlines();
    ASSERT_EQ(u.size(), 3u);
    // The thickness is brought to the device grid first, 1.5 to 1, and then tripled to 3 for the
    // wave. Scaling the tripled height instead would give 4.5. The flat line below has a thickness
    // of 2 × 1.5 = 3 and is just as high.
    EXPECT_EQ(u[0].bounds, (ScaledBounds { { 15, 30 }, { 45, 3 } }));
    EXPECT_EQ(u[0].wavy, 1u);
    EXPECT_EQ(u[0].thickness, 1);
    EXPECT_EQ(u[1].bounds.size, (Size<float> { 45, 3 }));
    // An underline with no colour of its own is still recorded, as transparent black; the paint
    // call does not look up a text colour.
    EXPECT_EQ(u[1].color, Hsla::transparent_black());
    // Length and thickness come to 0.15 and 0.3 device pixels, and both are raised to 1 so that
    // the line does not vanish.
    EXPECT_EQ(u[2].bounds, (ScaledBounds { { 0, 0 }, { 1, 1 } }));
    EXPECT_EQ(u[2].wavy, 0u);
}

// Glyphs of DejaVu Sans through the real font stack and the window's text system.
struct GlyphPainter : Painter {
    std::shared_ptr<text_system::TextSystem> texts() { return window.text_system().shared_text_system(); }
    // Resolved once the base class has opened the window, because the text system is reached
    // through it. The result is dereferenced unchecked, so these tests need the font to be
    // installed.
    FontId font = *texts()->resolve_font(Font { .family = SharedString::from_static("DejaVu Sans") });

    explicit GlyphPainter(float scale = 1)
        : Painter(scale)
    {
    }
    // Lays out the text and returns the id of its first glyph. The checked access throws if the
    // layout has no run or no glyph.
    GlyphId glyph(std::string_view text)
    {
        // The run's length is in bytes, not characters; the emoji test below passes 4 for its one
        // character.
        FontRun run { text.size(), font };
        return texts()->platform()->layout_line(text, px(16), std::span(&run, 1)).runs.at(0).glyphs.at(0).id;
    }
    Bounds<std::int32_t> raster(GlyphId id, std::uint8_t variant)
    {
        // The scale factor is left at its default, so this fits painters made at the default
        // scale; the emoji test sets 2 in its own parameters.
        RenderGlyphParams params { .font_id = font, .glyph_id = id, .font_size = px(16), .subpixel_variant = { variant, 0 } };
        return *texts()->raster_bounds(params);
    }
};

TEST(PaintGlyph, PlacesGlyphsOnQuarterPixelsWithTheVariantFromTheFloor)
{
    struct Case {
        float x;
        std::uint8_t variant;
        float left;
    };
    // The position is rounded to quarters, then split into a whole pixel by floor and the quarters
    // left over. 10.3 is 41.2 quarters, rounded to 41, which is pixel 10 and variant 1. -0.6 is
    // -2.4 quarters, rounded to -2, which is pixel -1 and variant 2. Truncating instead of
    // flooring would put glyphs left of the origin on the wrong pixel.
    for (auto [x, variant, left] : std::initializer_list<Case> {
             { 10.3f, 1, 10 },
             { 10.0f, 0, 10 },
             { 10.9f, 0, 11 }, // 43.6 quarters round to 44
             { 10.125f, 0, 10 }, // half a quarter goes toward zero
             { -0.3f, 3, -1 }, // left of the origin: -0.25 is three quarters right of -1
             { -0.6f, 2, -1 },
         }) {
        GlyphPainter p;
        GlyphId a = p.glyph("A");
        ASSERT_TRUE(p.window.paint_glyph({ px(x), px(20.4f) }, p.font, a, px(16), RED)) << x;
        ASSERT_EQ(p.scene().monochrome_sprites().size(), 1u) << x;
        auto const& sprite = p.scene().monochrome_sprites()[0];
        auto raster = p.raster(a, variant);
        EXPECT_EQ(sprite.bounds.origin.x, left + float(raster.origin.x)) << x;
        // Vertically there are no variants: 20.4 goes to the whole pixel 20, and the key's second
        // component stays 0.
        EXPECT_EQ(sprite.bounds.origin.y, 20 + float(raster.origin.y)) << x;
        EXPECT_EQ(sprite.bounds.size.width, float(raster.size.width)) << x;
        EXPECT_EQ(sprite.transformation, scene::TransformationMatrix {});
        EXPECT_EQ(sprite.color, RED);
        // The atlas holds exactly the key with this variant.
        RenderGlyphParams key { .font_id = p.font, .glyph_id = a, .font_size = px(16), .subpixel_variant = { variant, 0 } };
        // The callback yields no raster, so an absent key would give no tile and the comparison
        // would fail. Only a tile already stored under this key can match the sprite's.
        EXPECT_EQ(*p.atlas->get_or_insert(key, [] { return base::Result<std::optional<AtlasRaster>>(std::nullopt); }), sprite.tile) << x;
    }
}

TEST(PaintGlyph, RasterisesAGlyphOncePerKeyAndSkipsEmptyOnes)
{
    GlyphPainter p;
    GlyphId a = p.glyph("A");
    for (float x : { 0.0f, 5.0f, 9.0f })
        ASSERT_TRUE(p.window.paint_glyph({ px(x), px(20) }, p.font, a, px(16), RED));
    EXPECT_EQ(p.atlas->tile_count(), 1u) << "whole-pixel positions share variant 0";
    // A glyph with no pixels is a success, not an error: the call succeeds but adds neither sprite
    // nor tile.
    ASSERT_TRUE(p.window.paint_glyph({ px(0), px(20) }, p.font, p.glyph(" "), px(16), RED));
    EXPECT_EQ(p.scene().monochrome_sprites().size(), 3u) << "a space has no pixels to paint";
    EXPECT_EQ(p.atlas->tile_count(), 1u);
}

TEST(PaintGlyph, PaintsEmojiAsColourSpritesWithTheUnclampedOpacity)
{
    GlyphPainter p(2);
    FontId emoji_font = *p.texts()->resolve_font(Font { .family = SharedString::from_static("Noto Color Emoji") });
    FontRun run { 4, emoji_font };
    auto layout = p.texts()->platform()->layout_line("\xF0\x9F\x98\x80", px(16), std::span(&run, 1));
    GlyphId smile = layout.runs.at(0).glyphs.at(0).id;
    p.window.with_element_opacity(1.5f, [&] { ASSERT_TRUE(p.window.paint_emoji({ px(3.3f), px(4.2f) }, emoji_font, smile, px(16))); });
    ASSERT_EQ(p.scene().polychrome_sprites().size(), 1u);
    auto const& sprite = p.scene().polychrome_sprites()[0];
    // The opacity is handed to the sprite as it is, 1.5, where a solid colour's alpha would be
    // clamped.
    EXPECT_EQ(sprite.opacity, 1.5f);
    EXPECT_EQ(sprite.grayscale, 0u);
    // No subpixel variant is set, because emoji go to whole device pixels. The scale factor and
    // the emoji flag are set as the painter at scale 2 would ask for them.
    RenderGlyphParams params { .font_id = emoji_font, .glyph_id = smile, .font_size = px(16), .scale_factor = 2, .is_emoji = true };
    auto raster = *p.texts()->raster_bounds(params);
    // 6.6 → 7 and 8.4 → 8 in device pixels.
    EXPECT_EQ(sprite.bounds.origin, (scene::ScaledPoint { 7.0f + float(raster.origin.x), 8.0f + float(raster.origin.y) }));
    EXPECT_EQ(sprite.tile.texture_id.kind, std::uint32_t(AtlasTextureKind::Polychrome));
}

// Makes an image whose frames all have the same size and four bytes per pixel. The tests look at
// sizes, tiles and regions, so the fill value does not matter. The caller chooses the id, and
// images meant to be distinct in one atlas get different ones.
std::shared_ptr<RenderImage const> image(std::uint64_t id, std::uint32_t width, std::uint32_t height, std::size_t frames = 1)
{
    auto decoded = std::make_shared<DecodedImage>();
    decoded->id = id;
    for (std::size_t i = 0; i < frames; ++i)
        decoded->frames.push_back(ImageFrame { .bgra = std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0x80), .width = width, .height = height });
    return decoded;
}

TEST(PaintImage, ShowsTheTileRegionOfTheVisiblePart)
{
    struct Case {
        char const* what;
        ObjectFit fit;
        Bounds<Pixels> element;
        scene::AtlasBounds region;
        ScaledBounds bounds;
    };
    // Cover shows the 100 × 50 image at full size, centred on 50 × 50, so it starts at x -25 and
    // columns 25 to 75 are visible. Contain halves it to 50 × 25 at y 12.5, and both its edges
    // round toward zero, 12.5 to 12 and 37.5 to 37, which keeps the height at 25.
    for (auto const& [what, fit, element, region, bounds] : std::initializer_list<Case> {
             { "cover crops the middle half", ObjectFit::Cover, box(0, 0, 50, 50), { 25, 0, 50, 50 }, { { 0, 0 }, { 50, 50 } } },
             { "fill uses the whole tile", ObjectFit::Fill, box(10, 10, 30, 20), { 0, 0, 100, 50 }, { { 10, 10 }, { 30, 20 } } },
             { "contain letterboxes", ObjectFit::Contain, box(0, 0, 50, 50), { 0, 0, 100, 50 }, { { 0, 12 }, { 50, 25 } } },
         }) {
        Painter p;
        auto picture = image(7, 100, 50);
        auto placed = object_fit_bounds(fit, element, 100, 50);
        // The element clips and `placed` says where the whole image lies; the sprite covers their
        // overlap. The radius of 40 is larger than any case allows, so each one meets the limit:
        // 25, 10 and 12.5.
        ASSERT_TRUE(p.window.paint_image(element, placed, Corners<Pixels>::all(px(40)), picture, 0, true)) << what;
        ASSERT_EQ(p.scene().polychrome_sprites().size(), 1u) << what;
        auto const& sprite = p.scene().polychrome_sprites()[0];
        EXPECT_EQ(sprite.tile.bounds, region) << what;
        EXPECT_EQ(sprite.bounds, bounds) << what;
        EXPECT_EQ(sprite.grayscale, 1u) << what;
        // Radii are held to half the visible part's smaller side.
        float limit = std::min(bounds.size.width, bounds.size.height) / 2;
        EXPECT_EQ(sprite.corner_radii.top_left, std::min(40.0f, limit)) << what;
    }
}

TEST(PaintImage, PaintsNothingForAnEmptyImageOrVisiblePart)
{
    struct Case {
        char const* what;
        Bounds<Pixels> clip;
        Bounds<Pixels> placed;
    };
    for (auto const& [what, clip, placed] : std::initializer_list<Case> {
             { "no overlap", box(0, 0, 10, 10), box(20, 20, 10, 10) },
             { "zero-width image", box(0, 0, 10, 10), object_fit_bounds(ObjectFit::Contain, box(0, 0, 10, 10), 0, 5) },
             { "NaN height", box(0, 0, 10, 10), box(0, 0, 10, NaN) },
         }) {
        Painter p;
        // Painting nothing still counts as success, and the atlas stays empty, so the visible part
        // is settled before any upload.
        EXPECT_TRUE(p.window.paint_image(clip, placed, {}, image(1, 4, 4), 0, false)) << what;
        EXPECT_TRUE(p.scene().polychrome_sprites().empty()) << what;
        EXPECT_EQ(p.atlas->tile_count(), 0u) << what << ": nothing uploaded";
    }
}

TEST(PaintImage, StopsOnAFrameIndexBeyondTheImage)
{
    // The statement runs in a process of its own, so the painter is built inside it. Frame index 2
    // is the first one past the end of a two-frame image.
    EXPECT_DEATH(
        {
            Painter p;
            (void)p.window.paint_image(box(0, 0, 10, 10), box(0, 0, 10, 10), {}, image(1, 4, 4, 2), 2, false);
        },
        testing::literally("It's the caller's job to pass a valid frame index"));
}

TEST(PaintImage, UploadsEachFrameOnceAndDropsThemAll)
{
    Painter p;
    auto frames = image(11, 8, 8, 3);
    // The second round asks for the same three frames and must add no tiles, so with the other
    // image the count is 3 + 1 = 4 and not 7.
    for (std::size_t round = 0; round < 2; ++round)
        for (std::size_t frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(p.window.paint_image(box(0, 0, 8, 8), box(0, 0, 8, 8), {}, frames, frame, false));
    auto other = image(12, 8, 8);
    ASSERT_TRUE(p.window.paint_image(box(0, 0, 8, 8), box(0, 0, 8, 8), {}, other, 0, false));
    EXPECT_EQ(p.atlas->tile_count(), 4u);
    p.window.drop_image(frames);
    EXPECT_EQ(p.atlas->tile_count(), 1u) << "the three frames go, the other image stays";
}

TEST(ObjectFit, PlacesTheImageInItsElement)
{
    struct Case {
        ObjectFit fit;
        std::uint32_t w, h;
        Bounds<Pixels> expected;
    };
    Bounds<Pixels> element = box(10, 20, 100, 50);
    // Contain takes the smaller of the two ratios and Cover the larger, and both centre the
    // result: 400 × 100 in 100 × 50 is scaled by 0.25 for Contain and by 0.5 for Cover, whose 200
    // pixels start at 10 - 50 = -40. ScaleDown keeps a 20 × 10 image at its own size but shrinks a
    // larger one like Contain. None neither scales nor centres. An image without width becomes an
    // empty box at the element's origin.
    for (auto const& [fit, w, h, expected] : std::initializer_list<Case> {
             { ObjectFit::Fill, 10, 10, element },
             { ObjectFit::Contain, 100, 100, box(35, 20, 50, 50) },
             { ObjectFit::Contain, 400, 100, box(10, 32.5f, 100, 25) },
             { ObjectFit::Cover, 100, 100, box(10, -5, 100, 100) },
             { ObjectFit::Cover, 400, 100, box(-40, 20, 200, 50) },
             { ObjectFit::ScaleDown, 20, 10, box(50, 40, 20, 10) },
             { ObjectFit::ScaleDown, 200, 50, box(10, 32.5f, 100, 25) },
             { ObjectFit::None, 300, 7, box(10, 20, 300, 7) },
             { ObjectFit::Cover, 0, 7, box(10, 20, 0, 0) },
         })
        EXPECT_EQ(object_fit_bounds(fit, element, w, h), expected) << int(fit) << " " << w << "×" << h;
}

TEST(PaintSvg, RasterisesMasksAtTwiceTheDeviceSizeAndCentresTheSprite)
{
    Painter p(1.5f);
    std::vector<platform::DeviceSize> asked;
    // Notes each size it is asked for, which shows both how often a mask is rendered and how
    // large.
    VectorImageSource source = [&asked](platform::DeviceSize size) -> base::Result<std::optional<AtlasRaster>> {
        asked.push_back(size);
        // A mask narrower than asked, as for an icon of another aspect.
        return AtlasRaster { { size.width - 10, size.height }, std::vector<std::uint8_t>(std::size_t(size.width - 10) * size.height, 255) };
    };
    // A quarter turn with a shift. It is passed on to the sprite unchanged, and the bounds are
    // worked out without it.
    scene::TransformationMatrix turn { { { 0, -1 }, { 1, 0 } }, { 5, 6 } };
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(p.window.paint_svg(box(10, 10, 20, 20), "icons/check.svg", source, turn, RED.with_alpha(0.5f)));
    ASSERT_EQ(asked.size(), 1u) << "the mask is rendered once";
    // 20 logical pixels at a scale of 1.5 are 30 device pixels, doubled to 60 for the mask.
    EXPECT_EQ(asked[0], (platform::DeviceSize { 60, 60 }));
    auto const& sprite = p.scene().monochrome_sprites()[0];
    // Device bounds (15, 15) 30 × 30; tile 50 × 60 shown at 25 × 30, centred: x 17.5 goes toward zero.
    EXPECT_EQ(sprite.bounds, (ScaledBounds { { 17, 15 }, { 25, 30 } }));
    EXPECT_EQ(sprite.transformation, turn);
    EXPECT_EQ(sprite.color.a, 0.5f);

    // A source without a raster is a success that paints nothing, while an error from the source
    // comes back to the caller with its text.
    VectorImageSource missing = [](platform::DeviceSize) -> base::Result<std::optional<AtlasRaster>> { return std::nullopt; };
    EXPECT_TRUE(p.window.paint_svg(box(0, 0, 8, 8), "icons/none.svg", missing, {}, RED));
    VectorImageSource broken = [](platform::DeviceSize) -> base::Result<std::optional<AtlasRaster>> {
        return base::Error::invalid_data("not an SVG");
    };
    auto failed = p.window.paint_svg(box(0, 0, 8, 8), "icons/bad.svg", broken, {}, RED);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "not an SVG");
    // Both sprites come from the two paints of the first icon; neither the missing nor the broken
    // one added any.
    EXPECT_EQ(p.scene().monochrome_sprites().size(), 2u);
}

TEST(PaintLayer, DrawsEverythingInsideAtOneOrderAndSkipsALayerOutsideTheMask)
{
    Painter p;
    p.window.paint_quad(bordered(box(0, 0, 100, 100), 0, 0, RED));
    p.window.paint_layer(box(10, 10, 50, 50), [&] {
        p.window.paint_quad(bordered(box(10, 10, 10, 10), 0, 0, BLUE));
        p.window.paint_quad(bordered(box(10, 10, 10, 10), 0, 0, RED));
    });
    // Starts at 500, beyond the 400 × 300 viewport. Only the layer is skipped: the callback still
    // runs, and its quad is recorded.
    p.window.paint_layer(box(500, 500, 50, 50), [&] { p.window.paint_quad(bordered(box(0, 0, 10, 10), 0, 0, BLUE)); });
    auto const& ops = p.scene().paint_operations();
    // The first quad, the layer's push, its two quads, its pop, and the quad from the outside
    // callback make 6.
    ASSERT_EQ(ops.size(), 6u) << "one layer pushed and popped, the outside one not at all";
    auto const& quads = p.scene().quads();
    // The two quads inside cover the same box and still share one order, and that order lies above
    // the quad painted before the layer.
    EXPECT_EQ(quads[1].order, quads[2].order);
    EXPECT_GT(quads[1].order, quads[0].order);
}

}
}

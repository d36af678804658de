/*
 * Checks the fontconfig text system end to end: matching a family to a face, shaping with
 * fallback, rasterizing glyphs, adding fonts from memory and reporting metrics. The tests run
 * against the fonts installed on the machine, so they need DejaVu Sans and its Mono, Droid Sans
 * Fallback and Noto Color Emoji, as well as the hb-shape and fc-match commands. They share one
 * text system, except the test that adds fonts, which creates its own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/text/fontconfig_text_system.h"
#include "framework/text/tests/font_fixtures.h"

using namespace ivra;
using ivra::platform::FontconfigTextSystem;

namespace {

Font font(std::string_view family, float weight = 400, FontStyle style = FontStyle::Normal)
{
    return { SharedString(family), nullptr, nullptr, weight, style };
}

// Created on first use and kept for the whole run, so font ids from one call stay meaningful in
// the next.
std::shared_ptr<FontconfigTextSystem> fonts()
{
    static auto shared = FontconfigTextSystem::create();
    return shared;
}

// An unknown family fails the test but does not stop it; the caller goes on with a default id.
FontId id_of(std::string_view family)
{
    auto id = fonts()->font_id(font(family));
    EXPECT_TRUE(id.has_value()) << family;
    return id.value_or(FontId {});
}

LineLayout shape(std::string_view text, FontId id, float size = 16)
{
    FontRun run { text.size(), id };
    return fonts()->layout_line(text, Pixels(size), std::span(&run, 1));
}

}

// Letter case and doubled spaces in the requested name must not matter, while the face reports its
// own spelling. A failed lookup has to name the requested family in its message.
TEST(FontStack, MatchesInstalledFamiliesOnlyByTheirOwnName)
{
    struct Case {
        std::string_view family;
        bool found;
        std::string_view face_family;
    };
    for (auto [family, found, face_family] : std::initializer_list<Case> {
             { "DejaVu Sans", true, "DejaVu Sans" },
             { "dejavu  sans", true, "DejaVu Sans" },
             { "DejaVu Sans Mono", true, "DejaVu Sans Mono" },
             // Fontconfig would substitute a metric twin; a family must exist under its own name.
             { "Helvetica", false, "" },
             { ".NuloSans", false, "" },
             { "No Such Family", false, "" },
         }) {
        auto id = fonts()->font_id(font(family));
        ASSERT_EQ(id.has_value(), found) << family;
        if (found)
            EXPECT_EQ(fonts()->face(*id)->family(), face_family) << family;
        else
            EXPECT_NE(id.error().message().find(family), std::string::npos) << id.error().message();
    }
}

// Ids must differ by weight, style and features, yet asking twice for the same font must return
// the same id.
TEST(FontStack, PicksTheClosestWeightAndStyleAndKeepsFeaturesApart)
{
    auto regular = fonts()->font_id(font("DejaVu Sans")).value();
    auto bold = fonts()->font_id(font("DejaVu Sans", 700)).value();
    auto oblique = fonts()->font_id(font("DejaVu Sans", 400, FontStyle::Italic)).value();
    EXPECT_NE(regular, bold);
    EXPECT_NE(regular, oblique);
    EXPECT_EQ(fonts()->face(bold)->weight(), 700);
    EXPECT_TRUE(fonts()->face(oblique)->is_italic());
    EXPECT_EQ(fonts()->font_id(font("DejaVu Sans")).value(), regular);

    Font no_ligatures = font("DejaVu Sans");
    no_ligatures.features = std::make_shared<std::vector<FontFeature> const>(std::vector<FontFeature> { { { 'l', 'i', 'g', 'a' }, 0 } });
    auto plain = fonts()->font_id(no_ligatures).value();
    EXPECT_NE(plain, regular);
    // Features belong to the font id, not the face: both ids point at one shared face object and
    // differ only in how they shape.
    EXPECT_EQ(fonts()->face(plain).get(), fonts()->face(regular).get());
    // DejaVu Sans draws "fi" as one ligature unless the feature is off.
    EXPECT_EQ(shape("fi", regular).runs[0].glyphs.size(), 1u);
    EXPECT_EQ(shape("fi", plain).runs[0].glyphs.size(), 2u);
}

// Compares each glyph's id, cluster and position with hb-shape run on the same font file and face
// index. A single run is required first, because text that fell back to another face could not be
// compared with one font's output.
TEST(FontStack, ShapesLikeHbShape)
{
    struct Case {
        std::string_view name;
        std::string_view family;
        std::string_view text;
    };
    for (auto [name, family, text] : std::initializer_list<Case> {
             { "latin", "DejaVu Sans", "Hello, World! AVATAR office" },
             { "combining marks", "DejaVu Sans", "e\xcc\x81 a\xcc\x88q\xcc\xa3\xcc\x87 x\xcc\x81" },
             { "arabic", "DejaVu Sans", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85" },
             { "cjk", "Droid Sans Fallback", "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe3\x81\x8b\xe3\x81\xaa\xe3\x80\x82" },
             { "emoji", "Noto Color Emoji", "\xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa" },
         }) {
        SCOPED_TRACE(name);
        FontId id = id_of(family);
        auto face = fonts()->face(id);
        float size = 16;
        // Converts font units to pixels: at size 16 and 2048 units per em, an advance of 1024
        // becomes 8 pixels.
        float scale = size / float(face->units_per_em());
        LineLayout layout = shape(text, id, size);
        ASSERT_EQ(layout.runs.size(), 1u);
        EXPECT_EQ(layout.runs[0].font_id, id);
        auto const& glyphs = layout.runs[0].glyphs;
        auto oracle = text_test::hb_shape(face->path(), face->index(), text);
        ASSERT_EQ(glyphs.size(), oracle.size());
        // hb-shape gives offsets relative to the pen, while the layout holds positions from the
        // line's start. Offsets shift one glyph only; advances alone move the pen.
        int pen = 0;
        for (std::size_t g = 0; g < glyphs.size(); ++g) {
            EXPECT_EQ(glyphs[g].id.value, oracle[g].glyph) << g;
            EXPECT_EQ(glyphs[g].index, oracle[g].cluster) << g;
            EXPECT_NEAR(glyphs[g].position.x.value, float(pen + oracle[g].dx) * scale, 1e-3) << g;
            // The sign flips because font units count upwards and layout positions downwards.
            EXPECT_NEAR(glyphs[g].position.y.value, -float(oracle[g].dy) * scale, 1e-3) << g;
            EXPECT_EQ(glyphs[g].is_emoji, face->is_color());
            pen += oracle[g].advance;
        }
        EXPECT_NEAR(layout.width.value, float(pen) * scale, 1e-3);
        EXPECT_EQ(layout.len, text.size());
    }
}

TEST(FontStack, FallsBackPerCharacterAndOrdersMixedDirections)
{
    FontId sans = id_of("DejaVu Sans");
    // A grinning face, a CJK character, then Latin again.
    std::string text = "a\xf0\x9f\x98\x80"
                       "b\xe6\xbc\xa2"
                       "c";
    LineLayout layout = shape(text, sans);
    // Each fallback character splits the line, and the text returns to the requested font
    // afterwards: three Latin runs with two fallback runs between them.
    ASSERT_EQ(layout.runs.size(), 5u);
    for (std::size_t r : { 0, 2, 4 })
        EXPECT_EQ(layout.runs[r].font_id, sans) << r;
    // The emoji comes from a colour face, the CJK character from a face that has it.
    auto emoji_face = fonts()->face(layout.runs[1].font_id);
    EXPECT_TRUE(emoji_face->is_color());
    EXPECT_TRUE(emoji_face->has_char(0x1F600));
    auto cjk_face = fonts()->face(layout.runs[3].font_id);
    EXPECT_TRUE(cjk_face->has_char(0x6F22));
    EXPECT_FALSE(fonts()->face(sans)->has_char(0x6F22));
    EXPECT_TRUE(layout.runs[1].glyphs[0].is_emoji);
    EXPECT_FALSE(layout.runs[0].glyphs[0].is_emoji);
    EXPECT_EQ(layout.runs[1].glyphs[0].index, 1u);
    EXPECT_EQ(layout.runs[4].glyphs[0].index, text.size() - 1);

    // Latin, then Arabic: the Arabic word sits to the right of the Latin one, its last letter first.
    std::string mixed = "ab \xd8\xa8\xd8\xa7";
    LineLayout bidi = shape(mixed, sans);
    std::vector<std::size_t> indices;
    for (auto const& run : bidi.runs)
        for (auto const& glyph : run.glyphs)
            indices.push_back(glyph.index);
    // Glyphs are listed as they appear from left to right. The two Arabic letters start at bytes 3
    // and 5, so the later one comes first.
    EXPECT_EQ(indices, (std::vector<std::size_t> { 0, 1, 2, 5, 3 }));
    // Starts below zero so that a first glyph at x 0 passes the strict comparison.
    float last_x = -1;
    for (auto const& run : bidi.runs)
        for (auto const& glyph : run.glyphs) {
            EXPECT_GT(glyph.position.x.value, last_x);
            last_x = glyph.position.x.value;
        }
}

// The first two bytes belong to an id that was not issued. They must yield no run and take up no
// width, so "c" keeps its byte index 2 but sits at x 0.
TEST(FontStack, UnknownFontIdsShapeToNothing)
{
    FontRun runs[] = { { 2, FontId { 999999 } }, { 2, id_of("DejaVu Sans") } };
    LineLayout layout = fonts()->layout_line("abcd", Pixels(16), runs);
    ASSERT_EQ(layout.runs.size(), 1u);
    ASSERT_EQ(layout.runs[0].glyphs.size(), 2u);
    EXPECT_EQ(layout.runs[0].glyphs[0].index, 2u);
    EXPECT_EQ(layout.runs[0].glyphs[0].position.x.value, 0);
}

TEST(FontStack, RastersPlainSubpixelAndColourGlyphs)
{
    FontId sans = id_of("DejaVu Sans");
    FontId emoji = id_of("Noto Color Emoji");
    GlyphId a { fonts()->face(sans)->glyph_for_char('A') };
    RenderGlyphParams plain { sans, a, Pixels(16), {}, 1, false, false, 0 };

    auto bounds = fonts()->glyph_raster_bounds(plain).value();
    EXPECT_GT(bounds.size.width, 8);
    EXPECT_LE(bounds.size.width, 13);
    // The glyph stands on the baseline: it reaches about a cap height above it.
    EXPECT_GE(-bounds.origin.y, 11);
    EXPECT_LE(-bounds.origin.y, 13);
    auto raster = fonts()->rasterize_glyph(plain, bounds).value();
    // A plain glyph has one coverage byte a pixel, and the letter's strokes must contain at least
    // one fully covered pixel.
    EXPECT_EQ(raster.bytes.size(), std::size_t(bounds.size.width * bounds.size.height));
    EXPECT_EQ(*std::max_element(raster.bytes.begin(), raster.bytes.end()), 255);

    RenderGlyphParams shifted = plain;
    // Moving the glyph by a fraction of a pixel must change its image, or the variants would be
    // pointless.
    shifted.subpixel_variant.x = 2;
    auto shifted_raster = fonts()->rasterize_glyph(shifted, fonts()->glyph_raster_bounds(shifted).value()).value();
    EXPECT_NE(shifted_raster.bytes, raster.bytes);

    RenderGlyphParams doubled = plain;
    doubled.scale_factor = 2;
    // Bounds are whole pixels, so doubling the scale may fall one short of twice the height: 12
    // rows must become at least 23.
    EXPECT_GE(fonts()->glyph_raster_bounds(doubled).value().size.height, 2 * bounds.size.height - 1);

    RenderGlyphParams lcd = plain;
    lcd.subpixel_rendering = true;
    auto lcd_bounds = fonts()->glyph_raster_bounds(lcd).value();
    EXPECT_EQ(fonts()->rasterize_glyph(lcd, lcd_bounds).value().bytes.size(), std::size_t(lcd_bounds.size.width * lcd_bounds.size.height * 4));

    RenderGlyphParams face { emoji, GlyphId { fonts()->face(emoji)->glyph_for_char(0x1F600) }, Pixels(16), {}, 1, true, false, 0 };
    auto emoji_bounds = fonts()->glyph_raster_bounds(face).value();
    EXPECT_NEAR(emoji_bounds.size.width, 20, 2);
    auto colour = fonts()->rasterize_glyph(face, emoji_bounds).value();
    ASSERT_EQ(colour.bytes.size(), std::size_t(emoji_bounds.size.width * emoji_bounds.size.height * 4));
    // The grinning face is yellow: some opaque pixel has much more red than blue.
    bool yellow = false;
    // Pixels are stored as blue, green, red, alpha, so p + 3 is the alpha, p + 2 the red and p the
    // blue.
    for (std::size_t p = 0; p < colour.bytes.size(); p += 4)
        yellow = yellow || (colour.bytes[p + 3] == 255 && colour.bytes[p + 2] > 200 && colour.bytes[p] < 100);
    EXPECT_TRUE(yellow);

    // Bounds that are not the glyph's own are refused, and so is an unknown font id, each with an
    // error instead of an empty image.
    EXPECT_FALSE(fonts()->rasterize_glyph(plain, { {}, { 1, 1 } }).has_value());
    EXPECT_FALSE(fonts()->glyph_raster_bounds({ FontId { 999999 }, a, Pixels(16), {}, 1, false, false, 0 }).has_value());
}

// Uses a system of its own, so that the sample family is unknown at the start and does not leak
// into the other tests.
TEST(FontStack, AddsFontsAllOrNothing)
{
    auto system = FontconfigTextSystem::create();
    Font sample = font(text_test::SAMPLE_FAMILY);
    EXPECT_FALSE(system->font_id(sample).has_value());

    std::vector<std::uint8_t> damaged(1000, 0x42);
    std::vector<AssetBytes> batch;
    // The good file goes first: only then does the later lookup show that a bad file also keeps
    // out the ones before it.
    batch.push_back(AssetBytes::owned(text_test::sample_font()));
    batch.push_back(AssetBytes::owned(damaged));
    auto refused = system->add_fonts(std::move(batch));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text().find("font file 2 of 2"), std::string::npos) << refused.error().text();
    EXPECT_FALSE(system->font_id(sample).has_value());

    std::vector<AssetBytes> good;
    good.push_back(AssetBytes::owned(text_test::sample_font()));
    ASSERT_TRUE(system->add_fonts(std::move(good)).has_value());
    auto id = system->font_id(sample);
    ASSERT_TRUE(id.has_value());
    // A face loaded from memory has no file, so its path is empty, yet it must measure and shape
    // like an installed one.
    EXPECT_EQ(system->face(*id)->path(), "");
    EXPECT_GT(system->font_metrics(*id).units_per_em, 0u);
    FontRun run { 3, *id };
    EXPECT_EQ(system->layout_line("abc", Pixels(10), std::span(&run, 1)).runs.at(0).glyphs.size(), 3u);
}

TEST(FontStack, AlwaysHasAFallbackFace)
{
    auto id = fonts()->fallback_font_id();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(fonts()->face(*id)->has_char('a'));
}

// Takes the expected answer from fc-match, so the test holds on machines with and without a known
// panel order. Only an answer of exactly "1" asks for subpixel rendering; other orders expect 0.
TEST(FontStack, AsksForSubpixelGlyphsOnlyWhenFontconfigKnowsThePanelOrder)
{
    FILE* pipe = popen("fc-match --format='%{rgba}' sans-serif", "r");
    ASSERT_NE(pipe, nullptr);
    char answer[16] = {};
    std::size_t read = fread(answer, 1, sizeof answer - 1, pipe);
    pclose(pipe);
    // 1 is fontconfig's value for a panel with red, green and blue stripes left to right.
    std::uint8_t expected = std::string_view(answer, read) == "1" ? 1 : 0;
    EXPECT_EQ(fonts()->recommended_rendering_mode(id_of("DejaVu Sans"), Pixels(14)), expected);
}

// Ascent and descent come from the face and not from the glyphs present, so a line keeps its
// height when its text is deleted.
TEST(FontStack, GivesAnEmptyLineTheExtentsOfItsFace)
{
    FontId sans = id_of("DejaVu Sans");
    LineLayout empty = shape("", sans);
    LineLayout text = shape("x", sans);
    EXPECT_GT(empty.ascent, Pixels(0));
    EXPECT_GT(empty.descent, Pixels(0));
    EXPECT_EQ(empty.ascent, text.ascent);
    EXPECT_EQ(empty.descent, text.descent);
    // A fallback face that reaches further widens the line.
    LineLayout emoji = shape("x\xf0\x9f\x98\x80", sans);
    EXPECT_GE(emoji.ascent, text.ascent);
    EXPECT_GE(emoji.descent, text.descent);
    // The emoji face may reach further on one side only, so each extent may stay equal but their
    // sum must grow.
    EXPECT_GT(emoji.ascent + emoji.descent, text.ascent + text.descent);
}

/*
 * Checks what is cached of font lookups, fallback resolution, metrics, raster bounds and line
 * wrappers, by counting the calls that get past TextSystem to the platform. A Fixture stacks a
 * TextSystem on a CountingPlatform on the real font stack; tests drive the top, read the counters
 * in the middle and query the bottom directly when a lookup must not be counted. The counters are
 * running totals, so within a test the order of calls matters and an added call can shift the
 * numbers after it. The real stack has to find DejaVu Sans, or most of the expectations fail.
 */
#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "framework/text/fontconfig_text_system.h"
#include "framework/text/tests/font_fixtures.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/text/text_system.h"
#include "framework/text/window_text_system.h"

using namespace ivra;
using ivra::text_system::TextSystem;

namespace {

Font font(std::string_view family, float weight = 400)
{
    return { SharedString(family), nullptr, nullptr, weight, FontStyle::Normal };
}

// Members are initialised in the order they are declared and each layer is built from the one
// before, so they cannot be reordered. Every Fixture starts with an empty cache and counters at
// zero.
struct Fixture {
    std::shared_ptr<platform::FontconfigTextSystem> fonts = platform::FontconfigTextSystem::create();
    std::shared_ptr<text_test::CountingPlatform> counting = std::make_shared<text_test::CountingPlatform>(fonts);
    std::shared_ptr<TextSystem> text = TextSystem::create(counting);
};

// Keeps only the records of ivra::text_system, so that logging from other modules cannot upset the
// exact counts. The records are taken out of the capture, so a second call returns just what was
// logged since the first.
std::vector<std::string> text_logs()
{
    std::vector<std::string> records;
    for (std::string& record : ivra::testing::take_logs())
        if (record.find(" ivra::text_system: ") != std::string::npos)
            records.push_back(std::move(record));
    return records;
}

std::vector<AssetBytes> files(std::vector<std::uint8_t> bytes)
{
    std::vector<AssetBytes> list;
    list.push_back(AssetBytes::owned(std::move(bytes)));
    return list;
}

}

TEST(TextSystem, AsksThePlatformOncePerDistinctFontFailuresIncluded)
{
    Fixture f;
    auto sans = f.text->font_id(font("DejaVu Sans"));
    ASSERT_TRUE(sans.has_value());
    EXPECT_EQ(f.text->font_id(font("DejaVu Sans")), sans);
    auto bold = f.text->font_id(font("DejaVu Sans", 700));
    EXPECT_NE(bold, sans);
    // Three lookups, two calls: the regular and the bold font were asked for, and the repeat was
    // answered from the cache.
    EXPECT_EQ(f.counting->font_id_calls.load(), 2);

    // A missing family is asked for once; its failure keeps its message.
    auto missing = f.text->font_id(font(text_test::SAMPLE_FAMILY));
    auto again = f.text->font_id(font(text_test::SAMPLE_FAMILY));
    ASSERT_FALSE(missing.has_value());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), missing.error().text());
    EXPECT_EQ(f.counting->font_id_calls.load(), 3);

    // Features and fallbacks are part of a font's identity.
    Font with_features = font("DejaVu Sans");
    with_features.features = std::make_shared<std::vector<FontFeature> const>(std::vector<FontFeature> { { { 'l', 'i', 'g', 'a' }, 0 } });
    // A fallback list that is present but empty is not the same as none. With the feature list
    // above it makes two new fonts, so the count goes from 3 to 5.
    Font with_empty_fallbacks = font("DejaVu Sans");
    with_empty_fallbacks.fallbacks = std::make_shared<std::vector<SharedString> const>();
    EXPECT_TRUE(f.text->font_id(with_features).has_value());
    EXPECT_TRUE(f.text->font_id(with_empty_fallbacks).has_value());
    EXPECT_EQ(f.counting->font_id_calls.load(), 5);
    // Features differ from fallbacks here: an empty feature list equals no list at all. The lookup
    // finds the entry of the very first one and the count stays at 5.
    Font empty_features = font("DejaVu Sans");
    empty_features.features = std::make_shared<std::vector<FontFeature> const>();
    EXPECT_EQ(f.text->font_id(empty_features), sans);
    EXPECT_EQ(f.counting->font_id_calls.load(), 5);
}

TEST(TextSystem, AddingFontsRaisesTheGenerationByOneAndForgetsResolutions)
{
    Fixture f;
    // The handle is fetched once and read again after each add_fonts, so it has to follow the live
    // counter and not a copy of its value.
    auto generation = f.text->font_generation();
    EXPECT_EQ(generation->load(), 0u);
    // This remembered failure is the probe for the failed batch below: as long as it is kept,
    // asking for the family again leaves the count at asked.
    ASSERT_FALSE(f.text->font_id(font(text_test::SAMPLE_FAMILY)).has_value());
    ASSERT_TRUE(f.text->font_id(font("DejaVu Sans")).has_value());
    int asked = f.counting->font_id_calls.load();

    // A damaged file among good ones: nothing is registered, nothing forgotten, nothing raised.
    std::vector<AssetBytes> batch = files(text_test::sample_font());
    // 4096 zero bytes are not a font. A good file stands ahead of them in the batch, and the call
    // must still fail as a whole.
    batch.push_back(AssetBytes::owned(std::vector<std::uint8_t>(4096, 0)));
    EXPECT_FALSE(f.text->add_fonts(std::move(batch)).has_value());
    EXPECT_EQ(generation->load(), 0u);
    EXPECT_FALSE(f.text->font_id(font(text_test::SAMPLE_FAMILY)).has_value());
    EXPECT_EQ(f.counting->font_id_calls.load(), asked);

    ASSERT_TRUE(f.text->add_fonts(files(text_test::sample_font())).has_value());
    EXPECT_EQ(generation->load(), 1u);
    auto sample = f.text->font_id(font(text_test::SAMPLE_FAMILY));
    ASSERT_TRUE(sample.has_value());
    // The face was registered from bytes in memory, so it has no file to name and its path is
    // empty.
    EXPECT_EQ(f.fonts->face(*sample)->path(), "");
    ASSERT_TRUE(f.text->add_fonts(files(text_test::read_file(text_test::DEJAVU_SANS))).has_value());
    EXPECT_EQ(generation->load(), 2u);
    // Three calls but a generation of 2: the damaged batch reached the platform and did not count.
    EXPECT_EQ(f.counting->add_fonts_calls.load(), 3);
}

TEST(TextSystem, ResolvesThroughTheFallbackStackInOrder)
{
    Fixture f;
    auto resolved = f.text->resolve_font(font("No Such Family"));
    ASSERT_TRUE(resolved.has_value());
    // The first entry of the stack that this machine has, and nothing after it, was asked for.
    auto const& stack = f.text->fallback_font_stack();
    ASSERT_EQ(stack.size(), 10u);
    EXPECT_EQ(stack[0].family, ".NuloMono");
    EXPECT_EQ(stack[8].family, "DejaVu Sans");
    std::vector<std::string> expected { "No Such Family" };
    // The expected road is worked out on the real stack, past the counting layer, so these lookups
    // do not add to families_asked. The loop stops at the first entry found, since resolve_font
    // must not ask for anything beyond it.
    for (Font const& entry : stack) {
        expected.push_back(entry.family.to_string());
        if (f.fonts->font_id(entry).has_value())
            break;
    }
    EXPECT_EQ(f.counting->families_asked(), expected);
    EXPECT_EQ(f.fonts->face(*resolved)->families().front(), expected.back());

    // With "DejaVu Sans" the only entry present, it wins over "Arial" after it.
    Fixture narrow;
    // Names are hidden in the counting layer, before the real stack sees them, so the result does
    // not depend on which of the other fonts the machine has.
    for (Font const& entry : narrow.text->fallback_font_stack())
        if (entry.family != "DejaVu Sans")
            narrow.counting->hidden_families.push_back(entry.family.to_string());
    auto dejavu = narrow.text->resolve_font(font("No Such Family"));
    ASSERT_TRUE(dejavu.has_value());
    EXPECT_EQ(narrow.fonts->face(*dejavu)->family(), "DejaVu Sans");
    EXPECT_EQ(narrow.counting->families_asked().back(), "DejaVu Sans");
    // fallback_font_id is the last resort, for when the whole stack has failed, and one present
    // entry is enough to keep it from being asked.
    EXPECT_EQ(narrow.counting->fallback_calls.load(), 0);
}

// A missing family's road through the fallbacks is read from what is known, asking the platform
// nothing again, until fonts are added: a family that arrives later draws in its own face, not in
// the fallback it was first given.
TEST(TextSystem, ResolvesAKnownRoadWithoutAskingAgainUntilFontsAreAdded)
{
    Fixture f;
    auto fallback = f.text->resolve_font(font(text_test::SAMPLE_FAMILY));
    ASSERT_TRUE(fallback.has_value());
    int asked = f.counting->font_id_calls.load();
    EXPECT_EQ(f.text->resolve_font(font(text_test::SAMPLE_FAMILY)), fallback);
    EXPECT_EQ(f.counting->font_id_calls.load(), asked);
    // Another weight is a font of its own: asked once, its fallbacks already known.
    EXPECT_EQ(f.text->resolve_font(font(text_test::SAMPLE_FAMILY, 700)), fallback);
    EXPECT_EQ(f.counting->font_id_calls.load(), asked + 1);

    ASSERT_TRUE(f.text->add_fonts(files(text_test::sample_font())).has_value());
    auto own = f.text->resolve_font(font(text_test::SAMPLE_FAMILY));
    ASSERT_TRUE(own.has_value());
    EXPECT_NE(own, fallback);
    EXPECT_EQ(f.fonts->face(*own)->path(), "");
}

TEST(TextSystem, FallsBackToAnyFaceAndMeasuresEmptyWithNone)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    // Throws away what was logged before, so that the count of one warning below covers this test
    // alone.
    text_logs();
    Fixture f;
    // This hides the named families but leaves fallback_font_id working, so any installed face can
    // still be given. Setting hide_every_face, as further down, closes that way too.
    for (Font const& entry : f.text->fallback_font_stack())
        f.counting->hidden_families.push_back(entry.family.to_string());
    auto any = f.text->resolve_font(font("No Such Family"));
    ASSERT_TRUE(any.has_value());
    EXPECT_TRUE(f.fonts->face(*any)->has_char('a'));
    EXPECT_EQ(f.counting->fallback_calls.load(), 1);
    // A second missing family ends at the same face. Since one warning is expected after both, the
    // warning must not be repeated for each family.
    EXPECT_EQ(f.text->resolve_font(font("Another Missing Family")), any);
    auto warned = text_logs();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_TRUE(warned[0].starts_with("WARN ")) << warned[0];

    Fixture bare;
    bare.counting->hide_every_face = true;
    // resolve_font hands the failure to its caller, listing the families tried in stack order. The
    // layout and the wrapper below have no error to return, so they carry on with zero widths and
    // no glyph runs.
    auto none = bare.text->resolve_font(font("No Such Family"));
    ASSERT_FALSE(none.has_value());
    EXPECT_NE(none.error().text().find("failed to resolve font 'No Such Family' or any of the fallbacks: .NuloMono, .NuloSans, Helvetica"),
        std::string::npos)
        << none.error().text();
    text_system::WindowTextSystem window(bare.text);
    TextRun run { 5, font("No Such Family"), Hsla::black(), std::nullopt, std::nullopt, std::nullopt };
    auto layout = window.layout_line("hello", Pixels(16), std::span(&run, 1));
    EXPECT_EQ(layout->width, Pixels(0));
    EXPECT_TRUE(layout->runs.empty());
    auto wrapper = bare.text->line_wrapper(font("No Such Family"), Pixels(16));
    EXPECT_EQ(wrapper->width_for_char('a'), Pixels(0));
    // However often text asks, the missing face is logged once.
    auto logged = text_logs();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("ERROR ")) << logged[0];
    EXPECT_NE(logged[0].find("text measures empty"), std::string::npos) << logged[0];
}

TEST(TextSystem, CachesMetricsAndRasterBounds)
{
    Fixture f;
    FontId sans = f.text->resolve_font(font("DejaVu Sans")).value();
    // DejaVu Sans: 2048 units per em, a bounding box from (-2090, -948) to (3673, 2524).
    auto box = f.text->bounding_box(sans, Pixels(16));
    // At size 16 a font unit is 16 / 2048 = 1/128 pixel, so the origin is -2090 / 128 = -16.328125
    // and -948 / 128 = -7.40625. The second pair is a size, not a corner: (3673 + 2090) / 128 =
    // 45.0234375 and (2524 + 948) / 128 = 27.125.
    EXPECT_EQ(box, (Bounds<Pixels> { { Pixels(-16.328125f), Pixels(-7.40625f) }, { Pixels(45.0234375f), Pixels(27.125f) } }));
    // Another size needs no second metrics call, because the metrics are kept per font and scaled
    // for each request.
    f.text->bounding_box(sans, Pixels(32));
    EXPECT_EQ(f.counting->metrics_calls.load(), 1);

    RenderGlyphParams glyph { sans, GlyphId { f.fonts->face(sans)->glyph_for_char('g') }, Pixels(16), {}, 1, false, false, 0 };
    auto bounds = f.text->raster_bounds(glyph);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(f.text->raster_bounds(glyph), bounds);
    EXPECT_EQ(f.counting->raster_bounds_calls.load(), 1);
    // The rendering mode is part of the key: the same glyph with subpixel rendering is measured
    // separately, which makes the second call.
    RenderGlyphParams lcd = glyph;
    lcd.subpixel_rendering = true;
    EXPECT_TRUE(f.text->raster_bounds(lcd).has_value());
    EXPECT_EQ(f.counting->raster_bounds_calls.load(), 2);
    // Failures are asked again every time.
    RenderGlyphParams unknown = glyph;
    // Two failing lookups take the count from 2 to 4; had the first failure been remembered, it
    // would stop at 3.
    unknown.font_id = FontId { 987654 };
    EXPECT_FALSE(f.text->raster_bounds(unknown).has_value());
    EXPECT_FALSE(f.text->raster_bounds(unknown).has_value());
    EXPECT_EQ(f.counting->raster_bounds_calls.load(), 4);
}

TEST(TextSystem, PoolsLineWrappersPerFontAndSize)
{
    Fixture f;
    text_system::LineWrapper const* first = nullptr;
    {
        // The inner block is what returns the wrapper: it goes back to the pool when its handle is
        // destroyed, and only then can the next request receive the same object. Its address is
        // kept for comparison and is not read through.
        auto wrapper = f.text->line_wrapper(font("DejaVu Sans"), Pixels(16));
        first = &*wrapper;
        EXPECT_GT(wrapper->width_for_char('m'), Pixels(0));
    }
    int measured = f.counting->layout_calls.load();
    auto again = f.text->line_wrapper(font("DejaVu Sans"), Pixels(16));
    EXPECT_EQ(&*again, first);
    // The width of m was measured before the wrapper went back, and a pooled wrapper keeps its
    // widths, so no layout call is added.
    again->width_for_char('m');
    EXPECT_EQ(f.counting->layout_calls.load(), measured);
    // While the first is out, another user of the same font and size gets a fresh one.
    auto other = f.text->line_wrapper(font("DejaVu Sans"), Pixels(16));
    EXPECT_NE(&*other, first);
    auto larger = f.text->line_wrapper(font("DejaVu Sans"), Pixels(17));
    EXPECT_NE(&*larger, first);
}

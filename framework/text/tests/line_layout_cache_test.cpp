/*
 * Checks a line layout cache by counting the calls that reach the font platform and by comparing
 * the shared pointers it returns: the same pointer means a reused layout, a higher count means
 * that text was shaped. The fixture wraps a Fontconfig system in a counting platform and gives
 * that to both the text system and the cache. Reuse goes by frames, so the tests call finish_frame
 * to make the current frame the previous one, from which the next can take lines back or carry
 * over a range. The last two tests instead force hand-made glyphs onto cells and draw through a
 * window's text system.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/text/fontconfig_text_system.h"
#include "framework/text/line_layout_cache.h"
#include "framework/text/tests/font_fixtures.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/text/text_system.h"
#include "framework/text/window_text_system.h"

using namespace ivra;
using ivra::text_system::line_layout::LineLayoutCache;

namespace {

// Creates one Fontconfig system on the first call and hands the same one to later callers. The
// test that adds fonts passes a system of its own instead, so its extra fonts do not reach the
// others.
std::shared_ptr<platform::FontconfigTextSystem> shared_fonts()
{
    static auto fonts = platform::FontconfigTextSystem::create();
    return fonts;
}

struct Fixture {
    explicit Fixture(std::shared_ptr<platform::PlatformTextSystem> fonts = shared_fonts())
        : counting(std::make_shared<text_test::CountingPlatform>(std::move(fonts)))
    {
    }

    // Declaration order matters: members are initialised from top to bottom, and text needs
    // counting, cache needs counting and text, and sans needs text.
    std::shared_ptr<text_test::CountingPlatform> counting;
    std::shared_ptr<text_system::TextSystem> text = text_system::TextSystem::create(counting);
    LineLayoutCache cache { counting, text->font_generation() };
    FontId sans = text->resolve_font({ SharedString("DejaVu Sans"), nullptr, nullptr, 400, FontStyle::Normal }).value();

    // One run over the whole text; run lengths are in bytes.
    std::vector<FontRun> runs(std::string_view text) const { return { { text.size(), sans } }; }
    std::shared_ptr<LineLayout const> line(std::string_view text, float size = 16)
    {
        auto r = runs(text);
        return cache.layout_line(text, Pixels(size), r);
    }
    // Uses the size 16 and the single run that line() uses by default, so both share one unwrapped
    // layout in the cache.
    std::shared_ptr<WrappedLineLayout const> wrapped(std::string_view text, std::optional<float> width, std::optional<std::size_t> limit = std::nullopt)
    {
        auto r = runs(text);
        std::optional<Pixels> wrap;
        if (width)
            wrap = Pixels(*width);
        return cache.layout_wrapped_line(text, Pixels(16), r, wrap, limit);
    }
    int calls() const { return counting->layout_calls.load(); }
};

}

TEST(LineLayoutCache, ShapesOncePerFrameAndKeepsWhatTheNextFrameUses)
{
    Fixture f;
    // Frame N.
    auto a = f.line("Total revenue");
    auto b = f.line("Net margin");
    EXPECT_EQ(f.line("Total revenue"), a);
    EXPECT_EQ(f.calls(), 2);
    f.cache.finish_frame();

    // Frame N+1 uses only the first line: it comes back unshaped.
    EXPECT_EQ(f.line("Total revenue"), a);
    EXPECT_EQ(f.calls(), 2);
    f.cache.finish_frame();

    // Frame N+2: the line N+1 did not use is gone and is shaped again.
    EXPECT_EQ(f.line("Total revenue"), a);
    // b still holds the old layout, so its address cannot be taken again and a different pointer
    // proves a new layout.
    EXPECT_NE(f.line("Net margin"), b);
    EXPECT_EQ(f.calls(), 3);
}

TEST(LineLayoutCache, KeysByEveryShapingInput)
{
    Fixture f;
    f.line("Budget");
    f.wrapped("Budget", 100);
    int base = f.calls();
    // The next float above 16 is a size of its own: sizes are told apart exactly, not after
    // rounding.
    f.line("Budget", std::nextafter(16.0f, 17.0f));
    f.line("Budgets");
    // Two runs of 3 bytes in one font cover the same 6 bytes as a single run, yet make another
    // key.
    FontRun split[] = { { 3, f.sans }, { 3, f.sans } };
    f.cache.layout_line("Budget", Pixels(16), split);
    f.cache.layout_line("Budget", Pixels(16), f.runs("Budget"), Pixels(10));
    // Four new shapings: the size, the text, the run split and the forced width of 10.
    EXPECT_EQ(f.calls(), base + 4);
    // Another wrap width reuses the unwrapped line but is another wrapped line.
    auto narrow = f.wrapped("Budget", 20);
    EXPECT_NE(narrow, f.wrapped("Budget", 100));
    EXPECT_EQ(f.calls(), base + 4);
    // 0 and -0 are one size.
    f.line("Zero", 0.0f);
    f.line("Zero", -0.0f);
    EXPECT_EQ(f.calls(), base + 5);
}

TEST(LineLayoutCache, WrapsUnderTheLimitAskedFor)
{
    Fixture f;
    std::string text = "one two three four five six seven eight nine ten";
    auto unlimited = f.wrapped(text, 60);
    ASSERT_GE(unlimited->wrap_boundaries.size(), 4u);
    // The limit counts rows, so 2 leaves at most one boundary and 5 leaves at most four.
    auto two = f.wrapped(text, 60, 2);
    EXPECT_EQ(two->wrap_boundaries.size(), 1u);
    // A later call with another limit gets its own rows, in this frame and the next.
    auto five = f.wrapped(text, 60, 5);
    EXPECT_EQ(five->wrap_boundaries.size(), std::min<std::size_t>(4, unlimited->wrap_boundaries.size()));
    f.cache.finish_frame();
    EXPECT_EQ(f.wrapped(text, 60, 5), five);
    EXPECT_EQ(f.wrapped(text, 60, 2), two);
    // The layouts for no limit, 2 and 5 are cut from one shaped line, which also lasts into the
    // second frame.
    EXPECT_EQ(f.calls(), 1);
    // Without a wrap width the limit changes nothing.
    EXPECT_EQ(f.wrapped(text, std::nullopt, 1), f.wrapped(text, std::nullopt, 3));
}

TEST(LineLayoutCache, CarriesOverTheRangeACachedViewUsed)
{
    Fixture f;
    f.line("before");
    auto start = f.cache.layout_index();
    auto kept = f.line("kept");
    auto kept_wrapped = f.wrapped("kept wrapped", 50);
    auto end = f.cache.layout_index();
    // "kept wrapped" also stores the unwrapped line it is cut from, which makes two lines.
    // "before" was laid out ahead of start and is not counted.
    EXPECT_EQ(end.lines - start.lines, 2u);
    EXPECT_EQ(end.wrapped_lines - start.wrapped_lines, 1u);
    f.cache.finish_frame();
    int shaped = f.calls();

    // The view skips drawing in this frame and carries its layouts over.
    auto empty = f.cache.layout_index();
    // A range from start to start is empty and must add nothing.
    f.cache.carry_over_range(start, start);
    EXPECT_EQ(f.cache.layout_index(), empty);
    f.cache.carry_over_range(start, end);
    // The counts begin at zero again in a new frame, so these are exactly the carried entries.
    EXPECT_EQ(f.cache.layout_index().lines, 2u);
    EXPECT_EQ(f.cache.layout_index().wrapped_lines, 1u);
    f.cache.finish_frame();

    EXPECT_EQ(f.line("kept"), kept);
    EXPECT_EQ(f.wrapped("kept wrapped", 50), kept_wrapped);
    EXPECT_EQ(f.calls(), shaped);
    // This line lay outside the carried range, so it was dropped after the frame that did not use
    // it and has to be shaped again.
    f.line("before");
    EXPECT_EQ(f.calls(), shaped + 1);
}

TEST(LineLayoutCache, AddingFontsEmptiesBothFrames)
{
    Fixture f(platform::FontconfigTextSystem::create());
    auto start = f.cache.layout_index();
    auto old = f.line("stale");
    auto end = f.cache.layout_index();
    f.cache.finish_frame();
    // Fills the current frame while "stale" sits in the previous one, so both hold a line when the
    // fonts arrive.
    f.line("fresh");

    std::vector<AssetBytes> fonts;
    fonts.push_back(AssetBytes::owned(text_test::sample_font()));
    ASSERT_TRUE(f.text->add_fonts(std::move(fonts)).has_value());
    // The range was taken before the fonts were added, so it must bring nothing back; both texts
    // are shaped again below.
    f.cache.carry_over_range(start, end);
    EXPECT_EQ(f.cache.layout_index(), (text_system::line_layout::LineLayoutIndex { 1, 0, 0 }));
    int shaped = f.calls();
    EXPECT_NE(f.line("stale"), old);
    f.line("fresh");
    EXPECT_EQ(f.calls(), shaped + 2);
}

TEST(LineLayoutCache, StoresALineOnceWhenThreadsShapeItTogether)
{
    Fixture f;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back(fmt::format("row {} of the shared sheet", i));
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it; the rest is captured by reference and
    // must outlive the threads, which the joins below ensure.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // Each thread starts 5 texts further on than the one before, so the last begins at
                // 35 and wraps round at 40. They meet on the same texts in a different order, and
                // each still goes through all 40.
                std::string const& text = texts[(i + t * 5) % texts.size()];
                f.wrapped(text, 80);
                f.line(text);
            }
        });
    for (auto& thread : threads)
        thread.join();
    auto index = f.cache.layout_index();
    // No frame was finished, so the index covers the whole test: 40 lines, although 8 threads
    // asked for each text both wrapped and unwrapped.
    EXPECT_EQ(index.lines, texts.size());
    EXPECT_EQ(index.wrapped_lines, texts.size());
    EXPECT_EQ(f.calls(), int(texts.size()));
}

TEST(LineLayoutCache, ForcesGlyphsOntoCells)
{
    struct Case {
        float cell;
        std::vector<float> positions;
        std::vector<float> forced;
    };
    for (auto const& [cell, positions, forced] : std::initializer_list<Case> {
             // 9.5 lies within 1.0 of its cell and stays; 12 shares its cell and keeps its offset.
             { 10, { 0, 9.5f, 12, 25 }, { 0, 9.5f, 12, 20 } },
             { 10, { 0, 11, 23 }, { 0, 11, 20 } },
             // The first glyph always starts a cell; 7 lies within half a cell of 3, so it keeps its
             // distance from the moved glyph.
             { 8, { 3, 7, 16 }, { 0, 4, 8 } },
             // A mark over its base moves with it.
             { 10, { 0, 13, 13.5f, 27 }, { 0, 10, 10.5f, 20 } },
         }) {
        LineLayout layout;
        layout.runs.push_back({ FontId { 1 }, {} });
        for (std::size_t i = 0; i < positions.size(); ++i)
            layout.runs[0].glyphs.push_back({ GlyphId { 1 }, { Pixels(positions[i]), Pixels(0) }, i, false });
        // Moves the glyphs in place. In the second case 11 is exactly 1.0 from its cell at 10 and
        // stays, while 23 is 3 away from 20 and moves there. In the third, 3 and 7 share the first
        // cell, so 16 goes to the second, at 8.
        text_system::line_layout::apply_force_width(layout, Pixels(cell));
        std::vector<float> out;
        for (auto const& glyph : layout.runs[0].glyphs)
            out.push_back(glyph.position.x.value);
        EXPECT_EQ(out, forced) << cell;
    }
}

TEST(LineLayoutCache, ASteadyFrameOfAThousandLabelsShapesNothing)
{
    auto counting = std::make_shared<text_test::CountingPlatform>(shared_fonts());
    text_system::WindowTextSystem window(text_system::TextSystem::create(counting));
    Font sans { SharedString("DejaVu Sans"), nullptr, nullptr, 400, FontStyle::Normal };
    auto draw = [&] {
        for (int i = 0; i < 1000; ++i) {
            SharedString label(fmt::format("Label {}", i));
            TextRun run { label.size(), sans, Hsla::black(), std::nullopt, std::nullopt, std::nullopt };
            window.shape_line(label, Pixels(14), std::span(&run, 1));
        }
        // Without this the later draws would reuse lines of the same frame and say nothing about
        // reuse between frames.
        window.finish_frame();
    };
    draw();
    EXPECT_EQ(counting->layout_calls.load(), 1000);
    draw();
    // A third frame shows that lines taken over in the second are kept for the next one too, not
    // just lines freshly shaped.
    draw();
    EXPECT_EQ(counting->layout_calls.load(), 1000);
}

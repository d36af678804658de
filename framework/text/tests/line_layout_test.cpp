/*
 * Checks the wrapping, hit testing and alignment arithmetic of laid-out lines on text whose
 * characters are each 10 pixels wide, so that expected values can be worked out by hand. The
 * helpers shape a text with a fixed-advance platform, compute its wrap boundaries and, where
 * needed, join both into a wrapped line. The texts laid out are ASCII in a single run, so glyph
 * index and byte offset are the same number, and index n lies at x = 10 × n before wrapping.
 */
#include <gtest/gtest.h>

#include "framework/text/shaped_line.h"
#include "framework/text/tests/platform_doubles.h"

using namespace ivra;

namespace {

// Every character 10 pixels wide.
LineLayout tens(std::string_view text)
{
    text_test::FixedAdvancePlatform platform(10);
    FontRun run { text.size(), FontId { 1 } };
    return platform.layout_line(text, Pixels(10), std::span(&run, 1));
}

// Reduces the boundaries to glyph indices. tens() passes a single run, so a run index other than 0
// is an error.
std::vector<std::size_t> boundary_glyphs(std::string_view text, float wrap_width, std::optional<std::size_t> limit = std::nullopt)
{
    std::vector<std::size_t> glyphs;
    for (WrapBoundary boundary : compute_wrap_boundaries(tens(text), text, Pixels(wrap_width), limit)) {
        EXPECT_EQ(boundary.run_ix, 0u);
        glyphs.push_back(boundary.glyph_ix);
    }
    return glyphs;
}

// The boundaries are indices into this very layout, so the two are stored together with the width
// they were computed for.
WrappedLineLayout wrapped(std::string_view text, float wrap_width)
{
    auto layout = std::make_shared<LineLayout const>(tens(text));
    return { layout, compute_wrap_boundaries(*layout, text, Pixels(wrap_width), std::nullopt), Pixels(wrap_width) };
}

}

TEST(WrapBoundaries, BreakAtWordsAndOverflowingGlyphs)
{
    struct Case {
        std::string_view text;
        float width;
        std::optional<std::size_t> limit;
        std::vector<std::size_t> glyphs;
    };
    // In the second case glyph 5 would end at 60, past 50, so the row breaks back at the word
    // start, 4. The next row starts at x 40, glyph 9 would end 60 into it, and the break falls at
    // 8. The limit counts rows: 3 allows two boundaries, 1 and 0 allow none. In "foo(bar)" glyph 4
    // overflows 45 and the row breaks at the bracket, 3; no candidate follows, so the next break
    // is the overflowing glyph 7.
    for (auto const& [text, width, limit, glyphs] : std::initializer_list<Case> {
             { "", 50, std::nullopt, {} },
             { "aaa bbb ccc", 50, std::nullopt, { 4, 8 } },
             { "aaa bbb ccc", 200, std::nullopt, {} },
             // A word longer than the width breaks where it overflows.
             { "abcdefghij", 35, std::nullopt, { 3, 6, 9 } },
             { "abcdefghij", 35, 1, {} },
             { "abcdefghij", 35, 3, { 3, 6 } },
             { "abcdefghij", 35, 0, {} },
             // Leading spaces give no candidate: the overflowing glyph itself starts the row.
             { "    ab", 25, std::nullopt, { 2, 4 } },
             // An opening bracket may start a row; a closing one may not.
             { "foo(bar)", 45, std::nullopt, { 3, 7 } },
         }) {
        EXPECT_EQ(boundary_glyphs(text, width, limit), glyphs) << text << " in " << width;
    }
}

TEST(WrapBoundaries, SortsWordCharacters)
{
    // A word character right after another gives no place to break, which keeps closing marks, the
    // combining accent U+0301 and the no-break space U+00A0 with the text before them.
    for (char32_t c : { U'a', U'Z', U'7', U'!', U'%', U'\'', U')', U',', U'-', U'.', U':', U';', U'=', U'@', U']', U'^', U'_', U'}', U'~',
             U'\u00e9', U'\u0416', U'\u0301', U'\u00a0', U'\u2019', U'\u2026', U'\u22ef' })
        EXPECT_TRUE(is_word_char(c)) << std::uint32_t(c);
    // Opening brackets and quotes are left out, which is what lets "foo(bar)" above break before
    // its '('.
    for (char32_t c : { U' ', U'&', U'*', U'+', U'/', U'<', U'>', U'?', U'\\', U'`', U'|', U'(', U'[', U'{', U'\u00ab', U'\u201c', U'\u6f22' })
        EXPECT_FALSE(is_word_char(c)) << std::uint32_t(c);
}

TEST(WrappedLineLayout, MapsIndicesAndPositionsAcrossRows)
{
    // Rows "aaa ", "bbb ", "ccc" starting at bytes 0, 4 and 8.
    WrappedLineLayout line = wrapped("aaa bbb ccc", 50);
    ASSERT_EQ(line.wrap_boundaries.size(), 2u);
    Pixels height(20);

    struct Position {
        std::size_t index;
        std::optional<Point<Pixels>> at;
    };
    // x is counted from the row's first glyph: index 5 lies at 50 in the unwrapped line, less the
    // 40 where the second row starts. 11 is the end of the text and still has a place; 12 is past
    // it.
    for (auto [index, at] : std::initializer_list<Position> {
             { 0, Point<Pixels> { Pixels(0), Pixels(0) } },
             // A caret at a wrap point belongs to the upper row's end.
             { 4, Point<Pixels> { Pixels(40), Pixels(0) } },
             { 5, Point<Pixels> { Pixels(10), Pixels(20) } },
             { 11, Point<Pixels> { Pixels(30), Pixels(40) } },
             { 12, std::nullopt },
         })
        EXPECT_EQ(line.position_for_index(index, height), at) << index;

    struct Hit {
        float x;
        float y;
        IndexMatch match;
        IndexForPosition result;
    };
    // In the second row x 17 is 57 in the unwrapped line: inside glyph 5, which Exact returns, but
    // nearer to 60, so Closest gives 6. At 15 both edges are equally near and the lower index
    // wins. The flag is false where x misses the row, which gives the row's start or end, and
    // where y is below the last row, which gives 0. A y of -3 still counts as the first row.
    for (auto [x, y, match, result] : std::initializer_list<Hit> {
             { 17, 25, IndexMatch::Closest, { 6, true } },
             { 17, 25, IndexMatch::Exact, { 5, true } },
             { 15, 25, IndexMatch::Closest, { 5, true } },
             { -5, 25, IndexMatch::Closest, { 4, false } },
             { 45, 5, IndexMatch::Closest, { 4, false } },
             { 35, 45, IndexMatch::Closest, { 11, false } },
             { 5, 100, IndexMatch::Closest, { 0, false } },
             { 5, -3, IndexMatch::Exact, { 0, true } },
         })
        EXPECT_EQ(line.index_for_position({ Pixels(x), Pixels(y) }, height, match), result) << x << "," << y;
}

TEST(WrappedLineLayout, SizesAnEmptyOrNarrowLine)
{
    WrappedLineLayout empty = wrapped("", 50);
    EXPECT_TRUE(empty.wrap_boundaries.empty());
    // A line without text still takes up one row of height.
    EXPECT_EQ(empty.size(Pixels(18)), (Size<Pixels> { Pixels(0), Pixels(18) }));
    EXPECT_EQ(empty.position_for_index(0, Pixels(18)), (Point<Pixels> { Pixels(0), Pixels(0) }));
    EXPECT_EQ(wrapped("abc", 50).size(Pixels(18)).width, Pixels(30));
    // Three rows of 18 give 54. The width is 50, the smaller of the wrap width and the unwrapped
    // 110, and not the 40 of the widest row.
    EXPECT_EQ(wrapped("aaa bbb ccc", 50).size(Pixels(18)), (Size<Pixels> { Pixels(50), Pixels(54) }));
}

TEST(LineLayout, FindsIndicesForX)
{
    LineLayout line = tens("abc");
    EXPECT_EQ(line.x_for_index(1), Pixels(10));
    EXPECT_EQ(line.x_for_index(3), Pixels(30));
    EXPECT_EQ(line.index_for_x(Pixels(19)), 1u);
    // A glyph covers its left edge but not its right, so 30, the end of the line, hits nothing.
    EXPECT_EQ(line.index_for_x(Pixels(30)), std::nullopt);
    EXPECT_EQ(line.closest_index_for_x(Pixels(14)), 1u);
    EXPECT_EQ(line.closest_index_for_x(Pixels(16)), 2u);
    // 29 is past the last glyph's middle at 25, so the end of the line is nearest.
    EXPECT_EQ(line.closest_index_for_x(Pixels(29)), 3u);
    LineLayout one = tens("a");
    EXPECT_EQ(one.closest_index_for_x(Pixels(4)), 0u);
    EXPECT_EQ(one.closest_index_for_x(Pixels(6)), 1u);
}

TEST(AlignedBounds, CoverThePlainBoxAndEveryShiftedRow)
{
    LineLayout line = tens("aaaaaaaaaa");
    Point<Pixels> origin {};
    struct Case {
        TextAlign align;
        std::optional<float> align_width;
        float left;
        float right;
    };
    // Centred in 300, the row of 100 moves to 100..200; joined with the plain box 0..100 this
    // gives 0..200. Without an align width nothing moves. In 50 the shift is (50 − 100) / 2 = −25,
    // so the box grows to the left.
    for (auto [align, align_width, left, right] : std::initializer_list<Case> {
             { TextAlign::Left, 300, 0, 100 },
             { TextAlign::Center, 300, 0, 200 },
             { TextAlign::Right, 300, 0, 300 },
             { TextAlign::Right, std::nullopt, 0, 100 },
             { TextAlign::Center, 50, -25, 100 },
         }) {
        std::optional<Pixels> width;
        if (align_width)
            width = Pixels(*align_width);
        auto bounds = aligned_bounds(line, origin, Pixels(20), align, width, {});
        EXPECT_EQ(bounds.left(), Pixels(left)) << int(align);
        EXPECT_EQ(bounds.right(), Pixels(right)) << int(align);
        EXPECT_EQ(bounds.size.height, Pixels(20));
    }

    // Rows of 40, 40 and 30 right-aligned in 50: the last row moves furthest.
    LineLayout rows = tens("aaa bbb ccc");
    auto boundaries = compute_wrap_boundaries(rows, "aaa bbb ccc", Pixels(50), std::nullopt);
    // The rows move by 10, 10 and 20 and stay inside the plain box, which is as wide as the
    // unwrapped line, 110. Only the height grows, to 3 × 20.
    auto bounds = aligned_bounds(rows, { Pixels(5), Pixels(7) }, Pixels(20), TextAlign::Right, Pixels(50), boundaries);
    EXPECT_EQ(bounds, (Bounds<Pixels> { { Pixels(5), Pixels(7) }, { Pixels(110), Pixels(60) } }));
}

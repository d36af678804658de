#include <gtest/gtest.h>

#include "framework/text/line_wrapper.h"
#include "framework/text/tests/platform_doubles.h"

using namespace ivra;
using ivra::text_system::LineWrapper;
using ivra::text_system::TruncatedLine;
using ivra::text_system::TruncateFrom;

namespace {

constexpr std::string_view ELLIPSIS = "\xe2\x80\xa6";

// Every character 10 wide; the ellipsis as wide as asked.
LineWrapper wrapper(float ellipsis_width = 10)
{
    auto platform = std::make_shared<text_test::FixedAdvancePlatform>(10, std::map<char32_t, float> { { U'\u2026', ellipsis_width } });
    return LineWrapper(FontId { 1 }, Pixels(16), platform);
}

TextRun run(std::size_t len, float hue)
{
    return { len, Font { SharedString("Sans"), nullptr, nullptr, 400, FontStyle::Normal }, Hsla { hue, 0, 0, 1 }, std::nullopt, std::nullopt, std::nullopt };
}

// Each run as "length@hue".
std::vector<std::string> shape_of(TruncatedLine const& line)
{
    std::vector<std::string> out;
    for (TextRun const& r : line.run_list())
        out.push_back(fmt::format("{}@{}", r.len, r.color.h));
    return out;
}

}

TEST(LineWrapper, TruncatesAtTheEndOrTheStart)
{
    struct Case {
        std::string_view line;
        float width;
        float ellipsis_width;
        TruncateFrom mode;
        std::string_view expected;
    };
    std::string e(ELLIPSIS);
    for (auto const& [line, width, ellipsis_width, mode, expected] : std::initializer_list<Case> {
             { "abc", 25, 5, TruncateFrom::End, "a\xe2\x80\xa6" },
             { "abc", 25, 5, TruncateFrom::Start, "\xe2\x80\xa6"
                                                  "c" },
             { "abc", 30, 5, TruncateFrom::End, "abc" },
             // The comma and the space before the cut go with it.
             { "abc, defgh", 60, 10, TruncateFrom::End, "abc\xe2\x80\xa6" },
             // Nothing but punctuation and spaces before the cut leaves the ellipsis alone.
             { "..,  abcdef", 40, 10, TruncateFrom::End, "\xe2\x80\xa6" },
             // The character at the cut goes even though it would fit, and the tail starts at a
             // whole character: here a two-byte one.
             { "ab\xc3\xa9"
               "cd",
                 35, 10, TruncateFrom::Start, "\xe2\x80\xa6"
                                              "cd" },
             { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 35, 10, TruncateFrom::Start, "\xe2\x80\xa6\xc3\xa9\xc3\xa9" },
         }) {
        LineWrapper w = wrapper(ellipsis_width);
        auto result = w.truncate_line(SharedString(line), Pixels(width), ELLIPSIS, {}, mode);
        EXPECT_EQ(result.text.view(), expected) << line << " in " << width;
    }
}

TEST(LineWrapper, CarriesRunsAcrossTheCut)
{
    std::vector<TextRun> runs { run(4, 0.1f), run(3, 0.2f), run(3, 0.3f) };
    LineWrapper w = wrapper();
    // "abcdefghij" cut at the end after "abcde": the second run ends in the ellipsis.
    auto end = w.truncate_line(SharedString("abcdefghij"), Pixels(65), ELLIPSIS, runs, TruncateFrom::End);
    EXPECT_EQ(end.text.view(), "abcde\xe2\x80\xa6");
    EXPECT_EQ(shape_of(end), (std::vector<std::string> { "4@0.1", "4@0.2" }));

    // From the start, keeping "hij", which is all of the last run: the ellipsis takes the style of
    // the run before it.
    auto start = w.truncate_line(SharedString("abcdefghij"), Pixels(45), ELLIPSIS, runs, TruncateFrom::Start);
    EXPECT_EQ(start.text.view(), "\xe2\x80\xa6hij");
    EXPECT_EQ(shape_of(start), (std::vector<std::string> { "3@0.2", "3@0.3" }));
    // Keeping "ghij", inside the second run: the ellipsis joins it.
    auto inside = w.truncate_line(SharedString("abcdefghij"), Pixels(55), ELLIPSIS, runs, TruncateFrom::Start);
    EXPECT_EQ(inside.text.view(), "\xe2\x80\xa6ghij");
    EXPECT_EQ(shape_of(inside), (std::vector<std::string> { "4@0.2", "3@0.3" }));

    auto fits = w.truncate_line(SharedString("abcdefghij"), Pixels(200), ELLIPSIS, runs, TruncateFrom::End);
    EXPECT_FALSE(fits.is_truncated());
    EXPECT_EQ(fits.run_list().data(), runs.data());
}

TEST(LineWrapper, TruncatesInTheMiddle)
{
    std::vector<TextRun> runs { run(6, 0.1f), run(6, 0.2f) };
    LineWrapper w = wrapper();
    // 100 available: the head gets two thirds (60), the tail a third (30). The head ends with the
    // first run, so the ellipsis is styled like the run that follows.
    auto middle = w.truncate_line(SharedString("abcdefghijkl"), Pixels(110), ELLIPSIS, runs, TruncateFrom::Middle);
    EXPECT_EQ(middle.text.view(), "abcdef\xe2\x80\xa6jkl");
    EXPECT_EQ(shape_of(middle), (std::vector<std::string> { "6@0.1", "3@0.2", "3@0.2" }));

    // 70 available: the head takes four characters (40 of 46.7), the tail two (20 of 23.3).
    auto head_in_first = w.truncate_line(SharedString("abcdefghijkl"), Pixels(80), ELLIPSIS, runs, TruncateFrom::Middle);
    EXPECT_EQ(head_in_first.text.view(), "abcd\xe2\x80\xa6kl");
    EXPECT_EQ(shape_of(head_in_first), (std::vector<std::string> { "7@0.1", "2@0.2" }));

    // An ellipsis wider than the width: the ellipsis alone, styled like the first run.
    LineWrapper wide = wrapper(50);
    auto only = wide.truncate_line(SharedString("abcdefghijkl"), Pixels(40), ELLIPSIS, runs, TruncateFrom::Middle);
    EXPECT_EQ(only.text.view(), ELLIPSIS);
    EXPECT_EQ(shape_of(only), (std::vector<std::string> { "3@0.1" }));

    auto fits = w.truncate_line(SharedString("abc"), Pixels(30), ELLIPSIS, runs, TruncateFrom::Middle);
    EXPECT_FALSE(fits.is_truncated());
}

TEST(LineWrapper, TruncatesTextWrappedOntoALimitOfLines)
{
    struct Case {
        std::string_view line;
        std::size_t max_lines;
        float width;
        TruncateFrom mode;
        std::string_view expected;
    };
    for (auto const& [line, max_lines, width, mode, expected] : std::initializer_list<Case> {
             // The first line breaks before bbb; the second is cut after the second c.
             { "aaa bbb ccc ddd", 2, 70, TruncateFrom::End, "aaa bbb cc\xe2\x80\xa6" },
             { "aaa bbb ccc", 2, 70, TruncateFrom::End, "aaa bbb ccc" },
             { "aaa bbb ccc ddd", 0, 70, TruncateFrom::End, "\xe2\x80\xa6" },
             // One line is plain truncation: the ellipsis must fit before the cut.
             { "aaa bbb ccc ddd", 1, 70, TruncateFrom::End, "aaa b\xe2\x80\xa6" },
             // From the start the width of all lines is cut as one.
             { "aaa bbb ccc ddd", 2, 70, TruncateFrom::Start, "\xe2\x80\xa6 bbb ccc ddd" },
             // A newline before the last line starts a line; one on it ends the text there.
             { "ab\ncd\nef", 2, 70, TruncateFrom::End, "ab\ncd\xe2\x80\xa6" },
             { "ab\ncd\n  \n", 2, 70, TruncateFrom::End, "ab\ncd\n  \n" },
             { "", 2, 70, TruncateFrom::End, "" },
         }) {
        LineWrapper w = wrapper();
        auto result = w.truncate_line_with_limit(SharedString(line), max_lines, ELLIPSIS, Pixels(width), {}, mode);
        EXPECT_EQ(result.text.view(), expected) << line << " on " << max_lines << " lines";
    }

    std::vector<TextRun> runs { run(15, 0.5f) };
    LineWrapper w = wrapper();
    auto fits = w.truncate_line_with_limit(SharedString("aaa bbb ccc"), 2, ELLIPSIS, Pixels(70), runs, TruncateFrom::End);
    EXPECT_EQ(fits.run_list().data(), runs.data());
}

TEST(LineWrapper, MeasuresEachCharacterOnce)
{
    auto platform = std::make_shared<text_test::FixedAdvancePlatform>(7);
    LineWrapper w(FontId { 1 }, Pixels(12), platform);
    for (int pass = 0; pass < 3; ++pass)
        for (char32_t c : { U'a', U'b', U'\u00e9', U'\u6f22' })
            EXPECT_EQ(w.width_for_char(c), Pixels(7));
    EXPECT_EQ(platform->layout_calls.load(), 4);
}

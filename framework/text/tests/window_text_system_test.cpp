/*
 * Checks how shaping turns the caller's TextRuns into font runs for the platform and decoration
 * runs on the result, and how it splits text at newlines and limits wrapped rows. Font runs are
 * read back from the CountingPlatform under the window, decoration runs and wrap boundaries from
 * the returned lines. Run lengths are in bytes and the newlines in the text use them up too.
 */
#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "framework/text/fontconfig_text_system.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/text/window_text_system.h"

using namespace ivra;

namespace {

// The real font stack is created on first use and shared by the tests here, while each Fixture
// puts its own counters and TextSystem on top.
std::shared_ptr<platform::FontconfigTextSystem> shared_fonts()
{
    static auto fonts = platform::FontconfigTextSystem::create();
    return fonts;
}

struct Fixture {
    std::shared_ptr<text_test::CountingPlatform> counting = std::make_shared<text_test::CountingPlatform>(shared_fonts());
    text_system::WindowTextSystem window { text_system::TextSystem::create(counting) };

    // Gives the font run lengths of the latest layout that reached the platform. Something must
    // have been laid out first, as back() on an empty list is undefined. A line answered from a
    // cache would leave older lengths here, so the texts checked with this differ in their last
    // letter.
    std::vector<std::size_t> font_run_lengths() const
    {
        std::vector<std::size_t> lengths;
        auto all = counting->runs_laid_out();
        for (FontRun const& run : all.back())
            lengths.push_back(run.len);
        return lengths;
    }
};

TextRun run(std::size_t len, float weight = 400, std::optional<Hsla> background = std::nullopt, Hsla color = Hsla::black())
{
    return { len, Font { SharedString("DejaVu Sans"), nullptr, nullptr, weight, FontStyle::Normal }, color, background, std::nullopt, std::nullopt };
}

}

TEST(WindowTextSystem, SplitsFontRunsAndDecorationRunsApart)
{
    Fixture f;
    Hsla red { 0, 1, 0.5f, 1 };
    Hsla blue { 0.66f, 1, 0.5f, 1 };
    std::vector<TextRun> backgrounds { run(3, 400, red), run(3, 400, blue) };

    // Only colours and lines split font runs when laying out one line; backgrounds split decorations.
    auto line = f.window.shape_line(SharedString("abcdef"), Pixels(16), backgrounds);
    EXPECT_EQ(f.font_run_lengths(), (std::vector<std::size_t> { 6 }));
    ASSERT_EQ(line.decoration_runs.size(), 2u);
    EXPECT_EQ(line.decoration_runs[1].background_color, blue);

    // Shaping text counts every new decoration run as a change.
    auto lines = f.window.shape_text(SharedString("abcdeg"), Pixels(16), backgrounds, std::nullopt, std::nullopt);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(f.font_run_lengths(), (std::vector<std::size_t> { 3, 3 }));
    EXPECT_EQ(lines[0].decoration_runs.size(), 2u);

    // Weights that pick different faces split; weights that pick one face merge.
    f.window.shape_line(SharedString("abcdeh"), Pixels(16), std::vector<TextRun> { run(3, 400), run(3, 700) });
    EXPECT_EQ(f.font_run_lengths(), (std::vector<std::size_t> { 3, 3 }));
    // Weight 420 resolves to the same face as 400, and the colours are equal, so font runs and
    // decoration runs both merge into one.
    auto merged = f.window.shape_line(SharedString("abcdei"), Pixels(16), std::vector<TextRun> { run(3, 400), run(3, 420) });
    EXPECT_EQ(f.font_run_lengths(), (std::vector<std::size_t> { 6 }));
    EXPECT_EQ(merged.decoration_runs.size(), 1u);

    // -0.0 and 0.0 are different colours.
    Hsla negative_zero { -0.0f, 0, 0, 1 };
    auto signs = f.window.shape_line(SharedString("abcdej"), Pixels(16), std::vector<TextRun> { run(3), run(3, 400, std::nullopt, negative_zero) });
    EXPECT_EQ(signs.decoration_runs.size(), 2u);
    EXPECT_EQ(f.font_run_lengths(), (std::vector<std::size_t> { 3, 3 }));
}

TEST(WindowTextSystem, ShapesOneWrappedLinePerNewline)
{
    Fixture f;
    // The run of 3 covers a, the newline and b. The newline takes one byte of it, which leaves a
    // font run of length 1 for each line.
    auto lines = f.window.shape_text(SharedString("a\nb"), Pixels(16), std::vector<TextRun> { run(3) }, std::nullopt, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "a");
    EXPECT_EQ(lines[1].text, "b");
    // A layout with no run or with several yields 0 and fails the check, without indexing into an
    // empty list.
    for (auto const& runs : f.counting->runs_laid_out())
        EXPECT_EQ(runs.size() == 1 ? runs[0].len : 0, 1u);

    // A newline at the end opens one more line, which is empty, and an empty string still gives
    // one line.
    auto trailing = f.window.shape_text(SharedString("x\n"), Pixels(16), std::vector<TextRun> { run(2) }, std::nullopt, std::nullopt);
    ASSERT_EQ(trailing.size(), 2u);
    EXPECT_EQ(trailing[1].len(), 0u);
    EXPECT_EQ(f.window.shape_text(SharedString(""), Pixels(16), {}, std::nullopt, std::nullopt).size(), 1u);

    // A single line keeps the caller's string.
    SharedString whole("one line that is long enough to live on the heap");
    auto single = f.window.shape_text(whole, Pixels(16), std::vector<TextRun> { run(whole.size()) }, std::nullopt, std::nullopt);
    // Equal addresses show that the line shares the caller's storage. Text kept inside the string
    // object would have another address in each copy, hence the long string.
    EXPECT_EQ(single[0].text.data(), whole.data());
}

TEST(WindowTextSystem, TheLineLimitCountsRowsAcrossLines)
{
    Fixture f;
    std::string paragraph = "alpha beta gamma delta epsilon";
    std::string text = paragraph + "\n" + paragraph + "\n" + paragraph;
    // The first line uses up the limit of 2, as one wrap boundary makes two rows. The lines after
    // it are still returned, but unwrapped.
    auto lines = f.window.shape_text(SharedString(text), Pixels(16), std::vector<TextRun> { run(text.size()) }, Pixels(120), 2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].layout->wrap_boundaries.size(), 1u);
    EXPECT_TRUE(lines[1].layout->wrap_boundaries.empty());
    EXPECT_TRUE(lines[2].layout->wrap_boundaries.empty());
    // Without the limit the second line wraps at least twice, so its missing boundaries above come
    // from the limit and not from the width.
    auto unlimited = f.window.shape_text(SharedString(text), Pixels(16), std::vector<TextRun> { run(text.size()) }, Pixels(120), std::nullopt);
    EXPECT_GT(unlimited[1].layout->wrap_boundaries.size(), 1u);
}

TEST(WindowTextSystem, TextBeyondItsRunsShapesToNothing)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    // Drops earlier records, because the check below compares the whole log and not just the lines
    // of one module.
    ivra::testing::take_logs();
    Fixture f;
    auto lines = f.window.shape_text(SharedString("ab\n\ncd"), Pixels(16), {}, std::nullopt, std::nullopt);
    ASSERT_EQ(lines.size(), 3u);
    // One warning for each line that has text but no run; the empty line asks for none.
    EXPECT_EQ(ivra::testing::take_logs(), (std::vector<std::string> { "WARN ivra::text_system: `TextRun`s do not cover the entire to be shaped text", "WARN ivra::text_system: `TextRun`s do not cover the entire to be shaped text" }));
    for (auto const& line : lines) {
        EXPECT_TRUE(line.layout->layout().runs.empty());
        EXPECT_TRUE(line.decoration_runs.empty());
    }
    // Runs that stop in the middle of a line leave the rest of it bare; a surplus is ignored.
    auto short_runs = f.window.shape_text(SharedString("abcd\nef"), Pixels(16), std::vector<TextRun> { run(2) }, std::nullopt, std::nullopt);
    EXPECT_EQ(short_runs[0].decoration_runs.size(), 1u);
    EXPECT_EQ(short_runs[0].decoration_runs[0].len, 2u);
    EXPECT_TRUE(short_runs[1].decoration_runs.empty());
    // The run of 50 is cut to the 2 bytes the line has.
    auto long_runs = f.window.shape_text(SharedString("ab"), Pixels(16), std::vector<TextRun> { run(50) }, std::nullopt, std::nullopt);
    EXPECT_EQ(long_runs[0].decoration_runs[0].len, 2u);
}

// Text elements: the runs they build, how they measure, and what they paint.
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/text/text_system.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using elements::text::highlight_runs;
using elements::text::StyledText;
using elements::text::Text;
using elements::text::TextRange;
using testing::ElementFixture;

// Both colours are opaque, fully saturated and equally light, so they differ in hue alone; hue is
// a fraction of a turn, which puts blue's 240 degrees at 2/3.
Hsla const RED { 0, 1, 0.5f, 1 };
Hsla const BLUE { 2 / 3.0f, 1, 0.5f, 1 };

// Reduces runs to their byte lengths, so a comparison shows where the text was split and leaves
// the styles out of it.
std::vector<std::size_t> lengths(std::vector<TextRun> const& runs)
{
    std::vector<std::size_t> out;
    for (auto const& run : runs)
        out.push_back(run.len);
    return out;
}

// Leaves the highlight's other fields unset, so applying it to a style can change nothing but the
// text colour.
HighlightStyle coloured(Hsla color)
{
    return HighlightStyle { .color = color };
}

TEST(HighlightRuns, SplitTheTextAroundEachRangeAndAlwaysCoverItOnce)
{
    // Ranges are half-open byte offsets into the text, and the run lengths are bytes too: the é in
    // the last two rows counts as two.
    struct Case {
        char const* what;
        std::string text;
        std::vector<TextRange> ranges;
        std::vector<std::size_t> runs;
        std::vector<bool> highlighted;
    };
    // In the overlap row the second range {4, 8} is held to start at 6, where the first ended,
    // which leaves 6, 2 and a tail of 3. In "h\xC3\xA9llo" the é fills bytes 1 and 2: a range
    // starting at 2 goes back to 1, and one ending at 2 goes on to 3.
    for (auto const& [what, text, ranges, runs, highlighted] : std::initializer_list<Case> {
             { "at the end", "hello world", { { 6, 11 } }, { 6, 5 }, { false, true } },
             { "at the start", "hello world", { { 0, 5 } }, { 5, 6 }, { true, false } },
             { "adjacent", "hello world", { { 0, 5 }, { 5, 11 } }, { 5, 6 }, { true, true } },
             { "two apart", "0123456789", { { 2, 5 }, { 7, 9 } }, { 2, 3, 2, 2, 1 }, { false, true, false, true, false } },
             { "none", "hello world", {}, { 11 }, { false } },
             { "none over no text", "", {}, {}, {} },
             // Ranges that would make runs overlap, leave gaps or cut characters:
             { "reversed is skipped", "hello world", { { 8, 3 } }, { 11 }, { false } },
             { "past the end is cut at it", "hello world", { { 8, 40 } }, { 8, 3 }, { false, true } },
             { "wholly past the end", "hello world", { { 20, 40 } }, { 11 }, { false } },
             { "out of order is skipped", "hello world", { { 6, 11 }, { 0, 5 } }, { 6, 5 }, { false, true } },
             { "overlap starts where the last ended", "hello world", { { 0, 6 }, { 4, 8 } }, { 6, 2, 3 }, { true, true, false } },
             { "inside a character widens to it", "h\xC3\xA9llo", { { 2, 3 } }, { 1, 2, 3 }, { false, true, false } },
             { "ending inside a character", "h\xC3\xA9llo", { { 0, 2 } }, { 3, 3 }, { true, false } },
         }) {
        std::vector<std::pair<TextRange, HighlightStyle>> highlights;
        for (auto range : ranges)
            highlights.emplace_back(range, coloured(RED));
        auto built = highlight_runs(text, TextStyle {}, highlights);
        // A mismatch here doesn't stop the row, so the colour loop below still runs and reports
        // what it finds.
        EXPECT_EQ(lengths(built), runs) << what;
        // The sum is taken over the expected lengths, which the check before ties to the built
        // ones; together they show that the runs cover the text with no gap or overlap.
        EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), std::size_t(0)), text.size()) << what;
        // Bounded by both lists, since the size check above lets the test go on when they differ.
        // An unhighlighted run is told by not being red, which relies on the default text colour
        // being another one.
        for (std::size_t i = 0; i < built.size() && i < highlighted.size(); ++i)
            EXPECT_EQ(built[i].color == RED, highlighted[i]) << what << " run " << i;
    }
}

TEST(HighlightRuns, BlendAndFadeTheTextColour)
{
    TextStyle base;
    // An alpha below 1 lets the rows tell the text's own alpha from the highlight's: a result of
    // 0.8 can only have come from the base.
    base.color = BLUE.with_alpha(0.8f);
    struct Case {
        char const* what;
        HighlightStyle highlight;
        Hsla expected;
    };
    // Half red over blue mixes to (0.5, 0, 0.5) in RGB, which is hue 300 degrees, 5/6 of a turn,
    // at lightness 0.25. A fade-out multiplies the alpha by what it leaves: 0.8 × 0.75 = 0.6.
    // Values outside 0 to 1 act as the nearest end, so 2 fades as 1 does and -1 as 0.
    for (auto const& [what, highlight, expected] : std::initializer_list<Case> {
             { "an opaque colour replaces", coloured(RED), RED },
             { "a transparent colour keeps", coloured(RED.with_alpha(0)), BLUE.with_alpha(0.8f) },
             { "half mixes and keeps the text alpha", coloured(RED.with_alpha(0.5f)), Hsla { 5 / 6.0f, 1, 0.25f, 0.8f } },
             { "a fade-out of a quarter", HighlightStyle { .fade_out = 0.25f }, BLUE.with_alpha(0.6f) },
             { "a fade-out of 2 is transparent", HighlightStyle { .fade_out = 2 }, BLUE.with_alpha(0) },
             { "a negative fade-out changes nothing", HighlightStyle { .fade_out = -1 }, BLUE.with_alpha(0.8f) },
         }) {
        // The range holds the whole of "abc", so one run comes back and its colour is the blended
        // one, with no unhighlighted run beside it.
        std::pair<TextRange, HighlightStyle> one { { 0, 3 }, highlight };
        auto runs = highlight_runs("abc", base, std::span(&one, 1));
        ASSERT_EQ(runs.size(), 1u) << what;
        // The colours pass through float arithmetic on the way, so they are compared within a
        // tolerance and not for equality.
        EXPECT_NEAR(runs[0].color.h, expected.h, 1e-6) << what;
        EXPECT_NEAR(runs[0].color.l, expected.l, 1e-6) << what;
        EXPECT_NEAR(runs[0].color.a, expected.a, 1e-6) << what;
    }

    // This highlight sets everything but the colour and the fade, to show that decorations pass
    // into the run by themselves.
    std::pair<TextRange, HighlightStyle> decorated { { 0, 3 },
        HighlightStyle { .font_weight = 700, .background_color = RED, .underline = UnderlineStyle { .color = std::nullopt, .thickness = px(1) }, .font_style = FontStyle::Italic } };
    auto run = highlight_runs("abc", base, std::span(&decorated, 1)).at(0);
    EXPECT_EQ(run.font.weight, 700);
    EXPECT_EQ(run.font.style, FontStyle::Italic);
    EXPECT_EQ(run.background_color, RED);
    EXPECT_TRUE(run.underline);
    // With no colour given and no fade, the run keeps the base colour together with its alpha of
    // 0.8.
    EXPECT_EQ(run.color, base.color);
}

TEST(HighlightStyle, OverlaysTopOnBase)
{
    auto faded = [](float f) { return HighlightStyle { .fade_out = f }; };
    // Fades combine by what each leaves of the alpha: two halves leave 0.5 × 0.5 = 0.25, a fade of
    // 0.75. A full fade on top leaves nothing whatever lies under it, and an unset one leaves the
    // other as it is.
    EXPECT_EQ(HighlightStyle::overlay(faded(0.5f), faded(0.5f)).fade_out, 0.75f);
    EXPECT_EQ(HighlightStyle::overlay(faded(0.8f), faded(1.0f)).fade_out, 1.0f);
    EXPECT_EQ(HighlightStyle::overlay(faded(0.3f), {}).fade_out, 0.3f);

    // The two set different fields on purpose: the colour is in both and is blended, the weight is
    // in the base alone and the background in the top alone, and both of those survive.
    HighlightStyle base { .color = BLUE, .font_weight = 300 };
    HighlightStyle top { .color = RED.with_alpha(0.5f), .background_color = RED };
    auto both = HighlightStyle::overlay(base, top);
    EXPECT_EQ(both.color, Hsla::blend(BLUE, RED.with_alpha(0.5f)));
    EXPECT_EQ(both.font_weight, 300);
    EXPECT_EQ(both.background_color, RED);
    // With no colour below there is nothing to blend with, so the top colour comes through with
    // its alpha of 0.5 intact.
    EXPECT_EQ(HighlightStyle::overlay({}, top).color, top.color);
}

TEST(FontFamilyOverrides, GiveAFamilyOnlyToRunsTheyHoldWhole)
{
    // Run lengths are laid end to end from byte 0, so { 3, 4, 3 } stands for the ranges 0 to 3, 3
    // to 7 and 7 to 10, which the overrides are compared with.
    struct Case {
        char const* what;
        std::vector<std::size_t> runs;
        std::vector<TextRange> overrides;
        std::vector<bool> mono;
    };
    // An override does not split a run: one that covers half of it changes nothing. In the last
    // row { 0, 1 } fails to hold the run 0 to 2 and is passed over once the runs reach 2, after
    // which { 2, 6 } holds both runs that remain.
    for (auto const& [what, runs, overrides, mono] : std::initializer_list<Case> {
             { "whole text", { 10 }, { { 0, 10 } }, { true } },
             { "half the text", { 10 }, { { 0, 5 } }, { false } },
             { "the middle run exactly", { 3, 4, 3 }, { { 3, 7 } }, { false, true, false } },
             { "one override over several runs", { 2, 2, 2 }, { { 0, 6 } }, { true, true, true } },
             { "a later override reaching past", { 2, 2, 2 }, { { 0, 1 }, { 2, 6 } }, { false, true, true } },
         }) {
        std::vector<TextRun> list;
        for (auto len : runs)
            list.push_back(to_run(TextStyle {}, len));
        std::vector<std::pair<TextRange, SharedString>> families;
        for (auto range : overrides)
            families.emplace_back(range, SharedString::from_static("Mono"));
        elements::text::apply_font_family_overrides(list, families);
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].font.family == SharedString::from_static("Mono"), mono[i]) << what << " run " << i;
    }
}

// A window whose text comes from a test face in which a character is 10 px wide at the default
// size, so expected widths can be counted in characters.
struct TextFixture {
    // Declared before the window fixture, since members are initialised in this order and the
    // constructor hands the face to the fixture.
    std::shared_ptr<text_test::FixedAdvancePlatform> face = std::make_shared<text_test::FixedAdvancePlatform>(10);
    ElementFixture fx;
    explicit TextFixture(float scale = 1)
        : fx(testing::WindowSetup { .scale_factor = scale, .text_system = face })
    {
    }
};

TEST(StyledText, UsesGivenRunsAsTheyAreAndConsumesWhatItWasGiven)
{
    TextFixture t;
    // Runs and highlights are both given here. The runs win the first call and leave the
    // highlights in place, which is what the second call below then finds.
    auto styled = StyledText("hello world")
                      .with_runs({ to_run(TextStyle {}, 4), to_run(TextStyle {}, 7) })
                      .with_highlights({ { { 0, 2 }, coloured(RED) } });
    auto runs = styled.take_runs(t.fx.window);
    ASSERT_TRUE(runs);
    EXPECT_EQ(lengths(*runs), (std::vector<std::size_t> { 4, 7 }));
    // The given runs are gone by now, so the highlight over 0 to 2 is turned into runs: 2 bytes in
    // red and the 9 that remain of the 11.
    auto again = styled.take_runs(t.fx.window);
    ASSERT_TRUE(again) << "the highlights were left in the element";
    EXPECT_EQ(lengths(*again), (std::vector<std::size_t> { 2, 9 }));

    // An override needs a run to act on: with neither runs nor highlights, one run over the whole
    // text is made from the window's style first.
    auto only_overrides = StyledText("hello").with_font_family_overrides({ { { 0, 5 }, SharedString::from_static("Mono") } });
    auto one = only_overrides.take_runs(t.fx.window);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->at(0).font.family, SharedString::from_static("Mono"));

    // With nothing given there is no list at all, which tells the layout to make the single plain
    // run itself.
    EXPECT_FALSE(StyledText("plain").take_runs(t.fx.window));
    // Highlights that were set but are empty still count as given, so the result is a list, and no
    // text leaves it without runs.
    auto none_over_nothing = StyledText("").with_highlights({}).take_runs(t.fx.window);
    ASSERT_TRUE(none_over_nothing) << "an empty list, not none";
    EXPECT_TRUE(none_over_nothing->empty());
}

// Measures an element through the layout as a root in the given room.
template<typename E>
std::pair<ElementBox, Size<Pixels>> measured(TextFixture& t, E element, AvailableSize room)
{
    // The box is returned beside the size, so the measured element lives on in the caller and can
    // still be used there.
    auto box = ElementBox::make(std::move(element));
    auto size = box.measure(room, t.fx.window, t.fx.app);
    return { std::move(box), size };
}

TEST(TextLayout, WrapsToTheRoomAndReusesTheSizeWithoutReshaping)
{
    TextFixture t;
    auto box = ElementBox::make(StyledText("aaaa bbbb cc"));
    // The reference points into the element that the box owns, so it shows the state after each
    // later measurement without being fetched again.
    auto const& layout = box.as_any().downcast<StyledText>()->layout();
    Size<Pixels> wrapped = box.measure(testing::definite(60, 100), t.fx.window, t.fx.app);
    // 16 px text, line height round(1.618034 × 16) snapped = 26: three rows, each as wide as the
    // 60 px it was wrapped to at most.
    EXPECT_EQ(wrapped, (Size<Pixels> { px(60), px(26 * 3) }));
    // The address of the lines serves as their identity. New lines are shaped while the old ones
    // are still stored, so a text that was shaped again cannot show the same address by chance.
    auto const* lines = layout.measurement()->lines.data();
    box.measure(AvailableSize { AvailableSpace::max_content(), AvailableSpace::max_content() }, t.fx.window, t.fx.app);
    EXPECT_EQ(layout.measurement()->lines.data(), lines) << "no wrap width asked: the first size stands";
    EXPECT_EQ(*layout.measurement()->size, wrapped);
    // The height offered changes from 100 to 200 and makes no difference: a measurement is
    // compared by widths.
    box.measure(testing::definite(60, 200), t.fx.window, t.fx.app);
    EXPECT_EQ(layout.measurement()->lines.data(), lines) << "the same wrap width again";
    // The stored lines are broken at 60 px, so they can't stand in for a wider room; at 200 px the
    // twelve characters fit in one row of 120.
    box.measure(testing::definite(200, 200), t.fx.window, t.fx.app);
    EXPECT_NE(layout.measurement()->lines.data(), lines) << "a new wrap width shapes again";
    EXPECT_EQ(*layout.measurement()->size, (Size<Pixels> { px(120), px(26) }));
}

TEST(TextLayout, KeepsUnbrokenLinesForAnyWidthTheyFitAndWrapsWhereTheyDoNot)
{
    TextFixture t;
    auto box = ElementBox::make(StyledText("aaaa bbbb cc"));
    auto const& layout = box.as_any().downcast<StyledText>()->layout();
    // Returns the size the layout has stored, so a check reads the measurement itself and not
    // merely what the box reports.
    auto measure = [&](AvailableSize room) {
        box.measure(room, t.fx.window, t.fx.app);
        return *layout.measurement()->size;
    };
    // Twelve characters of 10 px in one row of 26 px.
    Size<Pixels> whole { px(120), px(26) };
    EXPECT_EQ(measure(AvailableSize { AvailableSpace::max_content(), AvailableSpace::max_content() }), whole);
    auto const* lines = layout.measurement()->lines.data();
    // 120 is the edge case: lines exactly as wide as the room still fit it unbroken.
    for (float room : { 120.0f, 200.0f, 1000.0f }) {
        EXPECT_EQ(measure(testing::definite(room, 100)), whole) << room;
        EXPECT_EQ(layout.measurement()->lines.data(), lines) << "fits in " << room << ": not shaped again";
    }
    // One pixel less pushes "cc" to a second row. The size is then 119, not the 100 px of the
    // longer row, because a broken line counts as wide as its wrap width when the unbroken text is
    // wider.
    EXPECT_EQ(measure(testing::definite(119, 100)), (Size<Pixels> { px(119), px(26 * 2) })) << "a pixel short of the text's width breaks it";
    EXPECT_EQ(measure(testing::definite(60, 100)), (Size<Pixels> { px(60), px(26 * 3) }));
    // The rows stored at this point were broken at 60 px, so the text is shaped again and is back
    // to a single row.
    EXPECT_EQ(measure(testing::definite(200, 100)), whole) << "wrapped rows are no stand-in for a wider room";
}

TEST(TextLayout, TruncatesToTheClampedRoomAndCutsAgainOnlyForAnotherRoom)
{
    // Sixty characters, 600 px in one row, so it exceeds every limit in the table below and has to
    // be cut.
    std::string_view long_text = "a line of text far too long for two rows of a hundred pixels";
    struct Case {
        WhiteSpace white_space;
        std::optional<Pixels> known_width;
        std::optional<Pixels> wrap_width;
        Pixels truncate_width;
    };
    // With a clamp of 2 the room of 100 px allows 200 px of text in all, whether or not it wraps.
    // A known width isn't multiplied: 80 stays 80 as both the wrap and the cut width.
    for (auto [white_space, known_width, wrap_width, truncate_width] : std::initializer_list<Case> {
             { WhiteSpace::NoWrap, std::nullopt, std::nullopt, px(200) }, // the room times the clamp
             { WhiteSpace::Normal, std::nullopt, px(100), px(200) }, // cut to two wrapped rows
             { WhiteSpace::Normal, px(80), px(80), px(80) }, // a known width is the limit as it is
         }) {
        TextFixture t;
        TextStyleRefinement style;
        style.white_space = white_space;
        style.line_clamp = 2;
        style.text_overflow = TextOverflow { 0, SharedString::from_static("…") };
        // The layout is asked for inside the style's scope, since request_layout reads the
        // window's current text style and copies what measure needs from it.
        t.fx.window.with_text_style(style, [&] {
            elements::text::TextLayout layout;
            // Called for the input it stores; measure is then run by hand, which lets the test
            // choose the known and available widths directly.
            layout.request_layout(SharedString(long_text), std::nullopt, t.fx.window);
            Size<std::optional<Pixels>> known { known_width, std::nullopt };
            Size<AvailableSpace> room { AvailableSpace::definite(px(100)), AvailableSpace::definite(px(100)) };
            layout.measure(known, room, t.fx.window);
            auto const& m = *layout.measurement();
            EXPECT_EQ(m.wrap_width, wrap_width);
            EXPECT_EQ(m.truncate_width, truncate_width);
            // The length is that of the shaped text, with the three bytes of the ellipsis counted
            // in.
            EXPECT_LT(m.len, long_text.size()) << "cut";
            // Kept as a plain pointer, because a later measurement replaces what m refers to.
            auto const* lines = m.lines.data();
            layout.measure(known, room, t.fx.window);
            EXPECT_EQ(layout.measurement()->lines.data(), lines) << "the same room again: the cut stands";
            // At 150 px the limit becomes 300 and the old cut no longer matches, unless a known
            // width of 80 decides both widths as before.
            Size<AvailableSpace> wider { AvailableSpace::definite(px(150)), AvailableSpace::definite(px(100)) };
            layout.measure(known, wider, t.fx.window);
            if (known_width)
                EXPECT_EQ(layout.measurement()->lines.data(), lines) << "the known width still rules";
            else
                EXPECT_NE(layout.measurement()->lines.data(), lines) << "another room is cut anew";
        });
    }
}

TEST(TextLayout, SnapsTheLineHeightToDevicePixels)
{
    // A line height of 1.5 at scale 1 falls between device pixels and goes down to 1; at scale 2
    // it is exactly 3 device pixels and stays 1.5.
    for (auto [scale, expected] : std::initializer_list<std::pair<float, float>> { { 1, 1 }, { 2, 1.5f } }) {
        TextFixture t(scale);
        TextStyleRefinement style;
        style.line_height = DefiniteLength::pixels(1.5f);
        t.fx.window.with_text_style(style, [&] {
            auto [box, size] = measured(t, StyledText("ab"), testing::definite(100, 100));
            // "ab" makes one row, so the element's height is the snapped line height itself.
            EXPECT_EQ(size.height, px(expected)) << scale;
        });
    }
}

}
}

namespace ivra {
namespace {

TEST(TextLayout, PaintsEachLineBelowTheLastAlignedInTheBounds)
{
    TextFixture t;
    TextStyleRefinement style;
    style.background_color = RED;
    style.text_align = TextAlign::Center;
    t.fx.window.with_text_style(style, [&] {
        // The newline makes two lines, and each is placed on its own by the alignment.
        auto box = ElementBox::make(Text { "ab\ncdef" });
        box.prepaint_as_root({ px(10), px(20) }, testing::definite(100, 100), t.fx.window, t.fx.app);
        box.paint(t.fx.window, t.fx.app);
    });
    std::vector<scene::ScaledBounds> fills;
    for (auto const& quad : t.fx.window.next_frame().scene.quads())
        fills.push_back(quad.bounds);
    // As a root the element takes the 100 px offered; each line's background is centred in it
    // with the line.
    EXPECT_EQ(fills, (std::vector<scene::ScaledBounds> { { { 50, 20 }, { 20, 26 } }, { { 40, 46 }, { 40, 26 } } }));
}

// A clipping container leaves out a child that only draws and lies out of sight, and a text can
// draw far past its box: a word too long for its 20 px column, laid out 200 px left of the window
// onto the container, still reaches into it, and a short one does not.
TEST(TextLayout, KeepsAColumnOutOfSightWhoseTextReachesIntoSight)
{
    // Twenty-six letters make 260 px, so from -200 the long word ends at 60, inside the container.
    // "ab" ends at -180, and even the font size of 16 px that drawn_extent adds around a text
    // leaves it far short of 0.
    for (auto [word, drawn] : std::initializer_list<std::pair<char const*, bool>> { { "abcdefghijklmnopqrstuvwxyz", true }, { "ab", false } }) {
        TextFixture t;
        TextStyleRefinement style;
        // The background gives a text that is painted one fill in the scene, which makes drawing
        // visible to the test without looking at glyphs.
        style.background_color = RED;
        style.white_space = WhiteSpace::NoWrap;
        auto column = elements::div::div().style([](StyleRefinement& s) {
            s.position = Position::Absolute;
            s.extras().inset.left = Length::pixels(-200);
            s.extras().inset.top = Length::pixels(0);
            s.size = { Length::pixels(20), Length::pixels(20) };
        });
        auto clip = elements::div::div()
                        .size(Length::pixels(100), Length::pixels(100))
                        .style([](StyleRefinement& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; })
                        .child(std::move(column).child(ElementBox::make(Text { word })));
        t.fx.window.with_text_style(style, [&] {
            auto box = ElementBox::make(std::move(clip));
            box.prepaint_as_root({ px(0), px(0) }, testing::definite(100, 100), t.fx.window, t.fx.app);
            box.paint(t.fx.window, t.fx.app);
        });
        std::vector<scene::ScaledBounds> fills;
        for (auto const& quad : t.fx.window.next_frame().scene.quads())
            fills.push_back(quad.bounds);
        // The fill has the full 260 px of the word, not the 20 px of its column, and starts to the
        // left of the window.
        if (drawn)
            EXPECT_EQ(fills, (std::vector<scene::ScaledBounds> { { { -200, 0 }, { 260, 26 } } })) << word;
        else
            EXPECT_TRUE(fills.empty()) << word;
    }
}

TEST(TextLayout, RefusesToPaintBeforeItWasMeasuredAndPlaced)
{
    TextFixture t;
    elements::text::TextLayout layout;
    // Stores the input and nothing else: no measurement exists until measure runs, so paint has
    // neither lines nor bounds.
    layout.request_layout(SharedString("ab"), std::nullopt, t.fx.window);
    auto early = layout.paint(t.fx.window, t.fx.app);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().text(), "measurement has not been performed");
    // Measuring makes the lines but leaves the bounds unset; those come from prepaint, and paint
    // reports the first step that is missing.
    layout.measure({}, { AvailableSpace::max_content(), AvailableSpace::max_content() }, t.fx.window);
    auto unplaced = layout.paint(t.fx.window, t.fx.app);
    ASSERT_FALSE(unplaced);
    EXPECT_EQ(unplaced.error().text(), "prepaint has not been performed");
    // Placing an unmeasured text ends the process instead of returning an error, so it has to run
    // as a death test. The message names the text.
    EXPECT_DEATH(
        {
            elements::text::TextLayout fresh;
            fresh.prepaint({}, SharedString("unmeasured words"));
        },
        "measurement has not been performed on unmeasured words");
}

// A cut text kept from one frame to the next keeps its shaped lines, and is cut again for another
// room; its cut runs wear each frame's colours, with the ellipsis in the colour of the run it ends.
TEST(TextLayout, ACutTextKeptBetweenFramesFollowsItsRoomAndItsColours)
{
    // Three bytes, short enough to survive the cut at 100 px whole, so the cut falls in the second
    // run and the first keeps its length throughout. The full text has 42 characters, 420 px,
    // which fits in 1000.
    std::string const head = "ab ";
    std::string const text = head + "cdefghijklmnopqrstuvwxyz cdefghijklmnop";
    struct Seen {
        // Held for comparison with the next frame's address and not read through, as the lines may
        // be gone by then.
        void const* lines = nullptr;
        std::string shown;
        std::vector<std::pair<std::uint32_t, Hsla>> runs;
    };
    // Paints its text and notes what the text's layout painted.
    struct Watched {
        // The text is wrapped in an element of its own because its lines have to be read during
        // the frame, after they were taken over or shaped and while the text still exists.
        ElementBox child;
        Seen* seen;
        struct RequestLayoutState {
            LayoutId child;
        };
        struct PrepaintState { };
        std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app)
        {
            LayoutId id = child.request_layout(window, app);
            return { window.request_layout(Style {}, std::span<LayoutId const>(&id, 1)), { id } };
        }
        PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, Window& window, App& app)
        {
            // The child is placed relative to this element, so its prepaint runs with this
            // element's origin as the offset.
            window.with_element_offset(bounds.origin, [&] { child.prepaint(window, app); });
            return {};
        }
        void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window& window, App& app)
        {
            child.paint(window, app);
            auto const& measured = *child.as_any().downcast<StyledText>()->layout().measurement();
            *seen = Seen { measured.lines.data(), std::string(measured.lines.at(0).text.view()), {} };
            for (auto const& run : measured.lines.at(0).decoration_runs)
                seen->runs.emplace_back(run.len, run.color);
        }
    };
    // These three are declared before the window fixture, whose view refers to them, so they
    // outlive it.
    float room = 1000;
    bool swapped = false;
    Seen seen;
    testing::WindowFixture fx;
    // The view builds its elements anew from room and swapped, so changing those and notifying it
    // is enough to get a different frame.
    auto [handle, view] = fx.open([&](Window&, Context<testing::TestView>&) {
        Hsla first = swapped ? BLUE : RED, second = swapped ? RED : BLUE;
        // The two runs cover 3 and 39 bytes, the whole uncut text; where a cut falls is left to
        // the layout.
        auto runs = std::vector { to_run(TextStyle {}, head.size()), to_run(TextStyle {}, text.size() - head.size()) };
        runs[0].color = first;
        runs[1].color = second;
        return ElementBox::make(elements::div::div()
                                    .size(Length::pixels(room), Length::auto_())
                                    .style([](StyleRefinement& s) {
                                        s.text().white_space = WhiteSpace::NoWrap;
                                        s.text().text_overflow = TextOverflow { 0, SharedString::from_static("…") };
                                    })
                                    .child(ElementBox::make(Watched { ElementBox::make(StyledText(SharedString(text)).with_runs(std::move(runs))), &seen })));
    });
    struct Step {
        float room;
        bool swapped;
        bool cut;
        bool kept;
    };
    Seen last;
    // The first step has no frame before it and must shape. After that a step repeating its
    // predecessor keeps the lines, and one changing the room or the colours does not: measure
    // compares the widths, while the colours enter the key of a text that has an overflow set.
    for (auto [width, swap, cut, kept] : std::initializer_list<Step> {
             { 1000, false, false, false }, { 1000, false, false, true }, { 100, false, true, false }, { 100, false, true, true },
             { 100, true, true, false }, { 100, true, true, true }, { 1000, true, false, false } }) {
        room = width;
        swapped = swap;
        // Without the notification the view has no reason to build again, and the new room and
        // colours would not reach the text.
        fx.update([&](App& app) { app.notify(view.entity_id()); });
        fx.frame();
        std::string where = std::to_string(int(width)) + " px" + (swap ? ", swapped" : "");
        ASSERT_FALSE(seen.runs.empty()) << where;
        if (kept)
            EXPECT_EQ(seen.lines, last.lines) << where << ": the lines of the frame before";
        else
            EXPECT_NE(seen.lines, last.lines) << where << ": shaped anew";
        EXPECT_EQ(seen.shown.ends_with("…"), cut) << where << ": " << seen.shown;
        EXPECT_EQ(seen.shown.size() < text.size(), cut) << where << ": " << seen.shown;
        Hsla first = swap ? BLUE : RED, second = swap ? RED : BLUE;
        // The second run ends with the shown text, ellipsis included: 39 bytes uncut, and less
        // when cut, but in its own colour either way.
        EXPECT_EQ(seen.runs, (std::vector<std::pair<std::uint32_t, Hsla>> { { std::uint32_t(head.size()), first }, { std::uint32_t(seen.shown.size() - head.size()), second } }))
            << where;
        // The next step compares against this frame, the one directly before it.
        last = seen;
    }
}

}
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/typography/fit.h"
#include "framework/element/tests/element_fixture.h"
#include "framework/elements/text.h"
#include "framework/text/tests/platform_doubles.h"
#include "framework/text/utf8_chars.h"

namespace ulvo_ivra_component::typography::fit {
namespace {

// Every character 10 wide, combining marks and joiners 0, as a fixed-advance face would set them.
float width(std::string_view text)
{
    float w = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = ivra::text::decode_char(text, i);
        bool zero = (c >= 0x300 && c <= 0x36F) || c == 0x200D;
        w += zero ? 0 : 10;
        i += len;
    }
    return w;
}

TEST(Fit, CutsWithAnEllipsisBetweenGraphemeClusters)
{
    struct Case {
        std::string_view text;
        float max;
        std::string_view expected;
    };
    for (auto c : std::initializer_list<Case> {
             { "hello", 50, "hello" },
             { "hello", 49, "hel…" },
             { "hello", 10, "…" },
             { "hello", 9.5f, "" },
             { "", 0, "" },
             // The space before the cut goes, so "…" follows the last letter.
             { "hello world", 70, "hello…" },
             { "a \u3000 \tb and more", 40, "a…" },
             // A letter keeps its combining accent.
             { "e\u0301e\u0301e\u0301e\u0301", 30, "e\u0301e\u0301…" },
             // A skin-tone modifier stays with its hand, a family and a flag stay whole.
             { "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", 40, "\U0001F44D\U0001F3FD…" },
             { "\U0001F468\u200D\U0001F469\u200D\U0001F467 family", 30, "…" },
             { "\U0001F468\u200D\U0001F469\u200D\U0001F467 family", 40, "\U0001F468\u200D\U0001F469\u200D\U0001F467…" },
             { "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE\U0001F1F9", 45, "\U0001F1E9\U0001F1EA…" },
         })
        EXPECT_EQ(fit_with(c.text, c.max, width), c.expected) << c.text << " in " << c.max;
}

TEST(Fit, MeasuresAtMostCeilLog2NPlusTwoTexts)
{
    for (std::size_t n = 1; n <= 70; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        auto bound = static_cast<int>(std::ceil(std::log2(double(n)))) + 2;
        for (float max = 5; max <= 10.0f * float(n) + 20; max += 5) {
            int measured = 0;
            auto counted = [&](std::string_view t) {
                ++measured;
                return width(t);
            };
            auto shown = fit_with(text, max, counted);
            EXPECT_LE(measured, bound) << n << " characters in " << max;
            EXPECT_LE(width(shown), max) << n << " characters in " << max;
            // The longest cut that fits: one more character would not.
            if (shown != text && !shown.empty()) {
                EXPECT_GT(width(shown) + 10, max) << n << " characters in " << max;
            }
        }
    }
}

TEST(Fit, MeasuresInTheWindowsTextStyle)
{
    auto face = std::make_shared<ivra::text_test::FixedAdvancePlatform>(10, std::map<char32_t, float> { { U'\u2026', 6 } });
    ivra::testing::ElementFixture fx(ivra::testing::WindowSetup { .text_system = face });
    EXPECT_EQ(fit(ivra::SharedString("spreadsheet"), fx.window, 110).view(), "spreadsheet");
    int before = face->layout_calls;
    EXPECT_EQ(fit(ivra::SharedString("spreadsheets"), fx.window, 50).view(), "spre…");
    EXPECT_LE(face->layout_calls - before, 6) << "ceil(log2 12) + 2 lines at most";
}

// Where the square marker of `side` is drawn; (-1, -1) where none is.
ivra::Point<float> marker_of(ulvo_ivra_component::testing::ComponentFixture& fx, float side)
{
    for (auto const& q : fx.scene().quads())
        if (q.bounds.size.width == side && q.bounds.size.height == side)
            return q.bounds.origin;
    return ivra::Point<float> { -1, -1 };
}

TEST(Ellipsis, DrawsTheCutWithinItsWidthAndTheWholeTextWhenThereIsRoom)
{
    std::string_view sentence = "The quick brown fox jumps over the lazy dog";
    float room = 90;
    ulvo_ivra_component::testing::ComponentFixture fx([&](ivra::Window&, ivra::App& app) {
        auto fg = app.global<theme::Theme>().palette.fg;
        // A column: the element in a row with a marker after it that shows how wide it is, then a
        // marker that shows how tall it is.
        return ivra::elements::div::div()
            .style([](ivra::StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.flex_direction = ivra::FlexDirection::Column;
            })
            .text_color(fg)
            .child(ivra::elements::div::div().size(ivra::Length::pixels(room), ivra::Length::auto_()).flex().child(ivra::into_element(Ellipsis(ivra::SharedString(sentence)))).child(ulvo_ivra_component::testing::block(12, 12)))
            .child(ulvo_ivra_component::testing::block(10, 10));
    });
    auto marker = [&](float side) { return marker_of(fx, side); };
    auto visible = [&] {
        std::vector<ivra::scene::MonochromeSprite> glyphs;
        for (auto const& s : fx.scene().subpixel_sprites())
            if (s.color.a > 0)
                glyphs.push_back(s);
        for (auto const& s : fx.scene().monochrome_sprites())
            if (s.color.a > 0)
                glyphs.push_back(s);
        return glyphs;
    };
    auto glyphs = visible();
    ASSERT_FALSE(glyphs.empty());
    std::size_t letters = 0;
    for (char c : sentence)
        letters += c != ' ';
    EXPECT_LT(glyphs.size(), letters) << "the sentence is cut";
    EXPECT_EQ(marker(10).y, 26) << "one line of the 16 px text high, not wrapped";
    EXPECT_EQ(marker(12).x, room - 12) << "shrunk to the room the row leaves it";
    for (auto const& g : glyphs) {
        EXPECT_LE(g.bounds.origin.x + g.bounds.size.width, room - 12) << "drawn within the element";
        // One line of the 16 px text at its line height of about 26 px: the cut text never wraps.
        EXPECT_LE(g.bounds.origin.y + g.bounds.size.height, 26) << "drawn on the first line";
    }

    room = 1000;
    fx.redraw();
    glyphs = visible();
    EXPECT_EQ(glyphs.size(), letters) << "with room, the whole sentence";
    float end = 0;
    for (auto const& g : glyphs)
        end = std::max(end, g.bounds.origin.x + g.bounds.size.width);
    EXPECT_GE(marker(12).x, end) << "as wide as the whole text";
    EXPECT_LE(marker(12).x, end + 4) << "and no wider";
}

// Kept from one frame to the next, the element is not measured again: it must still take the
// natural width of the text it shows and the line height of its font in each frame, as a text
// element beside it does.
TEST(Ellipsis, TakesTheWidthOfItsTextAndFontInEveryFrame)
{
    struct Frame {
        std::string_view text;
        float font_size;
    };
    Frame frame { "Sheet", 16 };
    ulvo_ivra_component::testing::ComponentFixture fx([&](ivra::Window&, ivra::App& app) {
        auto row = [&](ivra::ElementBox shown, float marker) {
            return ivra::elements::div::div().flex().child(std::move(shown)).child(ulvo_ivra_component::testing::block(marker, marker));
        };
        // Each row as wide as its text, and as tall as its line, with a marker after it.
        return ivra::elements::div::div()
            .style([&](ivra::StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.flex_direction = ivra::FlexDirection::Column;
                s.align_items = ivra::AlignItems::Start;
                s.text().font_size = ivra::AbsoluteLength::pixels(frame.font_size);
            })
            .text_color(app.global<theme::Theme>().palette.fg)
            .child(row(ivra::into_element(Ellipsis(ivra::SharedString(frame.text))), 4))
            .child(row(ivra::ElementBox::make(ivra::elements::text::Text { ivra::SharedString(frame.text) }), 6))
            .child(ulvo_ivra_component::testing::block(8, 8));
    });
    auto marker = [&](float side) { return marker_of(fx, side); };
    std::optional<ivra::Point<float>> first;
    for (Frame f : std::initializer_list<Frame> { { "Sheet", 16 }, { "Sheet", 16 }, { "Sheet row 1000", 16 }, { "Sheet row 1000", 22 }, { "Sheet", 16 } }) {
        frame = f;
        fx.redraw();
        std::string what = fmt::format("\"{}\" at {} px", f.text, f.font_size);
        EXPECT_EQ(marker(4).x, marker(6).x) << what << ": as wide as the text";
        // The two rows are one line each: the text's row starts where the element's ends.
        EXPECT_EQ(marker(6).y * 2, marker(8).y) << what << ": one line high";
        if (!first)
            first = ivra::Point<float> { marker(4).x, marker(8).y };
        else if (f.text == "Sheet" && f.font_size == 16)
            EXPECT_EQ((ivra::Point<float> { marker(4).x, marker(8).y }), *first) << what;
        else
            EXPECT_GT(f.font_size == 16 ? marker(4).x : marker(8).y, f.font_size == 16 ? first->x : first->y) << what;
    }
}

// The line shown is carried into the next frame while the text and its font stay: it must still be
// cut again for a narrower box, grow back for a wider one and take each frame's colour.
TEST(Ellipsis, ALineCarriedIntoTheNextFrameFollowsTheWidthAndTheColour)
{
    std::string_view sentence = "The quick brown fox jumps over the lazy dog";
    std::size_t letters = std::ranges::count_if(sentence, [](char c) { return c != ' '; });
    float room = 1000;
    bool muted = false;
    ulvo_ivra_component::testing::ComponentFixture fx([&](ivra::Window&, ivra::App& app) {
        auto const& palette = app.global<theme::Theme>().palette;
        return ivra::elements::div::div()
            .size(ivra::Length::pixels(room), ivra::Length::auto_())
            .text_color(muted ? palette.fg_muted : palette.fg)
            .child(ivra::into_element(Ellipsis(ivra::SharedString(sentence))));
    });
    struct Step {
        float room;
        bool muted;
        bool whole;
    };
    for (auto [width, grey, whole] : std::initializer_list<Step> {
             { 1000, false, true }, { 1000, true, true }, { 90, true, false }, { 90, false, false }, { 600, false, true }, { 90, false, false } }) {
        room = width;
        muted = grey;
        fx.redraw();
        auto want = muted ? fx.theme().palette.fg_muted : fx.theme().palette.fg;
        std::size_t shown = 0;
        auto look = [&](auto const& sprites) {
            for (auto const& g : sprites) {
                ++shown;
                EXPECT_EQ(g.color, want) << width << " px";
                EXPECT_LE(g.bounds.origin.x + g.bounds.size.width, width) << width << " px";
            }
        };
        look(fx.scene().subpixel_sprites());
        look(fx.scene().monochrome_sprites());
        if (whole) {
            EXPECT_EQ(shown, letters) << width << " px: the whole sentence";
        } else {
            EXPECT_GT(shown, 0u) << width << " px";
            EXPECT_LT(shown, letters) << width << " px: the sentence is cut";
        }
    }
}

TEST(Ellipsis, CutsToTheWidthOfABlockContainerToo)
{
    ulvo_ivra_component::testing::ComponentFixture fx([&](ivra::Window&, ivra::App& app) {
        return ivra::elements::div::div()
            .size(ivra::Length::pixels(90), ivra::Length::auto_())
            .text_color(app.global<theme::Theme>().palette.fg)
            .child(ivra::into_element(Ellipsis(ivra::SharedString("The quick brown fox jumps over the lazy dog"))));
    });
    std::size_t shown = 0;
    auto count = [&](auto const& sprites) {
        for (auto const& g : sprites) {
            shown += g.color.a > 0;
            EXPECT_LE(g.bounds.origin.x + g.bounds.size.width, 90) << "drawn within the container";
        }
    };
    count(fx.scene().subpixel_sprites());
    count(fx.scene().monochrome_sprites());
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, 20u) << "the sentence is cut";
}

}
}

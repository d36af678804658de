#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/typography/rolling.h"

namespace ulvo_ivra_component::typography::rolling {
namespace {

using namespace std::chrono_literals;
using ulvo_ivra_component::testing::ComponentFixture;

TEST(RollCells, PadsTheShorterTextAndRollsEachDigitFromTheOldOne)
{
    struct Case {
        std::string_view from, to;
        std::vector<Cell> expected;
    };
    for (auto const& c : std::vector<Case> {
             // The old text gains a leading space: the first cell rolls up from 0.
             { "9", "10", { { "1", 0, 1 }, { "0", 9, 0 } } },
             // The new text gains it: the first cell is a plain space.
             { "120", "95", { { " ", {}, {} }, { "9", 2, 9 }, { "5", 0, 5 } } },
             { "999.5", "1,000.0", { { "1", 0, 1 }, { ",", {}, {} }, { "0", 9, 0 }, { "0", 9, 0 }, { "0", 9, 0 }, { ".", {}, {} }, { "0", 5, 0 } } },
             { "\u22125", "5", { { " ", {}, {} }, { "5", 5, 5 } } },
             { "7", "7", { { "7", 7, 7 } } },
         })
        EXPECT_EQ(roll_cells(c.from, c.to), c.expected) << c.from << " to " << c.to;
}

using Sprite = ivra::scene::MonochromeSprite;
using Clip = ivra::scene::ScaledBounds;

// The glyph sprites of one frame, grouped by the box that clips them, left to right.
std::vector<std::pair<Clip, std::vector<Sprite>>> by_clip(ivra::scene::Scene const& scene)
{
    std::vector<std::pair<Clip, std::vector<Sprite>>> groups;
    auto add = [&](Sprite const& s) {
        auto found = std::ranges::find_if(groups, [&](auto const& g) { return g.first == s.content_mask; });
        if (found == groups.end())
            groups.push_back({ s.content_mask, { s } });
        else
            found->second.push_back(s);
    };
    for (auto const& s : scene.subpixel_sprites())
        add(s);
    for (auto const& s : scene.monochrome_sprites())
        add(s);
    std::ranges::sort(groups, {}, [](auto const& g) { return std::pair { g.first.origin.y, g.first.origin.x }; });
    return groups;
}

// The default text size, 14 px, at a line height of 1.2, rounded to whole pixels.
constexpr float CELL = 17;

// A number above a reference number, 1,234,567,890, whose columns stand still and show which
// glyph each digit is drawn with and how far below its cell's top.
struct Shown {
    double value;
    bool counting;
};

struct Number : ComponentFixture {
    // Held apart from the fixture, since the window draws its first frame while the fixture is built.
    std::shared_ptr<Shown> shown;

    explicit Number(double start, bool counting = false)
        : Number(std::make_shared<Shown>(Shown { start, counting }))
    {
    }
    explicit Number(std::shared_ptr<Shown> shown)
        : ComponentFixture([shown](ivra::Window& window, ivra::App& app) {
            auto number = [&](char const* id, double value, bool counting) {
                AnimatedNumber n;
                n.id = ivra::ElementId::name(ivra::SharedString::from_static(id));
                n.value = value;
                n.counting = counting;
                return std::move(n).render(window, app);
            };
            return ivra::elements::div::div()
                .style([](ivra::StyleRefinement& s) {
                    s.display = ivra::Display::Flex;
                    s.flex_direction = ivra::FlexDirection::Column;
                    s.align_items = ivra::AlignItems::Start;
                })
                .child(number("reference", 1234567890, false))
                .child(number("n", shown->value, shown->counting));
        })
        , shown(std::move(shown))
    {
    }
    void set(double to)
    {
        shown->value = to;
        redraw();
    }
    // The digit columns of a row: clips one digit wide and one cell high.
    std::vector<std::pair<Clip, std::vector<Sprite>>> columns(float row_top)
    {
        std::vector<std::pair<Clip, std::vector<Sprite>>> out;
        for (auto& group : by_clip(scene()))
            if (group.first.origin.y == row_top && group.first.size.height == CELL && group.first.size.width < CELL)
                out.push_back(std::move(group));
        return out;
    }
    // Where each digit column of the number stands: the digit at the top of its clip, with a
    // fraction while it rolls. Every glyph it shows must agree.
    std::vector<float> positions()
    {
        auto reference = columns(0);
        EXPECT_EQ(reference.size(), 10u) << "the reference shows its ten digits";
        std::vector<float> out;
        for (auto const& [clip, sprites] : columns(CELL)) {
            std::optional<float> at;
            for (auto const& sprite : sprites) {
                auto same = std::ranges::find_if(reference, [&](auto const& r) { return r.second.size() == 1 && r.second[0].tile == sprite.tile; });
                if (same == reference.end()) {
                    ADD_FAILURE() << "a glyph that is no digit";
                    continue;
                }
                int digit = int((same - reference.begin() + 1) % 10);
                float below = same->second[0].bounds.origin.y - same->first.origin.y;
                float here = float(digit) - (sprite.bounds.origin.y - clip.origin.y - below) / CELL;
                if (at) {
                    EXPECT_NEAR(here, *at, 1 / CELL) << "the glyphs of one column move together";
                }
                at = here;
            }
            out.push_back(at.value_or(-1));
        }
        return out;
    }
};

void expect_positions(std::vector<float> const& got, std::vector<float> const& expected, char const* when)
{
    ASSERT_EQ(got.size(), expected.size()) << when;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1 / CELL) << when << ", column " << i;
}

TEST(AnimatedNumber, RollsEachDigitColumnAlongTheEasedCurveAndStopsOnTheNewDigits)
{
    Number fx(9);
    expect_positions(fx.positions(), { 9 }, "before");
    fx.set(10);
    // The old figure " 9": the new first column starts at 0, the second at 9.
    expect_positions(fx.positions(), { 0, 9 }, "at the change");
    fx.tick(320ms);
    float eased = 1 - 0.5f * 0.5f * 0.5f;
    expect_positions(fx.positions(), { 1 * eased, 9 - 9 * eased }, "half way");
    EXPECT_TRUE(fx.settles());
    expect_positions(fx.positions(), { 1, 0 }, "at the end");
}

TEST(AnimatedNumber, AskForFramesOnlyForTheDigitsThatRoll)
{
    for (bool counting : { false, true }) {
        // Shown for the first time, a number stands still and the window rests at once.
        Number fx(120, counting);
        EXPECT_FALSE(fx.wants_frame()) << "a number shown for the first time" << (counting ? ", counting" : "");
        if (counting)
            continue;
        expect_positions(fx.positions(), { 1, 2, 0 }, "first shown");
        // 120 to 125: the first two columns stay where they stand while the last one rolls.
        fx.set(125);
        EXPECT_TRUE(fx.wants_frame()) << "a rolling digit asks for frames";
        fx.tick(320ms);
        float eased = 1 - 0.5f * 0.5f * 0.5f;
        expect_positions(fx.positions(), { 1, 2, 5 * eased }, "half way");
        EXPECT_TRUE(fx.settles());
        expect_positions(fx.positions(), { 1, 2, 5 }, "at the end");
    }
}

TEST(AnimatedNumber, ADigitThatStandsTakesTheSamePlaceAsAColumnThatRolls)
{
    // A standing digit is drawn alone, a rolling one as a column of all ten: the standing one must
    // take the clip and the glyph place the column would give it, or the figures would shift when
    // the one beside them starts to roll.
    Number fx(11);
    auto standing = fx.columns(CELL);
    ASSERT_EQ(standing.size(), 2u);
    fx.set(12);
    auto rolling = fx.columns(CELL);
    ASSERT_EQ(rolling.size(), 2u);
    auto reference = fx.columns(0);
    ASSERT_EQ(reference.size(), 10u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(standing[i].first, rolling[i].first) << "column " << i;
        EXPECT_EQ(standing[i].first.size, reference[i].first.size) << "column " << i;
        ASSERT_EQ(standing[i].second.size(), 1u) << "a standing digit draws one glyph";
    }
    // The standing first digit draws the glyph it drew before the change, where it drew it.
    ASSERT_EQ(rolling[0].second.size(), 1u);
    EXPECT_EQ(rolling[0].second[0].tile, standing[0].second[0].tile);
    EXPECT_EQ(rolling[0].second[0].bounds, standing[0].second[0].bounds);
    expect_positions(fx.positions(), { 1, 1 }, "at the change");
}

TEST(AnimatedNumber, ShowsANewValueAfterOneMillisecondWithReducedMotion)
{
    Number fx(120);
    fx.reduce_motion();
    fx.set(95);
    // The new text " 95" begins with a plain space, so two columns roll.
    expect_positions(fx.positions(), { 2, 0 }, "at the change");
    fx.tick(1ms);
    expect_positions(fx.positions(), { 9, 5 }, "1 ms later");
    EXPECT_TRUE(fx.settles());
}

TEST(AnimatedNumber, CountsTheWholeNumberWhenCounting)
{
    Number fx(0, true);
    // The glyphs of the number's row, below the reference.
    auto glyphs = [&] {
        std::size_t n = 0;
        for (auto const& [clip, sprites] : by_clip(fx.scene()))
            n += clip.origin.y == CELL ? sprites.size() : 0;
        return n;
    };
    EXPECT_EQ(glyphs(), 1u) << "0";
    fx.set(1000);
    EXPECT_EQ(glyphs(), 1u) << "counting starts at 0";
    fx.tick(320ms);
    EXPECT_EQ(glyphs(), 3u) << "875 at the eased middle";
    EXPECT_TRUE(fx.settles());
    EXPECT_EQ(glyphs(), 5u) << "1,000";
}

}
}

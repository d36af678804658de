#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/typography/kbd_combo.h"

namespace ulvo_ivra_component::typography::inline_ {
namespace {

using ulvo_ivra_component::testing::ComponentFixture;

// The drawn glyphs, left to right.
std::vector<ivra::scene::MonochromeSprite> glyphs(ivra::scene::Scene const& scene)
{
    std::vector<ivra::scene::MonochromeSprite> out(scene.subpixel_sprites().begin(), scene.subpixel_sprites().end());
    out.insert(out.end(), scene.monochrome_sprites().begin(), scene.monochrome_sprites().end());
    std::ranges::sort(out, {}, [](auto const& s) { return s.bounds.origin.x; });
    return out;
}

TEST(KbdCombo, LaysChordsOutAsCapRowsWithAPlusBetweenCapsInTheWordStyles)
{
    struct Case {
        keys::KeystrokeStyle style;
        std::size_t glyphs;
        std::size_t pluses;
        // The glyphs of the first chord: its caps, and its "+" where the style has one.
        std::size_t first_chord;
    };
    for (auto c : std::initializer_list<Case> {
             { 0, 5, 0, 2 }, // ⌘K ⇧⌘S
             { 1, 18, 3, 6 }, // Ctrl+K Ctrl+Shift+S
             { 2, 18, 3, 6 },
         }) {
        ComponentFixture fx([&](ivra::Window& window, ivra::App& app) {
            auto fg = app.global<theme::Theme>().palette.fg;
            return ivra::elements::div::div().flex().text_color(fg).child(KbdCombo("secondary-k secondary-shift-s", c.style).render(window, app));
        });
        auto drawn = glyphs(fx.scene());
        ASSERT_EQ(drawn.size(), c.glyphs) << "style " << int(c.style);
        auto subtle = fx.theme().palette.fg_subtle;
        auto pluses = std::ranges::count_if(drawn, [&](auto const& s) { return s.color == subtle; });
        EXPECT_EQ(std::size_t(pluses), c.pluses) << "style " << int(c.style);
        // The chords stand half a rem apart, farther than any two caps of one chord.
        auto const& last = drawn[c.first_chord - 1].bounds;
        float between = drawn[c.first_chord].bounds.origin.x - (last.origin.x + last.size.width);
        EXPECT_GE(between, 8) << "style " << int(c.style);
        for (std::size_t i = 1; i < c.first_chord; ++i) {
            auto const& left = drawn[i - 1].bounds;
            EXPECT_LT(drawn[i].bounds.origin.x - (left.origin.x + left.size.width), 8) << "style " << int(c.style) << " glyph " << i;
        }
    }
}

}
}

/*
 * Draws a KbdCombo in a test window and reads the resulting scene back: bordered quads stand for
 * the caps, sprites for the glyphs. Combo holds the text and style that its render callback reads
 * at each frame, so a test changes the text or the theme, calls redraw, and measures again.
 * Positions are compared from left to right, which is why the helpers sort what they collect.
 */
#include <algorithm>
#include <string>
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
    // The scene keeps glyphs in two lists according to how they are drawn, so both are joined
    // before sorting.
    std::vector<ivra::scene::MonochromeSprite> out(scene.subpixel_sprites().begin(), scene.subpixel_sprites().end());
    out.insert(out.end(), scene.monochrome_sprites().begin(), scene.monochrome_sprites().end());
    std::ranges::sort(out, {}, [](auto const& s) { return s.bounds.origin.x; });
    return out;
}

// The caps' borders, left to right, one a cap however many passes draw a border of uneven widths.
std::vector<ivra::scene::Quad> caps(ComponentFixture& fx)
{
    std::vector<ivra::scene::Quad> out;
    for (auto const& quad : fx.scene().quads())
        if (quad.border_widths != ivra::Edges<float> {})
            out.push_back(quad);
    std::ranges::sort(out, {}, [](auto const& q) { return q.bounds.origin.x; });
    // unique drops only neighbours that are equal, so it relies on the sort above. Quads with the
    // same left edge count as one cap.
    auto same = std::ranges::unique(out, {}, [](auto const& q) { return q.bounds.origin.x; });
    out.erase(same.begin(), same.end());
    return out;
}

// A base of its own, listed ahead of ComponentFixture, because bases are built in the order of
// declaration: the text and style must exist before the fixture's constructor can call back into
// them.
struct ComboText {
    std::string text;
    std::optional<keys::KeystrokeStyle> style;
};

struct Combo : ComboText, ComponentFixture {
    explicit Combo(std::string sequence, std::optional<keys::KeystrokeStyle> own = std::nullopt)
        : ComboText { std::move(sequence), own }
        , ComponentFixture([this](ivra::Window& window, ivra::App& app) {
            // Read anew at each draw through the captured this, so assigning fx.text takes effect
            // at the next redraw. The capture also ties the callback to this object's address.
            auto combo = style ? KbdCombo(text, *style) : KbdCombo(text);
            return ivra::elements::div::div().flex().child(std::move(combo).render(window, app));
        })
    {
        redraw();
    }
    // The caps' gaps: between two caps of a chord 0.125 rem, or a "+" in the word styles, between
    // chords 0.5 rem.
    std::vector<float> gaps()
    {
        // A gap runs from one cap's right edge to the next cap's left edge, so n caps give n - 1
        // gaps, and a single cap gives an empty list.
        auto found = caps(*this);
        std::vector<float> out;
        for (std::size_t i = 1; i < found.size(); ++i)
            out.push_back(found[i].bounds.origin.x - (found[i - 1].bounds.origin.x + found[i - 1].bounds.size.width));
        return out;
    }
};

TEST(KbdCombo, ShowsEachKeyOnACapGroupedByChordInTheStyleGivenOrTheThemes)
{
    struct Case {
        char const* text;
        std::optional<keys::KeystrokeStyle> style;
        std::uint8_t theme_style;
        std::size_t caps;
        std::size_t glyphs;
        std::vector<bool> between_chords;
    };
    // Glyph counts include the "+" of the word styles: "Ctrl", "+" and "S" make 6, and two such
    // chords make 12. With no style of its own, a combo takes the theme's.
    for (auto const& c : std::initializer_list<Case> {
             { "secondary-s", 0, 2, 2, 2, { false } }, // ⌃ S
             { "secondary-s", 2, 0, 2, 6, { false } }, // Ctrl + S
             { "secondary-s", std::nullopt, 0, 2, 2, { false } },
             { "secondary-s", std::nullopt, 1, 2, 6, { false } },
             { "secondary-k secondary-c", 2, 2, 4, 12, { false, true, false } },
             { "  secondary-k   secondary-c ", 0, 2, 4, 4, { false, true, false } },
             { "escape", 1, 1, 1, 3, {} },
         }) {
        Combo fx(c.text, c.style);
        fx.edit_theme([&](theme::Theme& theme) { theme.platform_style = c.theme_style; });
        fx.redraw();
        auto what = ::testing::Message() << "\"" << c.text << "\" style " << (c.style ? int(*c.style) : -1) << " theme " << int(c.theme_style);
        EXPECT_EQ(caps(fx).size(), c.caps) << what;
        EXPECT_EQ(glyphs(fx.scene()).size(), c.glyphs) << what;
        auto gaps = fx.gaps();
        // Stops here on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(gaps.size(), c.between_chords.size()) << what;
        bool words = c.style.value_or(c.theme_style) != 0;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            // At 16 px to the rem, 0.5 rem is 8 px and 0.125 rem is 2 px.
            if (c.between_chords[i])
                EXPECT_EQ(gaps[i], 8) << what << " gap " << i;
            else if (!words)
                EXPECT_EQ(gaps[i], 2) << what << " gap " << i;
            else
                EXPECT_GT(gaps[i], 4) << what << " gap " << i << ": room for the +";
        }
    }
}

TEST(KbdCombo, ACapHasAThickerBottomAndIsNeverNarrowerThanItsMinimum)
{
    for (float scale : { 1.0f, 2.0f }) {
        Combo fx("shift-i", 0);
        fx.edit_theme([&](theme::Theme& theme) {
            theme.text_scale = scale;
            theme.radius_scale = scale;
        });
        fx.redraw();
        auto found = caps(fx);
        ASSERT_EQ(found.size(), 2u);
        auto const& palette = fx.theme().palette;
        for (auto const& cap : found) {
            // Top, right, bottom, left. The widths stay the same at both scales, while the corner
            // radius goes from 4 to 8.
            EXPECT_EQ(cap.border_widths, (ivra::Edges<float> { 1, 1, 2, 1 }));
            EXPECT_EQ(cap.border_color, palette.border_strong);
            // At scale 1 the minimum is 19.8 px and at scale 2 it is 39.6 px, so caps of 20 and 40
            // px pass the tolerance below.
            EXPECT_EQ(cap.corner_radii, ivra::Corners<float>::all(4 * scale));
            // 1.8 × 11 px × the text scale, on whole pixels: wider than "I" or "⇧" and their padding.
            EXPECT_NEAR(cap.bounds.size.width, 1.8f * 11 * scale, 0.5f) << scale;
        }
        for (auto const& glyph : glyphs(fx.scene()))
            EXPECT_EQ(glyph.color, palette.fg_muted);
    }
}

TEST(KbdCombo, ASequenceThatDoesNotParseShowsAsItStandsAndIsWarnedOfOnce)
{
    // Starts from a sequence that parses, so the warning can only come from the text set next.
    Combo fx("ctrl-a", 2);
    fx.text = "ctrl-a-b";
    fx.redraw();
    // The second draw of the same text must not add a second warning.
    fx.redraw();
    EXPECT_EQ(caps(fx).size(), 1u);
    EXPECT_EQ(glyphs(fx.scene()).size(), std::string_view("ctrl-a-b").size());
    auto warnings = ComponentFixture::logs("ulvo_ivra_component::typography::inline");
    EXPECT_EQ(warnings, (std::vector<std::string> { "WARN key combination \"ctrl-a-b\" does not parse; shown as it stands" }));
    fx.text = "ctrl-q-q";
    fx.redraw();
    // One entry is expected rather than two, so the check counts on the earlier logs call having
    // taken the first warning out of the list.
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::typography::inline").size(), 1u) << "another text, another warning";
}

}
}

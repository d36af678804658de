/*
 * Checks the built-in palettes against colours computed by a Python script, then the name lookup,
 * the blends and the conversion from hex. variant() numbers the six built-in combinations from 0
 * to 5, and both the script's output and the crossfade test use that numbering. Most comparisons
 * go through slots(), so they also depend on the fixed slot order. Exact equality is asked where a
 * value must pass through untouched or two paths must agree, and a tolerance where rounding is
 * expected.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/theme/palette.h"
#include "framework/app/tests/literal_pattern.h"

namespace ulvo_ivra_component::theme {
namespace {

using ivra::Hsla;

// Returns what the script writes to standard output. The exit status is not looked at; a script
// that fails early shows up as too few rows in the test that parses the text.
std::string run_oracle()
{
    std::string command = "python3 " ULVO_SOURCE_DIR "/components/theme/tests/palette_oracle.py";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

// 0 to 2 are light and 3 to 5 dark; within each three come plain, high contrast and alternative
// categorical colours. So 4 is dark with high contrast, since 4 % 3 == 1.
Palette variant(int which)
{
    bool dark = which >= 3;
    Palette p = dark ? palette::dark(which % 3 == 1) : palette::light(which % 3 == 1);
    if (which % 3 == 2)
        set_categorical_colors(p, palette::alternative_categorical(dark));
    return p;
}

TEST(Palette, EverySlotOfEveryBuiltInVariantEqualsPythonsColorsys)
{
    std::istringstream lines(run_oracle());
    int which = 0, slot = 0, rows = 0;
    double h = 0, s = 0, l = 0, a = 0;
    while (lines >> which >> slot >> h >> s >> l >> a) {
        Hsla got = variant(which).slots()[static_cast<std::size_t>(slot)];
        // Python's hue of a red-maximum colour can land on 1.0 where ours wraps to 0.
        EXPECT_NEAR(got.h, h >= 1 ? 0 : h, 1e-6) << "variant " << which << " slot " << slot;
        EXPECT_NEAR(got.s, s, 1e-6) << "variant " << which << " slot " << slot;
        EXPECT_NEAR(got.l, l, 1e-6) << "variant " << which << " slot " << slot;
        EXPECT_NEAR(got.a, a, 1e-6) << "variant " << which << " slot " << slot;
        ++rows;
    }
    // Without this count, empty or cut-off output would end the loop early and the test would pass
    // having compared little or nothing. 6 * 73 is 438 rows.
    EXPECT_EQ(rows, 6 * 73) << "the oracle printed every slot";
}

TEST(Palette, HighContrastChangesOnlyItsFiveSlotsAndMakesGlassTheBackground)
{
    for (bool dark : { false, true }) {
        auto plain = dark ? palette::dark(false) : palette::light(false);
        auto contrast = dark ? palette::dark(true) : palette::light(true);
        EXPECT_EQ(contrast.glass, contrast.bg);
        EXPECT_EQ(contrast.glass.a, 1.0f);
        auto a = plain.slots(), b = contrast.slots();
        // Counting differences catches both a sixth slot that changes by mistake and a contrast
        // value that happens to equal the plain one.
        int changed = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            changed += !(a[i] == b[i]);
        EXPECT_EQ(changed, 5) << "border, border_strong, fg_muted, fg_subtle and glass";
    }
    EXPECT_EQ(palette::light(true).fg_muted, from_rgb(0x44423F));
    EXPECT_EQ(palette::dark(false).paper, from_rgb(0xF3F1F0));
    EXPECT_EQ(palette::dark(false).ink, palette::light(false).ink);
}

TEST(Palette, LooksColoursUpByTheirExactNames)
{
    auto p = palette::light(false);
    EXPECT_EQ(p.color("bg"), p.bg);
    // Slot 24 is the first after 16 terminal and 8 categorical colours. ink is the last of 36
    // interface colours, so 24 + 35 = 59, and type_name is the sixth syntax colour, so 60 + 5 =
    // 65.
    EXPECT_EQ(p.slots()[24], p.bg);
    EXPECT_EQ(p.color("ink"), p.slots()[59]);
    EXPECT_EQ(p.syntax.color("type_name"), p.slots()[65]);
    EXPECT_EQ(p.syntax.color("operator"), p.syntax.operator_);
    // A different case, a trailing space and a longer word must all be refused.
    for (auto name : { "Bg", "bg ", "background" })
        EXPECT_DEATH((void)p.color(name), ivra::testing::literally(std::string("no Palette color ") + name));
    EXPECT_DEATH((void)p.syntax.color("type"), "no Syntax color type");
}

TEST(Palette, MixBlendsInRgbAndKeepsItsEndsBitForBit)
{
    // One end is translucent and the other opaque, so an end that lost its alpha would fail the
    // comparison.
    Hsla a = from_rgba(0x3772BB33);
    Hsla b = from_rgb(0xE5756E);
    for (float t : { 0.0f, -0.5f })
        EXPECT_EQ(Palette::mix(a, b, t), a) << t;
    for (float t : { 1.0f, 7.0f })
        EXPECT_EQ(Palette::mix(a, b, t), b) << t;

    Hsla grey = Palette::mix(Hsla::black(), Hsla::white(), 0.5f);
    EXPECT_FLOAT_EQ(grey.l, 0.5f);
    EXPECT_EQ(grey.s, 0.0f);
    EXPECT_EQ(grey.a, 1.0f);

    // Red to blue passes through purple in RGB, never through green round the hue circle.
    Hsla half = Palette::mix(from_rgb(0xFF0000), from_rgb(0x0000FF), 0.5f);
    auto rgb = half.to_rgba();
    EXPECT_NEAR(rgb.r, 0.5f, 1e-6);
    EXPECT_NEAR(rgb.g, 0.0f, 1e-6);
    EXPECT_NEAR(rgb.b, 0.5f, 1e-6);

    // Equal ends still pass through RGB and back when t lies between 0 and 1, so only closeness
    // can be asked.
    Hsla same = Palette::mix(a, a, 0.3f);
    EXPECT_NEAR(same.h, a.h, 1e-5);
    EXPECT_NEAR(same.s, a.s, 1e-5);
    EXPECT_NEAR(same.l, a.l, 1e-5);
    EXPECT_NEAR(same.a, a.a, 1e-6);
}

TEST(Palette, LerpBlendsEverySlotIncludingTheSyntaxBlock)
{
    auto light = palette::light(false);
    auto dark = palette::dark(false);
    EXPECT_EQ(Palette::lerp(light, dark, 1.0f), dark);
    EXPECT_EQ(Palette::lerp(light, dark, 0.0f), light);
    auto half = Palette::lerp(light, dark, 0.5f).slots();
    auto a = light.slots(), b = dark.slots();
    // Comparing by slot number ties lerp, which walks the members itself, to the order that
    // slots() gives.
    for (std::size_t i = 0; i < half.size(); ++i)
        EXPECT_EQ(half[i], Palette::mix(a[i], b[i], 0.5f)) << i;
}

TEST(PaletteBlend, GivesWhatLerpGivesBitForBitBetweenEveryPairOfVariants)
{
    // Covers t before, at and past the ends, then just inside them, where the blend runs instead
    // of the early return. The loop adds the 34 inner steps of a fade in 35 parts.
    std::vector<float> factors { -0.5f, 0.0f, 1.0f, 7.0f, 1e-7f, 0.9999999f };
    for (int step = 1; step < 35; ++step)
        factors.push_back(float(step) / 35);
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            Palette from = variant(a), to = variant(b);
            PaletteBlend blend(from, to);
            for (float t : factors) {
                auto got = blend.at(t).slots();
                auto want = Palette::lerp(from, to, t).slots();
                // Compares bytes because == on floats takes 0.0 and -0.0 as equal, which would
                // hide a difference in the bits.
                EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0) << a << " to " << b << " at " << t;
            }
        }
    }
}

TEST(Palette, ConvertsPrimariesAndGreys)
{
    struct Case {
        std::uint32_t rgb;
        float h, s, l;
    };
    // Hue is a fraction of the circle, so green is 1/3 and blue 2/3. Greys have no hue or
    // saturation, and both must come out as 0.
    for (auto c : std::initializer_list<Case> {
             { 0xFFFFFF, 0, 0, 1 }, { 0x808080, 0, 0, 128 / 255.0f }, { 0xFF0000, 0, 1, 0.5f }, { 0x00FF00, 1 / 3.0f, 1, 0.5f }, { 0x0000FF, 2 / 3.0f, 1, 0.5f } }) {
        auto got = from_rgb(c.rgb);
        EXPECT_FLOAT_EQ(got.h, c.h) << std::hex << c.rgb;
        EXPECT_FLOAT_EQ(got.s, c.s) << std::hex << c.rgb;
        EXPECT_FLOAT_EQ(got.l, c.l) << std::hex << c.rgb;
        EXPECT_EQ(got.a, 1.0f);
    }
}

}
}

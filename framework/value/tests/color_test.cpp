/*
 * Checks colour construction, HSLA to RGBA conversion, blending, alpha changes and background
 * transparency. Hand-picked cases pin exact values and edge inputs, while two tests run a Python
 * script and compare whole grids of colours with the standard colorsys module. Those two need a
 * working /usr/bin/python3: their assertions on the line count fail if the script yields no
 * output.
 */
#include "framework/value/color.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ivra;

TEST(Color, BuildsRgbaFromHex)
{
    // Red is the highest byte, so 0x80 in the middle is green, 128/255. Without an alpha byte the
    // colour is opaque.
    EXPECT_EQ(rgb(0xFF8000), (Rgba { 1.0f, 128 / 255.0f, 0.0f, 1.0f }));
    EXPECT_EQ(rgba(0xFF800080), (Rgba { 1.0f, 128 / 255.0f, 0.0f, 128 / 255.0f }));
    EXPECT_EQ(rgba(0x00000000), (Rgba {}));
}

TEST(Color, ScalesOpacityWithAClampedFactor)
{
    struct Case {
        float factor, alpha;
    };
    // The factor is held to 0..1 before it multiplies the alpha of 0.8: 2 acts as 1 and keeps 0.8,
    // -1 acts as 0, and 0.5 gives 0.4.
    for (auto [factor, alpha] : std::initializer_list<Case> { { 2, 0.8f }, { -1, 0 }, { 0.5f, 0.4f }, { 1, 0.8f } }) {
        Hsla c = hsla(0.3f, 0.4f, 0.5f, 0.8f).opacity(factor);
        EXPECT_FLOAT_EQ(c.a, alpha) << factor;
        EXPECT_EQ(c.h, 0.3f);
    }
}

// Expected channels come from Python's colorsys.hls_to_rgb.
TEST(Color, ConvertsHslaToRgba)
{
    struct Case {
        float h, s, l, r, g, b;
    };
    // In the third row, lightness 0.25 at saturation 0.5 gives a chroma of 0.25 and a floor of
    // 0.125. Hue 0.5 is cyan, so green and blue reach 0.375 while red stays at the floor.
    for (auto [h, s, l, r, g, b] : std::initializer_list<Case> {
             { 0, 1, 0.5f, 1, 0, 0 },
             { 1 / 3.0f, 1, 0.5f, 0, 1, 0 },
             { 0.5f, 0.5f, 0.25f, 0.125f, 0.375f, 0.375f },
             { 0.75f, 0.8f, 0.6f, 0.6f, 0.28f, 0.92f },
             { 0.95f, 0.3f, 0.9f, 0.93f, 0.87f, 0.888f },
             { 0.1f, 0, 0.4f, 0.4f, 0.4f, 0.4f },
             // Hue 1 is sector 6, which converts like hue 0.
             { 1.0f, 1, 0.5f, 1, 0, 0 },
         }) {
        Rgba c = hsla(h, s, l, 0.7f).to_rgba();
        EXPECT_NEAR(c.r, r, 1e-5) << h << " " << s << " " << l;
        EXPECT_NEAR(c.g, g, 1e-5) << h << " " << s << " " << l;
        EXPECT_NEAR(c.b, b, 1e-5) << h << " " << s << " " << l;
        EXPECT_EQ(c.a, 0.7f);
    }
    // A negative hue falls into the last sector's channel order (c, 0, x).
    // Here c = 0.5, x = -0.3, m = 0.5: sector 5 gives (1, 0.5, 0.2), where sector 0 would give
    // (1, 0.2, 0.5).
    Rgba negative = hsla(-0.1f, 1, 0.75f, 1).to_rgba();
    EXPECT_NEAR(negative.r, 1.0f, 1e-6);
    EXPECT_NEAR(negative.g, 0.5f, 1e-6);
    EXPECT_NEAR(negative.b, 0.2f, 1e-6);
    // NaN hue gives sector 0; nothing crashes.
    Rgba nan_hue = hsla(std::numeric_limits<float>::quiet_NaN(), 0, 0.5f, 1).to_rgba();
    EXPECT_EQ(nan_hue.a, 1.0f);
}

TEST(Color, TellsTransparentBackgrounds)
{
    Hsla clear = hsla(0, 0, 0, 0);
    Hsla opaque = hsla(0.5f, 0.5f, 0.5f, 1);
    EXPECT_TRUE(Background::solid_color(clear).is_transparent());
    EXPECT_FALSE(Background::solid_color(opaque).is_transparent());
    // One visible stop is enough to make a gradient count as not transparent.
    EXPECT_FALSE(Background::linear_gradient(90, { clear, 0 }, { opaque, 1 }).is_transparent());
    EXPECT_TRUE(Background::linear_gradient(90, { clear, 0 }, { clear, 1 }).is_transparent());
    // A gradient only looks at its stops, not at the solid colour.
    Background gradient = Background::linear_gradient(0, { clear, 0 }, { clear, 1 });
    gradient.solid = opaque;
    EXPECT_TRUE(gradient.is_transparent());
    Background checker = Background::solid_color(clear);
    checker.tag = BackgroundTag::Checkerboard;
    EXPECT_TRUE(checker.is_transparent());
}

namespace {

// Python's output for a script, one line per entry; empty when Python could not run.
std::vector<std::string> python_lines(std::string const& script)
{
    // The shell gets the script inside single quotes, so the script itself must not contain one.
    std::string command = "/usr/bin/python3 -c '" + script + "'";
    // The deleter closes the pipe on every return, and unique_ptr doesn't call it for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    if (!pipe)
        return lines;
    // Ten printed doubles take about 250 characters, so a line fits whole; fgets would split a
    // longer one into several entries.
    char line[512];
    while (fgets(line, sizeof line, pipe.get()))
        lines.emplace_back(line);
    return lines;
}

std::vector<float> numbers(std::string const& line)
{
    std::vector<float> values;
    std::istringstream in(line);
    // Reading stops at the first thing that is not a number, so callers check how many values came
    // back.
    for (double v; in >> v;)
        values.push_back(static_cast<float>(v));
    return values;
}

// Hues are fractions of a turn: 0.9999999 and 0 are neighbours.
float hue_distance(float a, float b)
{
    // Both hues must lie in 0..1. For 0.9999999 and 0 the plain difference is 0.9999999, but the
    // way round the circle is only 0.0000001.
    float d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

}

// The grid uses multiples of 1/32, which floats and Python's doubles hold exactly, so both sides
// start from the same colours.
TEST(Color, ConvertsHslaToRgbaAsColorsysDoes)
{
    auto lines = python_lines(R"(
import colorsys
for i in range(33):
    for j in range(9):
        for k in range(9):
            h, s, l = i / 32, j / 8, k / 8
            print(h, s, l, *colorsys.hls_to_rgb(h, l, s))
)");
    // 33 hues, 9 saturations and 9 lightnesses make 2673 lines. Hue runs to 32/32, so the full
    // turn is covered too.
    ASSERT_EQ(lines.size(), 33u * 9 * 9);
    for (auto const& line : lines) {
        auto v = numbers(line);
        ASSERT_EQ(v.size(), 6u) << line;
        // colorsys takes lightness before saturation, but the script prints h, s, l, which is the
        // order hsla expects.
        Rgba c = hsla(v[0], v[1], v[2], 0.25f).to_rgba();
        EXPECT_NEAR(c.r, v[3], 1e-6) << line;
        EXPECT_NEAR(c.g, v[4], 1e-6) << line;
        EXPECT_NEAR(c.b, v[5], 1e-6) << line;
        EXPECT_EQ(c.a, 0.25f);
    }
}

TEST(Color, BlendsAsColorsysMixesInRgb)
{
    auto lines = python_lines(R"(
import colorsys
steps = [i / 8 for i in range(9)]
for bh in range(0, 32, 5):
    for th in range(0, 32, 7):
        for bl in steps[1:8:2]:
            for tl in steps[1:8:3]:
                for a in (0.125, 0.5, 0.875):
                    base, top = (bh / 32, 0.75, bl), (th / 32, 1.0, tl)
                    br, bg, bb = colorsys.hls_to_rgb(base[0], base[2], base[1])
                    tr, tg, tb = colorsys.hls_to_rgb(top[0], top[2], top[1])
                    h, l, s = colorsys.rgb_to_hls(tr * a + br * (1 - a), tg * a + bg * (1 - a), tb * a + bb * (1 - a))
                    print(*base, *top, a, h, s, l)
)");
    ASSERT_FALSE(lines.empty());
    for (auto const& line : lines) {
        auto v = numbers(line);
        // Each line holds the base's h, s, l, the top's h, s, l, the top's alpha, then the
        // expected h, s, l of the mix.
        ASSERT_EQ(v.size(), 10u) << line;
        Hsla mixed = Hsla::blend(hsla(v[0], v[1], v[2], 0.625f), hsla(v[3], v[4], v[5], v[6]));
        // A grey has no meaningful hue, and rounding alone could decide it, so hue is compared
        // only where some saturation remains.
        if (v[8] > 1e-6)
            EXPECT_LT(hue_distance(mixed.h, v[7]), 1e-6) << line;
        EXPECT_NEAR(mixed.s, v[8], 1e-6) << line;
        EXPECT_NEAR(mixed.l, v[9], 1e-6) << line;
        // The base alpha of 0.625 differs from each top alpha in the script, so returning the
        // top's alpha would fail here.
        EXPECT_EQ(mixed.a, 0.625f) << "the base's alpha stays";
    }
}

TEST(Color, BlendsRedHalfOverBlueToPurpleKeepingTheBaseAlpha)
{
    // Half red over blue is (0.5, 0, 0.5) in RGB: lightness is (0.5 + 0) / 2 = 0.25, saturation is
    // 1, and the hue lies midway between blue at 4/6 and red at 6/6.
    Hsla purple = Hsla::blend(hsla(2 / 3.0f, 1, 0.5f, 0.8f), hsla(0, 1, 0.5f, 0.5f));
    EXPECT_NEAR(purple.h, 5 / 6.0f, 1e-6);
    EXPECT_NEAR(purple.s, 1, 1e-6);
    EXPECT_NEAR(purple.l, 0.25f, 1e-6);
    EXPECT_EQ(purple.a, 0.8f);

    // The ends return one of the two exactly, the top with its own alpha.
    Hsla base = hsla(0.1f, 0.2f, 0.3f, 0.4f);
    Hsla top = hsla(0.7f, 0.6f, 0.5f, 1);
    EXPECT_EQ(Hsla::blend(base, top), top);
    // An alpha above 1 also returns the top untouched, without clamping it to 1.
    EXPECT_EQ(Hsla::blend(base, hsla(0.7f, 0.6f, 0.5f, 1.5f)), hsla(0.7f, 0.6f, 0.5f, 1.5f));
    EXPECT_EQ(Hsla::blend(base, top.with_alpha(0)), base);
    // A NaN alpha counts as nothing to blend, so the base comes back instead of a colour full of
    // NaN.
    EXPECT_EQ(Hsla::blend(base, hsla(0.7f, 0.6f, 0.5f, std::numeric_limits<float>::quiet_NaN())), base);
}

TEST(Color, ReplacesAlphaAndFadesBackgroundsWithClampedFactors)
{
    Hsla c = hsla(0.3f, 0.4f, 0.5f, 0.6f);
    // with_alpha sets the alpha instead of scaling it: 1.7 becomes 1, whatever the 0.6 was.
    EXPECT_EQ(c.with_alpha(1.7f), hsla(0.3f, 0.4f, 0.5f, 1));
    EXPECT_EQ(c.with_alpha(-0.2f), hsla(0.3f, 0.4f, 0.5f, 0));
    EXPECT_EQ(c.with_alpha(0.25f), hsla(0.3f, 0.4f, 0.5f, 0.25f));

    Background gradient = Background::linear_gradient(45, { hsla(0.1f, 1, 0.5f, 0.8f), 0.25f }, { hsla(0.6f, 1, 0.5f, 0.4f), 0.75f });
    gradient.solid = hsla(0.2f, 0.5f, 0.5f, 1);
    Background half = gradient.opacity(0.5f);
    // Exact comparison works because halving a float loses nothing: 1, 0.8 and 0.4 become 0.5, 0.4
    // and 0.2.
    EXPECT_EQ(half.solid.a, 0.5f);
    EXPECT_EQ(half.colors[0].color.a, 0.4f);
    EXPECT_EQ(half.colors[1].color.a, 0.2f);
    // Everything but the three alphas is copied.
    half.solid.a = gradient.solid.a;
    half.colors[0].color.a = gradient.colors[0].color.a;
    half.colors[1].color.a = gradient.colors[1].color.a;
    // With the alphas put back, this one comparison covers the remaining compared fields, such as
    // the stops' positions.
    EXPECT_EQ(half, gradient);
    // A factor of 3 is clamped to 1, so no alpha grows.
    EXPECT_EQ(gradient.opacity(3), gradient);
}

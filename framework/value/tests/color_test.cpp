#include "framework/value/color.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace ivra;

TEST(Color, BuildsRgbaFromHex)
{
    EXPECT_EQ(rgb(0xFF8000), (Rgba { 1.0f, 128 / 255.0f, 0.0f, 1.0f }));
    EXPECT_EQ(rgba(0xFF800080), (Rgba { 1.0f, 128 / 255.0f, 0.0f, 128 / 255.0f }));
    EXPECT_EQ(rgba(0x00000000), (Rgba {}));
}

TEST(Color, ScalesOpacityWithAClampedFactor)
{
    struct Case {
        float factor, alpha;
    };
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

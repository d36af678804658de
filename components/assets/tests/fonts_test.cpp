#include <gtest/gtest.h>

#include "components/assets/fonts.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/text/platform_text_system.h"
#include "framework/text/text_system.h"

namespace ulvo_ivra_component::assets {
namespace {

ivra::Font font(char const* family, float weight = 400, ivra::FontStyle style = ivra::FontStyle::Normal)
{
    ivra::Font f;
    f.family = family;
    f.weight = weight;
    f.style = style;
    return f;
}

// The x of each glyph of the text shaped at one pixel per font unit.
std::vector<float> pen_positions(ivra::platform::PlatformTextSystem& platform, ivra::FontId id, std::string_view text)
{
    auto upem = static_cast<float>(platform.font_metrics(id).units_per_em);
    ivra::FontRun run { text.size(), id };
    auto line = platform.layout_line(text, ivra::px(upem), std::span<ivra::FontRun const>(&run, 1));
    std::vector<float> xs;
    for (auto const& shaped : line.runs)
        for (auto const& glyph : shaped.glyphs)
            xs.push_back(glyph.position.x.value);
    return xs;
}

TEST(RegisterFonts, MakesTheEmbeddedFamiliesResolveAndShapeAsHarfBuzzDoes)
{
    ivra::testing::AppFixture fx;
    ASSERT_TRUE(ivra::testing::capture_logs());
    (void)ivra::testing::take_logs();
    auto& platform = *fx.update([](ivra::App& app) { return app.text_system()->platform(); });
    EXPECT_FALSE(platform.font_id(font("IBM Plex Sans")).has_value()) << "no system copy to fall back on";

    ASSERT_TRUE(fx.update([](ivra::App& app) { return register_fonts(app); }).has_value());
    EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { "INFO ulvo_ivra_component::assets: assets: registering 7 fonts" });

    auto plex = platform.font_id(font("IBM Plex Sans"));
    ASSERT_TRUE(plex.has_value());
    // hb-shape IBMPlexSans-Regular.ttf "Hello": H=707 e=549 l=267 l=272 o=560 (l is kerned).
    EXPECT_EQ(pen_positions(platform, *plex, "Hello"), (std::vector<float> { 0, 707, 1256, 1523, 1795 }));

    auto regular = platform.font_id(font("Inter"));
    auto medium = platform.font_id(font("Inter", 500));
    auto semibold = platform.font_id(font("Inter", 600));
    auto italic = platform.font_id(font("Inter", 400, ivra::FontStyle::Italic));
    for (auto const* id : { &regular, &medium, &semibold, &italic })
        ASSERT_TRUE(id->has_value());
    EXPECT_NE(*regular, *medium);
    EXPECT_NE(*medium, *semibold);
    EXPECT_NE(*regular, *italic);
    auto mono = platform.font_id(font("JetBrains Mono"));
    auto mono_medium = platform.font_id(font("JetBrains Mono", 500));
    ASSERT_TRUE(mono && mono_medium);
    EXPECT_NE(*mono, *mono_medium);
    auto digits = pen_positions(platform, *mono, "0123");
    ASSERT_EQ(digits.size(), 4u);
    EXPECT_EQ(digits[1] - digits[0], digits[3] - digits[2]) << "monospaced";
}

}
}

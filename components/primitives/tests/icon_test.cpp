/*
 * Renders icons and images in a component fixture and checks what reaches the scene: the number,
 * size, colour and transform of the sprites, the placeholder quad, and the log. The content
 * callbacks capture local variables by reference, so a test can change what the next redraw
 * builds. An asset source with chosen gaps stands in for the library's own to provoke a missing
 * icon.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/assets/assets.h"
#include "components/primitives/ghost.h"
#include "components/primitives/icon.h"
#include "components/primitives/image.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::primitives {
namespace {

using ivra::App;
using ivra::ElementBox;
using ivra::Length;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// The library's files without the ones named.
struct Lacking final : ivra::AssetSource {
    std::vector<std::string> missing;
    base::Result<std::optional<ivra::AssetBytes>> load(std::string_view path) const override
    {
        for (auto const& gone : missing)
            if (gone == path)
                return std::optional<ivra::AssetBytes>();
        return AssetsSource().load(path);
    }
};

std::vector<ivra::scene::MonochromeSprite> sprites(ComponentFixture& fx)
{
    return fx.scene().monochrome_sprites();
}

// The redraws build 2, 3 and 3 bells, so the missing path is asked for at least eight times but
// may be logged once.
TEST(Icon, AMissingIconLogsOnceAndDrawsImageOffInDanger)
{
    // Captured by reference: raising it later adds an icon in the next redraw.
    int icons = 2;
    ComponentFixture fx([&](Window&, App&) {
        auto row = div().size(Length::pixels(400), Length::pixels(300)).flex();
        for (int i = 0; i < icons; ++i)
            row = decltype(row)(std::move(row).child(ivra::into_element(icon::Icon(icon::IconKind::Bell).color(ivra::Hsla { 0.5f, 1, 0.5f, 1 }))));
        return row;
    });
    auto lacking = std::make_shared<Lacking>();
    lacking->missing = { "icons/bell.svg" };
    fx.update([&](App& app) {
        app.set_asset_source(lacking);
        // Starts with an empty Availability, so that nothing recorded under the previous asset
        // source answers for the bell.
        app.set_global(icon::Availability {});
    });
    fx.redraw();
    icons = 3;
    fx.redraw();
    fx.redraw();
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::primitives::icon"), std::vector<std::string> { "ERROR ulvo: icon icons/bell.svg is not in the app's asset source" })
        << "once per path, however often it renders";
    auto drawn = sprites(fx);
    ASSERT_EQ(drawn.size(), 3u) << "image-off stands in for each";
    for (auto const& sprite : drawn)
        EXPECT_EQ(sprite.color, fx.theme().palette.danger);
}

TEST(Icon, SizeStepsFollowTheTextScaleAndTransformsOnlyWhenAsked)
{
    struct Case {
        std::uint8_t step;
        float text_scale;
        float side;
    };
    // The last case multiplies the side of the step by the text scale: step 2 is 16, and 16 * 1.5
    // = 24.
    Case const cases[] = { { 0, 1, 12 }, { 1, 1, 14 }, { 2, 1, 16 }, { 3, 1, 20 }, { 4, 1, 24 }, { 5, 1, 32 }, { 2, 1.5f, 24 } };
    for (auto const& c : cases) {
        ComponentFixture fx([&](Window&, App&) { return div().child(ivra::into_element(icon::Icon(icon::IconKind::Bell).size(c.step))); });
        fx.edit_theme([&](theme::Theme& theme) { theme.text_scale = c.text_scale; });
        fx.redraw();
        auto drawn = sprites(fx);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].bounds.size.width, c.side) << "step " << int(c.step) << " at text scale " << c.text_scale;
        EXPECT_EQ(drawn[0].color, fx.theme().palette.fg) << "fg when no colour is given";
    }

    struct Turn {
        std::optional<float> rotation;
        float scale;
        float m00, m10;
    };
    // The first column of the matrix is scale * cos and scale * sin of the angle. No rotation at
    // scale 2 gives 2 and 0; a quarter turn at scale 1 gives 0 and 1, within a tolerance because
    // the float angle is not exactly a quarter turn.
    Turn const turns[] = { { std::nullopt, 1, 1, 0 }, { std::nullopt, 2, 2, 0 }, { float(M_PI / 2), 1, 0, 1 } };
    for (auto const& t : turns) {
        ComponentFixture fx([&](Window&, App&) {
            auto icon = icon::Icon(icon::IconKind::ChevronRight).scale(t.scale);
            if (t.rotation)
                icon = decltype(icon)(std::move(icon).rotation(*t.rotation));
            return div().child(ivra::into_element(std::move(icon)));
        });
        fx.redraw();
        // The matrix is an array, which `auto` would take as a pointer into the temporary list.
        auto const sprite = sprites(fx).at(0);
        auto const& m = sprite.transformation.rotation_scale;
        EXPECT_NEAR(m[0][0], t.m00, 1e-5);
        EXPECT_NEAR(m[1][0], t.m10, 1e-5);
    }
}

// Checks three things: a sunken quad of the full 80 by 60 size, one subtle 20 px sprite on it, and
// no animation.
TEST(Image, WithoutASourceShowsTheImagePlaceholderAndNeverTheLoadingOne)
{
    ComponentFixture fx([&](Window&, App&) {
        return div().child(ivra::into_element(image::Image(ivra::ElementId::name(SharedString::from_static("photo"))).style([](ivra::StyleRefinement& s) {
            s.size = { Length::pixels(80), Length::pixels(60) };
        })));
    });
    fx.redraw();
    // Other quads may be in the scene, so one that matches in both colour and size is enough.
    bool sunken = false;
    for (auto const& quad : fx.scene().quads())
        sunken |= quad.background.solid == fx.theme().palette.sunken && quad.bounds.size.width == 80 && quad.bounds.size.height == 60;
    EXPECT_TRUE(sunken);
    auto drawn = sprites(fx);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, fx.theme().palette.fg_subtle);
    EXPECT_EQ(drawn[0].bounds.size.width, 20);
    EXPECT_FALSE(fx.tick(std::chrono::milliseconds(100))) << "nothing breathes";
}

// The values swing by 0.225 around the middle, (0.55 + 1) / 2 = 0.775: the start is the middle, a
// quarter of the cycle the top at 1, three quarters the bottom at 0.55.
TEST(Image, ThePlaceholderBreathesBetween055And1)
{
    EXPECT_FLOAT_EQ(image::breathing(0), 0.775f);
    EXPECT_FLOAT_EQ(image::breathing(0.25f), 1.0f);
    EXPECT_FLOAT_EQ(image::breathing(0.75f), 0.55f);
}

}
}

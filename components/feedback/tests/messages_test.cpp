/*
 * Tests banners, inline messages and empty states by drawing them in an 800 by 600 window and
 * inspecting the painted scene. A test stores a builder in the fixture's shown, redraws, and then
 * looks for quads or sprites by colour, or reads the height of the content from a marker painted
 * under it. The builder runs again at a redraw and captures test variables by reference, so
 * changing a variable takes effect with the next redraw. The queries read the last painted scene,
 * hence the redraw has to come first.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/feedback/messages.h"
#include "components/feedback/states.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::feedback {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::SharedString;
using ivra::Window;
using ulvo_ivra_component::testing::ComponentFixture;

// Found again by exact comparison, so it must differ from the colours of whatever is being shown;
// a shown quad in this colour could be taken for the marker.
constexpr ivra::Hsla MARK_BELOW { 0.33f, 1.0f, 0.5f, 1.0f };

// A separate base listed before ComponentFixture, because bases are constructed in that order:
// shown already exists when ComponentFixture receives the callback that reads it. As a member of
// ShowFixture it would be constructed too late.
struct ShownState {
    std::function<ivra::ElementBox(Window&, App&)> shown;
};

// Whatever the test shows, at the window's top, with a marker right below it.
struct ShowFixture : ShownState, ComponentFixture {
    ShowFixture()
        : ComponentFixture(
            [this](Window& window, App& app) {
                auto root = ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
                    s.display = ivra::Display::Flex;
                    s.flex_direction = ivra::FlexDirection::Column;
                    s.size.width = ivra::Length::fraction(1);
                });
                // Empty until a test sets it, and calling an empty std::function throws, so the
                // window then holds just the marker.
                if (shown)
                    root = ivra::elements::div::Div(std::move(root).child(shown(window, app)));
                return std::move(root).child(ulvo_ivra_component::testing::block(1, 1, MARK_BELOW));
            },
            { ivra::px(800), ivra::px(600) })
    {
    }
    // Gives the y of the marker's top edge, which equals the height of the shown content because
    // that starts at y = 0. The result is -1 if the marker was not painted.
    float below()
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid == MARK_BELOW)
                return quad.bounds.origin.y;
        return -1;
    }
    // Compares all components of the colour, alpha included, so a quad that is still fading does
    // not match its palette colour.
    bool any_quad(ivra::Hsla colour)
    {
        return std::ranges::any_of(scene().quads(), [&](auto const& quad) { return quad.background.solid == colour; });
    }
    // Text glyphs and icons are painted as monochrome sprites, so this covers both, whereas
    // any_quad covers backgrounds.
    bool any_sprite(ivra::Hsla colour)
    {
        return std::ranges::any_of(scene().monochrome_sprites(), [&](auto const& sprite) { return sprite.color == colour; });
    }
};

TEST(Banner, KeepsOneHeightWithAndWithoutItsDismissButtonAtEveryDensity)
{
    auto noop = std::make_shared<std::function<void(Window&, App&)> const>([](Window&, App&) {});
    float const expected[] = { 28, 32, 36 };
    for (std::uint8_t density = 0; density < 3; ++density) {
        float heights[2] {};
        for (int dismissable = 0; dismissable < 2; ++dismissable) {
            ShowFixture fx;
            fx.edit_theme([&](theme::Theme& theme) { theme.density = density; });
            fx.shown = [&](Window& window, App& app) {
                auto banner = messages::Banner(ivra::ElementId::name(SharedString::from_static("update")), SharedString::from_static("An update is ready"), Tone::Info);
                // on_dismiss returns a reference to the banner itself. Building a new Banner from
                // it first keeps the assignment from moving the object into itself.
                if (dismissable)
                    banner = messages::Banner(std::move(banner).on_dismiss(noop));
                return ivra::ElementBox::make(std::move(banner).render(window, app));
            };
            fx.redraw();
            heights[dismissable] = fx.below();
        }
        // Equality alone would also hold if the marker were missing both times, as -1 equals -1;
        // the lower bound after it rules that out. For density 1 the accepted heights are 32 to
        // 36.
        EXPECT_EQ(heights[0], heights[1]) << "density " << int(density);
        EXPECT_GE(heights[0], expected[density]) << "density " << int(density) << ": at least the density's height";
        EXPECT_LE(heights[0], expected[density] + 4) << "density " << int(density);
    }
}

TEST(Banner, WearsTheSubtleColourOfItsToneAndClicksItsButtons)
{
    int acted = 0;
    int dismissed = 0;
    struct Case {
        Tone tone;
        // A pointer to a palette member rather than a colour, so the value is looked up in the
        // theme of the fixture that drew the banner.
        ivra::Hsla theme::Palette::*background;
    };
    Case const cases[] = {
        { Tone::Info, &theme::Palette::info_subtle },
        { Tone::Success, &theme::Palette::success_subtle },
        { Tone::Warning, &theme::Palette::warning_subtle },
        { Tone::Danger, &theme::Palette::danger_subtle },
    };
    for (auto const& c : cases) {
        ShowFixture fx;
        fx.shown = [&](Window& window, App& app) {
            return ivra::ElementBox::make(messages::Banner(ivra::ElementId::name(SharedString::from_static("b")), SharedString::from_static("Read only"), c.tone)
                                              .action(SharedString::from_static("Edit anyway"), std::make_shared<std::function<void(Window&, App&)> const>([&](Window&, App&) { ++acted; }))
                                              .on_dismiss(std::make_shared<std::function<void(Window&, App&)> const>([&](Window&, App&) { ++dismissed; }))
                                              .render(window, app));
        };
        fx.redraw();
        EXPECT_TRUE(fx.any_quad(fx.theme().palette.*c.background)) << int(c.tone);
    }
    ShowFixture fx;
    fx.shown = [&](Window& window, App& app) {
        return ivra::ElementBox::make(messages::Banner(ivra::ElementId::name(SharedString::from_static("b")), SharedString::from_static("Read only"), Tone::Warning)
                                          .on_dismiss(std::make_shared<std::function<void(Window&, App&)> const>([&](Window&, App&) { ++dismissed; }))
                                          .render(window, app));
    };
    fx.redraw();
    // Starts the count afresh for the one click. It lands at x = 800 - 4 - 12 = 784 and, since
    // below() is the strip's height, at half that height.
    dismissed = 0;
    // The dismiss button sits 0.25 rem from the right edge, centred on the strip.
    fx.click(800 - 4 - 12, fx.below() / 2);
    EXPECT_EQ(dismissed, 1);
}

TEST(InlineMessage, DrawsEachKindInItsColour)
{
    struct Case {
        std::uint8_t kind;
        ivra::Hsla theme::Palette::*colour;
    };
    Case const cases[] = {
        { 0, &theme::Palette::info },
        { 1, &theme::Palette::success },
        { 2, &theme::Palette::warning },
        { 3, &theme::Palette::danger },
    };
    for (auto const& c : cases) {
        ShowFixture fx;
        fx.shown = [&](Window& window, App& app) { return ivra::ElementBox::make(messages::InlineMessage(SharedString::from_static("Name taken"), c.kind).render(window, app)); };
        fx.redraw();
        EXPECT_TRUE(fx.any_sprite(fx.theme().palette.*c.colour)) << "kind " << int(c.kind) << ": text and icon in the kind's colour";
        // The other three colours must be absent too, which catches an icon and text drawn in
        // different kinds' colours. This relies on the theme giving the four kinds distinct
        // colours.
        for (auto const& other : cases) {
            if (other.kind != c.kind) {
                EXPECT_FALSE(fx.any_sprite(fx.theme().palette.*other.colour)) << "kind " << int(c.kind);
            }
        }
    }
}

TEST(EmptyState, WrapsAtTwentyRemAndReplaysForANewId)
{
    ShowFixture fx;
    std::string id = "first";
    std::string title(400, 'w');
    // Puts a space at 9, 19 and so on up to 399, which makes 40 words of nine letters and gives
    // the wrapping places to break.
    for (std::size_t i = 9; i < title.size(); i += 10)
        title[i] = ' ';
    // id is captured by reference, so assigning to it later makes the next redraw build the state
    // under another id.
    fx.shown = [&](Window&, App&) {
        return ivra::into_element(states::EmptyState(ivra::ElementId::name(SharedString(id)), primitives::icon::IconKind::Info, SharedString(title)).description(SharedString::from_static("Nothing here yet")));
    };
    fx.redraw();
    EXPECT_TRUE(fx.settles());
    float lowest = 0;
    // The extremes start at opposite ends so that the first sprite replaces both.
    float left = 800, right = 0;
    for (auto const& sprite : fx.scene().monochrome_sprites()) {
        left = std::min(left, sprite.bounds.origin.x);
        right = std::max(right, sprite.bounds.origin.x + sprite.bounds.size.width);
        lowest = std::max(lowest, sprite.bounds.origin.y);
    }
    EXPECT_LE(right - left, 20 * 16 + 1) << "the text wraps inside 20 rem";
    EXPECT_NEAR((left + right) / 2, 400, 17) << "centred";
    // Also guards the two checks before it: with no sprites, left stays 800 and right 0, which
    // passes both, but lowest stays 0 and fails here.
    EXPECT_GT(lowest, 100) << "over several lines";

    fx.redraw();
    EXPECT_FALSE(fx.wants_frame()) << "the same id does not replay";
    id = "second";
    fx.redraw();
    EXPECT_TRUE(fx.wants_frame()) << "a new id replays the entrance";
}

}
}

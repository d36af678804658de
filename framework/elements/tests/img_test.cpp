// The image element on the headless platform with its manual clock: sizing from the image, frames
// advanced by their delays, the placeholder and the fallback.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "framework/elements/img.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using namespace std::chrono_literals;
using elements::img::Img;
using elements::img::img;
using elements::img::ImgState;
using testing::Block;
using testing::sized;
using testing::TestView;
using testing::WindowFixture;

Hsla const GREEN { 1 / 3.0f, 1, 0.5f, 1 };
Hsla const GREY { 0, 0, 0.5f, 1 };

// Frames of the given widths, 10 pixels high, each shown for its delay in milliseconds.
SharedImage frames(std::vector<std::uint32_t> widths, std::vector<std::uint32_t> delays = {}, float scale = 1)
{
    auto image = std::make_shared<DecodedImage>();
    image->id = next_image_id();
    image->scale_factor = scale;
    for (std::size_t i = 0; i < widths.size(); ++i)
        image->frames.push_back(ImageFrame { std::vector<std::uint8_t>(std::size_t(widths[i]) * 10 * 4, 200), widths[i], 10, 0, 0,
            FrameDelay { i < delays.size() ? delays[i] : 0, 1 } });
    return image;
}

SharedImage picture(std::uint32_t width, std::uint32_t height, float scale = 1)
{
    auto image = std::make_shared<DecodedImage>();
    image->id = next_image_id();
    image->scale_factor = scale;
    image->frames.push_back(ImageFrame { std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255), width, height });
    return image;
}

ElementBox swatch(Hsla color)
{
    return ElementBox::make(Block { sized(5, 5), color });
}

// A window whose root view shows what `build` makes, inside a row.
struct Shown {
    WindowFixture fx;
    std::function<ElementBox()> build;
    std::pair<WindowHandle<TestView>, Entity<TestView>> opened;
    Entity<TestView> root;
    AnyWindowHandle handle;

    explicit Shown(std::function<ElementBox()> make)
        : build(std::move(make))
        , opened(fx.open([this](Window&, Context<TestView>&) {
            std::vector<ElementBox> children;
            children.push_back(build());
            return ElementBox::make(Block { .style = testing::row(), .children = std::move(children) });
        }))
        , root(opened.second)
        , handle(opened.first.any())
    {
        fx.frame();
    }

    platform::HeadlessDispatcher& dispatcher() { return *fx.app.dispatcher; }
    void redraw(platform::Duration later = 0ms)
    {
        dispatcher().advance_clock(later);
        fx.update([&](App& app) { app.notify(root.entity_id()); });
        fx.frame();
    }
    // Lets timers that came due notify, then draws what they asked for.
    void settle(platform::Duration later = 0ms)
    {
        dispatcher().advance_clock(later);
        dispatcher().run_until_parked();
        fx.frame();
    }
    template<typename F>
    auto scene(F&& read)
    {
        return fx.in_window(handle, [&](Window& window, App&) { return read(window.rendered_frame().scene); }).value();
    }
    // Device bounds of the one image painted, if one was.
    std::optional<scene::ScaledBounds> sprite()
    {
        return scene([](Scene& scene) -> std::optional<scene::ScaledBounds> {
            if (scene.polychrome_sprites().empty())
                return std::nullopt;
            return scene.polychrome_sprites().front().bounds;
        });
    }
    float shown_width() { return sprite() ? sprite()->size.width : -1; }
    std::size_t quads()
    {
        return scene([](Scene& scene) { return scene.quads().size(); });
    }
    bool has_quad_of(Hsla color)
    {
        return scene([&](Scene& scene) {
            for (auto const& quad : scene.quads())
                if (quad.background == Background::solid_color(color))
                    return true;
            return false;
        });
    }
};

TEST(Img, TakesItsNaturalSizeOnAutomaticAxes)
{
    struct Case {
        char const* name;
        Length width, height;
        std::uint32_t image_w, image_h;
        float scale;
        float want_w, want_h;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "width set, raster", Length::pixels(100), Length::auto_(), 200, 100, 1, 100, 50 },
             { "width set, svg", Length::pixels(100), Length::auto_(), 200, 100, 2, 100, 50 },
             { "both auto, raster", Length::auto_(), Length::auto_(), 200, 100, 1, 200, 100 },
             { "both auto, svg", Length::auto_(), Length::auto_(), 200, 100, 2, 100, 50 },
             { "height in rems", Length::auto_(), Length::rems(2), 300, 100, 1, 96, 32 },
             { "both set", Length::pixels(40), Length::pixels(30), 300, 100, 1, 40, 30 },
         }) {
        Shown s([&] {
            return ElementBox::make(img({ picture(c.image_w, c.image_h, c.scale) }).object_fit(ObjectFit::Fill).size(c.width, c.height));
        });
        auto painted = s.sprite();
        ASSERT_TRUE(painted) << c.name;
        EXPECT_EQ(painted->size.width, c.want_w) << c.name;
        EXPECT_EQ(painted->size.height, c.want_h) << c.name;
    }
}

TEST(Img, CarriesLatenessIntoTheNextFrame)
{
    ImgState state;
    auto image = frames({ 10, 20, 30 }, { 100, 100, 100 });
    platform::Instant start {};
    elements::img::advance_frame(state, *image, start);
    EXPECT_EQ(state.frame_index, 0u);
    elements::img::advance_frame(state, *image, start + 250ms);
    EXPECT_EQ(state.frame_index, 1u) << "one frame per layout however late";
    EXPECT_EQ(*state.last_frame_time, start + 100ms) << "150 ms late";
    elements::img::advance_frame(state, *image, start + 250ms);
    EXPECT_EQ(state.frame_index, 2u) << "the lateness ends the next frame at once";
    EXPECT_EQ(*state.last_frame_time, start + 200ms);
    elements::img::advance_frame(state, *image, start + 299ms);
    EXPECT_EQ(state.frame_index, 2u);
    elements::img::advance_frame(state, *image, start + 300ms);
    EXPECT_EQ(state.frame_index, 0u) << "and round again";
}

// A source the test makes ready or failed by hand.
struct Pending {
    std::optional<ImageLoadResult> answer;
    ImageSource source()
    {
        return { std::make_shared<std::function<std::optional<ImageLoadResult>(Window&, App&)> const>(
            [this](Window&, App&) { return answer; }) };
    }
};

TEST(Img, WithoutAnIdShowsNothingUntilTheImageArrives)
{
    Pending pending;
    Shown s([&] { return ElementBox::make(img(pending.source()).with_loading([] { return swatch(GREY); })); });
    s.settle(1s);
    s.redraw();
    EXPECT_FALSE(s.has_quad_of(GREY));
    EXPECT_FALSE(s.sprite());
    pending.answer = ImageLoadResult(picture(8, 6));
    s.redraw();
    ASSERT_TRUE(s.sprite());
    EXPECT_EQ(s.sprite()->size.width, 8);
}

TEST(Img, AMissingFileIsReadOnceLoggedOnceAndShowsTheFallback)
{
    ASSERT_TRUE(testing::capture_logs());
    testing::take_logs();
    base::testing::TempDir dir;
    auto missing = ImageSource { ImageResource::path(SharedString((dir / "none.png").string())) };
    Shown s([&] { return ElementBox::make(img(missing).id(ElementId::name("gone")).with_fallback([] { return swatch(GREEN); })); });
    s.settle();
    EXPECT_TRUE(s.has_quad_of(GREEN));
    for (int frame = 0; frame < 100; ++frame) {
        s.redraw(16ms);
        s.fx.app.dispatcher->run_until_parked();
    }
    EXPECT_TRUE(s.has_quad_of(GREEN));
    auto size = s.fx.update([](App& app) { return app.asset_cache().size(); });
    EXPECT_EQ(size, 1u);
    int failures = 0;
    for (auto const& line : testing::take_logs())
        failures += line.find("Failed to load asset: Io(") != std::string::npos;
    EXPECT_EQ(failures, 1);
}

}
}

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

// GREY marks the placeholder and GREEN the fallback in the tests below, so the colour of a painted
// quad tells which of the two is on screen. has_quad_of compares backgrounds exactly, so a swatch
// has to be built from the same constant that is searched for.
Hsla const GREEN { 1 / 3.0f, 1, 0.5f, 1 };
Hsla const GREY { 0, 0, 0.5f, 1 };

// Frames of the given widths, 10 pixels high, each shown for its delay in milliseconds.
SharedImage frames(std::vector<std::uint32_t> widths, std::vector<std::uint32_t> delays = {}, float scale = 1)
{
    auto image = std::make_shared<DecodedImage>();
    image->id = next_image_id();
    image->scale_factor = scale;
    // The list of delays may be shorter than that of widths: frames past its end get a delay of 0.
    // Each buffer holds four bytes per pixel, so a frame 20 wide takes 20 * 10 * 4 = 800 bytes.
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
    // Members are initialised in the order declared here, and the order matters: opening the
    // window uses fx and hands over a callback that reads build, and root and handle are taken
    // from opened. The callback holds this, so a Shown has to stay where it was constructed.
    WindowFixture fx;
    std::function<ElementBox()> build;
    std::pair<WindowHandle<TestView>, Entity<TestView>> opened;
    Entity<TestView> root;
    AnyWindowHandle handle;

    // make runs again on each render of the root view, so whatever it captures by reference is
    // read afresh and has to outlive the window.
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
    // Notifies the root view itself, so the view renders even when no timer or load asked for it.
    // Tasks the draw spawned are not run here; a test that counts timers afterwards calls
    // run_until_parked first.
    void redraw(platform::Duration later = 0ms)
    {
        dispatcher().advance_clock(later);
        fx.update([&](App& app) { app.notify(root.entity_id()); });
        fx.frame();
    }
    // Lets timers that came due notify, draws what they asked for, and starts what the draw
    // spawned, so the timers it set wait from this instant.
    void settle(platform::Duration later = 0ms)
    {
        dispatcher().advance_clock(later);
        dispatcher().run_until_parked();
        fx.frame();
        dispatcher().run_until_parked();
    }
    // Reads the frame last rendered and draws nothing, so a change shows up only after redraw,
    // settle or fx.frame.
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
    // No frame is -1 wide, so a missing image fails a width comparison instead of dereferencing an
    // empty optional.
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
    // The last two fields are the painted size expected. With scale 2, a 200 by 100 image counts
    // as 100 by 50. A lone width of 100 gives a height of 100 * 100 / 200 = 50, and a height of 2
    // rems, 32 pixels, gives 32 * 300 / 100 = 96 across. With both axes set, the image's
    // proportions play no part.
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
        // Fill stretches the image over the element's whole box, so the bounds of the sprite give
        // the size that layout chose, even where a 40 by 30 box holds a 3:1 image.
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
    // The first call only starts the timing. After that a finished frame moves last_frame_time on
    // by its own delay, not to the current instant: at 250 ms it becomes 100, which leaves 150 ms
    // counted against the second frame.
    elements::img::advance_frame(state, *image, start);
    EXPECT_EQ(state.frame_index, 0u);
    elements::img::advance_frame(state, *image, start + 250ms);
    EXPECT_EQ(state.frame_index, 1u) << "one frame per layout however late";
    EXPECT_EQ(*state.last_frame_time, start + 100ms) << "150 ms late";
    // The same instant again: 250 - 100 = 150 ms already exceeds the second frame's 100 ms, so the
    // index moves with no time passing. The third frame then counts from 200, holds at 299 and
    // ends at 300.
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
    // Empty means still loading; a value is either the image or the error.
    std::optional<ImageLoadResult> answer;
    ImageSource source()
    {
        // The function reads answer through this, so a Pending is declared before the Shown that
        // uses it and is destroyed after it.
        return { std::make_shared<std::function<std::optional<ImageLoadResult>(Window&, App&)> const>(
            [this](Window&, App&) { return answer; }) };
    }
};

TEST(Img, WithoutAnIdShowsNothingUntilTheImageArrives)
{
    Pending pending;
    Shown s([&] { return ElementBox::make(img(pending.source()).with_loading([] { return swatch(GREY); })); });
    // A full second is well past the point at which an image with an id shows its placeholder, so
    // time is not what keeps the grey swatch away.
    s.settle(1s);
    s.redraw();
    EXPECT_FALSE(s.has_quad_of(GREY));
    EXPECT_FALSE(s.sprite());
    pending.answer = ImageLoadResult(picture(8, 6));
    // Setting answer notifies nobody; the view has to be drawn again to ask the source.
    s.redraw();
    ASSERT_TRUE(s.sprite());
    EXPECT_EQ(s.sprite()->size.width, 8);
}

// Frames of 10, 20 and 30 pixels' width, each shown for its delay: the width painted tells which
// frame is on screen.
struct Animated : Shown {
    explicit Animated(SharedImage image)
        : Shown([image] { return ElementBox::make(img({ image }).id(ElementId::name("anim")).object_fit(ObjectFit::Fill)); })
    {
    }
    // Counts every timer pending on the dispatcher, not just the image's, so a test expecting 1
    // also relies on nothing else in the window waiting.
    std::size_t timers() { return dispatcher().pending_timer_count(); }
    bool wants_display_frame()
    {
        return fx.in_window(handle, [](Window& window, App&) { return window.has_next_frame_callbacks(); }).value();
    }
    void activate(bool active)
    {
        fx.platform_window().simulate_active_status_change(active);
        settle();
    }
    int renders() { return fx.renders(root); }
};

TEST(Img, AnAnimationWakesWhenItsFrameEndsInsteadOfDrawingEveryDisplayFrame)
{
    Animated a(frames({ 10, 20, 30 }, { 100, 300, 50 }));
    a.activate(true);
    EXPECT_EQ(a.shown_width(), 10);
    EXPECT_FALSE(a.wants_display_frame()) << "no display frames while the first frame shows";
    EXPECT_EQ(a.timers(), 1u);

    auto renders = a.renders();
    // Five steps of 16 ms reach 80 ms, short of the first frame's 100.
    for (int i = 0; i < 5; ++i) {
        a.dispatcher().advance_clock(16ms);
        a.dispatcher().run_until_parked();
        a.fx.frame();
    }
    EXPECT_EQ(a.renders(), renders) << "nothing drawn before the frame ends";
    EXPECT_EQ(a.shown_width(), 10);

    // The steps leave the clock at 100, 399, 400, 450 and 550 ms. The second frame is thus checked
    // one millisecond before its end and at it, and the last two steps show the wrap to the first
    // frame, which again gets its full 100 ms.
    struct Step {
        platform::Duration later;
        float width;
    };
    // From 80 ms: the first frame ends at 100, the second at 400, the third at 450.
    for (auto const& step : std::initializer_list<Step> { { 20ms, 20 }, { 299ms, 20 }, { 1ms, 30 }, { 50ms, 10 }, { 100ms, 20 } }) {
        a.settle(step.later);
        EXPECT_EQ(a.shown_width(), step.width);
        EXPECT_EQ(a.timers(), 1u) << "one wake-up waits at a time";
        EXPECT_FALSE(a.wants_display_frame());
    }

    // A draw for the view's own reasons halfway through the 300 ms frame keeps the one wake-up.
    renders = a.renders();
    // The second frame began at 550 ms and ends at 850. This draw comes at 700, and the two
    // settles below reach 849 and 850, so the first adds no render and the second adds one.
    a.redraw(150ms);
    a.dispatcher().run_until_parked();
    EXPECT_EQ(a.shown_width(), 20);
    EXPECT_EQ(a.timers(), 1u);
    a.settle(149ms);
    EXPECT_EQ(a.renders(), renders + 1);
    a.settle(1ms);
    EXPECT_EQ(a.renders(), renders + 2) << "the end of the frame draws once";
    EXPECT_EQ(a.shown_width(), 30);
}

TEST(Img, AnInactiveWindowOrReducedMotionHoldsTheFrameAndWaitsForNothing)
{
    Animated a(frames({ 10, 20, 30 }, { 100, 100, 100 }));
    a.activate(true);
    a.settle(100ms);
    EXPECT_EQ(a.shown_width(), 20);

    a.activate(false);
    a.redraw(10ms);
    a.dispatcher().run_until_parked();
    auto renders = a.renders();
    // The second frame would have ended within this second, so a wake-up left over from the active
    // time would show as an extra render.
    a.settle(1s);
    EXPECT_EQ(a.renders(), renders) << "an inactive window is not woken";
    EXPECT_EQ(a.timers(), 0u);
    EXPECT_EQ(a.shown_width(), 20);

    // Active again, the timing starts afresh: a whole frame's delay from the first layout.
    a.activate(true);
    // The time spent inactive is not carried over as lateness; if it were, the frame would change
    // at once rather than after 99 + 1 ms.
    a.settle(99ms);
    EXPECT_EQ(a.shown_width(), 20);
    a.settle(1ms);
    EXPECT_EQ(a.shown_width(), 30);

    // The window is still active here, so reduced motion alone has to hold the frame.
    a.fx.update([](App& app) { app.set_reduce_motion(true); });
    a.redraw();
    a.dispatcher().run_until_parked();
    renders = a.renders();
    a.settle(1s);
    EXPECT_EQ(a.renders(), renders);
    EXPECT_EQ(a.timers(), 0u);
    EXPECT_EQ(a.shown_width(), 30);
}

TEST(Img, ShowsThePlaceholderFromTheDelayedDrawThenTheFallback)
{
    Pending pending;
    Shown s([&] {
        return ElementBox::make(img(pending.source()).id(ElementId::name("slow")).with_loading([] { return swatch(GREY); }).with_fallback([] {
            return swatch(GREEN);
        }));
    });
    // Starts what the first draw spawned, so the delay counts from here: the steps below reach
    // 150, 200 and 201 ms.
    s.dispatcher().run_until_parked();
    EXPECT_FALSE(s.has_quad_of(GREY)) << "no placeholder at first";
    s.redraw(150ms);
    EXPECT_FALSE(s.has_quad_of(GREY)) << "nor before the delay";

    // Nothing but the delay's own wake-up draws the view here, and only once strictly more than
    // the delay has passed, when the placeholder may show.
    auto renders = s.fx.renders(s.root);
    s.settle(50ms);
    EXPECT_EQ(s.fx.renders(s.root), renders) << "no wake-up at exactly the delay";
    s.settle(1ms);
    EXPECT_EQ(s.fx.renders(s.root), renders + 1) << "the delay woke the view";
    EXPECT_TRUE(s.has_quad_of(GREY)) << "the draw the delay caused shows the placeholder";

    s.redraw(100ms);
    EXPECT_TRUE(s.has_quad_of(GREY));
    pending.answer = ImageLoadResult(ImageLoadError::other(base::Error::other("gone")));
    s.redraw();
    EXPECT_FALSE(s.has_quad_of(GREY));
    EXPECT_TRUE(s.has_quad_of(GREEN));
    EXPECT_FALSE(s.sprite());
}

TEST(Img, AMissingFileIsReadOnceLoggedOnceAndShowsTheFallback)
{
    ASSERT_TRUE(testing::capture_logs());
    // Drops lines captured before this test, which would otherwise be counted at the end.
    testing::take_logs();
    base::testing::TempDir dir;
    auto missing = ImageSource { ImageResource::path(SharedString((dir / "none.png").string())) };
    Shown s([&] { return ElementBox::make(img(missing).id(ElementId::name("gone")).with_fallback([] { return swatch(GREEN); })); });
    s.settle();
    EXPECT_TRUE(s.has_quad_of(GREEN));
    // Each of the hundred draws asks for the same path again. The single cache entry and the
    // single log line below show that the failure is kept and the file is not read again.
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

/*
 * Plays the part of the windowing system for headless windows, then checks the tile bookkeeping of
 * the in-memory atlas. A window test opens a window through the platform, registers callbacks on
 * the PlatformWindow interface and triggers them with the simulate calls of the HeadlessWindow
 * behind it. What the window remembers, such as its last scene, pointer position or requests, is
 * then read back. Callbacks capture test locals by reference, so those locals must outlive the
 * last simulated event.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/platform/headless/headless_platform.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/memory_atlas.h"
#include "framework/platform/tests/demo_scene.h"

using namespace ivra;
using namespace ivra::platform;
using namespace ivra::platform::headless;

namespace {

WindowParams params(float width = 320, float height = 240)
{
    WindowParams params;
    params.bounds = { { px(10), px(20) }, { px(width), px(height) } };
    params.title = "headless";
    return params;
}

HeadlessWindow& as_headless(std::unique_ptr<PlatformWindow>& window)
{
    // The cast is unchecked, so pass only windows opened by a HeadlessPlatform. The reference is
    // good only while the unique_ptr still holds the window.
    return static_cast<HeadlessWindow&>(*window);
}

}

TEST(HeadlessPlatform, HandsInjectedInputToTheWindowInOrderAndRemembersPointerState)
{
    HeadlessPlatform platform;
    auto window = *platform.open_window(params());
    auto& headless = as_headless(window);
    std::vector<std::size_t> kinds;
    window->on_input([&](PlatformInput input) {
        kinds.push_back(input.index());
        // Only a key press sets default_prevented, so the true value checked below shows that the
        // handler's own answer travels back through simulate_input.
        return DispatchEventResult { .propagate = false, .default_prevented = std::holds_alternative<KeyDownEvent>(input) };
    });

    Modifiers shift { .shift = true };
    headless.simulate_input(MouseMoveEvent { { px(5), px(6) }, std::nullopt, shift });
    headless.simulate_input(MouseDownEvent { { px(7), px(8) }, 2, MouseButton::Left, {}, false });
    headless.simulate_input(MouseExitedEvent { { px(400), px(400) }, std::nullopt, {} });
    headless.simulate_input(ModifiersChangedEvent { shift, true });
    auto answer = headless.simulate_input(KeyDownEvent { Keystroke { shift, "a", "A" }, false, true });

    // These are positions in the PlatformInput variant: move 6, press 3, exit 7, modifiers change
    // 2, key down 0. Reordering its alternatives changes this list even when delivery still works.
    EXPECT_EQ(kinds, (std::vector<std::size_t> { 6, 3, 7, 2, 0 }));
    EXPECT_FALSE(answer.propagate);
    EXPECT_TRUE(answer.default_prevented);
    EXPECT_EQ(window->mouse_position(), (LogicalPoint { px(7), px(8) })) << "an exit leaves the last position";
    // The press and the exit both carried empty modifiers, so shift must have been restored by one
    // of the events after them.
    EXPECT_EQ(window->modifiers(), shift);
    EXPECT_TRUE(window->capslock());
}

TEST(HeadlessPlatform, DeliversFramesOnlyWhenTheTestDoesAndKeepsWhatWasDrawn)
{
    HeadlessPlatform platform;
    auto window = *platform.open_window(params());
    auto& headless = as_headless(window);
    EXPECT_FALSE(headless.simulate_frame()) << "nobody listens yet";

    ivra::Scene scene;
    scene.insert_primitive(demo::quad({ 0, 0, 10, 10 }, demo::RED));
    scene.finish();
    // A failed ASSERT_TRUE returns from the lambda alone, not from the test, which carries on
    // after simulate_frame. The macro also needs a function returning void, which this lambda is.
    window->on_request_frame([&](RequestFrameOptions) { ASSERT_TRUE(window->draw(scene)); });
    EXPECT_FALSE(headless.frame_requested());
    window->request_another_frame();
    EXPECT_TRUE(headless.frame_requested());
    EXPECT_TRUE(headless.simulate_frame());
    // Delivering the frame uses up the request; another frame needs a new one.
    EXPECT_FALSE(headless.frame_requested());
    EXPECT_EQ(headless.frames_drawn(), 1u);
    // Asserted rather than expected, because the next line indexes the first quad.
    ASSERT_EQ(headless.last_scene().quads().size(), 1u);
    EXPECT_EQ(headless.last_scene().quads()[0].bounds, (DeviceBounds { 0, 0, 10, 10 }));
    EXPECT_FALSE(headless.last_pixels()) << "no renderer, no pixels";
}

TEST(HeadlessPlatform, RendersFramesIntoPixelsWithAnOffscreenRenderer)
{
    HeadlessPlatform platform;
    platform.set_scale_factor(2);
    auto window = *platform.open_window(params(160, 120));
    auto& headless = as_headless(window);
    // The 1 x 1 starting size is a placeholder: the pixels checked below have the window's device
    // size, so the target has to grow before the frame is read back.
    auto renderer = gles::GlesRenderer::create_offscreen({ 1, 1 });
    // Where no offscreen renderer can be created, the test stops here as a failure carrying the
    // error text; it is not skipped.
    ASSERT_TRUE(renderer) << renderer.error().text();
    headless.attach_renderer(std::move(*renderer));
    // Built against the window's atlas, which is now the renderer's.
    auto scene = demo::build(*window->sprite_atlas());
    window->on_request_frame([&](RequestFrameOptions) { ASSERT_TRUE(window->draw(scene)); });
    headless.simulate_frame();
    ASSERT_TRUE(headless.last_pixels());
    EXPECT_EQ(headless.last_pixels()->size, demo::SIZE) << "160 x 120 logical pixels at scale 2";
    auto red = headless.last_pixels()->pixel(60, 50);
    EXPECT_EQ(red, 0xff0000ffu);
}

TEST(HeadlessPlatform, ReportsSizeScaleAndWindowStateChanges)
{
    HeadlessPlatform platform;
    auto window = *platform.open_window(params());
    auto& headless = as_headless(window);
    std::vector<std::pair<float, float>> resizes;
    // Keeps the width and scale of each report, which is enough to tell the three changes below
    // apart.
    window->on_resize([&](LogicalSize size, float scale) { resizes.emplace_back(size.width.value, scale); });

    headless.simulate_resize({ px(400), px(300) }, 1.5f);
    EXPECT_EQ(window->content_size(), (LogicalSize { px(400), px(300) }));
    EXPECT_EQ(window->scale_factor(), 1.5f);

    window->zoom();
    EXPECT_TRUE(window->is_maximized());
    EXPECT_EQ(window->window_bounds().state, WindowBounds::State::Maximized);
    EXPECT_EQ(window->content_size().width, px(1920));
    // zoom is a toggle. The second call goes back to the 400 x 300 set by simulate_resize, not to
    // the 320 x 240 the window was opened with.
    window->zoom();
    EXPECT_FALSE(window->is_maximized());
    EXPECT_EQ(window->content_size(), (LogicalSize { px(400), px(300) }));
    // Both zoom calls report through the same callback as a resize, and the scale stays 1.5
    // throughout.
    EXPECT_EQ(resizes, (std::vector<std::pair<float, float>> { { 400, 1.5f }, { 1920, 1.5f }, { 400, 1.5f } }));

    window->set_client_inset(12);
    EXPECT_EQ(headless.client_inset(), 12) << "remembered whether or not anything draws it";
}

TEST(HeadlessPlatform, IgnoresResizeRequestsOfAFixedSizeWindow)
{
    HeadlessPlatform platform;
    auto fixed_params = params();
    fixed_params.resizable = false;
    auto fixed = *platform.open_window(fixed_params);
    auto resizable = *platform.open_window(params());
    fixed->start_window_resize(ResizeEdge::Right);
    fixed->start_window_move();
    resizable->start_window_resize(ResizeEdge::Right);
    // Only the resize is dropped for the fixed window; the move request made after it is still
    // recorded.
    EXPECT_EQ(as_headless(fixed).window_requests(), std::vector<std::string> { "move" });
    EXPECT_EQ(as_headless(resizable).window_requests(), std::vector<std::string> { "resize 2" });
}

TEST(HeadlessPlatform, ClosesOnlyWhenTheWindowAgreesAndOnlyOnce)
{
    HeadlessPlatform platform;
    auto window = *platform.open_window(params());
    auto& headless = as_headless(window);
    bool agree = false;
    int closed = 0;
    // Captured by reference, so flipping agree later changes the answer without registering a new
    // callback.
    window->on_should_close([&] { return agree; });
    window->on_close([&] { ++closed; });
    EXPECT_FALSE(headless.simulate_close_request());
    agree = true;
    EXPECT_TRUE(headless.simulate_close_request());
    // Asking again after the close still answers true, but on_close does not run a second time, so
    // closed stays at 1.
    EXPECT_TRUE(headless.simulate_close_request());
    EXPECT_EQ(closed, 1);
    // Closing leaves the window object alive in this test; the platform's list is checked once the
    // object itself is destroyed.
    window.reset();
    EXPECT_TRUE(platform.windows().empty());
}

TEST(HeadlessPlatform, RunsUntilQuitWithWorkFromOtherThreads)
{
    HeadlessPlatform platform;
    std::vector<std::string> steps;
    platform.run([&] {
        steps.push_back("launched");
        platform.dispatcher()->dispatch([&] {
            // The background callback leaves steps alone and relays to the main thread, so the
            // vector needs no lock. quit is called from the relayed work, so if that work were
            // lost, nothing here would end run.
            platform.dispatcher()->dispatch_on_main_thread([&] {
                steps.push_back("from the background");
                platform.quit();
            },
                Priority::Medium);
        },
            Priority::Medium);
    });
    EXPECT_EQ(steps, (std::vector<std::string> { "launched", "from the background" }));
}

TEST(MemoryAtlas, NumbersTilesAndTexturesFromOneCounterAndKeepsKindsApart)
{
    MemoryAtlas atlas;
    int builds = 0;
    auto raster = [&](int width, int height) {
        // The builder is called after raster has returned, so width and height are captured by
        // value; builds is a reference to the test's counter, which lives long enough.
        return [&builds, width, height]() -> base::Result<std::optional<AtlasRaster>> {
            ++builds;
            return AtlasRaster { { width, height }, {} };
        };
    };
    struct Case {
        AtlasKey key;
        std::uint32_t texture_index;
        std::uint32_t tile_id;
        std::uint32_t kind;
    };
    // Each new key takes two numbers from the shared counter, first for its texture and then for
    // its tile: the fourth key gets 7 and 8. Plain glyphs and vector images expect kind 0, emoji
    // and image frames kind 1, subpixel glyphs kind 2.
    for (auto const& [key, texture_index, tile_id, kind] : std::initializer_list<Case> {
             { RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { 1 } }, 1, 2, 0 },
             { RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { 2 }, .is_emoji = true }, 3, 4, 1 },
             { RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { 3 }, .subpixel_rendering = true }, 5, 6, 2 },
             { VectorImageKey { "icons/x.svg", 32, 32 }, 7, 8, 0 },
             { ImageFrameKey { 9, 0 }, 9, 10, 1 },
         }) {
        auto tile = atlas.get_or_insert(key, raster(4, 3));
        // Two layers are checked before the tile is read: the call succeeded, and it produced a
        // tile.
        ASSERT_TRUE(tile && *tile);
        EXPECT_EQ((*tile)->texture_id.index, texture_index);
        EXPECT_EQ((*tile)->tile_id, tile_id);
        EXPECT_EQ((*tile)->texture_id.kind, kind);
        // Even keys of the same kind get separate textures, so every tile in this table starts at
        // the origin.
        EXPECT_EQ((*tile)->bounds, (AtlasBounds { 0, 0, 4, 3 }));
    }
    EXPECT_EQ(builds, 5);
    EXPECT_TRUE(atlas.get_or_insert(ImageFrameKey { 9, 0 }, raster(1, 1)));
    EXPECT_EQ(builds, 5) << "a stored key builds nothing";
    atlas.remove(ImageFrameKey { 9, 0 });
    EXPECT_EQ(atlas.tile_count(), 4u);
    // A builder may succeed without a raster. The call then counts as a success holding no tile,
    // which callers must tell apart from an error.
    auto empty = atlas.get_or_insert(ImageFrameKey { 10, 0 }, [] { return base::Result<std::optional<AtlasRaster>>(std::nullopt); });
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
}

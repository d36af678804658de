// Frame time of the GLES renderer offscreen (Mesa llvmpipe without a GPU): 5 000 quads and 2 000
// glyph sprites in one frame, drawn and finished; a frame of fifteen 256 x 256 document tiles
// of which one is new, as each frame of scrolling or typing brings one; and the frames of a first
// screen whose tiles arrive two at a time, each drawn only where it changed and read back as a
// window that takes its frames as images does. Run by hand: build/bench/platform_renderer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "framework/platform/gles/gles_renderer.h"
#include "framework/scene/scene.h"

using namespace ivra;
using namespace ivra::platform;

namespace {

constexpr DeviceSize SIZE { 1280, 800 };

Scene frame_scene(PlatformAtlas& atlas)
{
    std::mt19937 random(7);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    DeviceBounds everywhere { 0, 0, float(SIZE.width), float(SIZE.height) };
    Scene scene;
    for (int i = 0; i < 5000; ++i) {
        Quad quad;
        quad.bounds = { uniform(0, 1200), uniform(0, 760), uniform(8, 120), uniform(8, 40) };
        quad.content_mask = everywhere;
        quad.background.solid = { uniform(0, 1), 0.6f, 0.5f, 1 };
        quad.corner_radii = Corners<float>::all(i % 3 == 0 ? 4.0f : 0.0f);
        quad.border_widths = Edges<float>::all(i % 4 == 0 ? 1.0f : 0.0f);
        quad.border_color = { 0, 0, 0, 1 };
        scene.insert_primitive(quad);
    }
    // A hundred distinct glyphs of 10 x 14 coverage, as a line of text would use them.
    for (int i = 0; i < 2000; ++i) {
        auto glyph = std::uint32_t(i % 100);
        auto tile = atlas.get_or_insert(RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { glyph }, .font_size = ivra::px(14) }, [glyph] {
            AtlasRaster raster { { 10, 14 }, std::vector<std::uint8_t>(140) };
            for (std::size_t p = 0; p < raster.bytes.size(); ++p)
                raster.bytes[p] = std::uint8_t((p * 37 + glyph * 11) % 256);
            return base::Result<std::optional<AtlasRaster>>(raster);
        });
        MonochromeSprite sprite;
        sprite.bounds = { float(10 + (i % 120) * 10), float(10 + (i / 120) * 16), 10, 14 };
        sprite.content_mask = everywhere;
        sprite.color = { 0, 0, 0, 1 };
        sprite.tile = **tile;
        scene.insert_primitive(sprite);
    }
    scene.finish();
    return scene;
}

void FrameOf5000QuadsAnd2000Glyphs(benchmark::State& state)
{
    auto renderer = gles::GlesRenderer::create_offscreen(SIZE);
    if (!renderer) {
        state.SkipWithError(renderer.error().text().c_str());
        return;
    }
    auto scene = frame_scene(*(*renderer)->sprite_atlas());
    // The first frame uploads the atlas; steady frames are what counts.
    (void)(*renderer)->draw(scene);
    (*renderer)->finish();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto drawn = (*renderer)->draw(scene);
        (*renderer)->finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!drawn)
            state.SkipWithError(drawn.error().text().c_str());
    }
}

// Fifteen tiles in a 1100 x 720 window, the oldest replaced by a new one every frame.
void FrameOfFifteenTilesOneNew(benchmark::State& state)
{
    auto renderer = gles::GlesRenderer::create_offscreen({ 1100, 720 });
    if (!renderer) {
        state.SkipWithError(renderer.error().text().c_str());
        return;
    }
    auto& atlas = *(*renderer)->sprite_atlas();
    std::uint64_t next = 1;
    std::vector<std::pair<ImageFrameKey, AtlasTile>> shown;
    auto add = [&] {
        ImageFrameKey key { next++, 0 };
        auto tile = atlas.get_or_insert(key, [&] {
            return base::Result<std::optional<AtlasRaster>>(AtlasRaster { { 256, 256 }, std::vector<std::uint8_t>(256 * 256 * 4, std::uint8_t(next)) });
        });
        shown.emplace_back(key, **tile);
    };
    auto frame = [&] {
        Scene scene;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            PolychromeSprite sprite;
            sprite.bounds = { float(i % 5) * 256, float(i / 5) * 256, 256, 256 };
            sprite.content_mask = { 0, 0, 1100, 720 };
            sprite.tile = shown[i].second;
            scene.insert_primitive(sprite);
        }
        scene.finish();
        auto start = std::chrono::steady_clock::now();
        auto drawn = (*renderer)->draw(scene);
        (*renderer)->finish();
        if (!drawn)
            state.SkipWithError(drawn.error().text().c_str());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < 15; ++i)
        add();
    (void)frame();
    for (auto _ : state) {
        atlas.remove(shown.front().first);
        shown.erase(shown.begin());
        add();
        state.SetIterationTime(frame());
    }
}

// The fifteen tiles of a 1100 x 720 window arrive two at a time in the order a document view
// paints them, column by column, on a page of one colour with the cell cursor's outline on the
// first: each frame drawn where it changed and those areas read back. The time of all eight frames.
void FirstScreenTwoTilesAFrame(benchmark::State& state)
{
    auto renderer = gles::GlesRenderer::create_for_images({ 1100, 720 });
    if (!renderer) {
        state.SkipWithError(renderer.error().text().c_str());
        return;
    }
    auto& atlas = *(*renderer)->sprite_atlas();
    DeviceBounds window { 0, 0, 1100, 720 };
    std::uint64_t next = 1;
    std::vector<std::uint8_t> read_back;
    auto round = [&] {
        std::vector<std::pair<ImageFrameKey, AtlasTile>> shown;
        double seconds = 0;
        auto frame = [&](bool outline) {
            Scene scene;
            Quad page;
            page.bounds = window;
            page.content_mask = window;
            page.background.solid = { 0, 0, 1, 1 };
            scene.insert_primitive(page);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                PolychromeSprite sprite;
                sprite.bounds = { float(i / 3) * 256, float(i % 3) * 256, 256, 256 };
                sprite.content_mask = window;
                sprite.tile = shown[i].second;
                scene.insert_primitive(sprite);
            }
            if (outline) {
                Quad cursor;
                cursor.bounds = { 0, 0, 80, 20 };
                cursor.content_mask = window;
                cursor.border_widths = Edges<float>::all(2);
                cursor.border_color = { 0, 0, 0, 1 };
                scene.insert_primitive(cursor);
            }
            scene.finish();
            auto start = std::chrono::steady_clock::now();
            auto drawn = (*renderer)->render_changes(scene);
            if (!drawn) {
                state.SkipWithError(drawn.error().text().c_str());
                return;
            }
            for (auto const& area : *drawn)
                (void)(*renderer)->read_area(area, read_back);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        frame(false);
        seconds = 0;
        for (int i = 0; i < 15; ++i) {
            ImageFrameKey key { next++, 0 };
            auto tile = atlas.get_or_insert(key, [&] {
                return base::Result<std::optional<AtlasRaster>>(AtlasRaster { { 256, 256 }, std::vector<std::uint8_t>(256 * 256 * 4, std::uint8_t(next)) });
            });
            shown.emplace_back(key, **tile);
            if (i % 2 == 1 || i == 14)
                frame(true);
        }
        for (auto const& [key, tile] : shown)
            atlas.remove(key);
        return seconds;
    };
    (void)round();
    for (auto _ : state)
        state.SetIterationTime(round());
}

}

BENCHMARK(FirstScreenTwoTilesAFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FrameOfFifteenTilesOneNew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FrameOf5000QuadsAnd2000Glyphs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

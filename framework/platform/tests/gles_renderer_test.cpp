#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include "base/testing/files.h"
#include "framework/core/kept_files.h"
#include "framework/image/premultiply.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/platform/tests/demo_scene.h"

using namespace ivra::platform;
using namespace ivra::platform::gles;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb at(PixelBuffer const& pixels, int x, int y)
{
    auto value = pixels.pixel(x, y);
    return { int(value >> 24), int(value >> 16 & 0xff), int(value >> 8 & 0xff) };
}

void expect_near(Rgb actual, demo::Probe const& probe)
{
    EXPECT_NEAR(actual.r, probe.r, 3) << probe.what;
    EXPECT_NEAR(actual.g, probe.g, 3) << probe.what;
    EXPECT_NEAR(actual.b, probe.b, 3) << probe.what;
}

std::unique_ptr<GlesRenderer> offscreen(DeviceSize size)
{
    auto renderer = GlesRenderer::create_offscreen(size);
    if (!renderer)
        ADD_FAILURE() << renderer.error().text();
    return renderer ? std::move(*renderer) : nullptr;
}

PixelBuffer render(GlesRenderer& renderer, ivra::Scene& scene)
{
    scene.finish();
    auto drawn = renderer.draw(scene);
    EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error().text());
    auto pixels = renderer.read_pixels();
    EXPECT_TRUE(pixels);
    return pixels ? *pixels : PixelBuffer {};
}

// The demo scene drawn offscreen, with the renderer that drew it (none when it could not start).
std::pair<std::unique_ptr<GlesRenderer>, PixelBuffer> drawn_demo()
{
    auto renderer = offscreen(demo::SIZE);
    if (!renderer)
        return {};
    auto scene = demo::build(*renderer->sprite_atlas());
    auto pixels = render(*renderer, scene);
    return { std::move(renderer), std::move(pixels) };
}

}

TEST(GlesRenderer, DrawsEveryPrimitiveKindOfTheDemoScene)
{
    auto [renderer, pixels] = drawn_demo();
    ASSERT_TRUE(renderer);
    ASSERT_EQ(pixels.size, demo::SIZE);
    for (auto const& probe : demo::PROBES)
        expect_near(at(pixels, probe.x, probe.y), probe);
    auto shade = at(pixels, demo::SHADOW_PROBE_X, demo::SHADOW_PROBE_Y);
    EXPECT_LT(shade.r, 40) << "the shadow darkens the background beside its quad";
    EXPECT_EQ(shade.r, shade.g);
}

// A start finds the programs an earlier one linked and draws with them as with programs built from
// their sources; an entry damaged on disk is built again and written whole.
TEST(GlesRenderer, DrawsWithTheProgramsAnEarlierStartKeptAndRebuildsADamagedOne)
{
    namespace fs = std::filesystem;
    base::testing::TempDir cache;
    base::testing::ScopedEnv at("XDG_CACHE_HOME", cache.path().string());
    auto folder = ivra::kept_files::folder("gl-programs");
    ASSERT_EQ(folder, cache / "ivra" / "gl-programs");
    auto [first, built] = drawn_demo();
    ASSERT_TRUE(first);
    first.reset();
    std::vector<fs::path> entries;
    for (auto const& entry : fs::directory_iterator(*folder))
        entries.push_back(entry.path());
    if (entries.empty())
        GTEST_SKIP() << "this driver hands out no program binaries";
    // Six programs and the two plain variants; nothing left of a write.
    EXPECT_EQ(entries.size(), 8u);
    struct stat info { };
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (auto const& entry : entries) {
        ASSERT_EQ(::stat(entry.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << entry;
    }

    auto [second, kept] = drawn_demo();
    ASSERT_TRUE(second);
    EXPECT_EQ(kept.rgba, built.rgba) << "drawn with the kept programs";
    second.reset();

    // One entry cut short, one with a byte changed, and one the driver cannot take.
    auto cut = base::testing::read_file(entries[0]);
    base::testing::write_file(entries[0], cut.substr(0, cut.size() / 2));
    auto changed = base::testing::read_file(entries[1]);
    changed.back() = char(changed.back() ^ 0x5a);
    base::testing::write_file(entries[1], changed);
    auto refused = base::testing::read_file(entries[2]);
    auto key = entries[2].stem().string();
    ivra::kept_files::store(*folder, key, { 0x1234u, std::vector<std::uint8_t>(64, 7) });
    auto [third, rebuilt] = drawn_demo();
    ASSERT_TRUE(third);
    EXPECT_EQ(rebuilt.rgba, built.rgba);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ivra::kept_files::load(*folder, entries[i].stem().string())) << "written whole again: " << entries[i];
    EXPECT_EQ(base::testing::read_file(entries[2]).size(), refused.size());
}

TEST(GlesRenderer, ReadsAnAreaBackTopRowFirstInBgraOrder)
{
    auto [renderer, pixels] = drawn_demo();
    ASSERT_TRUE(renderer);
    ASSERT_EQ(pixels.size, demo::SIZE);
    // Widths of whole groups of four pixels and of a group and a rest, each over the scene's
    // colours and edges; an odd number of rows, whose middle row pairs with itself; one pixel.
    PixelRect const areas[] = {
        { 0, 0, demo::SIZE.width, demo::SIZE.height },
        { 1, 1, demo::SIZE.width - 3, demo::SIZE.height - 3 },
        { 115, 15, 11, 51 },
        { 53, 43, 7, 9 },
        { 60, 50, 1, 1 },
    };
    std::vector<std::uint8_t> bgra;
    for (auto const& area : areas) {
        ASSERT_TRUE(renderer->read_area(area, bgra));
        ASSERT_EQ(bgra.size(), std::size_t(area.width) * std::size_t(area.height) * 4);
        int wrong = 0;
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                auto rgba = pixels.pixel(area.x + x, area.y + y);
                auto const* got = bgra.data() + (std::size_t(y) * std::size_t(area.width) + std::size_t(x)) * 4;
                std::array<std::uint8_t, 4> expected { std::uint8_t(rgba >> 8), std::uint8_t(rgba >> 16), std::uint8_t(rgba >> 24), std::uint8_t(rgba) };
                wrong += !std::equal(expected.begin(), expected.end(), got);
            }
        }
        EXPECT_EQ(wrong, 0) << "area at " << area.x << "," << area.y << " of " << area.width << "x" << area.height;
    }
}

TEST(GlesRenderer, ClipsEveryPrimitiveToItsContentMask)
{
    auto renderer = offscreen({ 64, 64 });
    ASSERT_TRUE(renderer);
    auto quad = demo::quad({ 0, 0, 64, 64 }, demo::RED);
    quad.content_mask = { 16, 16, 16, 16 };
    ivra::Scene scene;
    scene.insert_primitive(quad);
    auto pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(20, 20), 0xff0000ffu);
    EXPECT_EQ(pixels.pixel(8, 8), 0u);
    EXPECT_EQ(pixels.pixel(40, 20), 0u);
}

TEST(GlesRenderer, DrawsLaterPaintsOverEarlierOnesAcrossKinds)
{
    auto renderer = offscreen({ 32, 32 });
    ASSERT_TRUE(renderer);
    Underline line;
    line.bounds = { 0, 10, 32, 4 };
    line.content_mask = { 0, 0, 32, 32 };
    line.color = demo::WHITE;
    line.thickness = 4;

    ivra::Scene scene;
    scene.insert_primitive(demo::quad({ 0, 0, 32, 32 }, demo::RED));
    scene.insert_primitive(line);
    scene.insert_primitive(demo::quad({ 0, 0, 32, 32 }, demo::BLUE));
    auto pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(16, 12), 0x0000ffffu) << "the blue quad covers the underline below it";

    scene.clear();
    scene.insert_primitive(demo::quad({ 0, 0, 32, 32 }, demo::RED));
    scene.insert_primitive(line);
    pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(16, 12), 0xffffffffu) << "the underline lies over the red quad";
    EXPECT_EQ(pixels.pixel(16, 20), 0xff0000ffu);
}

TEST(GlesRenderer, BlendsTranslucentColoursOverWhatIsBelow)
{
    auto renderer = offscreen({ 16, 16 });
    ASSERT_TRUE(renderer);
    renderer->set_clear_color(1, 1, 1, 1);
    ivra::Scene scene;
    scene.insert_primitive(demo::quad({ 0, 0, 16, 16 }, { 0, 0, 0, 0.5f }));
    auto pixels = render(*renderer, scene);
    auto grey = at(pixels, 8, 8);
    EXPECT_NEAR(grey.r, 128, 2);
    EXPECT_NEAR(grey.g, 128, 2);
}

TEST(GlesRenderer, DrawsADropShadowOnlyOutsideTheElementThatCastsIt)
{
    // With nothing drawn over the element, whatever shows inside it would be shadow under it.
    auto renderer = offscreen({ 64, 64 });
    ASSERT_TRUE(renderer);
    renderer->set_clear_color(1, 1, 1, 1);
    ivra::Scene scene;
    ivra::scene::Shadow shadow;
    shadow.blur_radius = 8;
    shadow.bounds = { 16, 20, 32, 32 };
    shadow.content_mask = demo::EVERYWHERE;
    shadow.color = { 0, 0, 0, 0.8f };
    shadow.element_bounds = { 16, 16, 32, 32 };
    scene.insert_primitive(shadow);
    auto pixels = render(*renderer, scene);
    for (auto [x, y] : { std::pair { 32, 32 }, std::pair { 20, 44 }, std::pair { 44, 44 } })
        EXPECT_EQ(at(pixels, x, y).r, 255) << "inside the element at " << x << ", " << y;
    EXPECT_LT(at(pixels, 32, 54).r, 230) << "below it, where the shadow falls";
    EXPECT_LT(at(pixels, 13, 36).r, 250) << "beside it, where the blur reaches";
}

TEST(GlesRenderer, DrawsAShadowAroundItsElementsRoundedCornersAndAnInsetOneAllOver)
{
    // The outer shadow skips the middle of its element, never its corners: outside a rounded
    // corner, still inside the element's box, the shadow shows. An inset shadow fills its element.
    auto renderer = offscreen({ 64, 64 });
    ASSERT_TRUE(renderer);
    renderer->set_clear_color(1, 1, 1, 1);
    ivra::scene::Shadow shadow;
    shadow.blur_radius = 8;
    shadow.bounds = { 16, 16, 32, 32 };
    shadow.corner_radii = ivra::Corners<float>::all(12);
    shadow.content_mask = demo::EVERYWHERE;
    shadow.color = { 0, 0, 0, 0.8f };
    shadow.element_bounds = { 16, 16, 32, 32 };
    shadow.element_corner_radii = ivra::Corners<float>::all(12);
    ivra::Scene outer;
    outer.insert_primitive(shadow);
    auto pixels = render(*renderer, outer);
    EXPECT_LT(at(pixels, 17, 17).r, 250) << "outside the rounded corner, inside the box";
    EXPECT_LT(at(pixels, 46, 46).r, 250);
    EXPECT_EQ(at(pixels, 32, 32).r, 255) << "the middle";
    EXPECT_EQ(at(pixels, 29, 17).r, 255) << "just inside the top edge";

    // Unblurred, a shadow covers its rectangle fully or not at all: every pixel shows it once or
    // not at all, never twice where two of the pieces it is drawn in would meet.
    auto sharp = shadow;
    sharp.blur_radius = 0;
    sharp.bounds = { 20, 20, 32, 32 };
    sharp.corner_radii = {};
    sharp.element_corner_radii = ivra::Corners<float>::all(6);
    ivra::Scene once;
    once.insert_primitive(sharp);
    pixels = render(*renderer, once);
    int shown = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            int r = at(pixels, x, y).r;
            EXPECT_TRUE(r == 255 || std::abs(r - 51) <= 2) << x << ", " << y << ": " << r;
            shown += r != 255;
        }
    EXPECT_EQ(at(pixels, 50, 50).r, 51) << "the shadow beyond its element";
    EXPECT_EQ(at(pixels, 17, 17).r, 255) << "outside the shadow's own rectangle";
    EXPECT_GT(shown, 4 * 32);

    shadow.inset = 1;
    shadow.bounds = { 24, 24, 16, 16 };
    ivra::Scene inset;
    inset.insert_primitive(shadow);
    pixels = render(*renderer, inset);
    EXPECT_LT(at(pixels, 20, 32).r, 250) << "an inset shadow inside its element's edge";
    EXPECT_EQ(at(pixels, 8, 8).r, 255) << "nothing outside the element";
}

TEST(GlesRenderer, DrawsALargePlainQuadInABatchThatNeedsTheFullProgramInItsPlace)
{
    // One batch: a rounded red quad, a large plain blue one over most of it, a rounded green one
    // over that. The plain one is drawn apart from the others, and still between them.
    auto renderer = offscreen({ 200, 200 });
    ASSERT_TRUE(renderer);
    auto red = demo::quad({ 0, 0, 200, 200 }, demo::RED);
    red.corner_radii = ivra::Corners<float>::all(8);
    auto green = demo::quad({ 60, 60, 40, 40 }, demo::GREEN);
    green.corner_radii = ivra::Corners<float>::all(4);
    ivra::Scene scene;
    scene.insert_primitive(red);
    scene.insert_primitive(demo::quad({ 0, 0, 160, 160 }, demo::BLUE));
    scene.insert_primitive(green);
    auto pixels = render(*renderer, scene);
    struct Probe {
        char const* what;
        int x, y;
        Rgb expected;
    };
    for (auto const& c : { Probe { "the red one alone", 180, 180, { 255, 0, 0 } }, Probe { "outside its rounded corner", 199, 199, { 0, 0, 0 } },
             Probe { "the blue one over it", 20, 20, { 0, 0, 255 } }, Probe { "the green one over both", 80, 80, { 0, 255, 0 } } }) {
        auto got = at(pixels, c.x, c.y);
        EXPECT_NEAR(got.r, c.expected.r, 3) << c.what;
        EXPECT_NEAR(got.g, c.expected.g, 3) << c.what;
        EXPECT_NEAR(got.b, c.expected.b, 3) << c.what;
    }
}

TEST(GlesRenderer, DrawsALargeRoundedFilledQuadInTwoPartsAsItWouldWhole)
{
    // A large filled quad with a border or rounded corners is drawn as its band and, by the plain
    // program, its interior. The same quad with a gradient of one colour is shaded whole by the
    // full program: the pictures agree to the gradient's rounding, over red and over nothing,
    // masked or not, alone or between two other quads of the batch.
    auto renderer = offscreen(demo::SIZE);
    ASSERT_TRUE(renderer);
    auto fill = demo::BLUE.with_alpha(0.6f);
    auto one_colour = [](ivra::scene::Quad quad) {
        quad.background = ivra::Background::linear_gradient(90, { quad.background.solid, 0 }, { quad.background.solid, 1 });
        return quad;
    };
    auto rounded = demo::quad({ 20, 10, 280, 200 }, fill);
    rounded.corner_radii = { 8, 16, 0, 30 };
    auto bordered = rounded;
    bordered.border_widths = { 1, 4, 7, 2 };
    bordered.border_color = demo::GREEN;
    auto masked = bordered;
    masked.content_mask = { 10, 100, 200, 140 };
    auto band_only = bordered;
    band_only.content_mask = { 0, 0, 320, 12 };
    struct Case {
        char const* what;
        ivra::scene::Quad quad;
    };
    for (auto const& [what, quad] : { Case { "rounded", rounded }, Case { "rounded and bordered", bordered }, Case { "masked", masked }, Case { "masked to its band", band_only } }) {
        for (bool between : { false, true }) {
            auto draw = [&](ivra::scene::Quad const& q) {
                ivra::Scene scene;
                if (between)
                    scene.insert_primitive(demo::quad({ 0, 0, 160, 240 }, demo::RED));
                scene.insert_primitive(q);
                if (between)
                    scene.insert_primitive(demo::quad({ 150, 100, 20, 20 }, demo::WHITE));
                return render(*renderer, scene);
            };
            auto parts = draw(quad), whole = draw(one_colour(quad));
            ASSERT_EQ(parts.rgba.size(), whole.rgba.size());
            int worst = 0;
            for (std::size_t i = 0; i < parts.rgba.size(); ++i)
                worst = std::max(worst, std::abs(int(parts.rgba[i]) - int(whole.rgba[i])));
            EXPECT_LE(worst, 1) << what << (between ? ", between two others" : "");
            if (between) {
                EXPECT_EQ(at(parts, 160, 110).g, 255) << what << ": the last quad over it";
            }
        }
    }
}

TEST(GlesRenderer, DrawsABatchWithAPlainRectangleFirstAsItsOtherMembersNeed)
{
    // Each scene is one batch: a plain red quad or magenta picture at the left, then one beside it
    // that a plain program would draw wrong. The probe lies in the second, where only the full
    // program gets it right; the first stays as it is.
    auto renderer = offscreen({ 48, 16 });
    ASSERT_TRUE(renderer);
    auto& atlas = *renderer->sprite_atlas();
    ivra::AtlasRaster magenta { { 16, 16 }, {} };
    for (int i = 0; i < 256; ++i)
        magenta.bytes.insert(magenta.bytes.end(), { 255, 0, 255, 255 }); // B, G, R, A
    auto image = atlas.get_or_insert(ivra::ImageFrameKey { 7, 0 }, [&] { return base::Result<std::optional<ivra::AtlasRaster>>(magenta); });
    ASSERT_TRUE(image && *image);
    // Red in its left half, blue in its right, in the same texture as the magenta one.
    ivra::AtlasRaster halves { { 16, 16 }, {} };
    for (int i = 0; i < 256; ++i)
        halves.bytes.insert(halves.bytes.end(), { std::uint8_t(i % 16 < 8 ? 0 : 255), 0, std::uint8_t(i % 16 < 8 ? 255 : 0), 255 });
    auto two_colours = atlas.get_or_insert(ivra::ImageFrameKey { 8, 0 }, [&] { return base::Result<std::optional<ivra::AtlasRaster>>(halves); });
    ASSERT_TRUE(two_colours && *two_colours);
    auto picture = [&](DeviceBounds bounds, ivra::AtlasTile tile) {
        PolychromeSprite sprite;
        sprite.bounds = bounds;
        sprite.content_mask = { 0, 0, 48, 16 };
        sprite.tile = tile;
        return sprite;
    };
    DeviceBounds const right { 16, 0, 16, 16 };
    struct Case {
        char const* what;
        ivra::scene::Primitive second;
        int x, y;
        Rgb expected;
        int tolerance = 3;
    };
    auto bordered = demo::quad(right, demo::RED);
    bordered.border_widths = { 4, 4, 4, 4 };
    bordered.border_color = demo::BLUE;
    auto rounded = demo::quad(right, demo::RED);
    rounded.corner_radii = ivra::Corners<float>::all(8);
    auto gradient = demo::quad(right, demo::RED);
    gradient.background = ivra::Background::linear_gradient(90, { demo::GREEN, 0 }, { demo::GREEN, 1 });
    auto round_picture = picture(right, **image);
    round_picture.corner_radii = ivra::Corners<float>::all(8);
    auto grey_picture = picture(right, **image);
    grey_picture.grayscale = 1;
    Case const cases[] = {
        { "a quad's border", bordered, 17, 8, { 0, 0, 255 } },
        { "outside a quad's rounded corner", rounded, 16, 0, { 0, 0, 0 } },
        { "a quad's gradient", gradient, 24, 8, { 0, 255, 0 } },
        { "outside a picture's rounded corner", round_picture, 16, 0, { 0, 0, 0 } },
        { "a picture in grey", grey_picture, 24, 8, { 73, 73, 73 } },
        // The pixel's centre lies a quarter of a pixel inside the picture, so three quarters of it
        // are covered; the texels beside the tile's edge blend in as the sampler reaches them.
        { "a picture's edge between pixels", picture({ 16.25f, 0, 15.75f, 16 }, **image), 16, 8, { 191, 0, 191 }, 60 },
        // Drawn twice as wide: the pixel's centre lies a quarter of the way from the last red
        // texel's centre to the first blue one's, and the filter mixes them.
        { "a picture drawn larger than its texels", picture({ 16, 0, 32, 16 }, **two_colours), 31, 8, { 191, 0, 64 }, 12 },
    };
    for (auto const& c : cases) {
        ivra::Scene scene;
        if (std::holds_alternative<PolychromeSprite>(c.second))
            scene.insert_primitive(picture({ 0, 0, 16, 16 }, **image));
        else
            scene.insert_primitive(demo::quad({ 0, 0, 16, 16 }, demo::RED));
        scene.insert_primitive(c.second);
        auto pixels = render(*renderer, scene);
        auto got = at(pixels, c.x, c.y);
        EXPECT_NEAR(got.r, c.expected.r, c.tolerance) << c.what;
        EXPECT_NEAR(got.g, c.expected.g, c.tolerance) << c.what;
        EXPECT_NEAR(got.b, c.expected.b, c.tolerance) << c.what;
        auto first = at(pixels, 8, 8);
        EXPECT_EQ(first.r, 255) << c.what;
        EXPECT_EQ(first.g, 0) << c.what;
    }
}

TEST(GlesRenderer, AFrameDrawnOnlyWhereItChangedEqualsTheWholeFrame)
{
    // One renderer keeps its pixels and draws each frame only where it changed, the other draws
    // every frame whole; both from one atlas, so the scenes serve both.
    auto partial = GlesRenderer::create_for_images(demo::SIZE);
    ASSERT_TRUE(partial) << partial.error().text();
    auto whole = GlesRenderer::create_offscreen(demo::SIZE, (*partial)->gles_atlas());
    ASSERT_TRUE(whole) << whole.error().text();
    // The red quad moves over the shadow and the sprites and back, small squares come, move and go
    // in corners apart, and the window's colour changes once.
    struct Step {
        DevicePoint red;
        std::vector<DevicePoint> marks;
        float clear_blue;
        std::size_t areas_at_least;
    };
    Step const steps[] = {
        { { 20, 20 }, {}, 0, 1 },
        { { 20, 20 }, { { 300, 4 }, { 4, 230 } }, 0, 2 },
        { { 23.5f, 20 }, { { 302, 4.5f }, { 4, 230 } }, 0, 2 },
        { { 230, 170 }, { { 4, 230 } }, 0, 1 },
        { { 230, 170 }, { { 4, 230 } }, 1, 1 },
        { { 100.5f, 60.25f }, { { 300, 4 }, { 4, 4 }, { 300, 230 } }, 1, 2 },
        { { 20, 20 }, {}, 1, 1 },
    };
    for (auto const& step : steps) {
        (*partial)->set_clear_color(0, 0, step.clear_blue, 1);
        (*whole)->set_clear_color(0, 0, step.clear_blue, 1);
        auto scene = demo::build(*(*partial)->sprite_atlas(), step.red, step.marks);
        auto drawn = (*partial)->render_changes(scene);
        ASSERT_TRUE(drawn) << drawn.error().text();
        EXPECT_GE(drawn->size(), step.areas_at_least) << "red at " << step.red.x << "," << step.red.y;
        ASSERT_TRUE((*whole)->draw(scene));
        auto expected = (*whole)->read_pixels();
        auto got = (*partial)->read_pixels();
        ASSERT_TRUE(expected && got);
        int wrong = 0;
        for (int y = 0; y < demo::SIZE.height; ++y)
            for (int x = 0; x < demo::SIZE.width; ++x)
                wrong += got->pixel(x, y) != expected->pixel(x, y);
        EXPECT_EQ(wrong, 0) << "red at " << step.red.x << "," << step.red.y;
    }
}

// Windows that take their frames as images draw through one context into framebuffers of their
// own: one window's frames, sizes and kept pixels never show in another's, and the context outlives
// the window that made it while another draws.
TEST(GlesRenderer, WindowsDrawingAsImagesOnOneThreadKeepTheirFramesApart)
{
    struct Window {
        std::unique_ptr<GlesRenderer> partial;
        std::unique_ptr<GlesRenderer> whole;
    };
    auto first = GlesRenderer::create_for_images(demo::SIZE);
    ASSERT_TRUE(first) << first.error().text();
    auto atlas = (*first)->gles_atlas();
    auto window = [&](std::unique_ptr<GlesRenderer> partial) {
        auto whole = GlesRenderer::create_offscreen(partial->size(), atlas);
        EXPECT_TRUE(whole) << whole.error().text();
        return Window { std::move(partial), whole ? std::move(*whole) : nullptr };
    };
    auto another = [&](DeviceSize size) {
        auto made = GlesRenderer::create_for_images(size, atlas);
        EXPECT_TRUE(made) << made.error().text();
        return window(made ? std::move(*made) : nullptr);
    };
    std::vector<std::optional<Window>> windows;
    windows.emplace_back(window(std::move(*first)));
    windows.emplace_back(another({ demo::SIZE.width - 70, demo::SIZE.height - 50 }));
    ASSERT_TRUE(windows[0]->whole && windows[1]->partial && windows[1]->whole);
    struct Step {
        char const* what;
        std::size_t window;
        DevicePoint red;
        std::vector<DevicePoint> marks;
        float clear_blue = 0;
        // Before the frame: the window that goes, or one more that opens.
        std::optional<std::size_t> closes = std::nullopt;
        std::optional<DeviceSize> opens = std::nullopt;
    };
    Step const steps[] = {
        { "the first window's first frame", 0, { 20, 20 }, {} },
        { "the second window's first frame", 1, { 100, 60 }, { { 4, 4 } }, 1 },
        { "the first window, a mark more", 0, { 20, 20 }, { { 200, 30 } } },
        { "the second window, its quad moved", 1, { 104, 62 }, { { 4, 4 } }, 1 },
        { "the first window, the mark gone again", 0, { 20, 20 }, {} },
        { "the second window after the first closed", 1, { 30, 90 }, {}, 1, 0 },
        { "a third window beside the second", 2, { 60, 20 }, { { 8, 120 } }, 0, std::nullopt, demo::SIZE },
        { "the second window again", 1, { 30, 90 }, { { 150, 100 } }, 1 },
    };
    for (auto const& step : steps) {
        if (step.closes)
            windows[*step.closes].reset();
        if (step.opens) {
            windows.emplace_back(another(*step.opens));
            ASSERT_TRUE(windows.back()->partial && windows.back()->whole) << step.what;
        }
        auto& [partial, whole] = *windows.at(step.window);
        partial->set_clear_color(0, 0, step.clear_blue, 1);
        whole->set_clear_color(0, 0, step.clear_blue, 1);
        auto scene = demo::build(*atlas, step.red, step.marks);
        auto drawn = partial->render_changes(scene);
        ASSERT_TRUE(drawn) << step.what << ": " << drawn.error().text();
        ASSERT_TRUE(whole->draw(scene)) << step.what;
        auto expected = whole->read_pixels();
        auto got = partial->read_pixels();
        ASSERT_TRUE(expected && got) << step.what;
        ASSERT_EQ(got->size, expected->size) << step.what;
        int wrong = 0;
        for (int y = 0; y < expected->size.height; ++y)
            for (int x = 0; x < expected->size.width; ++x)
                wrong += got->pixel(x, y) != expected->pixel(x, y);
        EXPECT_EQ(wrong, 0) << step.what;
    }
}

TEST(GlesRenderer, AFrameThatGoesBackToTheOneBeforeShowsItsPixelsAndLaterFramesBuildOnThem)
{
    auto partial = GlesRenderer::create_for_images(demo::SIZE);
    ASSERT_TRUE(partial) << partial.error().text();
    auto whole = GlesRenderer::create_offscreen(demo::SIZE, (*partial)->gles_atlas());
    ASSERT_TRUE(whole) << whole.error().text();
    // A small mark that comes and goes as a caret blinks, over the red quad and beside it; a frame
    // that moves the quad after the blinks, one that takes the window's colour away from the
    // frames kept, and blinks again on it.
    std::vector<DevicePoint> const caret { { 98, 30 } };
    struct Step {
        char const* what;
        std::vector<DevicePoint> marks;
        DevicePoint red = { 20, 20 };
        float clear_blue = 0;
    };
    Step const steps[] = {
        { "shown", caret },
        { "hidden", {} },
        { "shown again", caret },
        { "hidden again", {} },
        { "shown a third time", caret },
        { "the quad moved under it", caret, { 24, 22 } },
        { "hidden over the moved quad", {}, { 24, 22 } },
        { "back where it was", caret, { 20, 20 } },
        { "another colour", {}, { 20, 20 }, 1 },
        { "shown on it", caret, { 20, 20 }, 1 },
        { "hidden on it", {}, { 20, 20 }, 1 },
        { "shown on it again", caret, { 20, 20 }, 1 },
    };
    for (auto const& step : steps) {
        (*partial)->set_clear_color(0, 0, step.clear_blue, 1);
        (*whole)->set_clear_color(0, 0, step.clear_blue, 1);
        auto scene = demo::build(*(*partial)->sprite_atlas(), step.red, step.marks);
        auto drawn = (*partial)->render_changes(scene);
        ASSERT_TRUE(drawn) << step.what << ": " << drawn.error().text();
        ASSERT_TRUE((*whole)->draw(scene));
        auto expected = (*whole)->read_pixels();
        auto got = (*partial)->read_pixels();
        ASSERT_TRUE(expected && got);
        int wrong = 0;
        for (int y = 0; y < demo::SIZE.height; ++y)
            for (int x = 0; x < demo::SIZE.width; ++x)
                wrong += got->pixel(x, y) != expected->pixel(x, y);
        EXPECT_EQ(wrong, 0) << step.what;
        // What the window sends of the changes, and any other area, as the whole frame has it.
        std::vector<PixelRect> asked(drawn->begin(), drawn->end());
        asked.push_back({ 99, 31, 4, 3 });
        asked.push_back({ 93, 26, 12, 12 });
        asked.push_back({ 0, 0, demo::SIZE.width, demo::SIZE.height });
        for (auto const& area : asked) {
            std::vector<std::uint8_t> bgra;
            ASSERT_TRUE((*partial)->read_area(area, bgra)) << step.what;
            int differ = 0;
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    auto rgba = expected->pixel(area.x + x, area.y + y);
                    auto const* p = bgra.data() + (std::size_t(y) * std::size_t(area.width) + std::size_t(x)) * 4;
                    std::uint32_t read = std::uint32_t(p[2]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 8 | p[3];
                    differ += read != rgba;
                }
            EXPECT_EQ(differ, 0) << step.what << ": area " << area.x << "," << area.y << " " << area.width << "x" << area.height;
        }
    }
}

TEST(GlesAtlas, BuildsATileOnceAndAnswersBuildFailuresAsTheyCame)
{
    GlesAtlas atlas;
    int builds = 0;
    auto build = [&]() -> base::Result<std::optional<ivra::AtlasRaster>> {
        ++builds;
        return ivra::AtlasRaster { { 2, 2 }, { 1, 2, 3, 4 } };
    };
    ivra::AtlasKey key = ivra::RenderGlyphParams { .font_id = ivra::FontId { 3 }, .glyph_id = ivra::GlyphId { 9 }, .font_size = ivra::px(12) };
    auto first = atlas.get_or_insert(key, build);
    auto second = atlas.get_or_insert(key, build);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, **second);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ((*first)->bounds.width, 2);
    EXPECT_EQ((*first)->texture_id.kind, 0u);

    auto failing = atlas.get_or_insert(ivra::ImageFrameKey { 5, 0 }, []() -> base::Result<std::optional<ivra::AtlasRaster>> {
        return base::Error::invalid_data("not an image");
    });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().message(), "not an image");
    auto empty = atlas.get_or_insert(ivra::ImageFrameKey { 6, 0 }, [] { return base::Result<std::optional<ivra::AtlasRaster>>(std::nullopt); });
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
    auto short_raster = atlas.get_or_insert(ivra::ImageFrameKey { 7, 0 }, [] {
        return base::Result<std::optional<ivra::AtlasRaster>>(ivra::AtlasRaster { { 4, 4 }, { 0, 0 } });
    });
    EXPECT_FALSE(short_raster);

    atlas.remove(key);
    EXPECT_TRUE(atlas.get_or_insert(key, build));
    EXPECT_EQ(builds, 2);
}

TEST(GlesAtlas, KeepsTilesOfOneTextureApartAndKindsInTheirOwnTextures)
{
    GlesAtlas atlas;
    auto square = [](int side, std::size_t bpp) {
        return [=] { return base::Result<std::optional<ivra::AtlasRaster>>(ivra::AtlasRaster { { side, side }, std::vector<std::uint8_t>(std::size_t(side * side) * bpp, 255) }); };
    };
    std::vector<ivra::AtlasTile> tiles;
    for (std::uint32_t glyph = 0; glyph < 700; ++glyph)
        tiles.push_back(**atlas.get_or_insert(ivra::RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { glyph }, .font_size = ivra::px(40) }, square(40, 1)));
    auto emoji = **atlas.get_or_insert(ivra::RenderGlyphParams { .font_id = ivra::FontId { 1 }, .glyph_id = ivra::GlyphId { 1 }, .font_size = ivra::px(40), .is_emoji = true }, square(40, 4));
    EXPECT_EQ(emoji.texture_id.kind, 1u);
    EXPECT_NE(emoji.texture_id, tiles[0].texture_id);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        for (std::size_t j = i + 1; j < tiles.size(); ++j) {
            auto const& a = tiles[i];
            auto const& b = tiles[j];
            if (a.texture_id != b.texture_id)
                continue;
            bool apart = a.bounds.x + a.bounds.width <= b.bounds.x || b.bounds.x + b.bounds.width <= a.bounds.x
                || a.bounds.y + a.bounds.height <= b.bounds.y || b.bounds.y + b.bounds.height <= a.bounds.y;
            ASSERT_TRUE(apart) << i << " overlaps " << j;
        }
    }
    // 700 tiles of 41 x 41 texels need more than one 1024 x 1024 texture.
    EXPECT_NE(tiles.front().texture_id, tiles.back().texture_id);
}

namespace {

// A width x height opaque image of one BGRA colour.
auto solid_picture(int width, int height, std::array<std::uint8_t, 4> bgra)
{
    return [=] {
        ivra::AtlasRaster raster { { width, height }, {} };
        for (int i = 0; i < width * height; ++i)
            raster.bytes.insert(raster.bytes.end(), bgra.begin(), bgra.end());
        return base::Result<std::optional<ivra::AtlasRaster>>(raster);
    };
}

auto solid_image(int side, std::array<std::uint8_t, 4> bgra)
{
    return solid_picture(side, side, bgra);
}

PolychromeSprite picture(ivra::AtlasTile tile, float x)
{
    PolychromeSprite sprite;
    sprite.bounds = { x, 0, float(tile.bounds.width), float(tile.bounds.height) };
    sprite.content_mask = { 0, 0, 64, 16 };
    sprite.tile = tile;
    return sprite;
}

}

// A texture that gains a tile after a renderer uploaded it is sent again in part: the new tile
// shows, and so does the one uploaded before, whichever generation the renderer last saw.
TEST(GlesAtlas, ATileAddedAfterAnUploadReachesTheRendererBesideTheOldOnes)
{
    auto renderer = offscreen({ 64, 16 });
    ASSERT_TRUE(renderer);
    auto& atlas = *renderer->sprite_atlas();
    auto red = **atlas.get_or_insert(ivra::ImageFrameKey { 1, 0 }, solid_image(16, { 0, 0, 255, 255 }));
    ivra::Scene scene;
    scene.insert_primitive(picture(red, 0));
    auto pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(8, 8), 0xff0000ffu);

    auto green = **atlas.get_or_insert(ivra::ImageFrameKey { 2, 0 }, solid_image(16, { 0, 255, 0, 255 }));
    auto blue = **atlas.get_or_insert(ivra::ImageFrameKey { 3, 0 }, solid_image(16, { 255, 0, 0, 255 }));
    ASSERT_EQ(green.texture_id, red.texture_id);
    ASSERT_EQ(blue.texture_id, red.texture_id);
    scene.clear();
    for (auto [tile, x] : { std::pair { red, 0.0f }, std::pair { green, 16.0f }, std::pair { blue, 32.0f } })
        scene.insert_primitive(picture(tile, x));
    pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(8, 8), 0xff0000ffu);
    EXPECT_EQ(pixels.pixel(24, 8), 0x00ff00ffu);
    EXPECT_EQ(pixels.pixel(40, 8), 0x0000ffffu);
}

// A shared texture starts a few rows tall and grows as its tiles need, the earlier ones still
// drawn where they were; once its last tile goes it starts small again.
TEST(GlesAtlas, ASharedTextureGrowsAsItsTilesNeedAndStartsSmallAgainWhenEmpty)
{
    auto renderer = offscreen({ 64, 16 });
    ASSERT_TRUE(renderer);
    auto atlas = renderer->gles_atlas();
    auto height_of = [&](ivra::AtlasTile const& tile) {
        std::int32_t height = 0;
        atlas->for_each_texture([&](GlesAtlas::Texture const& texture) {
            if (texture.id == tile.texture_id)
                height = texture.size.height;
        });
        return height;
    };
    auto red = **atlas->get_or_insert(ivra::ImageFrameKey { 1, 0 }, solid_image(16, { 0, 0, 255, 255 }));
    EXPECT_EQ(height_of(red), GlesAtlas::FIRST_ROWS);
    ivra::Scene scene;
    scene.insert_primitive(picture(red, 0));
    EXPECT_EQ(render(*renderer, scene).pixel(8, 8), 0xff0000ffu);

    auto tall = **atlas->get_or_insert(ivra::ImageFrameKey { 2, 0 }, solid_picture(16, 3 * GlesAtlas::FIRST_ROWS, { 0, 255, 0, 255 }));
    ASSERT_EQ(tall.texture_id, red.texture_id);
    EXPECT_EQ(height_of(red), 4 * GlesAtlas::FIRST_ROWS);
    scene.clear();
    scene.insert_primitive(picture(red, 0));
    scene.insert_primitive(picture(tall, 32));
    auto pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(8, 8), 0xff0000ffu);
    EXPECT_EQ(pixels.pixel(40, 8), 0x00ff00ffu);

    atlas->remove(ivra::ImageFrameKey { 1, 0 });
    atlas->remove(ivra::ImageFrameKey { 2, 0 });
    auto blue = **atlas->get_or_insert(ivra::ImageFrameKey { 3, 0 }, solid_image(16, { 255, 0, 0, 255 }));
    EXPECT_EQ(blue.texture_id, red.texture_id);
    EXPECT_EQ(height_of(blue), GlesAtlas::FIRST_ROWS);
    scene.clear();
    scene.insert_primitive(picture(blue, 0));
    EXPECT_EQ(render(*renderer, scene).pixel(8, 8), 0x0000ffffu);
}

// A picture as wide as a shared texture gets a texture of its own size, which small tiles stay out
// of; once it is gone the next large picture takes that texture, at its own size, and a renderer
// shows each one, including a renderer that starts while the texture holds nothing.
TEST(GlesAtlas, ALargePictureHasATextureOfItsOwnThatTheNextOneTakesOver)
{
    auto renderer = offscreen({ 64, 16 });
    ASSERT_TRUE(renderer);
    auto atlas = renderer->sprite_atlas();
    auto wide = **atlas->get_or_insert(ivra::ImageFrameKey { 1, 0 }, solid_picture(GlesAtlas::TEXTURE_SIZE + 6, 16, { 0, 0, 255, 255 }));
    auto small = **atlas->get_or_insert(ivra::ImageFrameKey { 2, 0 }, solid_image(16, { 255, 0, 0, 255 }));
    EXPECT_NE(small.texture_id, wide.texture_id);
    EXPECT_EQ(wide.bounds, (ivra::AtlasBounds { 0, 0, GlesAtlas::TEXTURE_SIZE + 6, 16 }));
    ivra::Scene scene;
    scene.insert_primitive(picture(wide, 0));
    scene.insert_primitive(picture(small, 48));
    auto pixels = render(*renderer, scene);
    EXPECT_EQ(pixels.pixel(8, 8), 0xff0000ffu);
    EXPECT_EQ(pixels.pixel(56, 8), 0x0000ffffu);

    atlas->remove(ivra::ImageFrameKey { 1, 0 });
    auto late = GlesRenderer::create_offscreen({ 64, 16 }, std::dynamic_pointer_cast<GlesAtlas>(atlas));
    ASSERT_TRUE(late);
    scene.clear();
    scene.insert_primitive(picture(small, 48));
    EXPECT_EQ(render(**late, scene).pixel(56, 8), 0x0000ffffu);

    auto tall = **atlas->get_or_insert(ivra::ImageFrameKey { 3, 0 }, solid_picture(40, GlesAtlas::TEXTURE_SIZE, { 0, 255, 0, 255 }));
    EXPECT_EQ(tall.texture_id, wide.texture_id);
    EXPECT_EQ(tall.bounds, (ivra::AtlasBounds { 0, 0, 40, GlesAtlas::TEXTURE_SIZE }));
    scene.clear();
    scene.insert_primitive(picture(tall, 0));
    for (auto* drawing : { renderer.get(), late->get() }) {
        auto shown = render(*drawing, scene);
        EXPECT_EQ(shown.pixel(8, 8), 0x00ff00ffu);
        EXPECT_EQ(shown.pixel(39, 15), 0x00ff00ffu);
    }
}

// A large opaque picture, and a premultiplied one of a document tile's size, are drawn from their
// decoded pixels themselves, which the atlas keeps alive and unchanged while the tile lives, for a
// renderer that starts after the picture was let go, and lets go once the tile goes; a translucent
// picture is drawn from a premultiplied copy that leaves its straight pixels as they were, and a
// small opaque one from a copy in a shared texture. A tile whose pixels another owner keeps (the
// memory shared with the document's worker) is drawn from those bytes, which the atlas keeps
// through the picture in the same way.
TEST(GlesAtlas, DrawsSharedPicturesFromTheirOwnPixelsAndOthersFromACopy)
{
    struct Case {
        char const* what;
        std::uint32_t width;
        std::uint32_t height;
        std::uint8_t alpha;
        bool opaque;
        bool premultiplied;
        bool own; // drawn from the picture's own pixels
        std::uint32_t shown; // R, G, B, A over a clear frame
        bool elsewhere = false; // the pixels are held, not in the frame's own vector
    };
    for (auto const& c : {
             Case { "large opaque", GlesAtlas::TEXTURE_SIZE + 6, 16, 255, true, false, true, 0xff0000ffu },
             Case { "large translucent", GlesAtlas::TEXTURE_SIZE + 6, 16, 128, false, false, false, 0x80000080u },
             Case { "a premultiplied tile", 256, 256, 128, false, true, true, 0xff000080u },
             Case { "small opaque", GlesAtlas::OWN_SHARED_SIDE - 1, 16, 255, true, false, false, 0xff0000ffu },
             Case { "a premultiplied tile held elsewhere", 256, 256, 128, false, true, true, 0xff000080u, true },
         }) {
        auto renderer = offscreen({ 64, 16 });
        ASSERT_TRUE(renderer);
        auto atlas = renderer->gles_atlas();
        auto image = std::make_shared<ivra::DecodedImage>();
        image->id = ivra::next_image_id();
        ivra::ImageFrame frame;
        frame.width = c.width;
        frame.height = c.height;
        frame.opaque = c.opaque;
        frame.premultiplied = c.premultiplied;
        for (std::uint32_t i = 0; i < frame.width * frame.height; ++i)
            frame.bgra.insert(frame.bgra.end(), { 0, 0, 255, c.alpha });
        auto before = frame.bgra;
        std::weak_ptr<std::vector<std::uint8_t> const> owner;
        if (c.elsewhere) {
            auto kept_elsewhere = std::make_shared<std::vector<std::uint8_t> const>(std::move(frame.bgra));
            owner = kept_elsewhere;
            frame.bgra = {};
            frame.held = base::HeldBytes { std::shared_ptr<std::uint8_t const>(kept_elsewhere, kept_elsewhere->data()), kept_elsewhere->size() };
        }
        image->frames.push_back(std::move(frame));
        std::shared_ptr<ivra::DecodedImage const> held = image;
        image.reset();
        ivra::ImageFrameKey key { held->id, 0 };
        auto tile = **atlas->get_or_insert(key, [&] { return base::Result<std::optional<ivra::AtlasRaster>>(ivra::image_frame_raster(held, 0)); });
        std::uint8_t const* kept = nullptr;
        atlas->for_each_texture([&](GlesAtlas::Texture const& texture) {
            if (texture.id == tile.texture_id)
                kept = texture.bytes().data();
        });
        auto pixels = held->frames[0].pixels();
        EXPECT_EQ(kept == pixels.data(), c.own) << c.what;
        EXPECT_TRUE(std::ranges::equal(pixels, before)) << c.what;

        std::weak_ptr<ivra::DecodedImage const> decoded = held;
        held.reset();
        EXPECT_EQ(decoded.expired(), !c.own) << c.what;
        auto late = GlesRenderer::create_offscreen({ 64, 16 }, atlas);
        ASSERT_TRUE(late);
        ivra::Scene scene;
        scene.insert_primitive(picture(tile, 0));
        EXPECT_EQ(render(**late, scene).pixel(8, 8), c.shown) << c.what;
        EXPECT_EQ(owner.expired(), !c.elsewhere) << c.what;
        atlas->remove(key);
        EXPECT_TRUE(decoded.expired()) << c.what;
        EXPECT_TRUE(owner.expired()) << c.what;
    }
}

TEST(GlesAtlas, ChangedSinceCoversEveryLaterChangeOrTheWholeTexture)
{
    GlesAtlas::Texture texture;
    texture.size = { 1024, 1024 };
    texture.generation = 5;
    texture.changes = { { 3, { 0, 0, 10, 10 } }, { 4, { 100, 0, 20, 30 } }, { 5, { 40, 200, 8, 8 } } };
    struct Case {
        std::uint64_t uploaded;
        std::optional<ivra::AtlasBounds> sent;
    };
    Case const cases[] = {
        { 5, std::nullopt },
        { 4, ivra::AtlasBounds { 40, 200, 8, 8 } },
        { 3, ivra::AtlasBounds { 40, 0, 80, 208 } },
        { 2, ivra::AtlasBounds { 0, 0, 120, 208 } },
        // Changes 2 and earlier are no longer known.
        { 1, ivra::AtlasBounds { 0, 0, 1024, 1024 } },
    };
    for (auto const& [uploaded, sent] : cases)
        EXPECT_EQ(GlesAtlas::changed_since(texture, uploaded), sent) << uploaded;
}

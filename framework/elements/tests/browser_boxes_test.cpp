// Draws the box scenes a browser drew (see fixtures/generate_boxes.py) through containers, the
// paint primitives and the offscreen GLES renderer, and compares the pixels with the screenshots.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using elements::div::div;
using elements::div::Div;
using nlohmann::json;

// The trailing slash belongs to the value: the rest of the file appends bare names such as
// boxes.json to it.
std::string const FIXTURES = ULVO_SOURCE_DIR "/framework/elements/tests/fixtures/boxes/";

// The numbers are the bytes stored in a scene's class map. The first four also index limits, worst
// and names in compare, so their order has to match those arrays. InText has no slot there, and
// its pixels are skipped before the arrays are touched.
enum Class : std::uint8_t { Plain = 0,
    Edge = 1,
    InShadow = 2,
    InGradient = 3,
    InText = 4 };

// Rows are stored from the top with no padding between them. Empty bytes mean the file could not
// be read, and compare relies on that.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> bytes;
    // In an image 10 wide with 3 channels, the green byte of pixel (2, 1) is at (1 * 10 + 2) * 3 +
    // 1 = 37. The caller keeps x, y and channel in range.
    std::uint8_t at(int x, int y, int channel) const { return bytes[(std::size_t(y) * width + x) * channels + channel]; }
};

Image read_png(std::string const& path, bool gray)
{
    // libpng's simplified reader works in two steps: the first call fills in width and height, the
    // second decodes into a buffer the caller sizes in between. The version has to be set before
    // the first.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The format must be chosen before PNG_IMAGE_SIZE, which computes the buffer's size from it.
    // The row stride of 0 passed below asks for tightly packed rows, as Image::at expects.
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    Image out { int(image.width), int(image.height), gray ? 1 : 3, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)) };
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr))
        return {};
    return out;
}

Hsla color(json const& c, float alpha_factor = 1)
{
    // The three colour entries run from 0 to 255 and are scaled to 0 to 1, while the fourth is
    // already an alpha from 0 to 1. So [255, 0, 0, 0.5] gives pure red at half alpha.
    Hsla hsl = rgb_to_hsl(c[0].get<float>() / 255, c[1].get<float>() / 255, c[2].get<float>() / 255);
    hsl.a = c[3].get<float>() * alpha_factor;
    return hsl;
}

Corners<std::optional<AbsoluteLength>> corners(json const& r)
{
    // The radii are passed by position, so the fixture's order has to be the field order of
    // Corners.
    return { AbsoluteLength::pixels(r[0].get<float>()), AbsoluteLength::pixels(r[1].get<float>()), AbsoluteLength::pixels(r[2].get<float>()),
        AbsoluteLength::pixels(r[3].get<float>()) };
}

// One box of a scene as the framework draws it. The browser's pages carry no group opacity: each
// colour's alpha holds it, so the framework's per-primitive opacity means the same.
Div build(json const& b)
{
    // The position, the size and the list of children are required in each box. The other keys are
    // optional and are tested first, because operator[] on a const json must not be given a
    // missing key.
    Div d = div().style([&](StyleRefinement& s) {
        s.position = Position::Absolute;
        s.extras().inset.left = Length::pixels(b["x"].get<float>());
        s.extras().inset.top = Length::pixels(b["y"].get<float>());
        s.size = { Length::pixels(b["w"].get<float>()), Length::pixels(b["h"].get<float>()) };
        if (b.contains("bg"))
            s.background = Background::solid_color(color(b["bg"]));
        // Comes after the plain background, so a box with both keeps the gradient. Each stop is a
        // pair of colour and position, and exactly two are read.
        if (b.contains("gradient")) {
            auto const& g = b["gradient"];
            s.background = Background::linear_gradient(g["angle"].get<float>(), { color(g["stops"][0][0]), g["stops"][0][1].get<float>() },
                { color(g["stops"][1][0]), g["stops"][1][1].get<float>() });
        }
        if (b.contains("border")) {
            auto const& w = b["border"];
            s.extras().border_widths = { AbsoluteLength::pixels(w[0].get<float>()), AbsoluteLength::pixels(w[1].get<float>()),
                AbsoluteLength::pixels(w[2].get<float>()), AbsoluteLength::pixels(w[3].get<float>()) };
            s.extras().border_color = color(b["border_color"]);
        }
        if (b.contains("radii"))
            s.extras().corner_radii = corners(b["radii"]);
        if (b.contains("shadows")) {
            std::vector<BoxShadow> shadows;
            for (auto const& sh : b["shadows"])
                shadows.push_back({ color(sh["color"]), { px(sh["x"].get<float>()), px(sh["y"].get<float>()) }, px(sh["blur"].get<float>()),
                    px(sh["spread"].get<float>()), sh["inset"].get<bool>() });
            s.extras().box_shadow = std::move(shadows);
        }
        if (b.contains("opacity"))
            s.opacity = b["opacity"].get<float>();
        if (b.value("clip", false))
            s.overflow_x = s.overflow_y = Overflow::Hidden;
        // The text child made below gets only its string; font, size, line height and colour are
        // set here on the box that holds it.
        if (b.contains("text")) {
            auto const& t = b["text"];
            s.text().font_family = SharedString("DejaVu Sans");
            s.text().font_size = AbsoluteLength::pixels(t["size"].get<float>());
            s.text().line_height = DefiniteLength::pixels(t["line_height"].get<float>());
            s.text().color = color(t["color"]);
        }
    });
    std::vector<ElementBox> children;
    // Nested boxes are built by recursion and keep their order. The text, if there is one, is
    // appended behind them.
    for (auto const& child : b["children"])
        children.push_back(ElementBox::make(build(child)));
    if (b.contains("text"))
        children.push_back(ElementBox::make(elements::text::StyledText(SharedString(b["text"]["content"].get<std::string>()))));
    return std::move(d).children(std::move(children));
}

// The scene drawn by the framework at the scale, on white.
base::Result<platform::PixelBuffer> draw(json const& scene, float scale)
{
    int w = scene["w"].get<int>(), h = scene["h"].get<int>();
    // The renderer is sized in device pixels and the window below in logical ones. A scene 100
    // wide at scale 2 gets a 200 pixel target and a 100 px viewport with scale factor 2.
    auto renderer = TRY(platform::gles::GlesRenderer::create_offscreen({ int(w * scale), int(h * scale) }));
    renderer->set_clear_color(1, 1, 1, 1);
    testing::AppFixture fixture;
    // Done before the window opens, so that sprites made while painting go to the atlas of the
    // renderer that later draws the scene.
    fixture.platform->set_sprite_atlas(renderer->sprite_atlas());
    auto borrow = fixture.cell->borrow_mut();
    App& app = borrow.app();
    auto window = testing::open_detached_window(fixture, app, { .scale_factor = scale, .viewport_size = { px(float(w)), px(float(h)) } });
    {
        ElementArenaScope scope(app.element_arena());
        std::vector<ElementBox> boxes;
        for (auto const& b : scene["boxes"])
            boxes.push_back(ElementBox::make(build(b)));
        // The root has the scene's size and no style of its own, so the absolutely placed boxes
        // take their insets from the scene's top left corner.
        ElementBox element = ElementBox::make(div().size(Length::pixels(float(w)), Length::pixels(float(h))).children(std::move(boxes)));
        window->with_rendered_view(EntityId { 1, 1 }, [&] {
            element.prepaint_as_root({ px(0), px(0) }, { AvailableSpace::definite(px(float(w))), AvailableSpace::definite(px(float(h))) }, *window, app);
            element.paint(*window, app);
        });
        scope.exit(app.element_arena());
    }
    // Painting recorded into the next frame, and nothing here ends that frame, so the scene is
    // read from there. It is finished after the last paint and before the renderer takes it.
    Scene& drawn = window->next_frame().scene;
    drawn.finish();
    TRY(renderer->draw(drawn));
    auto pixels = renderer->read_pixels();
    // Waits until the block above has destroyed the element and its boxes, which were made within
    // the arena's scope.
    app.element_arena().clear();
    return pixels;
}

int luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // The weights add up to 1000, so the result stays within 0 to 255 and white gives exactly 255,
    // which ink counts as no ink at all. Pure red gives 76.
    return (r * 299 + g * 587 + b * 114) / 1000;
}

// Ink of a line: how far below white each pixel is, and the box of the pixels that are clearly so.
struct Ink {
    long total = 0;
    // The start values lie outside any picture, so the first dark pixel replaces all four. x1 and
    // y1 are exclusive. If neither picture has a dark pixel the two boxes are equal; if only one
    // has, they differ widely.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The line is a rectangle of left, top, right and bottom, the last two exclusive. Each pixel adds
// to the total, but only those with a luminance of 158 or less widen the box, so faint smoothing
// at a glyph's rim does not move it.
template<typename Pixel>
Ink ink(json const& line, Pixel&& pixel)
{
    Ink out;
    for (int y = line[1].get<int>(); y < line[3].get<int>(); ++y)
        for (int x = line[0].get<int>(); x < line[2].get<int>(); ++x) {
            int dark = 255 - pixel(x, y);
            out.total += dark;
            if (dark > 96) {
                out.x0 = std::min(out.x0, x);
                out.y0 = std::min(out.y0, y);
                out.x1 = std::max(out.x1, x + 1);
                out.y1 = std::max(out.y1, y + 1);
            }
        }
    return out;
}

// What differs in one scene at one scale, or nothing.
std::string compare(json const& scene, float scale)
{
    std::string name = scene["name"].get<std::string>();
    std::string stem = fmt::format("{}{}@{}x", FIXTURES, name, int(scale));
    Image expected = read_png(stem + ".png", false);
    Image classes = read_png(stem + ".classes.png", true);
    if (expected.bytes.empty() || classes.bytes.empty())
        return "its screenshot or class map does not read";
    auto drawn = draw(scene, scale);
    if (!drawn)
        return "drawing failed: " + drawn.error().text();
    // Has to come before the pixel loop, which reads the drawn picture at the screenshot's
    // coordinates.
    if (drawn->size.width != expected.width || drawn->size.height != expected.height)
        return "drawn at another size";
    // For a look at a differing scene: IVRA_BOX_FIXTURE=<folder> writes what the framework drew there.
    if (char const* folder = std::getenv("IVRA_BOX_FIXTURE")) {
        // Written before anything is compared, so scenes that agree are written too. Those that
        // fail to draw or come out at another size have already returned.
        png_image out {};
        out.version = PNG_IMAGE_VERSION;
        out.width = png_uint_32(drawn->size.width);
        out.height = png_uint_32(drawn->size.height);
        out.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&out, fmt::format("{}/{}@{}x.png", folder, name, int(scale)).c_str(), 0, drawn->rgba.data(), 0, nullptr);
    }

    std::string report;
    // The largest difference allowed for one pixel, by Class. Edge pixels may be far off one by
    // one, since smoothing differs between rasterisers; their average, checked below, is what
    // holds them.
    int const limits[] = { 2, 64, 6, 3 };
    long edge_sum = 0, edge_count = 0;
    int worst[4] = { 0, 0, 0, 0 };
    int worst_x[4] {}, worst_y[4] {};
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            int cls = classes.at(x, y, 0);
            // Text is judged by its ink further down. Skipping it here also keeps cls within the
            // four slots of the arrays.
            if (cls == InText)
                continue;
            auto p = drawn->pixel(x, y);
            // Red sits in the top byte and blue in the third; the lowest byte is not compared.
            // 0xFF8000FF gives 255, 128 and 0.
            int got[3] = { int(p >> 24 & 0xff), int(p >> 16 & 0xff), int(p >> 8 & 0xff) };
            int diff = 0;
            // A pixel's difference is that of its worst channel: (10, 20, 30) against (12, 20, 25)
            // counts as 5.
            for (int c = 0; c < 3; ++c)
                diff = std::max(diff, std::abs(got[c] - int(expected.at(x, y, c))));
            if (cls == Edge) {
                edge_sum += diff;
                ++edge_count;
            }
            // The strict comparison keeps the first of several equally bad pixels, going row by
            // row.
            if (diff > worst[cls]) {
                worst[cls] = diff;
                worst_x[cls] = x;
                worst_y[cls] = y;
            }
        }
    char const* names[] = { "plain", "edge", "shadow", "gradient" };
    for (int cls = 0; cls < 4; ++cls)
        if (worst[cls] > limits[cls])
            report += fmt::format("{} pixel ({}, {}) off by {}/255; ", names[cls], worst_x[cls], worst_y[cls], worst[cls]);
    // The count is tested first because a scene without edge pixels would divide by zero. Many
    // edges off by 9 fail here although each is well below 64.
    if (edge_count && double(edge_sum) / double(edge_count) > 8)
        report += fmt::format("edge pixels off by {:.1f}/255 on average; ", double(edge_sum) / double(edge_count));

    // The lines are stored per scale under the keys "1" and "2", so their coordinates are already
    // device pixels.
    for (auto const& line : scene["lines"][std::to_string(int(scale))]) {
        Ink want = ink(line, [&](int x, int y) { return luminance(expected.at(x, y, 0), expected.at(x, y, 1), expected.at(x, y, 2)); });
        Ink got = ink(line, [&](int x, int y) {
            auto p = drawn->pixel(x, y);
            return luminance(p >> 24 & 0xff, p >> 16 & 0xff, p >> 8 & 0xff);
        });
        // Each side of the ink box may be off by one device pixel.
        if (std::abs(got.x0 - want.x0) > 1 || std::abs(got.y0 - want.y0) > 1 || std::abs(got.x1 - want.x1) > 1 || std::abs(got.y1 - want.y1) > 1)
            report += fmt::format("text ink box ({}, {})-({}, {}), the browser's ({}, {})-({}, {}); ", got.x0, got.y0, got.x1, got.y1, want.x0, want.y0,
                want.x1, want.y1);
        // The total may differ by a twentieth of the browser's: for 20000 up to 1000 is accepted.
        // If the browser has no ink, the framework may have none either.
        if (std::abs(double(got.total - want.total)) > 0.05 * double(want.total))
            report += fmt::format("text ink {}, the browser's {}; ", got.total, want.total);
    }
    return report;
}

std::set<std::string> known_differences()
{
    std::set<std::string> names;
    // If the file cannot be opened the loop ends at once and the set is empty, so each difference
    // is then reported. Lines are kept whole and have to match name@scale exactly, as in card@1x.
    std::ifstream in(FIXTURES + "known_differences.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.insert(line);
    return names;
}

TEST(BrowserBoxes, DrawTheBrowsersPixels)
{
    std::ifstream in(FIXTURES + "boxes.json");
    ASSERT_TRUE(in) << "the scenes are committed";
    json fixtures = json::parse(in);
    auto known = known_differences();
    std::set<std::string> differing;
    std::string report;
    for (auto const& scene : fixtures["scenes"])
        for (float scale : { 1.0f, 2.0f }) {
            std::string name = fmt::format("{}@{}x", scene["name"].get<std::string>(), int(scale));
            std::string found = compare(scene, scale);
            if (found.empty())
                continue;
            // Recorded for known scenes too, since the last loop needs to see that they still
            // differ.
            differing.insert(name);
            if (!known.contains(name))
                report += fmt::format("  {}: {}\n", name, found);
            else if (std::getenv("IVRA_BOX_FIXTURE"))
                fmt::print("{} (known): {}\n", name, found);
        }
    EXPECT_TRUE(report.empty()) << "scenes drawn unlike the browser:\n"
                                << report;
    // The list is checked the other way round as well, so it cannot go stale. A name that matches
    // no scene fails here too, as nothing puts it into differing.
    for (auto const& name : known)
        EXPECT_TRUE(differing.contains(name)) << name << " now agrees with the browser; take it off the known differences";
}

}
}

// The SVG renderer against its size rules, its pixel conversions, rsvg-convert's own pictures of the
// Adwaita symbolic icons and of text, and documents that point outside themselves.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/image/decode.h"
#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "framework/core/asset_source.h"
#include "framework/core/kept_files.h"
#include "framework/image/premultiply.h"
#include "framework/image/svg_renderer.h"

namespace ivra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// An unreadable file gives an empty vector, which the PNG decoder or the renderer then has to
// refuse.
Bytes read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The fill goes between the attribute's quotes unescaped. A caller can close the quote and add a
// further attribute, as the test of straight BGRA does with fill-opacity.
std::string box_svg(int width, int height, std::string_view fill = "#000")
{
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}"><rect width="{0}" height="{1}" fill="{2}"/></svg>)", width,
        height, fill);
}

// What rsvg-convert draws of the file at size × size, as straight BGRA.
base::image::Frame rsvg_convert(std::filesystem::path const& svg, std::filesystem::path const& png, int width, int height, std::string const& env = "")
{
    // The environment assignment stands before the command, so the shell sets it for this one
    // process and the test's own environment stays as it is.
    auto command = fmt::format("{} rsvg-convert -w {} -h {} '{}' -o '{}'", env, width, height, svg.string(), png.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    auto frames = base::image::decode(read_bytes(png), base::image::Format::Png);
    EXPECT_TRUE(frames) << png;
    // A function that returns a value can't use ASSERT, so a failed decode is recorded above and
    // an empty frame is returned. The callers' size checks then stop the test.
    return frames ? frames->front() : base::image::Frame {};
}

// The order of the members matters: the temporary folder exists first, then the cache variable
// points into it, and only then is the renderer built. They are destroyed in reverse, so the
// folder goes last.
class SvgRendering : public ::testing::Test {
protected:
    base::testing::TempDir dir;
    // Masks kept by an earlier test or run would stand in for the renderer's own work.
    base::testing::ScopedEnv cache { "XDG_CACHE_HOME", (dir / "cache").string() };
    std::shared_ptr<FolderAssets const> assets = std::make_shared<FolderAssets const>(dir / "assets");
    SvgRenderer renderer { assets };
};

TEST_F(SvgRendering, KeepsEachMaskForTheNextStartAndMakesAnUnfitEntryAgain)
{
    auto bytes = bytes_of(box_svg(8, 4));
    // An 8 × 4 drawing asked for at 16 × 16 fills the width and keeps its proportions, which gives
    // 16 × 8.
    auto made = renderer.render_alpha_mask({ "k", 16, 16 }, bytes);
    ASSERT_TRUE(made && *made);
    ASSERT_EQ((*made)->width, 16u);
    ASSERT_EQ((*made)->height, 8u);
    auto folder = dir / "cache" / "ivra" / "svg-masks";
    std::vector<std::filesystem::path> entries;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    ASSERT_EQ(entries.size(), 1u);
    // The renderer's own key is taken from the file name, so the test can replace the entry
    // without knowing how the key is formed.
    auto key = entries[0].stem().string();

    // A later start reads the entry, not the SVG.
    kept_files::store(folder, key, { 16u, Bytes(16 * 8, 0x7f) });
    // The planted entry has the right size, but 0x7f in every place where the black box would give
    // 255. If the new renderer returns 0x7f, it must have read the entry, and a mask drawn from
    // the SVG can't pass.
    SvgRenderer later { assets };
    auto kept = later.render_alpha_mask({ "k", 16, 16 }, bytes);
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->height, 8u);
    EXPECT_EQ((*kept)->alpha, Bytes(16 * 8, 0x7f));

    // Whole on disk but no mask of a width: drawn again and kept again.
    for (auto width : { 0u, 5u, SvgRenderer::MAX_SIZE + 1 }) {
        kept_files::store(folder, key, { width, Bytes(12, 1) });
        auto again = later.render_alpha_mask({ "k", 16, 16 }, bytes);
        ASSERT_TRUE(again && *again) << width;
        EXPECT_EQ((*again)->alpha, (*made)->alpha) << width;
        // The entry's format field holds the mask's width. Finding 16 there again shows that the
        // bad entry was replaced on disk and not just passed over.
        auto rewritten = kept_files::load(folder, key);
        ASSERT_TRUE(rewritten) << width;
        EXPECT_EQ(rewritten->format, 16u) << width;
    }

    // Another size, or other bytes, is another entry.
    ASSERT_TRUE(later.render_alpha_mask({ "k", 32, 32 }, bytes));
    ASSERT_TRUE(later.render_alpha_mask({ "k", 16, 16 }, bytes_of(box_svg(8, 5))));
    // Three files: the first mask, the one at 32 and the one of the other drawing. The name "k" is
    // the same in all three requests, so the bytes and the size must both count in the key. A
    // stray temporary file in the folder would fail this too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
}

TEST_F(SvgRendering, SizesMasksAndPixmapsByTheirRequest)
{
    ASSERT_TRUE(testing::capture_logs());
    // Drops what was logged before, so that the later count of one line covers this test alone.
    testing::take_logs();
    struct Case {
        char const* name;
        int natural_w, natural_h;
        int asked_w, asked_h;
        std::uint32_t mask_w, mask_h;
    };
    // The 100 × 50 drawing is limited by its width: 64/100 = 0.64, and 50 × 0.64 = 32 rows. The
    // square icon fills its request exactly.
    for (auto const& c : std::initializer_list<Case> {
             { "icon at twice 16", 24, 24, 32, 32, 32, 32 },
             { "wide svg in a square", 100, 50, 64, 64, 64, 32 },
         }) {
        auto bytes = bytes_of(box_svg(c.natural_w, c.natural_h));
        auto mask = renderer.render_alpha_mask({ "k", c.asked_w, c.asked_h }, bytes);
        ASSERT_TRUE(mask && *mask) << c.name;
        EXPECT_EQ((*mask)->width, c.mask_w) << c.name;
        EXPECT_EQ((*mask)->height, c.mask_h) << c.name;
        // An ASSERT, because the next line reads the first byte. That byte is 255 as the box
        // covers the whole drawing, corner included.
        ASSERT_EQ((*mask)->alpha.size(), std::size_t(c.mask_w) * c.mask_h) << c.name;
        EXPECT_EQ((*mask)->alpha[0], 255) << c.name;
    }

    // A zero side is an error with its own text and not an empty mask.
    auto zero = renderer.render_alpha_mask({ "k", 0, 16 }, bytes_of(box_svg(4, 4)));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message(), "can't render at a zero size");

    // The larger side is brought down to the limit and the other follows: 8192/10000 = 0.8192, and
    // 5000 × 0.8192 = 4096. Shrinking is not a failure, it only leaves one log line.
    auto large = renderer.render_pixmap(bytes_of(box_svg(10000, 5000)), SvgRenderer::Scale { 1 });
    ASSERT_TRUE(large) << large.error().text();
    EXPECT_EQ(large->width, 8192u);
    EXPECT_EQ(large->height, 4096u);
    auto logs = testing::take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("Attempted to render pixmap where width (10000) > MAX_SIZE (8192)"), std::string::npos) << logs[0];

    // Each of these gives an error: a document without size or content, text that is no SVG, a
    // width of zero, and one byte more than the largest document.
    for (auto bad : { std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::string("not svg"), box_svg(0, 10),
             std::string(SvgRenderer::MAX_DOCUMENT_BYTES + 1, ' ') })
        EXPECT_FALSE(renderer.render_pixmap(bytes_of(bad), SvgRenderer::Scale { 1 })) << bad.substr(0, 60);
}

TEST_F(SvgRendering, GivesImagesStraightBgraAtTwiceTheirSize)
{
    // The fill argument ends its own attribute and opens fill-opacity, whose closing quote comes
    // from the template. The opacity 0.502 × 255 is about 128.
    auto image = renderer.render_single_frame(bytes_of(box_svg(3, 2, "rgb(255,0,0)\" fill-opacity=\"0.502")), 1);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ((*image)->scale_factor, 2.0f);
    ASSERT_EQ((*image)->frames.size(), 1u);
    auto const& frame = (*image)->frames[0];
    EXPECT_EQ(frame.width, 6u);
    EXPECT_EQ(frame.height, 4u);
    // Red stays 255 beside an alpha of 128. Premultiplied it would be 128 as well.
    EXPECT_EQ((std::vector<std::uint8_t>(frame.bgra.begin(), frame.bgra.begin() + 4)), (std::vector<std::uint8_t> { 0, 0, 255, 128 }));

    // Four pixels with alpha 128, 0, 255 and 200. The first gives 128 × 255 / 128 = 255; the
    // transparent one is left as it is, with no division by zero; the opaque one doesn't change.
    // In the last, 50 × 255 / 200 = 63.75 becomes 63, 60 becomes 76 from 76.5, and 200 becomes
    // 255: fractions are cut off and not rounded.
    std::vector<std::uint8_t> pixels { 0, 0, 128, 128, 10, 20, 30, 0, 1, 2, 3, 255, 50, 60, 200, 200 };
    unpremultiply_bgra(pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t> { 0, 0, 255, 128, 10, 20, 30, 0, 1, 2, 3, 255, 63, 76, 255, 200 }));
}

TEST_F(SvgRendering, ReadsMasksFromTheAssetSource)
{
    std::filesystem::create_directories(dir / "assets/icons");
    base::testing::write_file(dir / "assets/icons/box.svg", box_svg(8, 8));
    // Without bytes the renderer treats the name as an asset path and reads the drawing from the
    // source itself.
    auto found = renderer.render_alpha_mask({ "icons/box.svg", 16, 16 }, std::nullopt);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->width, 16u);
    // The result has two layers. An asset that doesn't exist is a success holding no mask, so
    // callers must test both layers before they use one.
    auto missing = renderer.render_alpha_mask({ "icons/none.svg", 16, 16 }, std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // A folder under the asked name exists but can't be read as a drawing. That is a real error,
    // unlike the missing asset above.
    std::filesystem::create_directories(dir / "assets/icons/folder.svg");
    EXPECT_FALSE(renderer.render_alpha_mask({ "icons/folder.svg", 16, 16 }, std::nullopt));
}

// The masks icons are drawn with, at 16, 24 and 32 pixels on screens of scale 1 and 2, against
// rsvg-convert's picture of the same icon at that width. rsvg-convert gets -w alone: for a square
// icon that is -w and -h of the same size, and an icon a fraction of a pixel off square (16 ×
// 16.007) keeps its aspect ratio, as the mask does, where -h would stretch it. The mask has the
// rows the whole pixels of its height give; rsvg-convert rounds up, and its extra row is left out.
TEST_F(SvgRendering, DrawsEverySymbolicAdwaitaIconAsRsvgConvertDoes)
{
    std::vector<std::filesystem::path> icons;
    for (auto const& entry : std::filesystem::recursive_directory_iterator("/usr/share/icons/Adwaita/scalable"))
        if (entry.path().filename().string().ends_with("-symbolic.svg"))
            icons.push_back(entry.path());
    // Directory iteration has no set order. Sorting keeps the file numbers and the order of the
    // reported icons the same from run to run.
    std::sort(icons.begin(), icons.end());
    // Without this, a machine lacking the theme would compare nothing and pass.
    ASSERT_GT(icons.size(), 500u) << "the Adwaita icon theme is installed";

    struct Drawn {
        std::filesystem::path icon;
        int width;
        SvgMask mask;
        std::filesystem::path reference;
    };
    std::vector<Drawn> drawn;
    std::string commands;
    // A set, because sizes and scales overlap: 16 × 2 and 32 × 1 are both 32. Six products leave
    // the five widths 16, 24, 32, 48 and 64.
    std::set<int> widths;
    for (int size : { 16, 24, 32 })
        for (int scale : { 1, 2 })
            widths.insert(size * scale);
    for (int width : widths) {
        for (auto const& icon : icons) {
            auto mask = renderer.render_alpha_mask({ SharedString(icon.string()), width, width }, read_bytes(icon));
            ASSERT_TRUE(mask && *mask) << icon;
            // The running number keeps the pictures apart when icons in different folders share a
            // file name. It is read before the push_back below, so it equals the index of the
            // entry about to be added.
            auto reference = dir / fmt::format("{}-{}.png", drawn.size(), width);
            commands += fmt::format("-w {} -o '{}' '{}'\n", width, reference.string(), icon.string());
            drawn.push_back({ icon, width, std::move(**mask), reference });
        }
    }
    // Four at a time: one process per picture is most of this test's time.
    base::testing::write_file(dir / "commands", commands);
    // With -L 1 each line of the file becomes one rsvg-convert call, and xargs itself strips the
    // quotes around the paths. It exits with a nonzero status if any call fails, so one check
    // covers all pictures.
    auto run = fmt::format("xargs -P 4 -L 1 rsvg-convert < '{}'", (dir / "commands").string());
    ASSERT_EQ(std::system(run.c_str()), 0) << run;

    int mismatched = 0;
    for (auto const& d : drawn) {
        auto theirs = base::image::decode(read_bytes(d.reference), base::image::Format::Png);
        ASSERT_TRUE(theirs) << d.reference;
        auto const& frame = theirs->front();
        // Equal widths are what allow a single pixel index for both pictures in the loop below.
        // The height may differ by the one extra row at the bottom.
        ASSERT_EQ(frame.width, d.mask.width) << d.icon << " at " << d.width;
        ASSERT_GE(frame.height, d.mask.height) << d.icon << " at " << d.width;
        ASSERT_LE(frame.height, d.mask.height + 1) << d.icon << " at " << d.width;
        int worst = 0;
        // Runs over the mask's pixels only, so the reference's extra row is never reached. The
        // reference has four bytes per pixel with alpha last, the mask one.
        for (std::size_t p = 0; p < d.mask.alpha.size(); ++p)
            worst = std::max(worst, std::abs(int(d.mask.alpha[p]) - int(frame.bgra[p * 4 + 3])));
        // A difference of 1 in 255 is allowed for. The increment happens only for icons beyond
        // that, so all of them are counted but just the first ten are printed.
        if (worst > 1 && ++mismatched <= 10)
            ADD_FAILURE() << d.icon << " at " << d.width << " px differs by " << worst << "/255";
    }
    EXPECT_EQ(mismatched, 0);
}

TEST_F(SvgRendering, SetsTextInTheBundledFontsOnly)
{
    // Stand-ins for the two bundled fonts, served where the App keeps them.
    std::filesystem::create_directories(dir / "assets/fonts/ibm-plex-sans");
    std::filesystem::create_directories(dir / "assets/fonts/lilex");
    // The files take the bundled fonts' places but keep the family names stored inside them. That
    // is why the SVG below asks for DejaVu families and not for the names in the paths.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir / "assets/fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", dir / "assets/fonts/lilex/Lilex-Regular.ttf");
    // rsvg-convert sees exactly those two files and nothing of the system's.
    base::testing::write_file(dir / "fonts.conf",
        fmt::format(R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig><dir>{}</dir><cachedir>{}</cachedir></fontconfig>)",
            (dir / "assets/fonts").string(), (dir / "cache").string()));
    auto env = fmt::format("FONTCONFIG_FILE='{}'", (dir / "fonts.conf").string());

    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="40">)"
                      R"(<text x="4" y="16" font-family="DejaVu Serif" font-size="14">Ulvo 42</text>)"
                      R"(<text x="4" y="34" font-family="DejaVu Sans Mono" font-size="14">mono()</text></svg>)";
    base::testing::write_file(dir / "text.svg", svg);
    auto theirs = rsvg_convert(dir / "text.svg", dir / "text.png", 120, 40, env);
    auto mine = renderer.render_alpha_mask({ "text", 120, 40 }, bytes_of(svg));
    ASSERT_TRUE(mine && *mine);
    // Both sizes must agree before the loop, since one index walks both pictures.
    ASSERT_EQ((*mine)->width, theirs.width);
    ASSERT_EQ((*mine)->height, theirs.height);
    int worst = 0, inked = 0;
    for (std::size_t p = 0; p < (*mine)->alpha.size(); ++p) {
        worst = std::max(worst, std::abs(int((*mine)->alpha[p]) - int(theirs.bgra[p * 4 + 3])));
        inked += (*mine)->alpha[p] != 0;
    }
    // Two blank pictures would agree perfectly, so some ink is required before the agreement means
    // anything.
    EXPECT_GT(inked, 100);
    EXPECT_LE(worst, 1);
}

// Runs of opaque pixels are passed over several at a time: a translucent pixel anywhere in one, or
// in the few past the last whole run, is still premultiplied, and nothing opaque changes.
TEST(Premultiply, FindsEachTranslucentPixelAmongOpaqueOnes)
{
    // The position of each translucent pixel is its index in the row of count pixels. The empty
    // list checks a stretch that is opaque throughout.
    struct Case {
        std::size_t count;
        std::vector<std::size_t> translucent;
    };
    Case const cases[] = {
        { 8, { 0 } },
        { 8, { 7 } },
        { 16, { 3, 12 } },
        { 19, { 18 } },
        { 19, { 5, 16, 17 } },
        { 3, { 1 } },
        { 40, {} },
    };
    for (auto const& [count, translucent] : cases) {
        std::vector<std::uint8_t> pixels;
        for (std::size_t i = 0; i < count; ++i)
            pixels.insert(pixels.end(), { 200, 100, 50, 255 });
        // Only alpha changes here, the colours stay at 200, 100, 50. Premultiplying gives 200 ×
        // 128 / 255 = 100.4, and likewise 50.2 and 25.1, hence the 100, 50, 25 expected below.
        for (auto at : translucent)
            pixels[at * 4 + 3] = 128;
        premultiply_bgra(pixels);
        for (std::size_t i = 0; i < count; ++i) {
            bool dimmed = std::find(translucent.begin(), translucent.end(), i) != translucent.end();
            std::array<std::uint8_t, 4> expected = dimmed ? std::array<std::uint8_t, 4> { 100, 50, 25, 128 } : std::array<std::uint8_t, 4> { 200, 100, 50, 255 };
            EXPECT_EQ((std::array<std::uint8_t, 4> { pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3] }), expected)
                << "pixel " << i << " of " << count;
        }
    }
}

TEST(Premultiply, RoundsEveryColourTimesAlphaOver255)
{
    // Every pair of alpha and colour occurs once, 65536 pixels in all. The three channels carry
    // different values, so a mix-up between them shows as well.
    std::vector<std::uint8_t> pixels;
    for (unsigned alpha = 0; alpha < 256; ++alpha)
        for (unsigned colour = 0; colour < 256; ++colour)
            pixels.insert(pixels.end(), { std::uint8_t(colour), std::uint8_t(255 - colour), std::uint8_t(colour / 2), std::uint8_t(alpha) });
    premultiply_bgra(pixels);
    int wrong = 0;
    for (std::size_t p = 0; p < pixels.size(); p += 4) {
        // The pixel number is alpha × 256 + colour, so the colour is its remainder by 256. Alpha
        // is read back from the converted pixel, and the last line of the loop compares it with p
        // / 1024 to show that the conversion left it alone.
        unsigned alpha = pixels[p + 3], colour = unsigned(p / 4 % 256);
        // c·a ÷ 255 is never halfway between two whole numbers, so rounding is unambiguous.
        for (auto [at, straight] : { std::pair { 0, colour }, std::pair { 1, 255 - colour }, std::pair { 2, colour / 2 } })
            wrong += pixels[p + std::size_t(at)] != std::lround(straight * alpha / 255.0);
        // Mismatches are summed and checked once after the loop, which spares a failure message
        // for each of the many pixels.
        wrong += alpha != p / 1024;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(GammaCorrectionRatios, TakeTheNearestTenthsRowScaledTo8BitCoverage)
{
    struct Case {
        float gamma;
        std::array<float, 4> base;
    };
    // The row for gamma 1.0 is all zeros, so it adds no correction. Values below the table and NaN
    // end up here too.
    std::array<float, 4> const one { 0, 0, 0, 0 };
    std::array<float, 4> const one_four { 0.0739f, -0.3963f, 0.8167f, -0.2287f };
    std::array<float, 4> const two_two { 0.2031f, -1.3864f, 1.9851f, -0.3501f };
    // Between rows the nearest tenth counts: 1.04 goes to 1.0, and 1.44 and 1.35 both go to 1.4.
    // Beyond the table the end rows hold, so 9.0 takes the row of 2.2, and so does 1e30, which is
    // far too large for an integer index.
    for (auto const& c : std::initializer_list<Case> {
             { 1.0f, one },
             { 1.04f, one },
             { -3.0f, one },
             { std::nanf(""), one },
             { 1.44f, one_four },
             { 1.35f, one_four },
             { 1.8f, { 0.1469f, -0.8911f, 1.4644f, -0.3234f } },
             { 2.2f, two_two },
             { 9.0f, two_two },
             { 1e30f, two_two },
         }) {
        auto ratios = gamma_correction_ratios(c.gamma);
        // The first and third numbers are scaled by 256²/255² = 65536/65025, the second and fourth
        // by 256/255.
        std::array<float, 4> want { c.base[0] * 65536 / 65025, c.base[1] * 256 / 255, c.base[2] * 65536 / 65025, c.base[3] * 256 / 255 };
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(ratios[i], want[i], 1e-6) << c.gamma << " ratio " << i;
    }
}

TEST_F(SvgRendering, LoadsNothingADocumentPointsAt)
{
    base::testing::write_file(dir / "red.svg", box_svg(4, 4, "#f00"));
    // Both targets really exist and are opaque red. A blank result therefore means the reference
    // was not followed, and not that there was nothing to find.
    ASSERT_EQ(std::system(fmt::format("cd '{}' && /usr/bin/convert -size 4x4 xc:red red.png", dir.path().string()).c_str()), 0);
    for (auto href : { (dir / "red.png").string(), "file://" + (dir / "red.png").string(), std::string("red.png"), "file://" + (dir / "red.svg").string(),
             std::string("http://127.0.0.1:9/red.png") }) {
        // The reference is written as both xlink:href and plain href, so whichever of the two a
        // parser prefers is covered.
        auto svg = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4">)"
                               R"(<image width="4" height="4" xlink:href="{0}" href="{0}"/></svg>)",
            href);
        auto image = renderer.render_single_frame(bytes_of(svg), 1);
        // Refusing the whole document also loads nothing, so that outcome passes.
        if (!image)
            continue;
        int inked = 0;
        // Starts at the first alpha byte and steps a pixel at a time. Any alpha above zero would
        // mean that something was drawn.
        for (std::size_t p = 3; p < (*image)->frames[0].bgra.size(); p += 4)
            inked += (*image)->frames[0].bgra[p] != 0;
        EXPECT_EQ(inked, 0) << href;
    }
}

}
}

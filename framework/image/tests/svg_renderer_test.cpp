// The SVG renderer against its size rules, its pixel conversions, rsvg-convert's own pictures of the
// Adwaita symbolic icons and of text, and documents that point outside themselves.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/image/decode.h"
#include "base/testing/files.h"
#include "framework/app/asset_source.h"
#include "framework/app/tests/log_capture.h"
#include "framework/image/svg_renderer.h"

namespace ivra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string box_svg(int width, int height, std::string_view fill = "#000")
{
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}"><rect width="{0}" height="{1}" fill="{2}"/></svg>)", width,
        height, fill);
}

// What rsvg-convert draws of the file at size × size, as straight BGRA.
base::image::Frame rsvg_convert(std::filesystem::path const& svg, std::filesystem::path const& png, int width, int height, std::string const& env = "")
{
    auto command = fmt::format("{} rsvg-convert -w {} -h {} '{}' -o '{}'", env, width, height, svg.string(), png.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    auto frames = base::image::decode(read_bytes(png), base::image::Format::Png);
    EXPECT_TRUE(frames) << png;
    return frames ? frames->front() : base::image::Frame {};
}

class SvgRendering : public ::testing::Test {
protected:
    base::testing::TempDir dir;
    std::shared_ptr<FolderAssets const> assets = std::make_shared<FolderAssets const>(dir / "assets");
    SvgRenderer renderer { assets };
};

TEST_F(SvgRendering, SizesMasksAndPixmapsByTheirRequest)
{
    ASSERT_TRUE(testing::capture_logs());
    testing::take_logs();
    struct Case {
        char const* name;
        int natural_w, natural_h;
        int asked_w, asked_h;
        std::uint32_t mask_w, mask_h;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "icon at twice 16", 24, 24, 32, 32, 32, 32 },
             { "wide svg in a square", 100, 50, 64, 64, 64, 32 },
         }) {
        auto bytes = bytes_of(box_svg(c.natural_w, c.natural_h));
        auto mask = renderer.render_alpha_mask({ "k", c.asked_w, c.asked_h }, bytes);
        ASSERT_TRUE(mask && *mask) << c.name;
        EXPECT_EQ((*mask)->width, c.mask_w) << c.name;
        EXPECT_EQ((*mask)->height, c.mask_h) << c.name;
        ASSERT_EQ((*mask)->alpha.size(), std::size_t(c.mask_w) * c.mask_h) << c.name;
        EXPECT_EQ((*mask)->alpha[0], 255) << c.name;
    }

    auto zero = renderer.render_alpha_mask({ "k", 0, 16 }, bytes_of(box_svg(4, 4)));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().message(), "can't render at a zero size");

    auto large = renderer.render_pixmap(bytes_of(box_svg(10000, 5000)), SvgRenderer::Scale { 1 });
    ASSERT_TRUE(large) << large.error().text();
    EXPECT_EQ(large->width, 8192u);
    EXPECT_EQ(large->height, 4096u);
    auto logs = testing::take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("Attempted to render pixmap where width (10000) > MAX_SIZE (8192)"), std::string::npos) << logs[0];

    for (auto bad : { std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::string("not svg"), box_svg(0, 10),
             std::string(SvgRenderer::MAX_DOCUMENT_BYTES + 1, ' ') })
        EXPECT_FALSE(renderer.render_pixmap(bytes_of(bad), SvgRenderer::Scale { 1 })) << bad.substr(0, 60);
}

TEST_F(SvgRendering, GivesImagesStraightBgraAtTwiceTheirSize)
{
    auto image = renderer.render_single_frame(bytes_of(box_svg(3, 2, "rgb(255,0,0)\" fill-opacity=\"0.502")), 1);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ((*image)->scale_factor, 2.0f);
    ASSERT_EQ((*image)->frames.size(), 1u);
    auto const& frame = (*image)->frames[0];
    EXPECT_EQ(frame.width, 6u);
    EXPECT_EQ(frame.height, 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(frame.bgra.begin(), frame.bgra.begin() + 4)), (std::vector<std::uint8_t> { 0, 0, 255, 128 }));

    std::vector<std::uint8_t> pixels { 0, 0, 128, 128, 10, 20, 30, 0, 1, 2, 3, 255, 50, 60, 200, 200 };
    unpremultiply_bgra(pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t> { 0, 0, 255, 128, 10, 20, 30, 0, 1, 2, 3, 255, 63, 76, 255, 200 }));
}

TEST_F(SvgRendering, ReadsMasksFromTheAssetSource)
{
    std::filesystem::create_directories(dir / "assets/icons");
    base::testing::write_file(dir / "assets/icons/box.svg", box_svg(8, 8));
    auto found = renderer.render_alpha_mask({ "icons/box.svg", 16, 16 }, std::nullopt);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->width, 16u);
    auto missing = renderer.render_alpha_mask({ "icons/none.svg", 16, 16 }, std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    std::filesystem::create_directories(dir / "assets/icons/folder.svg");
    EXPECT_FALSE(renderer.render_alpha_mask({ "icons/folder.svg", 16, 16 }, std::nullopt));
}

TEST_F(SvgRendering, SetsTextInTheBundledFontsOnly)
{
    // Stand-ins for the two bundled fonts, served where the App keeps them.
    std::filesystem::create_directories(dir / "assets/fonts/ibm-plex-sans");
    std::filesystem::create_directories(dir / "assets/fonts/lilex");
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
    ASSERT_EQ((*mine)->width, theirs.width);
    ASSERT_EQ((*mine)->height, theirs.height);
    int worst = 0, inked = 0;
    for (std::size_t p = 0; p < (*mine)->alpha.size(); ++p) {
        worst = std::max(worst, std::abs(int((*mine)->alpha[p]) - int(theirs.bgra[p * 4 + 3])));
        inked += (*mine)->alpha[p] != 0;
    }
    EXPECT_GT(inked, 100);
    EXPECT_LE(worst, 1);
}

TEST_F(SvgRendering, LoadsNothingADocumentPointsAt)
{
    base::testing::write_file(dir / "red.svg", box_svg(4, 4, "#f00"));
    ASSERT_EQ(std::system(fmt::format("cd '{}' && /usr/bin/convert -size 4x4 xc:red red.png", dir.path().string()).c_str()), 0);
    for (auto href : { (dir / "red.png").string(), "file://" + (dir / "red.png").string(), std::string("red.png"), "file://" + (dir / "red.svg").string(),
             std::string("http://127.0.0.1:9/red.png") }) {
        auto svg = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4">)"
                               R"(<image width="4" height="4" xlink:href="{0}" href="{0}"/></svg>)",
            href);
        auto image = renderer.render_single_frame(bytes_of(svg), 1);
        if (!image)
            continue;
        int inked = 0;
        for (std::size_t p = 3; p < (*image)->frames[0].bgra.size(); p += 4)
            inked += (*image)->frames[0].bgra[p] != 0;
        EXPECT_EQ(inked, 0) << href;
    }
}

}
}

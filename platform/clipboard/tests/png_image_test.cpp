#include <random>

#include <gtest/gtest.h>

#include "platform/clipboard/png_image.h"

namespace ulvo_platform::clipboard {
namespace {

// Flat panels broken by noise, so that the compressor meets both long matches and none.
Rgba picture(std::uint32_t width, std::uint32_t height, unsigned seed)
{
    Rgba image { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4) };
    std::mt19937 random(seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &image.pixels[(std::size_t(y) * width + x) * 4];
            bool noisy = (x / 16 + y / 16) % 3 == 0;
            for (int c = 0; c < 4; ++c)
                p[c] = noisy ? std::uint8_t(random()) : std::uint8_t(40 * c + y % 7);
        }
    }
    return image;
}

TEST(PngImage, EncodesWhatTheCheckedDecoderReadsBackPixelForPixel)
{
    // One pixel, rows narrower than a pixel's filter reach, one band, and many bands whose last
    // is short.
    for (auto [width, height] : { std::pair { 1u, 1u }, { 1u, 3u }, { 5u, 2u }, { 200u, 100u }, { 900u, 1531u } }) {
        auto image = picture(width, height, width * 31 + height);
        auto png = encode_png(image);
        ASSERT_TRUE(png) << width << "x" << height << ": " << png.error().text();
        auto back = decode_png(*png);
        ASSERT_TRUE(back) << width << "x" << height << ": " << back.error().text();
        EXPECT_EQ(back->width, width);
        EXPECT_EQ(back->height, height);
        EXPECT_TRUE(back->pixels == image.pixels) << width << "x" << height;
        // Kept as it is, since it is 8-bit RGBA already and decodes in full.
        EXPECT_EQ(rgba_png(*png), *png) << width << "x" << height;
    }
}

TEST(PngImage, RefusesPixelsThatDoNotFillTheImage)
{
    auto image = picture(4, 4, 1);
    image.pixels.pop_back();
    auto png = encode_png(image);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().text(), "the pixels do not fill the image");
    EXPECT_FALSE(encode_png(Rgba { 0, 5, {} }));
    auto huge = encode_png(Rgba { 2'000'000, 1, std::vector<std::uint8_t>(8'000'000) });
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text(), "a 2000000x1 image is too large for a png");
}

}
}

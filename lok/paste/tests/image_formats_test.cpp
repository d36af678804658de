/*
 * Builds its pictures in memory from one small pixel pattern, so no image files are needed. The
 * helpers that change a size take the encoded bytes by value and patch a copy, which lets one
 * encoded picture serve several cases. The test sends the results through the image check directly
 * and then, as base64 inside HTML, through the whole paste check. The byte offsets used for
 * patching rely on the layout the encoders produce.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include "lok/paste/image_check.h"
#include "lok/paste/paste_data.h"

// JPEG and WebP pictures made here by the libraries' own encoders go through the paste checks:
// small ones decode, and headers that claim huge sizes are refused before any pixel memory.
namespace ulvo_lok::paste {
namespace {

constexpr int WIDTH = 6;
constexpr int HEIGHT = 4;

std::vector<std::uint8_t> pixels(int channels)
{
    // Three channels give 72 bytes and four give 96. The values wrap at 256: 0, 37, 74 and so on
    // up to 222, then 3.
    std::vector<std::uint8_t> out(WIDTH * HEIGHT * channels);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 37);
    return out;
}

std::vector<std::uint8_t> encode_jpeg()
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error handler has to be in place before the compressor is created, because creating it
    // can already report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and may replace it as the data grows; the pointer and size
    // are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = WIDTH;
    info.image_height = HEIGHT;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    auto rgb = pixels(3);
    // Writing a row advances next_scanline, which both ends the loop and selects the next row of
    // 18 bytes.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb.data() + info.next_scanline * WIDTH * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    // The memory destination allocates with malloc, so the buffer outlives the compressor and is
    // freed here by hand, after the copy.
    std::free(buffer);
    return out;
}

// The frame header (SOF0) with another size: height and width follow the marker, its length and
// the sample precision.
std::vector<std::uint8_t> with_jpeg_size(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height)
{
    // The bound keeps the last byte patched, at i + 8, inside the data.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0)
            continue;
        // JPEG stores sizes with the high byte first: 60000 is 0xEA60, so EA is written and then
        // 60.
        jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
        jpeg[i + 6] = static_cast<std::uint8_t>(height);
        jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[i + 8] = static_cast<std::uint8_t>(width);
        return jpeg;
    }
    // This marks the test as failed without stopping it, so a value is still returned.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

std::vector<std::uint8_t> encode_webp(bool lossless)
{
    auto rgba = pixels(4);
    std::uint8_t* output = nullptr;
    auto size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), WIDTH, HEIGHT, WIDTH * 4, &output)
                         : WebPEncodeRGBA(rgba.data(), WIDTH, HEIGHT, WIDTH * 4, 80, &output);
    // The output belongs to the WebP library and must go back through WebPFree once it is copied.
    std::vector<std::uint8_t> out(output, output + size);
    WebPFree(output);
    return out;
}

// A lossless header's 14-bit width and height (less one) all ones: 16384x16384, far above the
// pixel limit though within the format's own.
std::vector<std::uint8_t> with_largest_lossless_size(std::vector<std::uint8_t> webp)
{
    // The offsets below hold only when the lossless chunk comes directly after the 12-byte RIFF
    // header.
    EXPECT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    webp[21] = 0xFF;
    webp[22] = 0xFF;
    webp[23] = 0xFF;
    // The two sizes take 28 bits, three bytes and the low half of this one. The high half holds
    // the alpha flag and the version, so it is kept.
    webp[24] = static_cast<std::uint8_t>(webp[24] | 0x0F);
    return webp;
}

std::string base64(std::vector<std::uint8_t> const& bytes)
{
    static char const alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes count as zero bits, which keeps the bits before the padding clear, as the
        // strict decoder demands. The single byte 0x4D becomes 0x4D0000 and is written as "TQ==".
        std::uint32_t group = bytes[i] << 16;
        if (i + 1 < bytes.size())
            group |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

std::string error_of(base::Result<void> const& checked)
{
    // Success becomes an empty string, so the table can hold both outcomes in one column.
    return checked ? std::string() : checked.error().message();
}

}

TEST(PasteImages, DecodesJpegAndWebpAndRefusesHugeHeaders)
{
    auto jpeg = encode_jpeg();
    auto lossy = encode_webp(false);
    auto lossless = encode_webp(true);
    auto truncated_webp = lossy;
    // The header stays whole, so the data is still recognised as WebP and the failure comes from
    // the decoder.
    truncated_webp.resize(truncated_webp.size() - 8);
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> bytes;
        std::string_view error;
    };
    // The 40000x1 case has no more pixels than a 200x200 picture and is still refused, so one long
    // side is enough. A width of zero fails with the JPEG library's own message.
    for (auto const& [name, bytes, error] : std::initializer_list<Case> {
             { "jpeg", jpeg, "" },
             { "webp", lossy, "" },
             { "lossless webp", lossless, "" },
             { "jpeg of 60000x60000", with_jpeg_size(jpeg, 60000, 60000), "a 60000x60000 image is too large" },
             { "jpeg of 40000x1", with_jpeg_size(jpeg, 40000, 1), "a 40000x1 image is too large" },
             { "jpeg of 0x4", with_jpeg_size(jpeg, 0, 4), "Empty JPEG image (DNL not supported)" },
             { "webp of 16384x16384", with_largest_lossless_size(lossless), "a 16384x16384 image is too large" },
             { "webp cut short", truncated_webp, "the webp data does not decode" },
         }) {
        EXPECT_EQ(error_of(check_image(bytes)), error) << name;
    }

    // One source is in double quotes and one in single quotes, so both ways of ending a payload
    // are used with real pictures.
    auto html = fmt::format("<img src=\"data:image/jpeg;base64,{}\"><img src='data:image/webp;base64,{}'>", base64(jpeg), base64(lossy));
    EXPECT_TRUE(check_paste("text/html", { reinterpret_cast<std::uint8_t const*>(html.data()), html.size() }));
    auto huge = fmt::format("<img src=\"data:image/webp;base64,{}\">", base64(with_largest_lossless_size(lossless)));
    EXPECT_EQ(error_of(check_paste("text/html", { reinterpret_cast<std::uint8_t const*>(huge.data()), huge.size() })),
        "an inline image does not decode: a 16384x16384 image is too large");
}

}

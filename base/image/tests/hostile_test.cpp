/*
 * Makes a small valid picture in each format, damages copies of it by patching header fields or
 * cutting off the end, and checks that decoding returns an error. The patch helpers take the bytes
 * by value and return the changed copy, so one sample serves several cases. All cases go into one
 * table, and a single loop checks the error's kind and message and how far resident memory rose
 * during the decode. Memory is read from /proc, so the test is tied to Linux.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <ImfRgbaFile.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qoi.h>

#include "base/image/decode.h"
#include "base/testing/files.h"

// Files that lie about their size, end early or break their own structure are refused with an
// error, never a crash, and without taking more memory than a small picture needs.
namespace base::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Overwrites four bytes in place, highest first, so 100000 becomes 00 01 86 A0. The caller must
// make sure that at + 4 is within the vector.
void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (24 - 8 * i));
}
// The same with the lowest byte first, so 100000 becomes A0 86 01 00.
void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}
void put_le16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = std::uint8_t(value);
    bytes[at + 1] = std::uint8_t(value >> 8);
}

// The CRC-32 that PNG chunks use, computed bit by bit without a table, which is fast enough for a
// few header bytes. Empty input gives 0.
std::uint32_t crc32(std::uint8_t const* data, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Returns the offset of the first match. A missing text is reported as a failure but does not stop
// the caller, which gets the vector's size back, so the text must be present before anything is
// patched relative to it.
std::size_t find(Bytes const& bytes, std::string_view what)
{
    auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    EXPECT_NE(at, bytes.end()) << what;
    return std::size_t(at - bytes.begin());
}

// Width and height follow the 8-byte signature, the chunk length and the chunk type, which puts
// them at 16 and 20.
Bytes png_of_size(Bytes png, std::uint32_t width, std::uint32_t height)
{
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    // The checksum covers the 4-byte type and the 13 bytes of data, 17 in all from offset 12.
    // Without a new one the file would be refused for its checksum and the size limit would go
    // untested.
    put_be32(png, 29, crc32(&png[12], 17));
    return png;
}

// Looks for a baseline (C0) or progressive (C2) frame header. After the marker come a 2-byte
// length and a 1-byte precision, so height is at 5 and width at 7, both big-endian.
Bytes jpeg_of_size(Bytes jpeg, std::uint16_t width, std::uint16_t height)
{
    // The search starts behind the two bytes of the start marker, and the bound keeps the last
    // byte written, i + 8, inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || (jpeg[i + 1] != 0xC0 && jpeg[i + 1] != 0xC2))
            continue;
        jpeg[i + 5] = std::uint8_t(height >> 8);
        jpeg[i + 6] = std::uint8_t(height);
        jpeg[i + 7] = std::uint8_t(width >> 8);
        jpeg[i + 8] = std::uint8_t(width);
        return jpeg;
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// The extended header's canvas: 24-bit width and height, each less one.
Bytes webp_of_size(Bytes webp, std::uint32_t width, std::uint32_t height)
{
    auto at = find(webp, "VP8X") + 12;
    for (int i = 0; i < 3; ++i) {
        // A width of 30000 is stored as 29999, or 0x752F, and written as 2F 75 00.
        webp[at + i] = std::uint8_t((width - 1) >> (8 * i));
        webp[at + 3 + i] = std::uint8_t((height - 1) >> (8 * i));
    }
    return webp;
}

// Rewrites the first directory's width and length tags as 32-bit values.
Bytes tiff_of_size(Bytes tiff, std::uint32_t width, std::uint32_t height)
{
    // Bytes 4 to 7 hold the offset of the first directory. They are read lowest byte first, so the
    // sample must be a little-endian TIFF.
    std::uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | std::uint32_t(tiff[7]) << 24;
    std::uint16_t count = std::uint16_t(tiff[ifd] | tiff[ifd + 1] << 8);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each behind a 2-byte count: tag, type, number of values, then the
        // value itself. Tags 256 and 257 are width and length.
        std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        std::uint16_t tag = std::uint16_t(tiff[entry] | tiff[entry + 1] << 8);
        if (tag != 256 && tag != 257)
            continue;
        // Type 4 is a 32-bit integer. The field may have been written as 16-bit, which could not
        // hold 100000.
        put_le16(tiff, entry + 2, 4);
        put_le32(tiff, entry + 4, 1);
        put_le32(tiff, entry + 8, tag == 256 ? width : height);
    }
    return tiff;
}

// The search text contains zero bytes, so its length is given explicitly; otherwise the view would
// end after the first word.
Bytes exr_of_size(Bytes exr, std::uint32_t width, std::uint32_t height)
{
    // "dataWindow", "box2i", the attribute's size, then x and y of both corners.
    auto at = find(exr, std::string_view("dataWindow\0box2i\0", 17)) + 17 + 4;
    // The corners are inclusive and the sample's window starts at 0,0, so only the far corner
    // changes, to one less than the size.
    put_le32(exr, at + 8, width - 1);
    put_le32(exr, at + 12, height - 1);
    return exr;
}

// A GIF whose canvas is w × h holding the given pictures, each 1 × 1 at its place.
Bytes gif_of(std::uint16_t width, std::uint16_t height, std::vector<std::pair<std::uint16_t, std::uint16_t>> const& places)
{
    Bytes gif { 'G', 'I', 'F', '8', '9', 'a' };
    // Sizes are little-endian. The flag byte 0x80 announces a global table of two colours, which
    // the next insertion supplies.
    gif.insert(gif.end(), { std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height), std::uint8_t(height >> 8), 0x80, 0, 0 });
    gif.insert(gif.end(), { 0, 0, 0, 255, 255, 255 });
    for (auto [x, y] : places) {
        // Places are written without comparing them to the canvas, which is how a picture outside
        // it can be made.
        gif.insert(gif.end(), { 0x2C, std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(y), std::uint8_t(y >> 8), 1, 0, 1, 0, 0 });
        gif.insert(gif.end(), { 0x02, 0x02, 0x44, 0x01, 0x00 });
    }
    gif.push_back(0x3B);
    return gif;
}

// The picture of a 96 × 64 binary PPM as QOI, by the library's own encoder.
Bytes qoi_of(Bytes const& ppm)
{
    // The pixels are the last 96 * 64 * 3 = 18432 bytes of the PPM, so its text header need not be
    // parsed. This holds only with one byte per channel.
    std::vector<std::uint8_t> rgb(ppm.end() - 96 * 64 * 3, ppm.end());
    qoi_desc desc { 96, 64, 3, QOI_SRGB };
    int length = 0;
    auto* encoded = static_cast<std::uint8_t*>(qoi_encode(rgb.data(), &desc, &length));
    Bytes qoi(encoded, encoded + length);
    std::free(encoded);
    return qoi;
}

// A 96 × 64 gradient as EXR, by the library's own encoder.
Bytes exr_of(std::filesystem::path const& path)
{
    std::vector<Imf::Rgba> pixels(96 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Imf::Rgba(float(i % 96) / 96, float(i / 96) / 64, 0.5f, 1.0f);
    {
        // The writer must be destroyed before the file is read, hence the inner scope.
        Imf::RgbaOutputFile out(path.c_str(), 96, 64, Imf::WRITE_RGBA);
        out.setFrameBuffer(pixels.data(), 1, 96);
        out.writePixels(64);
    }
    return read_bytes(path);
}

// Reads a line such as "VmRSS: 1234 kB". The name and its colon are skipped, and stoull passes
// over the blanks and stops at the unit. A field that is not found gives 0.
std::uint64_t status_kib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::stoull(line.substr(field.size() + 1));
    return 0;
}

// The growth of the peak resident size while the step runs.
template<typename Step>
std::uint64_t peak_growth_kib(Step&& step)
{
    // Writing 5 resets the kernel's peak to the current resident size, so earlier work does not
    // count. The temporary stream closes at the end of the statement, before the first
    // measurement.
    std::ofstream("/proc/self/clear_refs") << "5";
    auto before = status_kib("VmRSS");
    step();
    auto peak = status_kib("VmHWM");
    // The values are unsigned, so a peak below the start would wrap around to a huge growth.
    return peak > before ? peak - before : 0;
}

struct Hostile {
    std::string name;
    Bytes bytes;
    // Empty: any refusal will do (a file cut short may fail in its header or in its data).
    std::optional<DecodeError::Kind> kind;
    // Compared word for word; an empty string leaves the message unchecked.
    std::string message;
};

TEST(HostileImages, AreRefusedWithTheirErrorAndLittleMemory)
{
    base::testing::TempDir dir;
    // The lambda returns a value, so it can use EXPECT but not ASSERT, which returns nothing.
    auto make = [&](std::string_view name, std::string const& arguments) {
        auto command = fmt::format("cd '{}' && /usr/bin/convert {} '{}'", dir.path().string(), arguments, name);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_bytes(dir / name);
    };
    // A noisy picture, so that every format spends most of its bytes on pixels.
    std::string const picture = "-size 96x64 plasma:red-blue -depth 8";
    auto png = make("p.png", picture);
    auto jpeg = make("p.jpg", picture);
    auto gif = make("p.gif", picture);
    auto webp = make("p.webp", picture);
    auto tiff = make("p.tif", picture + " -compress none");
    auto bmp = make("p.bmp", picture);
    auto ico = make("p.ico", picture);
    auto pnm = make("p.ppm", picture);
    auto qoi = qoi_of(read_bytes(dir / "p.ppm"));
    auto exr = exr_of(dir / "p.exr");
    make("r.png", "-size 96x64 xc:red");
    // Animation puts the canvas size in an extended header, which webp_of_size has to find, so the
    // patched WebP cases use this file and not the plain one.
    auto command = fmt::format("cd '{}' && img2webp -loop 0 r.png p.png -o a.webp", dir.path().string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto animated = read_bytes(dir / "a.webp");

    Bytes huge_bmp = bmp;
    put_le32(huge_bmp, 18, 100000);
    put_le32(huge_bmp, 22, 100000);
    Bytes huge_ico = ico;
    // The icon's own bitmap header, after the directory, claims the size as well.
    std::uint32_t dib = ico[18] | ico[19] << 8 | ico[20] << 16 | std::uint32_t(ico[21]) << 24;
    // 40 is the length of the usual bitmap header, so the fields behind it are patched only if
    // that header is there.
    if (ico[dib] == 40) {
        put_le32(huge_ico, dib + 4, 100000);
        // An icon's bitmap height counts the colour rows and the mask rows together, so 100000 is
        // written as 200000.
        put_le32(huge_ico, dib + 8, 200000);
    }
    std::string pnm_header = "P6\n100000 100000\n255\n";
    Bytes huge_pnm(pnm_header.begin(), pnm_header.end());
    // The header promises 30 GB of pixels, but only 4096 bytes follow.
    huge_pnm.resize(huge_pnm.size() + 4096, 0x7F);
    Bytes huge_gif = gif;
    put_le16(huge_gif, 6, 65535);
    put_le16(huge_gif, 8, 65535);
    Bytes huge_qoi = qoi;
    put_be32(huge_qoi, 4, 100000);
    put_be32(huge_qoi, 8, 100000);
    // Each picture takes 15 bytes, so about 1.5 MB of file asks for 100000 frames.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> many(100000, { 0, 0 });

    using enum DecodeError::Kind;
    std::vector<Hostile> cases {
        { "png of 100000²", png_of_size(png, 100000, 100000), TooLarge, "" },
        { "png of 30000²", png_of_size(png, 30000, 30000), TooLarge, "a 30000x30000 image is too large" },
        { "jpeg of 65535²", jpeg_of_size(jpeg, 65535, 65535), std::nullopt, "" },
        { "jpeg of 65000²", jpeg_of_size(jpeg, 65000, 65000), TooLarge, "a 65000x65000 image is too large" },
        { "gif of 65535²", huge_gif, TooLarge, "a 65535x65535 image is too large" },
        { "webp of 100000²", webp_of_size(animated, 100000, 100000), std::nullopt, "" },
        { "webp of 30000²", webp_of_size(animated, 30000, 30000), TooLarge, "a 30000x30000 image is too large" },
        { "tiff of 100000²", tiff_of_size(tiff, 100000, 100000), TooLarge, "a 100000x100000 image is too large" },
        { "bmp of 100000²", huge_bmp, std::nullopt, "" },
        { "ico of 100000²", huge_ico, std::nullopt, "" },
        { "pnm of 100000²", huge_pnm, TooLarge, "a 100000x100000 image is too large" },
        { "exr of 100000²", exr_of_size(exr, 100000, 100000), TooLarge, "" },
        { "qoi of 100000²", huge_qoi, TooLarge, "a 100000x100000 image is too large" },
        { "gif of 100000 frames", gif_of(1, 1, many), TooLarge, "a gif of more than 4096 frames" },
        { "gif picture outside its canvas", gif_of(4, 4, { { 0, 0 }, { 10, 10 } }), Malformed, "a 1x1 picture at 10,10 lies outside its 4x4 canvas" },
    };
    for (auto const& [name, bytes] : std::initializer_list<std::pair<std::string_view, Bytes const&>> {
             { "png", png }, { "jpeg", jpeg }, { "gif", gif }, { "webp", webp }, { "animated webp", animated }, { "tiff", tiff },
             { "bmp", bmp }, { "ico", ico }, { "pnm", pnm }, { "qoi", qoi }, { "exr", exr } }) {
        // Each sample must decode whole, so that the refusal of its shortened copy comes from the
        // cut. The copy keeps the first six tenths, for example 600 bytes of 1000.
        ASSERT_TRUE(decode(bytes, *detect_format(bytes))) << name;
        cases.push_back({ fmt::format("{} cut short", name), Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 6 / 10)),
            std::nullopt, "" });
    }

    for (auto const& [name, bytes, kind, message] : cases) {
        auto format = detect_format(bytes);
        ASSERT_TRUE(format) << name;
        // The result is kept outside the measured step, both to be examined afterwards and so that
        // freeing it is not part of the step.
        std::optional<DecodeResult<std::vector<Frame>>> result;
        auto growth = peak_growth_kib([&] { result = decode(bytes, *format); });
        ASSERT_FALSE(*result) << name;
        if (kind) {
            EXPECT_EQ(result->error().kind, *kind) << name << ": " << result->error().message;
        }
        if (!message.empty()) {
            EXPECT_EQ(result->error().message, message) << name;
        }
#if !defined(__SANITIZE_ADDRESS__)
        // The limit is 16 MiB, counted in KiB. A 30000 × 30000 frame at 4 bytes a pixel would need
        // 3.6 GB, so filling one before refusing it would show here.
        EXPECT_LT(growth, 16u * 1024) << name;
#else
        // The address sanitizer's allocator pads each block, maps shadow memory for it and holds
        // freed blocks back, so a decoder that allocates and frees frame after frame grows the
        // resident set (470 MB for the gif of many frames) without keeping anything.
        (void)growth;
#endif
    }
}

}
}

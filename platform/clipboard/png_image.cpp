#include "platform/clipboard/png_image.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <zlib.h>

#include <fmt/format.h>
#include <png.h>

#include "base/image/decode.h"

namespace ulvo_platform::clipboard {

namespace {

using base::Error;

// The decoder gives B, G, R, A; PNG and the clipboard's callers want R, G, B, A.
Rgba rgba_of(base::image::Frame& frame)
{
    for (std::size_t i = 0; i + 3 < frame.bgra.size(); i += 4)
        std::swap(frame.bgra[i], frame.bgra[i + 2]);
    return Rgba { frame.width, frame.height, std::move(frame.bgra) };
}

constexpr std::uint8_t SIGNATURE[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
// About a mebibyte of rows per band: large enough that the bands' seams cost little size, small
// enough that a screenshot gives every worker several.
constexpr std::size_t BAND_BYTES = 1u << 20;
constexpr std::size_t MAX_WORKERS = 8;
constexpr std::size_t IDAT_BYTES = 1u << 20;

void put_be32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

void put_chunk(std::vector<std::uint8_t>& out, char const (&type)[5], std::span<std::uint8_t const> data)
{
    std::uint8_t length[4];
    put_be32(length, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), std::begin(length), std::end(length));
    auto const* name = reinterpret_cast<std::uint8_t const*>(type);
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    auto crc = ::crc32(0, name, 4);
    // Given no buffer, crc32 answers its starting value instead of going on from `crc`.
    if (!data.empty())
        crc = ::crc32(crc, data.data(), static_cast<uInt>(data.size()));
    std::uint8_t sum[4];
    put_be32(sum, static_cast<std::uint32_t>(crc));
    out.insert(out.end(), std::begin(sum), std::end(sum));
}

// One band of rows, filtered and deflated on its own.
struct Band {
    std::vector<std::uint8_t> bytes;
    uLong adler = 0;
    std::size_t length = 0;
    std::string error;
};

// Rows from `first`, each with the "sub" filter (every byte less the one a pixel before it),
// which suits flat screenshots and sheets and costs one subtraction a byte. Every band but the
// last ends with a flush to a byte boundary, so the bands join as they are.
Band deflate_rows(Rgba const& image, std::size_t first, std::size_t rows, bool last)
{
    Band band;
    std::size_t const stride = std::size_t(image.width) * 4;
    std::vector<std::uint8_t> filtered(rows * (stride + 1));
    for (std::size_t r = 0; r < rows; ++r) {
        auto const* in = image.pixels.data() + (first + r) * stride;
        auto* out = filtered.data() + r * (stride + 1);
        out[0] = 1;
        std::copy(in, in + std::min<std::size_t>(4, stride), out + 1);
        for (std::size_t i = 4; i < stride; ++i)
            out[1 + i] = std::uint8_t(in[i] - in[i - 4]);
    }
    band.length = filtered.size();
    band.adler = ::adler32_z(::adler32(0, nullptr, 0), filtered.data(), filtered.size());

    z_stream z {};
    if (::deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        band.error = "the png's compressor does not start";
        return band;
    }
    band.bytes.resize(::deflateBound(&z, static_cast<uLong>(filtered.size())) + 16);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = band.bytes.data();
    z.avail_out = static_cast<uInt>(band.bytes.size());
    int const status = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool const whole = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    band.bytes.resize(z.total_out);
    ::deflateEnd(&z);
    if (!whole)
        band.error = "the png's compressor did not take every row";
    return band;
}

}

base::Result<Rgba> decode_png(std::span<std::uint8_t const> bytes)
{
    auto decoded = base::image::decode(bytes, base::image::Format::Png);
    if (!decoded)
        return Error::invalid_data(std::move(decoded.error().message));
    return rgba_of(decoded->front());
}

base::Result<std::vector<std::uint8_t>> rgba_png(std::span<std::uint8_t const> bytes)
{
    auto decoded = base::image::decode(bytes, base::image::Format::Png);
    if (!decoded)
        return Error::invalid_data(std::move(decoded.error().message));
    // Most programs offer 8-bit RGBA without interlacing already: once those bytes decoded in full
    // they are kept, which spares the encoding, by far the dearest step. The header is the first
    // chunk of every PNG that decodes; its depth, colour type and interlacing lie at 24, 25 and 28.
    if (bytes[24] == 8 && bytes[25] == PNG_COLOR_TYPE_RGB_ALPHA && bytes[28] == PNG_INTERLACE_NONE)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return encode_png(rgba_of(decoded->front()));
}

base::Result<std::vector<std::uint8_t>> encode_png(Rgba const& image)
{
    // Within the limits other programs' decoders keep to, and the products below cannot overflow.
    if (image.width > PNG_USER_WIDTH_MAX || image.height > PNG_USER_HEIGHT_MAX)
        return Error::invalid_input(fmt::format("a {}x{} image is too large for a png", image.width, image.height));
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return Error::invalid_input("the pixels do not fill the image");

    // Deflating the pixels is by far the dearest step, and a 4K screenshot at the fastest level
    // still takes a core a good part of a second: bands of rows are filtered and deflated side by
    // side, each ending on a byte boundary, and joined into the one stream PNG wants. A band
    // cannot refer back into the one before it, which costs a little size and nothing else.
    std::size_t const row_bytes = std::size_t(image.width) * 4 + 1;
    std::size_t const rows_per_band = std::max<std::size_t>(1, BAND_BYTES / row_bytes);
    std::size_t const bands = (image.height + rows_per_band - 1) / rows_per_band;
    std::vector<Band> done(bands);
    auto deflate_band = [&](std::size_t index) {
        auto first = index * rows_per_band;
        auto rows = std::min<std::size_t>(rows_per_band, image.height - first);
        done[index] = deflate_rows(image, first, rows, index + 1 == bands);
    };
    std::size_t const workers = std::min<std::size_t>({ bands, MAX_WORKERS, std::max(1u, std::thread::hardware_concurrency()) });
    if (workers <= 1) {
        for (std::size_t i = 0; i < bands; ++i)
            deflate_band(i);
    } else {
        std::atomic<std::size_t> next { 0 };
        auto work = [&] {
            for (std::size_t i = next++; i < bands; i = next++)
                deflate_band(i);
        };
        std::vector<std::jthread> helpers;
        helpers.reserve(workers - 1);
        for (std::size_t i = 1; i < workers; ++i)
            helpers.emplace_back(work);
        work();
    }

    std::size_t compressed = 0;
    uLong adler = ::adler32(0, nullptr, 0);
    for (auto const& band : done) {
        if (!band.error.empty())
            return Error::other(band.error);
        compressed += band.bytes.size();
        adler = ::adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
    }

    std::vector<std::uint8_t> out;
    out.reserve(compressed + 128 + compressed / IDAT_BYTES * 12);
    out.insert(out.end(), std::begin(SIGNATURE), std::end(SIGNATURE));
    std::uint8_t header[13] {};
    put_be32(header, image.width);
    put_be32(header + 4, image.height);
    header[8] = 8;
    header[9] = PNG_COLOR_TYPE_RGB_ALPHA;
    put_chunk(out, "IHDR", header);

    // The zlib stream: its header (deflate, 32 KiB window, fastest), the bands, the checksum.
    std::vector<std::uint8_t> stream;
    stream.reserve(compressed + 6);
    stream.push_back(0x78);
    stream.push_back(0x01);
    for (auto const& band : done)
        stream.insert(stream.end(), band.bytes.begin(), band.bytes.end());
    std::uint8_t checksum[4];
    put_be32(checksum, static_cast<std::uint32_t>(adler));
    stream.insert(stream.end(), std::begin(checksum), std::end(checksum));
    for (std::size_t at = 0; at < stream.size(); at += IDAT_BYTES)
        put_chunk(out, "IDAT", std::span(stream).subspan(at, std::min(IDAT_BYTES, stream.size() - at)));
    put_chunk(out, "IEND", {});
    return out;
}

}

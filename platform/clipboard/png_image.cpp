#include "platform/clipboard/png_image.h"

#include <csetjmp>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <png.h>

namespace ulvo_platform::clipboard {

namespace {

using base::Error;

struct Io {
    std::span<std::uint8_t const> input;
    std::size_t offset = 0;
    std::vector<std::uint8_t>* output = nullptr;
    std::string error;
    std::string warning;
};

void read_from(png_structp png, png_bytep out, png_size_t length)
{
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    if (io->input.size() - io->offset < length)
        png_error(png, "the data ends early");
    std::memcpy(out, io->input.data() + io->offset, length);
    io->offset += length;
}

void write_to(png_structp png, png_bytep data, png_size_t length)
{
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    io->output->insert(io->output->end(), data, data + length);
}

void flush(png_structp) { }

void fail(png_structp png, png_const_charp message)
{
    auto* io = static_cast<Io*>(png_get_error_ptr(png));
    // libpng names the broken limit in a warning just before its error.
    io->error = io->warning.empty() ? std::string(message) : fmt::format("{} ({})", message, io->warning);
    png_longjmp(png, 1);
}

void warn(png_structp png, png_const_charp message)
{
    static_cast<Io*>(png_get_error_ptr(png))->warning = message;
}

// Runs libpng calls whose errors jump back here. The step keeps what it fills in the caller's
// frame and holds nothing of its own that needs a destructor across a libpng call.
template<typename Step>
bool guarded(png_structp png, Step&& step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

enum class Pixels : std::uint8_t {
    Keep,
    // An 8-bit RGBA PNG without interlacing is only checked: each row is decoded into one row's
    // memory and dropped, which reads the whole stream for a fraction of the memory.
    KeepUnlessRgba,
};

// Reads a PNG under the limits as 8-bit RGBA into `image`. `as_is` tells whether the PNG is an 8-bit
// RGBA one without interlacing already.
base::Result<void> read_png(std::span<std::uint8_t const> bytes, Pixels pixels, Rgba& image, bool& as_is)
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return std::unexpected(Error::invalid_data("not a png signature"));
    Io io { bytes, 0, nullptr, {}, {} };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, fail, warn);
    if (!png)
        return std::unexpected(Error::invalid_data("no png decoder"));
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    bool read = info && guarded(png, [&] {
        png_set_read_fn(png, &io, read_from);
        png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
        png_set_chunk_malloc_max(png, 8u << 20);
        // Every chunk's CRC covers the compressed bytes already; zlib's own sum over the inflated
        // pixels would cost as much again as the rest of the check.
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_read_info(png, info);
        image.width = png_get_image_width(png, info);
        image.height = png_get_image_height(png, info);
        if (std::uint64_t(image.width) * image.height > MAX_IMAGE_PIXELS) {
            char message[64] {};
            fmt::format_to_n(message, sizeof message - 1, "a {}x{} image is too large", image.width, image.height);
            png_error(png, message);
        }
        as_is = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA
            && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
        png_set_scale_16(png);
        png_set_palette_to_rgb(png);
        png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != std::size_t(image.width) * 4)
            png_error(png, "the png does not come out as 8-bit rgba");
        if (pixels == Pixels::Keep || !as_is) {
            image.pixels.resize(std::size_t(image.width) * image.height * 4);
            rows.resize(image.height);
            for (std::uint32_t y = 0; y < image.height; ++y)
                rows[y] = image.pixels.data() + std::size_t(y) * image.width * 4;
            png_read_image(png, rows.data());
        } else {
            image.pixels.resize(std::size_t(image.width) * 4);
            for (std::uint32_t y = 0; y < image.height; ++y)
                png_read_row(png, image.pixels.data(), nullptr);
            image.pixels.clear();
        }
        png_read_end(png, nullptr);
    });
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read)
        return std::unexpected(Error::invalid_data(io.error.empty() ? std::string("a bad png") : io.error));
    return {};
}

}

base::Result<Rgba> decode_png(std::span<std::uint8_t const> bytes)
{
    Rgba image;
    bool as_is = false;
    TRY_VOID(read_png(bytes, Pixels::Keep, image, as_is));
    return image;
}

base::Result<std::vector<std::uint8_t>> rgba_png(std::span<std::uint8_t const> bytes)
{
    Rgba image;
    bool as_is = false;
    // Most programs offer 8-bit RGBA already; those bytes are checked in full and kept, which
    // spares the encoding, by far the dearest step.
    TRY_VOID(read_png(bytes, Pixels::KeepUnlessRgba, image, as_is));
    if (as_is)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return encode_png(image);
}

base::Result<std::vector<std::uint8_t>> encode_png(Rgba const& image)
{
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return std::unexpected(Error::invalid_input("the pixels do not fill the image"));
    std::vector<std::uint8_t> out;
    // Screenshots and sheets compress to a small part of their pixels; a guess spares most regrowth.
    out.reserve(image.pixels.size() / 16);
    Io io { {}, 0, &out, {}, {} };
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, fail, warn);
    if (!png)
        return std::unexpected(Error::other("no png encoder"));
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t(y) * image.width * 4);
    bool written = info && guarded(png, [&] {
        png_set_write_fn(png, &io, write_to, flush);
        png_set_compression_level(png, 1);
        // Fewer, larger image chunks: each one costs a call out and a checksum of its own.
        png_set_compression_buffer_size(png, 1u << 20);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
            PNG_FILTER_TYPE_BASE);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    });
    png_destroy_write_struct(&png, &info);
    if (!written)
        return std::unexpected(Error::other(io.error.empty() ? std::string("the png does not encode") : io.error));
    return out;
}

}

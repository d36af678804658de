#include "platform/clipboard/png_image.h"

#include <csetjmp>
#include <string>

#include <fmt/format.h>
#include <png.h>

#include "base/image/decode.h"

namespace ulvo_platform::clipboard {

namespace {

using base::Error;

struct Io {
    std::vector<std::uint8_t>* output = nullptr;
    std::string error;
    std::string warning;
};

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

// The decoder gives B, G, R, A; PNG and the clipboard's callers want R, G, B, A.
Rgba rgba_of(base::image::Frame& frame)
{
    for (std::size_t i = 0; i + 3 < frame.bgra.size(); i += 4)
        std::swap(frame.bgra[i], frame.bgra[i + 2]);
    return Rgba { frame.width, frame.height, std::move(frame.bgra) };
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

}

base::Result<Rgba> decode_png(std::span<std::uint8_t const> bytes)
{
    auto decoded = base::image::decode(bytes, base::image::Format::Png);
    if (!decoded)
        return std::unexpected(Error::invalid_data(std::move(decoded.error().message)));
    return rgba_of(decoded->front());
}

base::Result<std::vector<std::uint8_t>> rgba_png(std::span<std::uint8_t const> bytes)
{
    auto decoded = base::image::decode(bytes, base::image::Format::Png);
    if (!decoded)
        return std::unexpected(Error::invalid_data(std::move(decoded.error().message)));
    // Most programs offer 8-bit RGBA without interlacing already: once those bytes decoded in full
    // they are kept, which spares the encoding, by far the dearest step. The header is the first
    // chunk of every PNG that decodes; its depth, colour type and interlacing lie at 24, 25 and 28.
    if (bytes[24] == 8 && bytes[25] == PNG_COLOR_TYPE_RGB_ALPHA && bytes[28] == PNG_INTERLACE_NONE)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return encode_png(rgba_of(decoded->front()));
}

base::Result<std::vector<std::uint8_t>> encode_png(Rgba const& image)
{
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return std::unexpected(Error::invalid_input("the pixels do not fill the image"));
    std::vector<std::uint8_t> out;
    // Screenshots and sheets compress to a small part of their pixels; a guess spares most regrowth.
    out.reserve(image.pixels.size() / 16);
    Io io { &out, {}, {} };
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

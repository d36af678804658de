#include <csetjmp>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <png.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

struct Source {
    std::span<std::uint8_t const> bytes;
    std::size_t offset = 0;
    std::string error;
    std::string warning;
    bool too_large = false;
};

void read_from(png_structp png, png_bytep out, png_size_t length)
{
    // The decoder reads a chunk of the file at a time as it inflates rows.
    give_way_to_frames();
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->offset < length)
        png_error(png, "the data ends early");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

void fail(png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    // libpng names the broken limit in a warning just before its error.
    source->error = source->warning.empty() ? std::string(message) : fmt::format("{} ({})", message, source->warning);
    if (source->error.find("exceeds user limit") != std::string::npos)
        source->too_large = true;
    png_longjmp(png, 1);
}

void warn(png_structp png, png_const_charp message)
{
    static_cast<Source*>(png_get_error_ptr(png))->warning = message;
}

// Runs libpng calls whose errors jump back here. Everything a step fills lives in the caller's
// frame, and the step makes no object of its own that needs a destructor (no string, no vector):
// after a jump, such an object's value would be indeterminate.
template<typename Step>
bool guarded(png_structp png, Step&& step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

}

DecodeResult<std::vector<Frame>> decode_png(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return unreadable("not a png signature");
    Source source { bytes, 0, {}, {}, false };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, fail, warn);
    if (!png)
        return unreadable("no png decoder");
    png_infop info = png_create_info_struct(png);
    auto const failed = [&](bool header_read) -> DecodeResult<std::vector<Frame>> {
        png_destroy_read_struct(&png, &info, nullptr);
        auto message = source.error.empty() ? std::string("a bad png") : source.error;
        if (source.too_large)
            return too_large(message);
        return header_read ? malformed(message) : unreadable(message);
    };
    if (!info || !guarded(png, [&] {
            png_set_read_fn(png, &source, read_from);
            // The decoder refuses larger headers itself, before it allocates.
            png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
            png_set_chunk_malloc_max(png, 8u << 20);
            // zlib's checksum of the inflated rows only repeats what the chunk CRCs already check
            // of the compressed data, at the cost of a pass over every decoded byte.
            png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
            png_read_info(png, info);
        }))
        return failed(false);
    if (auto refused = check_size(png_get_image_width(png, info), png_get_image_height(png, info))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return *refused;
    }
    // Read before the transformations below change what the header says.
    bool const opaque = !png_get_valid(png, info, PNG_INFO_tRNS) && !(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA);
    if (!guarded(png, [&] {
            png_set_scale_16(png);
            png_set_palette_to_rgb(png);
            png_set_expand_gray_1_2_4_to_8(png);
            if (png_get_valid(png, info, PNG_INFO_tRNS))
                png_set_tRNS_to_alpha(png);
            png_set_gray_to_rgb(png);
            png_set_bgr(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            if (png_get_rowbytes(png, info) != std::size_t(png_get_image_width(png, info)) * 4)
                png_error(png, "the png does not come out as 8-bit bgra");
        }))
        return failed(true);
    Frame frame = still_frame(png_get_image_width(png, info), png_get_image_height(png, info));
    frame.opaque = opaque;
    std::vector<png_bytep> rows(frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y)
        rows[y] = frame.bgra.data() + std::size_t(y) * frame.width * 4;
    png_uint_32 exif_length = 0;
    png_bytep exif = nullptr;
    if (!guarded(png, [&] {
            png_read_image(png, rows.data());
            png_read_end(png, info);
            if (!png_get_eXIf_1(png, info, &exif_length, &exif))
                exif = nullptr;
        }))
        return failed(true);
    std::uint16_t orientation = 1;
    if (exif && exif_length > 0) {
        // libexif reads a block the way JPEG carries it, behind its marker.
        std::vector<std::uint8_t> block(exif_length + 6);
        std::memcpy(block.data(), "Exif\0\0", 6);
        std::memcpy(block.data() + 6, exif, exif_length);
        orientation = exif_orientation(block);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    apply_orientation(frame, orientation);
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

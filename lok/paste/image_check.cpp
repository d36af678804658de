#include "lok/paste/image_check.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace ulvo_lok::paste {

namespace {

using base::Error;

base::Result<void> check_size(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return std::unexpected(Error::invalid_data("an empty image"));
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width * height > MAX_IMAGE_PIXELS)
        return std::unexpected(Error::invalid_data(fmt::format("a {}x{} image is too large", width, height)));
    return {};
}

bool starts_with(std::span<std::uint8_t const> bytes, std::string_view signature, std::size_t at = 0)
{
    return bytes.size() >= at + signature.size() && std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

struct PngSource {
    std::span<std::uint8_t const> bytes;
    std::size_t offset = 0;
    std::string error;
    std::string warning;
};

void png_read_from(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->offset < length)
        png_error(png, "the data ends early");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

void png_fail(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    // libpng names the broken limit in a warning just before its error.
    source->error = source->warning.empty() ? std::string(message) : fmt::format("{} ({})", message, source->warning);
    png_longjmp(png, 1);
}

void png_warn(png_structp png, png_const_charp message)
{
    static_cast<PngSource*>(png_get_error_ptr(png))->warning = message;
}

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    std::string message;
};

void jpeg_fail(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    failure->message = text;
    std::longjmp(failure->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) { }

base::Result<void> check_jpeg(std::span<std::uint8_t const> bytes)
{
    jpeg_decompress_struct info {};
    JpegFailure failure {};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_quiet;
    // Only plain data lives across the jump: the row buffer comes from the decoder's own pool.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return std::unexpected(Error::invalid_data(failure.message));
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (auto sized = check_size(info.image_width, info.image_height); !sized) {
        jpeg_destroy_decompress(&info);
        return sized;
    }
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

base::Result<void> check_webp(std::span<std::uint8_t const> bytes)
{
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height))
        return std::unexpected(Error::invalid_data("not a webp header"));
    TRY_VOID(check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), width * 4))
        return std::unexpected(Error::invalid_data("the webp data does not decode"));
    return {};
}

struct GifSource {
    std::span<std::uint8_t const> bytes;
    std::size_t offset = 0;
};

int gif_read_from(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    auto count = std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes.size() - source->offset);
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

// Frame by frame with one line buffer, so neither many frames nor a large one take memory.
base::Result<void> check_gif(std::span<std::uint8_t const> bytes)
{
    GifSource source { bytes, 0 };
    int error = 0;
    GifFileType* gif = DGifOpen(&source, gif_read_from, &error);
    if (!gif)
        return std::unexpected(Error::invalid_data(GifErrorString(error)));
    auto fail = [&](std::string message) -> base::Result<void> {
        DGifCloseFile(gif, &error);
        return std::unexpected(Error::invalid_data(std::move(message)));
    };
    auto gif_error = [&] { return std::string(GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "a bad gif"); };
    if (auto sized = check_size(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight)); !sized)
        return fail(sized.error().message());
    std::vector<GifPixelType> line;
    int frames = 0;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return fail(gif_error());
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
                return fail(gif_error());
            while (extension)
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
                    return fail(gif_error());
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return fail("a bad gif record");
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return fail(gif_error());
        auto width = static_cast<std::uint64_t>(gif->Image.Width);
        auto height = static_cast<std::uint64_t>(gif->Image.Height);
        if (auto sized = check_size(width, height); !sized)
            return fail(sized.error().message());
        if (++frames * width * height > MAX_IMAGE_PIXELS)
            return fail("the gif's frames are too large together");
        line.resize(width);
        for (std::uint64_t y = 0; y < height; ++y)
            if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR)
                return fail(gif_error());
    }
    if (frames == 0)
        return fail("a gif without an image");
    DGifCloseFile(gif, &error);
    return {};
}

}

base::Result<void> check_png(std::span<std::uint8_t const> bytes)
{
    if (!starts_with(bytes, "\x89PNG\r\n\x1a\n"))
        return std::unexpected(Error::invalid_data("not a png signature"));
    PngSource source { bytes, 0, {}, {} };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_fail, png_warn);
    if (!png)
        return std::unexpected(Error::invalid_data("no png decoder"));
    png_infop info = png_create_info_struct(png);
    // One row buffer, owned by the decoder so it is freed on every path through the jump.
    png_bytep volatile row = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, row);
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected(Error::invalid_data(source.error.empty() ? std::string("a bad png") : source.error));
    }
    if (!info)
        png_error(png, "no png info");
    png_set_read_fn(png, &source, png_read_from);
    // The decoder refuses larger headers itself, before it allocates.
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    if (auto sized = check_size(png_get_image_width(png, info), png_get_image_height(png, info)); !sized)
        png_error(png, sized.error().message().c_str());
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    auto height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row, nullptr);
    png_read_end(png, nullptr);
    png_free(png, row);
    row = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

base::Result<void> check_image(std::span<std::uint8_t const> bytes)
{
    if (starts_with(bytes, "\x89PNG"))
        return check_png(bytes);
    if (starts_with(bytes, "\xff\xd8\xff"))
        return check_jpeg(bytes);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8))
        return check_webp(bytes);
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return check_gif(bytes);
    return std::unexpected(Error::invalid_data("not a png, jpeg, webp or gif image"));
}

}

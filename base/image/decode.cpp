/*
 * Recognises an image format from its leading bytes and holds the size test and pixel helpers that
 * decoders share. Detection compares signatures alone, so a match does not promise that the file
 * decodes. Decoders such as the EXR one pass the header's sides to `check_size` before they ask
 * `still_frame` for memory. The two pixel helpers work in place on four-byte pixels and leave a
 * shorter tail untouched.
 */
#include "base/image/decode.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "base/image/decoders.h"

namespace base::image {

namespace {

bool starts_with(std::span<std::uint8_t const> bytes, std::string_view signature, std::size_t at = 0)
{
    return bytes.size() >= at + signature.size() && std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

}

std::string_view format_name(Format format)
{
    switch (format) {
    case Format::Png:
        return "png";
    case Format::Jpeg:
        return "jpeg";
    case Format::Webp:
        return "webp";
    case Format::Gif:
        return "gif";
    case Format::Bmp:
        return "bmp";
    case Format::Tiff:
        return "tiff";
    case Format::Ico:
        return "ico";
    case Format::Pnm:
        return "pnm";
    case Format::Exr:
        return "exr";
    case Format::Qoi:
        return "qoi";
    }
    return "image";
}

std::optional<Format> detect_format(std::span<std::uint8_t const> bytes)
{
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"))
        return Format::Png;
    if (starts_with(bytes, "\xff\xd8\xff"))
        return Format::Jpeg;
    // RIFF also wraps sound and video, so the type at byte 8 decides; the four bytes between hold
    // a length that varies.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8))
        return Format::Webp;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return Format::Gif;
    if (starts_with(bytes, "BM"))
        return Format::Bmp;
    // The `sv` suffix keeps the zero byte in the signature; a plain literal would end there and
    // "MM" alone would match.
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv))
        return Format::Tiff;
    // An icon directory: reserved 0, type 1 (icon), then at least one image.
    if (starts_with(bytes, "\0\0\1\0"sv) && bytes.size() >= 6 && (bytes[4] | bytes[5]) != 0)
        return Format::Ico;
    if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' && std::isspace(bytes[2]))
        return Format::Pnm;
    if (starts_with(bytes, "\x76\x2f\x31\x01"))
        return Format::Exr;
    if (starts_with(bytes, "qoif"))
        return Format::Qoi;
    return std::nullopt;
}

std::optional<DecodeError> check_size(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return detail::unreadable("an empty image");
    // The sides are tested first, so the product is at most 2^30 and cannot wrap.
    if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS)
        return detail::too_large(fmt::format("a {}x{} image is too large", width, height));
    return std::nullopt;
}

namespace detail {

Frame still_frame(std::uint32_t width, std::uint32_t height)
{
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.bgra.resize(std::size_t(width) * height * 4);
    return frame;
}

void unpremultiply(std::span<std::uint8_t> bgra)
{
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        // Alpha 0 would divide by zero and 255 changes nothing, so both are skipped. Otherwise the
        // division rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
        // colour above its alpha would pass 255 and is capped.
        unsigned alpha = bgra[i + 3];
        if (alpha == 0 || alpha == 255)
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            bgra[i + c] = static_cast<std::uint8_t>(std::min(255u, (bgra[i + c] * 255u + alpha / 2) / alpha));
    }
}

void swap_red_blue(std::span<std::uint8_t> pixels)
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
}

}

}

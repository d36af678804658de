/*
 * Sends PNG, JPEG, WebP and GIF bytes to their decoders and answers other formats with an
 * unreadable error naming them; the choice of frames reaches just WebP and GIF.
 */
#include <fmt/format.h>

#include "base/image/decode.h"
#include "base/image/decoders.h"

namespace base::image {

DecodeResult<std::vector<Frame>> decode_common(std::span<std::uint8_t const> bytes, Format format, Frames frames)
{
    switch (format) {
    case Format::Png:
        return detail::decode_png(bytes);
    case Format::Jpeg:
        return detail::decode_jpeg(bytes);
    case Format::Webp:
        return detail::decode_webp(bytes, frames);
    case Format::Gif:
        return detail::decode_gif(bytes, frames);
    default:
        return detail::unreadable(fmt::format("{} is not a common format", format_name(format)));
    }
}

}

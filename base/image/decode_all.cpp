#include "base/image/decode.h"

#include "base/image/decoders.h"

// The common formats are read apart (`decode_common`), so that a program which reads only those
// binds none of the other formats' libraries.
namespace base::image {

DecodeResult<std::vector<Frame>> decode(std::span<std::uint8_t const> bytes, Format format, Frames frames)
{
    switch (format) {
    case Format::Tiff:
        return detail::decode_tiff(bytes);
    case Format::Bmp:
    case Format::Ico:
    case Format::Pnm:
        return detail::decode_pixbuf(bytes, format);
    case Format::Exr:
        return detail::decode_exr(bytes);
    case Format::Qoi:
        return detail::decode_qoi(bytes);
    default:
        return decode_common(bytes, format, frames);
    }
}

}

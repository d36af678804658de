/*
 * Runs the image decoder over the bytes just to learn whether it succeeds. Both entry points end
 * in one helper, which takes the format as given and turns a decoder failure into an InvalidData
 * error.
 */
#include "lok/paste/image_check.h"

#include "base/image/decode.h"

namespace ulvo_lok::paste {

namespace {

base::Result<void> check_as(std::span<std::uint8_t const> bytes, base::image::Format format)
{
    // Every frame of an animation is decoded, so a broken later frame is found as well.
    if (auto decoded = base::image::decode_common(bytes, format); !decoded)
        return base::Error::invalid_data(std::move(decoded.error().message));
    return {};
}

}

base::Result<void> check_png(std::span<std::uint8_t const> bytes)
{
    return check_as(bytes, base::image::Format::Png);
}

base::Result<void> check_image(std::span<std::uint8_t const> bytes)
{
    using base::image::Format;
    auto format = base::image::detect_format(bytes);
    // The dereference below is reached only when the format equals one of these four.
    if (format != Format::Png && format != Format::Jpeg && format != Format::Webp && format != Format::Gif)
        return base::Error::invalid_data("not a png, jpeg, webp or gif image");
    return check_as(bytes, *format);
}

}

/*
 * Turns an image resource or an already encoded image into a DecodedImage, or into an
 * ImageLoadError whose kind tells what failed. Bytes come from the network, a file or the embedded
 * assets, then go to the raster decoder or the SVG renderer. Resources are told apart by their
 * content, encoded images by the format they declare. Both loaders return lazy coroutines, wrapped
 * so that a returned failure is logged in one place. The helpers at the end read a frame's size
 * and delay and accept an index out of range.
 */
#include "framework/image/image_source.h"

#include <fmt/format.h>

#include "base/image/decode.h"
#include "base/log.h"
#include "base/utf8.h"
#include "framework/core/asset_source.h"
#include "framework/image/http_client.h"
#include "framework/image/svg_renderer.h"

namespace ivra {

namespace {

constexpr char const* LOG_TARGET = "ivra::asset_cache";

// Empty for Svg, which has no raster decoder; callers must handle that format before they
// dereference the result.
std::optional<base::image::Format> raster_format(ImageFormat format)
{
    using F = base::image::Format;
    switch (format) {
    case ImageFormat::Png: return F::Png;
    case ImageFormat::Jpeg: return F::Jpeg;
    case ImageFormat::Webp: return F::Webp;
    case ImageFormat::Gif: return F::Gif;
    case ImageFormat::Bmp: return F::Bmp;
    case ImageFormat::Tiff: return F::Tiff;
    case ImageFormat::Ico: return F::Ico;
    case ImageFormat::Pnm: return F::Pnm;
    case ImageFormat::Exr: return F::Exr;
    case ImageFormat::Qoi: return F::Qoi;
    case ImageFormat::Svg: return std::nullopt;
    }
    return std::nullopt;
}

// Takes a new id on each call, so decoding the same bytes twice gives two images with separate
// atlas keys. The pixels are moved, not copied. The fields left out of the initialiser keep their
// defaults: not premultiplied, nothing in `held`, so pixels() reads `bgra`.
SharedImage to_image(std::vector<base::image::Frame> frames)
{
    auto image = std::make_shared<DecodedImage>();
    image->id = next_image_id();
    image->scale_factor = 1;
    image->frames.reserve(frames.size());
    for (auto& frame : frames)
        image->frames.push_back(ImageFrame { std::move(frame.bgra), frame.width, frame.height, frame.left, frame.top,
            FrameDelay { frame.delay.numerator, frame.delay.denominator }, frame.opaque });
    return image;
}

base::Error decoder_error(base::image::DecodeError const& error)
{
    return base::Error::invalid_data(error.message);
}

// A still picture's failure, named by the step that failed; a picture over the limits is "image
// too large" whichever step noticed.
ImageLoadError still_error(base::image::DecodeError const& error)
{
    using Kind = base::image::DecodeError::Kind;
    switch (error.kind) {
    case Kind::TooLarge: return ImageLoadError::other(base::Error::other("image too large").with_cause(decoder_error(error)));
    case Kind::Unreadable: return ImageLoadError::other(base::Error::other("creating image decoder").with_cause(decoder_error(error)));
    case Kind::Malformed:
    case Kind::NoFrames: break;
    }
    return ImageLoadError::other(base::Error::other("decoding image").with_cause(decoder_error(error)));
}

// An animation's failure: the decoder's own error, except for the two the caller names.
ImageLoadError animation_error(base::image::DecodeError const& error, base::image::Format format)
{
    using Kind = base::image::DecodeError::Kind;
    if (error.kind == Kind::TooLarge)
        return ImageLoadError::other(base::Error::other("image too large").with_cause(decoder_error(error)));
    // Any format but Gif is worded as WebP, which holds because decode_animation() is called with
    // these two alone.
    if (error.kind == Kind::NoFrames)
        return ImageLoadError::other(base::Error::other(format == base::image::Format::Gif ? "GIF could not be decoded: no frames" : "WebP could not be decoded: no frames"));
    return ImageLoadError::image(decoder_error(error));
}

// Asks for the first frame alone, so an animated file that comes this way gives a still picture.
ImageLoadResult decode_still(std::span<std::uint8_t const> bytes, base::image::Format format)
{
    auto frames = base::image::decode(bytes, format, base::image::Frames::First);
    if (!frames)
        return still_error(frames.error());
    return to_image(std::move(*frames));
}

ImageLoadResult decode_animation(std::span<std::uint8_t const> bytes, base::image::Format format)
{
    auto frames = base::image::decode(bytes, format, base::image::Frames::All);
    if (!frames)
        return animation_error(frames.error(), format);
    // A decode that succeeds with no frames counts as a failure too, so an image returned from
    // here has at least one frame.
    if (frames->empty())
        return animation_error({ base::image::DecodeError::Kind::NoFrames, "" }, format);
    return to_image(std::move(*frames));
}

ImageLoadResult logged(ImageLoadResult result)
{
    if (!result)
        LOG_ERROR(LOG_TARGET, "Failed to load asset: {}", result.error());
    return result;
}

// The first line of a reply body, for an error text.
std::string first_line(std::vector<std::uint8_t> const& body)
{
    std::string text = base::from_utf8_lossy(base::as_chars(body));
    auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    // For example "Not Found \r\nretry" is cut to "Not Found " and then to "Not Found". The cast
    // matters because isspace() is undefined for negative char values.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The parameters are taken by value because the coroutine starts later and may suspend: its frame
// has to own what it reads. `http` is used for a Uri and `assets` for an Embedded resource, while
// `svg` is dereferenced for each kind.
Task<ImageLoadResult> fetch_and_decode(ImageResource resource, std::shared_ptr<HttpClient const> http, std::shared_ptr<AssetSource const> assets,
    std::shared_ptr<SvgRenderer const> svg)
{
    // `bytes` is a view into `owned` or `asset`. Both are declared outside the switch so that they
    // still exist when the bytes are decoded after it.
    std::vector<std::uint8_t> owned;
    std::optional<AssetBytes> asset;
    std::span<std::uint8_t const> bytes;
    switch (resource.kind) {
    case ImageResource::Kind::Uri: {
        auto reply = co_await http->get(resource.value.to_string(), {}, true);
        if (!reply)
            co_return ImageLoadError::other(base::Error::other(fmt::format("loading image asset from {}", resource.value.view())).with_cause(reply.error()));
        // Checked before the status, so a 404 whose body can't be read is reported as Io and not
        // as BadStatus, which needs the body for its text.
        if (!reply->body)
            co_return ImageLoadError::io(reply->body.error());
        if (reply->status < 200 || reply->status > 299)
            co_return ImageLoadError::bad_status(resource.value.to_string(), reply->status, first_line(*reply->body));
        owned = std::move(*reply->body);
        bytes = owned;
        break;
    }
    case ImageResource::Kind::Path: {
        // There is no co_await here: the file is read within the current step and occupies the
        // runner's thread until it is done.
        auto read = read_whole_file(std::filesystem::path(resource.value.to_string()));
        if (!read)
            co_return ImageLoadError::io(read.error());
        owned = std::move(*read);
        bytes = owned;
        break;
    }
    case ImageResource::Kind::Embedded: {
        auto loaded = assets->load(resource.value);
        // A failed load and a missing asset give the same error; the load's own error is not
        // passed on.
        if (!loaded || !*loaded)
            co_return ImageLoadError::asset(fmt::format("Embedded resource not found: {}", resource.value.view()));
        asset = std::move(**loaded);
        bytes = asset->bytes();
        break;
    }
    }
    co_return decode_image_bytes(bytes, *svg);
}

// Wrapping the whole load gives its many co_return paths one place where a failure is logged. The
// inner task is unspawned, so it runs inline as part of the awaiting task.
Task<ImageLoadResult> log_after(Task<ImageLoadResult> load)
{
    co_return logged(co_await load);
}

// Sharing ownership of the image keeps its bytes alive until the lazy decode has run.
Task<ImageLoadResult> decode_encoded(std::shared_ptr<EncodedImage const> image, std::shared_ptr<SvgRenderer const> svg)
{
    co_return decode_declared_image(image->bytes, image->format, *svg);
}

}

// BadStatus is built from its own fields; the other kinds dereference `error`, which has to be set
// for them.
std::string ImageLoadError::debug_text() const
{
    switch (kind) {
    case Kind::Other: return fmt::format("Other({})", error->text());
    case Kind::Io: return fmt::format("Io({})", error->text());
    case Kind::BadStatus: return fmt::format("BadStatus {{ uri: \"{}\", status: {}, body: \"{}\" }}", uri, status, body);
    case Kind::Asset: return fmt::format("Asset(\"{}\")", error->message());
    case Kind::Image: return fmt::format("Image({})", error->text());
    case Kind::Svg: return fmt::format("Svg({})", error->text());
    }
    return "Other";
}

ImageLoadResult decode_image_bytes(std::span<std::uint8_t const> bytes, SvgRenderer const& svg)
{
    using F = base::image::Format;
    auto format = base::image::detect_format(bytes);
    // Bytes of no known raster format are tried as SVG, so unrecognisable data is reported as an
    // Svg error.
    if (!format) {
        auto rendered = svg.render_single_frame(bytes, 1.0f);
        if (!rendered)
            return ImageLoadError::svg(rendered.error());
        return *rendered;
    }
    if (*format == F::Gif || *format == F::Webp)
        return decode_animation(bytes, *format);
    return decode_still(bytes, *format);
}

// Goes by the declared format without detecting the real one. Unlike decode_image_bytes(), it
// decodes WebP as a still and reports SVG failures as Other.
ImageLoadResult decode_declared_image(std::span<std::uint8_t const> bytes, ImageFormat format, SvgRenderer const& svg)
{
    if (format == ImageFormat::Svg) {
        auto rendered = svg.render_single_frame(bytes, 1.0f);
        if (!rendered)
            return ImageLoadError::other(rendered.error());
        return *rendered;
    }
    // Svg, the one format without a raster counterpart, has returned above, so the optional holds
    // a value.
    auto raster = *raster_format(format);
    if (raster == base::image::Format::Gif) {
        auto result = decode_animation(bytes, raster);
        // animation_error() gives Other or Image; Image is rewrapped as Other, so failures from
        // this function share one kind.
        if (!result && result.error().kind != ImageLoadError::Kind::Other)
            return ImageLoadError::other(*result.error().error);
        return result;
    }
    return decode_still(bytes, raster);
}

// Not a coroutine itself: it builds two nested ones, and nothing is loaded until the returned task
// is awaited or spawned.
Task<ImageLoadResult> load_image(ImageResource resource, std::shared_ptr<HttpClient const> http, std::shared_ptr<AssetSource const> assets,
    std::shared_ptr<SvgRenderer const> svg)
{
    return log_after(fetch_and_decode(std::move(resource), std::move(http), std::move(assets), std::move(svg)));
}

Task<ImageLoadResult> decode_encoded_image(std::shared_ptr<EncodedImage const> image, std::shared_ptr<SvgRenderer const> svg)
{
    return log_after(decode_encoded(std::move(image), std::move(svg)));
}

std::pair<std::uint32_t, std::uint32_t> frame_size(DecodedImage const& image, std::size_t index)
{
    if (index >= image.frames.size())
        return { 0, 0 };
    return { image.frames[index].width, image.frames[index].height };
}

std::chrono::nanoseconds to_duration(FrameDelay delay)
{
    if (delay.denominator == 0)
        return std::chrono::nanoseconds(0);
    std::uint64_t whole_ms = delay.numerator / delay.denominator;
    // For 100/3 the whole part is 33ms and the rest is 1 × 1,000,000 ÷ 3 = 333,333ns. Widening
    // first matters: in 32 bits the product would wrap from a remainder of 4295 on.
    std::uint64_t rest_ns = std::uint64_t(delay.numerator % delay.denominator) * 1'000'000 / delay.denominator;
    return std::chrono::milliseconds(whole_ms) + std::chrono::nanoseconds(rest_ns);
}

std::chrono::nanoseconds frame_delay(DecodedImage const& image, std::size_t index)
{
    // An index out of range gives 100ms, whereas a still frame's 0/1 gives zero.
    if (index >= image.frames.size())
        return std::chrono::milliseconds(100);
    return to_duration(image.frames[index].delay);
}

}

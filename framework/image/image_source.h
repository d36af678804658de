#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "framework/executor/task.h"
#include "framework/image/decoded_image.h"
#include "framework/value/shared_string.h"

namespace ivra {

using ivra_shared_string::SharedString;

class App;
class Window;
class AssetSource;
class HttpClient;
class SvgRenderer;

enum class ImageFormat : std::uint8_t {
    Png = 0,
    Jpeg = 1,
    Webp = 2,
    Gif = 3,
    Svg = 4,
    Bmp = 5,
    Tiff = 6,
    Ico = 7,
    Pnm = 8,
    Exr = 9,
    Qoi = 10,
};

// An encoded file already in memory. The asset cache tells encoded images apart by `id` alone.
struct EncodedImage {
    ImageFormat format;
    std::vector<std::uint8_t> bytes;
    std::uint64_t id;
};

// A file to fetch: from the network, from the file system, or from the App's own assets.
struct ImageResource {
    enum class Kind : std::uint8_t { Uri = 0,
        Path = 1,
        Embedded = 2 };
    Kind kind;
    SharedString value;

    static ImageResource uri(SharedString uri) { return { Kind::Uri, std::move(uri) }; }
    static ImageResource path(SharedString path) { return { Kind::Path, std::move(path) }; }
    static ImageResource embedded(SharedString path) { return { Kind::Embedded, std::move(path) }; }
    bool operator==(ImageResource const&) const = default;
};

// Why an image could not be loaded. The debug text names the variant and its contents.
struct ImageLoadError {
    enum class Kind : std::uint8_t { Other,
        Io,
        BadStatus,
        Asset,
        Image,
        Svg };
    Kind kind;
    // Every variant but `BadStatus`: the error with its cause chain (`Asset` has the text alone).
    std::shared_ptr<base::Error const> error;
    // `BadStatus` only.
    std::string uri {};
    std::uint16_t status = 0;
    std::string body {};

    static ImageLoadError other(base::Error error) { return make(Kind::Other, std::move(error)); }
    static ImageLoadError io(base::Error error) { return make(Kind::Io, std::move(error)); }
    static ImageLoadError asset(std::string text) { return make(Kind::Asset, base::Error::not_found(std::move(text))); }
    static ImageLoadError image(base::Error error) { return make(Kind::Image, std::move(error)); }
    static ImageLoadError svg(base::Error error) { return make(Kind::Svg, std::move(error)); }
    static ImageLoadError bad_status(std::string uri, std::uint16_t status, std::string body)
    {
        return { Kind::BadStatus, nullptr, std::move(uri), status, std::move(body) };
    }
    std::string debug_text() const;

private:
    static ImageLoadError make(Kind kind, base::Error error) { return { kind, std::make_shared<base::Error const>(std::move(error)) }; }
};

using SharedImage = std::shared_ptr<DecodedImage const>;
using ImageLoadResult = base::Result<SharedImage, ImageLoadError>;

// A cache that an enclosing element installs for the images below it; it answers resources
// instead of the App's asset cache.
struct ImageCacheHandle {
    std::shared_ptr<std::function<std::optional<ImageLoadResult>(ImageResource const&, Window&, App&)> const> load;
};

// What an image element shows.
struct ImageSource {
    using Custom = std::shared_ptr<std::function<std::optional<ImageLoadResult>(Window&, App&)> const>;
    std::variant<ImageResource, SharedImage, std::shared_ptr<EncodedImage const>, Custom> value;
};

// The frame's size, or 0 × 0 without frame `index`.
std::pair<std::uint32_t, std::uint32_t> frame_size(DecodedImage const& image, std::size_t index);
// The frame's delay, or 100 ms without frame `index`.
std::chrono::nanoseconds frame_delay(DecodedImage const& image, std::size_t index);
std::chrono::nanoseconds to_duration(FrameDelay delay);

// The loads themselves, for callers that hold what they need; they log a failure once.
Task<ImageLoadResult> load_image(ImageResource resource, std::shared_ptr<HttpClient const> http, std::shared_ptr<AssetSource const> assets,
    std::shared_ptr<SvgRenderer const> svg);
Task<ImageLoadResult> decode_encoded_image(std::shared_ptr<EncodedImage const> image, std::shared_ptr<SvgRenderer const> svg);

// The steps of the loads without the task around them.
ImageLoadResult decode_image_bytes(std::span<std::uint8_t const> bytes, SvgRenderer const& svg);
ImageLoadResult decode_declared_image(std::span<std::uint8_t const> bytes, ImageFormat format, SvgRenderer const& svg);

}

template<>
struct fmt::formatter<ivra::ImageLoadError> : fmt::formatter<std::string_view> {
    auto format(ivra::ImageLoadError const& error, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(error.debug_text(), ctx);
    }
};

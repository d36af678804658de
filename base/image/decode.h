#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/image/frame.h"

// Decoding of image files that come from outside (pasted, dropped, opened, fetched). Every size is
// read from the file's header and checked before any pixel memory is taken, so a hostile or broken
// file is refused with an error instead of crashing or exhausting memory.
namespace base::image {

inline constexpr std::uint32_t MAX_SIDE = 32768;
// For all frames of one image together.
inline constexpr std::uint64_t MAX_PIXELS = 40'000'000;
inline constexpr std::uint32_t MAX_FRAMES = 4096;

enum class Format : std::uint8_t {
    Png,
    Jpeg,
    Webp,
    Gif,
    Bmp,
    Tiff,
    Ico,
    Pnm,
    Exr,
    Qoi,
};

std::string_view format_name(Format format);

// The format the leading bytes announce; none for anything else (SVG among them).
std::optional<Format> detect_format(std::span<std::uint8_t const> bytes);

struct DecodeError {
    enum class Kind : std::uint8_t {
        // The header claims more than the limits allow; nothing was allocated for pixels.
        TooLarge,
        // The decoder would not start on these bytes: no valid header.
        Unreadable,
        // The header was fine but the data is broken or cut short.
        Malformed,
        // An animation container that holds no picture.
        NoFrames,
    };
    Kind kind;
    std::string message;
};

template<typename T>
using DecodeResult = base::Result<T, DecodeError>;

enum class Frames : std::uint8_t {
    // Every frame of an animation (GIF, WebP), composited onto the full canvas.
    All,
    // The first picture only.
    First,
};

// BGRA frames of the image, turned upright by the orientation the file declares. An animation
// gives at least one frame; a still image exactly one, at offset (0, 0) with a 0/1 delay.
DecodeResult<std::vector<Frame>> decode(std::span<std::uint8_t const> bytes, Format format, Frames frames = Frames::All);

// `decode` for PNG, JPEG, WebP and GIF, the formats other programs put on a clipboard; any other
// format is refused as unreadable. A program that calls only this links only their libraries.
DecodeResult<std::vector<Frame>> decode_common(std::span<std::uint8_t const> bytes, Format format, Frames frames = Frames::All);

// The limits for one picture of width × height, the way every decoder applies them.
std::optional<DecodeError> check_size(std::uint64_t width, std::uint64_t height);

}

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/image/decode.h"

// The decoders behind `decode`, one per library. Each checks sizes before it takes pixel memory.
namespace base::image::detail {

inline DecodeError too_large(std::string message) { return { DecodeError::Kind::TooLarge, std::move(message) }; }
inline DecodeError unreadable(std::string message) { return { DecodeError::Kind::Unreadable, std::move(message) }; }
inline DecodeError malformed(std::string message) { return { DecodeError::Kind::Malformed, std::move(message) }; }

// A still picture of width × height at the origin with a still delay, its pixels not yet filled.
Frame still_frame(std::uint32_t width, std::uint32_t height);

DecodeResult<std::vector<Frame>> decode_png(std::span<std::uint8_t const> bytes);
DecodeResult<std::vector<Frame>> decode_jpeg(std::span<std::uint8_t const> bytes);
DecodeResult<std::vector<Frame>> decode_gif(std::span<std::uint8_t const> bytes, Frames frames);
DecodeResult<std::vector<Frame>> decode_webp(std::span<std::uint8_t const> bytes, Frames frames);
DecodeResult<std::vector<Frame>> decode_tiff(std::span<std::uint8_t const> bytes);
// BMP, ICO and PNM, by gdk-pixbuf's loader of exactly that type.
DecodeResult<std::vector<Frame>> decode_pixbuf(std::span<std::uint8_t const> bytes, Format format);
DecodeResult<std::vector<Frame>> decode_exr(std::span<std::uint8_t const> bytes);
DecodeResult<std::vector<Frame>> decode_qoi(std::span<std::uint8_t const> bytes);

// The EXIF orientation (1 to 8) of an EXIF block that starts with "Exif\0\0"; 1 when there is none
// or the block cannot be read.
std::uint16_t exif_orientation(std::span<std::uint8_t const> exif);
// Turns the frame upright for an EXIF orientation; 5 to 8 swap its width and height.
void apply_orientation(Frame& frame, std::uint16_t orientation);

// Straight alpha from colours multiplied by their alpha, in place.
void unpremultiply(std::span<std::uint8_t> bgra);
void swap_red_blue(std::span<std::uint8_t> pixels);

}

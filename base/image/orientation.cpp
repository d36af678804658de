/*
 * Reads the EXIF orientation with libexif and turns pixels upright to match. `exif_orientation`
 * answers 1 for a missing or unusable value, and `apply_orientation` leaves the frame alone for 1,
 * so a caller can pass the result on unchecked. Turning builds a second buffer of equal size and
 * moves it into the frame.
 */
#include <cstring>

#include <libexif/exif-data.h>

#include "base/image/decoders.h"

namespace base::image::detail {

std::uint16_t exif_orientation(std::span<std::uint8_t const> exif)
{
    if (exif.empty())
        return 1;
    ExifData* data = exif_data_new_from_data(exif.data(), static_cast<unsigned>(exif.size()));
    if (!data)
        return 1;
    std::uint16_t orientation = 1;
    // Format and size are checked before two bytes are read as a number, in the byte order the
    // block declares.
    if (ExifEntry* entry = exif_data_get_entry(data, EXIF_TAG_ORIENTATION); entry && entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
    // The entry belongs to `data`, so its value is read before this release.
    exif_data_unref(data);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void apply_orientation(Frame& frame, std::uint16_t orientation)
{
    if (orientation <= 1 || orientation > 8)
        return;
    std::uint32_t const w = frame.width;
    std::uint32_t const h = frame.height;
    bool const swaps = orientation >= 5;
    std::uint32_t const out_width = swaps ? h : w;
    std::vector<std::uint8_t> out(frame.bgra.size());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t dx = x;
            std::uint32_t dy = y;
            switch (orientation) {
            case 2:
                dx = w - 1 - x;
                break;
            case 3:
                dx = w - 1 - x;
                dy = h - 1 - y;
                break;
            case 4:
                dy = h - 1 - y;
                break;
            case 5:
                dx = y;
                dy = x;
                break;
            // A quarter turn clockwise. In a 3x2 frame the output is 2 wide: source (0, 0) lands
            // at (1, 0), top right, and (2, 1) at (0, 2), bottom left.
            case 6:
                dx = h - 1 - y;
                dy = x;
                break;
            case 7:
                dx = h - 1 - y;
                dy = w - 1 - x;
                break;
            case 8:
                dx = y;
                dy = w - 1 - x;
                break;
            }
            std::memcpy(&out[(std::size_t(dy) * out_width + dx) * 4], &frame.bgra[(std::size_t(y) * w + x) * 4], 4);
        }
    }
    frame.bgra = std::move(out);
    // The sides change after the loop, which addresses the source by the old ones.
    if (swaps)
        std::swap(frame.width, frame.height);
}

}

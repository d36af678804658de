#include <cstdlib>
#include <cstring>

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

std::uint32_t big_endian(std::uint8_t const* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}

DecodeResult<std::vector<Frame>> decode_qoi(std::span<std::uint8_t const> bytes)
{
    static constexpr std::uint8_t END[] = { 0, 0, 0, 0, 0, 0, 0, 1 };
    // The header: "qoif", width and height big-endian, channels, colour space.
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "qoif", 4) != 0)
        return unreadable("not a qoi header");
    if (auto refused = check_size(big_endian(bytes.data() + 4), big_endian(bytes.data() + 8)))
        return *refused;
    // The decoder repeats the last pixel where the data runs out, so a file cut short is told by
    // its missing end marker.
    if (bytes.size() < 14 + sizeof END || std::memcmp(bytes.data() + bytes.size() - sizeof END, END, sizeof END) != 0)
        return malformed("the qoi data ends early");
    if (bytes.size() > std::size_t(INT32_MAX))
        return too_large("a qoi file over 2 GiB");
    qoi_desc desc;
    auto* rgba = static_cast<std::uint8_t*>(qoi_decode(bytes.data(), int(bytes.size()), &desc, 4));
    if (!rgba)
        return malformed("the qoi data does not decode");
    Frame frame = still_frame(desc.width, desc.height);
    std::memcpy(frame.bgra.data(), rgba, frame.bgra.size());
    std::free(rgba);
    swap_red_blue(frame.bgra);
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

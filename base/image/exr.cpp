/*
 * Decodes an EXR image held in memory into one BGRA frame of 8-bit sRGB with straight alpha.
 * OpenEXR pulls its input through `MemoryStream`, which throws when the data runs out.
 * `decode_exr` opens the file, checks the data window's size, then reads bands of rows and
 * converts each pixel. Exceptions become error values: those from opening count as too large or
 * unreadable, those from reading pixels as malformed.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <fmt/format.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

// A view of the caller's bytes, not a copy: they must stay in place for as long as the library
// reads.
class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::span<std::uint8_t const> bytes)
        : Imf::IStream("image")
        , m_bytes(bytes)
    {
    }

    bool read(char out[], int n) override
    {
        // A block of lines at a time.
        give_way_to_frames();
        // `seekg` accepts any position, so the offset is compared with the size before the
        // subtraction, which would otherwise wrap to a huge remainder.
        if (n < 0 || m_offset > m_bytes.size() || m_bytes.size() - m_offset < std::uint64_t(n))
            throw std::runtime_error("the exr data ends early");
        std::memcpy(out, m_bytes.data() + m_offset, std::size_t(n));
        m_offset += std::uint64_t(n);
        return m_offset < m_bytes.size();
    }
    std::uint64_t tellg() override { return m_offset; }
    void seekg(std::uint64_t position) override { m_offset = position; }

private:
    std::span<std::uint8_t const> m_bytes;
    std::uint64_t m_offset = 0;
};

// EXR holds linear light; the screen wants sRGB.
std::uint8_t to_srgb(float linear)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
    // reaches the rounding.
    if (!(linear > 0))
        return 0;
    if (linear >= 1)
        return 255;
    // The sRGB curve: a straight line near black, a power above it. Linear 0.25 encodes to about
    // 0.537 and is stored as 137.
    float encoded = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

std::uint8_t to_byte(float value)
{
    if (!(value > 0))
        return 0;
    return value >= 1 ? 255 : static_cast<std::uint8_t>(std::lround(value * 255));
}

}

DecodeResult<std::vector<Frame>> decode_exr(std::span<std::uint8_t const> bytes)
{
    // The library refuses larger headers itself; these limits are process-wide.
    static std::once_flag limits;
    std::call_once(limits, [] {
        Imf::Header::setMaxImageSize(int(MAX_SIDE), int(MAX_SIDE));
        Imf::Header::setMaxTileSize(int(MAX_SIDE), int(MAX_SIDE));
    });
    // Declared before `file` and so destroyed after it, because the file reads through this stream
    // until it closes.
    MemoryStream stream(bytes);
    std::unique_ptr<Imf::RgbaInputFile> file;
    try {
        file = std::make_unique<Imf::RgbaInputFile>(stream, 0);
    } catch (std::exception const& error) {
        std::string message = error.what();
        if (message.find("exceeds the maximum") != std::string::npos)
            return too_large(message);
        return unreadable(message);
    }
    auto const window = file->dataWindow();
    // Both ends of the data window belong to the picture, hence the + 1, and it need not start at
    // 0: columns -5 to 4 are 10 wide. The sums are 64-bit because the corners may be far apart.
    std::int64_t const width = std::int64_t(window.max.x) - window.min.x + 1;
    std::int64_t const height = std::int64_t(window.max.y) - window.min.y + 1;
    // A negative side becomes 0 and is refused as empty; cast as it stands, it would turn into a
    // huge unsigned number.
    if (auto refused = check_size(std::uint64_t(std::max<std::int64_t>(width, 0)), std::uint64_t(std::max<std::int64_t>(height, 0))))
        return *refused;
    Frame frame = still_frame(std::uint32_t(width), std::uint32_t(height));
    // A band of rows at a time keeps the half-float copy small.
    constexpr int BAND = 16;
    std::vector<Imf::Rgba> band(std::size_t(width) * BAND);
    try {
        for (int top = window.min.y; top <= window.max.y; top += BAND) {
            // The last band may be shorter: rows 10 to 49 are read as 10-25, 26-41 and 42-49.
            int bottom = std::min(window.max.y, top + BAND - 1);
            // The frame buffer is addressed by data-window coordinates.
            Imf::Rgba* origin = band.data() - window.min.x - std::ptrdiff_t(top) * width;
            // The library finds pixel (x, y) at origin + x + y * width. With the window's left
            // edge and the band's top row taken off, that is band[(y - top) * width + x - min.x],
            // so each band reuses the same buffer.
            file->setFrameBuffer(origin, 1, std::size_t(width));
            file->readPixels(top, bottom);
            for (int y = top; y <= bottom; ++y) {
                Imf::Rgba const* in = band.data() + std::size_t(y - top) * width;
                std::uint8_t* out = frame.bgra.data() + std::size_t(y - window.min.y) * width * 4;
                for (std::int64_t x = 0; x < width; ++x, ++in, out += 4) {
                    float alpha = in->a;
                    // Colours in EXR are premultiplied by alpha.
                    float unmultiply = alpha > 0 ? 1 / alpha : 0;
                    // Division by alpha comes before the curve, since the premultiplied values are
                    // linear. A fully transparent pixel has factor 0 and comes out black; alpha
                    // itself is scaled without the curve.
                    out[0] = to_srgb(float(in->b) * unmultiply);
                    out[1] = to_srgb(float(in->g) * unmultiply);
                    out[2] = to_srgb(float(in->r) * unmultiply);
                    out[3] = to_byte(alpha);
                }
            }
        }
    } catch (std::exception const& error) {
        return malformed(error.what());
    }
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

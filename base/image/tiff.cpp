/*
 * Decodes a TIFF held in memory into one still frame, with libtiff doing its input through
 * callbacks. The callbacks share one Source: reads advance its offset, seeks set it, and the error
 * handler leaves a message in it for decode_tiff to return. The size is checked before pixels are
 * allocated, and the decoded pixels are then rearranged in place.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

// Views the caller's bytes without owning them, so both must outlive the TIFF handle.
struct Source {
    std::span<std::uint8_t const> bytes;
    std::uint64_t offset = 0;
    std::string error;
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size)
{
    // A strip or a tile at a time.
    give_way_to_frames();
    auto* source = static_cast<Source*>(handle);
    // A seek may have left the offset past the end; returning here also keeps the subtraction
    // below from wrapping.
    if (size <= 0 || source->offset >= source->bytes.size())
        return 0;
    // With 100 bytes, offset 90 and a request for 20, this copies 10 and leaves the offset at 100.
    auto count = std::min<std::uint64_t>(std::uint64_t(size), source->bytes.size() - source->offset);
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return tmsize_t(count);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<Source*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? source->offset : whence == SEEK_END ? source->bytes.size()
                                                                                  : 0;
    // The arithmetic is unsigned and wraps, so a negative distance still works: -10 from the end
    // of 100 bytes gives 90.
    source->offset = base + offset;
    return source->offset;
}

// Nothing to release, as the bytes belong to the caller.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<Source*>(handle)->bytes.size(); }

int on_error(TIFF*, void* user, char const* module, char const* format, va_list args)
{
    auto* source = static_cast<Source*>(user);
    // The first message is kept; later ones are dropped. Returning 1 tells libtiff not to call its
    // global handler as well.
    if (!source->error.empty())
        return 1;
    char text[512];
    // Longer messages are cut to 511 characters and the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    source->error = module ? std::string(module) + ": " + text : std::string(text);
    return 1;
}

int on_warning(TIFF*, void*, char const*, char const*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}

DecodeResult<std::vector<Frame>> decode_tiff(std::span<std::uint8_t const> bytes)
{
    Source source { bytes, 0, {} };
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    // No single allocation of the library may exceed what the largest allowed image needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(MAX_PIXELS * 4));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &source);
    // The "m" turns memory mapping off, which is why the two mapping callbacks are null. Source is
    // declared before the handle and so is destroyed after it.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("image", "rm", &source, read_proc, write_proc, seek_proc, close_proc, size_proc,
        nullptr, nullptr, options.get()));
    if (!tiff)
        return unreadable(source.error.empty() ? "not a tiff" : source.error);
    // A missing tag leaves its 0, which check_size then gets to see.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (auto refused = check_size(width, height))
        return *refused;
    // libtiff writes its reason for refusing into this buffer and expects room for 1024 bytes.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message))
        return unreadable(message);
    Frame frame = still_frame(width, height);
    // The RGBA reader packs R, G, B, A from the lowest byte up with premultiplied alpha.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(frame.bgra.data()), ORIENTATION_TOPLEFT, 1))
        return malformed(source.error.empty() ? "the tiff data does not decode" : source.error);
    // Only bytes 0 and 2 of a pixel trade places: opaque red goes from 255,0,0,255 to 0,0,255,255.
    swap_red_blue(frame.bgra);
    unpremultiply(frame.bgra);
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

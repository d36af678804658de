#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::uint16_t orientation_of(WebPDemuxer* demux)
{
    if (!(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG))
        return 1;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, "EXIF", 1, &chunk))
        return 1;
    // Writers differ in whether the chunk carries the marker libexif looks for.
    bool marked = chunk.chunk.size >= 6 && std::memcmp(chunk.chunk.bytes, "Exif\0\0", 6) == 0;
    std::vector<std::uint8_t> block(chunk.chunk.size + (marked ? 0 : 6));
    if (!marked)
        std::memcpy(block.data(), "Exif\0\0", 6);
    std::memcpy(block.data() + (marked ? 0 : 6), chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return exif_orientation(block);
}

// Browsers show delays under 20 ms at 100 ms; taken as they stand, 0 would animate at display rate.
FrameDelay delay_of(int ms)
{
    return { ms < 20 ? 100u : static_cast<std::uint32_t>(ms), 1 };
}

DecodeResult<std::vector<Frame>> decode_animation(std::span<std::uint8_t const> bytes, Frames wanted, std::uint32_t frame_count)
{
    std::uint32_t const kept = wanted == Frames::First ? 1 : frame_count;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPData data { bytes.data(), bytes.size() };
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        return malformed("the webp animation does not open");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
        return malformed("the webp animation does not open");
    std::vector<Frame> frames;
    int previous_timestamp = 0;
    while (frames.size() < kept && WebPAnimDecoderHasMoreFrames(decoder.get())) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        give_way_to_frames();
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp))
            return malformed(fmt::format("webp frame {} does not decode", frames.size()));
        Frame frame = still_frame(info.canvas_width, info.canvas_height);
        std::copy_n(pixels, frame.bgra.size(), frame.bgra.begin());
        frame.delay = wanted == Frames::First ? FrameDelay {} : delay_of(timestamp - previous_timestamp);
        previous_timestamp = timestamp;
        frames.push_back(std::move(frame));
    }
    if (frames.empty())
        return DecodeError { DecodeError::Kind::NoFrames, "a webp animation without frames" };
    return frames;
}

struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Shown more of the file a block at a time, so that the decoder can give way to frames between
// blocks; it decodes as far as each block lets it, into the frame's own pixels, and reads the
// caller's bytes without a copy. A lossless picture decodes slower the smaller the blocks: a 2 MP
// one took 1.09x its decode in one call when shown in 32 blocks, 1.3x in blocks of 32 KiB.
bool decode_still_into(std::span<std::uint8_t const> bytes, Frame& frame)
{
    std::size_t const block = std::max<std::size_t>(bytes.size() / 32, 16 * 1024);
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPINewRGB(MODE_BGRA, frame.bgra.data(), frame.bgra.size(), int(frame.width * 4)));
    if (!decoder)
        return false;
    for (std::size_t shown = 0; shown < bytes.size();) {
        give_way_to_frames();
        shown = std::min(shown + block, bytes.size());
        auto status = WebPIUpdate(decoder.get(), bytes.data(), shown);
        if (status == VP8_STATUS_OK)
            return true;
        if (status != VP8_STATUS_SUSPENDED)
            return false;
    }
    // The data ended before the picture did.
    return false;
}

}

DecodeResult<std::vector<Frame>> decode_webp(std::span<std::uint8_t const> bytes, Frames wanted)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return unreadable("not a webp header");
    if (auto refused = check_size(std::uint64_t(std::max(features.width, 0)), std::uint64_t(std::max(features.height, 0))))
        return *refused;
    WebPData data { bytes.data(), bytes.size() };
    // A file cut short still gives its header; the demuxer takes what is there, so the frame count
    // below is never more than the bytes hold.
    WebPDemuxState state;
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
    if (features.has_animation) {
        if (!demux || state == WEBP_DEMUX_PARSE_ERROR)
            return unreadable("not a webp container");
        auto const frame_count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
        auto const canvas = std::uint64_t(features.width) * std::uint64_t(features.height);
        if (wanted == Frames::All) {
            if (frame_count > MAX_FRAMES)
                return too_large(fmt::format("a webp of more than {} frames", MAX_FRAMES));
            if (frame_count * canvas > MAX_PIXELS)
                return too_large(fmt::format("a webp of {} {}x{} frames is too large", frame_count, features.width, features.height));
        }
        if (state != WEBP_DEMUX_DONE)
            return malformed("the webp data ends early");
        return decode_animation(bytes, wanted, frame_count);
    }
    Frame frame = still_frame(std::uint32_t(features.width), std::uint32_t(features.height));
    // A lossy picture without an alpha plane decodes with alpha 255 throughout; a lossless one's
    // header only hints at whether its pixels use alpha.
    frame.opaque = !features.has_alpha && features.format == 1;
    if (!decode_still_into(bytes, frame))
        return malformed("the webp data does not decode");
    apply_orientation(frame, demux && state == WEBP_DEMUX_DONE ? orientation_of(demux.get()) : 1);
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

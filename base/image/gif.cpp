/*
 * Decodes a GIF into whole-canvas BGRA frames, one for each picture in the file. giflib pulls
 * bytes through `read_from`, and `decode_gif` walks the records one by one. A graphic control
 * extension fills `control` for the picture that follows it. Each picture is checked against the
 * canvas and the limits, its colour indices are read, the previous picture's disposal is carried
 * out, and the new pixels are drawn and copied out. An error at any record fails the whole decode,
 * even when earlier frames were complete.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <gif_lib.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

// The reading position handed to giflib as its user data; `offset` never passes the end of
// `bytes`.
struct Source {
    std::span<std::uint8_t const> bytes;
    std::size_t offset = 0;
};

int read_from(GifFileType* gif, GifByteType* out, int length)
{
    give_way_to_frames();
    auto* source = static_cast<Source*>(gif->UserData);
    // Near the end this copies what is left and returns the smaller count, by which giflib notices
    // that the data ran out.
    auto count = std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes.size() - source->offset);
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

struct Closer {
    GifFileType* gif;
    ~Closer()
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// What the graphic control extension says about the next picture.
struct Control {
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    FrameDelay delay { 100, 1 };
};

// Browsers show delays under 20 ms at 100 ms; taken as they stand, 0 would animate at display rate.
FrameDelay delay_of(int centiseconds)
{
    // A delay of 2 gives 20 ms and stays; 1 gives 10 ms and becomes 100, as do 0 and negative
    // values.
    std::uint32_t ms = static_cast<std::uint32_t>(std::max(centiseconds, 0)) * 10;
    return { ms < 20 ? 100u : ms, 1 };
}

struct Rect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Blanks a rectangle to transparent black. It must lie inside the canvas, which `decode_gif` has
// checked for each picture before it remembers its place.
void clear(std::vector<std::uint8_t>& canvas, std::uint32_t canvas_width, Rect rect)
{
    for (std::uint32_t y = rect.top; y < rect.top + rect.height; ++y)
        std::memset(&canvas[(std::size_t(y) * canvas_width + rect.left) * 4], 0, std::size_t(rect.width) * 4);
}

}

DecodeResult<std::vector<Frame>> decode_gif(std::span<std::uint8_t const> bytes, Frames wanted)
{
    Source source { bytes, 0 };
    int open_error = 0;
    GifFileType* gif = DGifOpen(&source, read_from, &open_error);
    if (!gif)
        return unreadable(GifErrorString(open_error) ? GifErrorString(open_error) : "not a gif");
    // Closes the file on every return from here on. It is declared after `source`, so the reader's
    // state still exists when it runs.
    Closer closer { gif };
    auto gif_error = [&] {
        char const* text = GifErrorString(gif->Error);
        return malformed(text ? text : "a bad gif");
    };
    auto const canvas_width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    auto const canvas_height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    if (auto refused = check_size(canvas_width, canvas_height))
        return *refused;
    std::uint64_t const canvas_pixels = std::uint64_t(canvas_width) * canvas_height;

    // Optimised GIFs store only what changes; each frame handed out is the whole canvas after the
    // picture was drawn over what the previous picture's disposal left.
    std::vector<std::uint8_t> canvas(canvas_pixels * 4);
    std::vector<std::uint8_t> saved;
    std::vector<GifPixelType> indices;
    std::vector<Frame> frames;
    Control control;
    Rect previous;
    int previous_disposal = DISPOSAL_UNSPECIFIED;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return gif_error();
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
                return gif_error();
            // The first byte is the block's length and the fields follow it, so a block shorter
            // than 4 is skipped rather than parsed.
            if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4) {
                GraphicsControlBlock block;
                DGifExtensionToGCB(extension[0], extension + 1, &block);
                control = { block.DisposalMode, block.TransparentColor, delay_of(block.DelayTime) };
            }
            // An extension may run over several blocks; all must be consumed, up to the null that
            // ends them, before the next record can be read.
            while (extension)
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
                    return gif_error();
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return malformed("a bad gif record");
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return gif_error();
        auto const& desc = gif->Image;
        // Drawing and `clear` index the canvas without further tests and rely on this one. The
        // sums are 64-bit so that they cannot wrap. Reaching the edge exactly is allowed: left 90
        // and width 10 fit a canvas 100 wide.
        if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0
            || std::uint64_t(desc.Left) + std::uint64_t(desc.Width) > canvas_width
            || std::uint64_t(desc.Top) + std::uint64_t(desc.Height) > canvas_height)
            return malformed(fmt::format("a {}x{} picture at {},{} lies outside its {}x{} canvas", desc.Width, desc.Height,
                desc.Left, desc.Top, canvas_width, canvas_height));
        if (frames.size() >= MAX_FRAMES)
            return too_large(fmt::format("a gif of more than {} frames", MAX_FRAMES));
        // Every frame costs a full canvas however small its picture. At 1000x1000, 40 frames reach
        // the limit exactly and the 41st is refused.
        if ((frames.size() + 1) * canvas_pixels > MAX_PIXELS)
            return too_large(fmt::format("a gif of {} {}x{} frames is too large", frames.size() + 1, canvas_width, canvas_height));
        // A picture's own colour table goes before the one shared by the file.
        ColorMapObject const* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map)
            return malformed("a gif picture without colours");

        Rect rect { std::uint32_t(desc.Left), std::uint32_t(desc.Top), std::uint32_t(desc.Width), std::uint32_t(desc.Height) };
        indices.resize(std::size_t(rect.width) * rect.height);
        if (desc.Interlace) {
            static constexpr int START[] = { 0, 4, 2, 1 };
            static constexpr int STEP[] = { 8, 8, 4, 2 };
            // Interlaced rows arrive in four passes and are put straight in their final place. For
            // 10 rows: 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
            for (int pass = 0; pass < 4; ++pass)
                for (std::uint32_t y = START[pass]; y < rect.height; y += STEP[pass])
                    if (DGifGetLine(gif, &indices[std::size_t(y) * rect.width], int(rect.width)) == GIF_ERROR)
                        return gif_error();
        } else {
            for (std::uint32_t y = 0; y < rect.height; ++y)
                if (DGifGetLine(gif, &indices[std::size_t(y) * rect.width], int(rect.width)) == GIF_ERROR)
                    return gif_error();
        }

        // Disposal waits until the next picture arrives, because the frame handed out must still
        // show the picture. Clearing covers just the previous picture's rectangle; restoring
        // brings back the whole saved canvas.
        if (!frames.empty()) {
            if (previous_disposal == DISPOSE_BACKGROUND)
                clear(canvas, canvas_width, previous);
            else if (previous_disposal == DISPOSE_PREVIOUS && !saved.empty())
                canvas = saved;
        }
        // The copy is taken after the previous disposal and before this picture is drawn, so it
        // holds exactly what undoing this picture must bring back.
        if (control.disposal == DISPOSE_PREVIOUS)
            saved = canvas;
        for (std::uint32_t y = 0; y < rect.height; ++y) {
            for (std::uint32_t x = 0; x < rect.width; ++x) {
                int index = indices[std::size_t(y) * rect.width + x];
                // A skipped pixel keeps what the canvas already shows. An index beyond the colour
                // table is treated the same way, which keeps the lookup below within the table.
                if (index == control.transparent || index >= map->ColorCount)
                    continue;
                GifColorType colour = map->Colors[index];
                std::uint8_t* out = &canvas[((std::size_t(rect.top) + y) * canvas_width + rect.left + x) * 4];
                out[0] = colour.Blue;
                out[1] = colour.Green;
                out[2] = colour.Red;
                out[3] = 255;
            }
        }
        Frame frame;
        frame.width = canvas_width;
        frame.height = canvas_height;
        frame.bgra = canvas;
        frame.delay = wanted == Frames::First ? FrameDelay {} : control.delay;
        frames.push_back(std::move(frame));
        // The remaining records are not read, so damage after the first picture goes unnoticed in
        // this mode.
        if (wanted == Frames::First)
            break;
        previous = rect;
        previous_disposal = control.disposal;
        // A control extension holds for one picture; without the reset, a following picture that
        // has none would inherit its transparency and delay.
        control = {};
    }
    if (frames.empty())
        return DecodeError { DecodeError::Kind::NoFrames, "a gif without an image" };
    return frames;
}

}

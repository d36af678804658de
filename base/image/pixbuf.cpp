/*
 * Decodes BMP, ICO and PNM through a gdk-pixbuf loader fixed to the given type and converts the
 * result to one BGRA frame. BMP and ICO lengths are first compared with what their headers claim.
 * The bytes are then fed in blocks, while two signal handlers record in `Prepared` whether the
 * size was refused and how many rows were reported. After closing, the refusal is looked at first,
 * then loader errors, then missing PNM rows, then the pixel layout.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

struct Prepared {
    std::optional<DecodeError> refused;
    std::uint64_t rows_updated = 0;
};

// The PNM loader hands out a picture whose data ended early without a word; the rows it
// reported as decoded tell.
void on_area_updated(GdkPixbufLoader*, int, int, int, int height, gpointer data)
{
    static_cast<Prepared*>(data)->rows_updated += std::uint64_t(std::max(height, 0));
}

// The loaders announce the size from the header before they allocate; a size of zero set here
// makes them stop without taking pixel memory.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* prepared = static_cast<Prepared*>(data);
    prepared->refused = check_size(std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0)));
    if (prepared->refused)
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Takes over the error and frees it, so the caller must not use its pointer again. A null error
// gives the fallback text.
std::string message_of(GError* error, char const* otherwise)
{
    std::string message = error && error->message ? error->message : otherwise;
    g_clear_error(&error);
    return message;
}

char const* loader_type(Format format)
{
    switch (format) {
    case Format::Bmp:
        return "bmp";
    case Format::Ico:
        return "ico";
    default:
        return "pnm";
    }
}

}

DecodeResult<std::vector<Frame>> decode_pixbuf(std::span<std::uint8_t const> bytes, Format format)
{
    // The BMP loader fills what a file cut short lacks; its header says how long the file is.
    if (format == Format::Bmp && bytes.size() >= 6) {
        // The length is little-endian at byte 2: 0x36 0x10 0 0 reads as 4150, so a file of 4000
        // bytes is refused. The top byte is widened to unsigned first, as shifting it into an
        // int's sign bit would go wrong.
        std::uint32_t file_size = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | std::uint32_t(bytes[5]) << 24;
        if (file_size > bytes.size())
            return malformed("the bmp data ends early");
    }
    // So does the ICO loader; its directory says where each picture ends.
    if (format == Format::Ico && bytes.size() >= 6) {
        auto le32 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24; };
        std::size_t count = bytes[4] | bytes[5] << 8;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t entry = 6 + i * 16;
            // Entries take 16 bytes each after a 6-byte header, with the picture's size at 8 and
            // its offset at 12. The second entry spans bytes 22 to 37; a size of 1000 at offset 38
            // needs 1038 bytes. The sum is 64-bit so that two large values cannot wrap past the
            // test.
            if (entry + 16 > bytes.size() || std::uint64_t(le32(entry + 8)) + le32(entry + 12) > bytes.size())
                return malformed("the ico data ends early");
        }
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_type(format), &error);
    if (!loader)
        return unreadable(message_of(error, "no loader for the format"));
    // The handlers hold a pointer to this, so it has to stay in place until the loader is done.
    Prepared prepared;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &prepared);
    g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), &prepared);
    // A block at a time, so that the loader gives way to frames between blocks.
    constexpr std::size_t BLOCK = 32 * 1024;
    bool written = true;
    for (std::size_t offset = 0; written && offset < bytes.size(); offset += BLOCK) {
        give_way_to_frames();
        written = gdk_pixbuf_loader_write(loader, bytes.data() + offset, std::min(BLOCK, bytes.size() - offset), &error);
    }
    std::string write_error = written ? std::string() : message_of(error, "the data does not decode");
    // `message_of` has freed any earlier error, and GLib expects a null pointer here before it
    // reports a new one.
    error = nullptr;
    // Closing tells the loader that no more data comes, so a fault can still surface here after
    // every write succeeded.
    bool closed = gdk_pixbuf_loader_close(loader, &error);
    std::string close_error = closed ? std::string() : message_of(error, "the data does not decode");
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The picture belongs to the loader; a reference of our own keeps it alive when the loader is
    // released.
    if (pixbuf)
        g_object_ref(pixbuf);
    g_object_unref(loader);
    auto release = [&] {
        if (pixbuf)
            g_object_unref(pixbuf);
    };
    // Asked before the loader's own errors, because the zero size set on refusal can make the
    // loader fail too, and its message would hide the real reason.
    if (prepared.refused) {
        release();
        return *prepared.refused;
    }
    if (!written || !closed || !pixbuf) {
        release();
        auto message = !write_error.empty() ? write_error : !close_error.empty() ? close_error
                                                                                 : std::string("the data does not decode");
        // A picture, or a failed write, means that decoding had got under way, so the data is
        // called malformed; a failure seen only at closing, with no picture, counts as unreadable.
        return pixbuf || !write_error.empty() ? malformed(message) : unreadable(message);
    }
    int const width = gdk_pixbuf_get_width(pixbuf);
    int const height = gdk_pixbuf_get_height(pixbuf);
    // With 100 rows announced and updates adding up to 60, the picture is refused instead of being
    // returned part empty.
    if (format == Format::Pnm && prepared.rows_updated < std::uint64_t(height)) {
        release();
        return malformed("the pnm data ends early");
    }
    int const channels = gdk_pixbuf_get_n_channels(pixbuf);
    int const stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
        release();
        return malformed("the picture is not 8-bit rgb");
    }
    Frame frame = still_frame(std::uint32_t(width), std::uint32_t(height));
    // Three channels mean that there is no alpha, so the 255 written below holds for every pixel.
    frame.opaque = channels == 3;
    guchar const* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        // Rows may be padded, so the source advances by its stride while the output is packed: 3
        // pixels of 3 bytes take 9, yet a row may occupy 12.
        guchar const* in = pixels + std::size_t(y) * stride;
        std::uint8_t* out = frame.bgra.data() + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, in += channels, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = channels == 4 ? in[3] : 255;
        }
    }
    release();
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

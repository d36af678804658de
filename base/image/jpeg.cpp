#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "base/bulk_work.h"
#include "base/image/decoders.h"

namespace base::image::detail {

namespace {

struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    std::string message;
};

[[noreturn]] void fail(j_common_ptr info)
{
    auto* failure = reinterpret_cast<Failure*>(info->err);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    failure->message = text;
    std::longjmp(failure->jump, 1);
}

// The decoder only warns when the data ends early and fills the rest with grey; a cut-off file is
// broken, so that warning fails the decode. Other warnings are the tolerable kind.
void on_message(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        fail(info);
}

// Adobe's CMYK JPEGs store the inks inverted; the colour comes from how much of each is absent.
void cmyk_to_bgra(std::uint8_t const* cmyk, std::uint8_t* bgra, std::uint32_t width, bool inverted)
{
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
        unsigned c = inverted ? cmyk[0] : 255u - cmyk[0];
        unsigned m = inverted ? cmyk[1] : 255u - cmyk[1];
        unsigned y = inverted ? cmyk[2] : 255u - cmyk[2];
        unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        bgra[0] = static_cast<std::uint8_t>(y * k / 255);
        bgra[1] = static_cast<std::uint8_t>(m * k / 255);
        bgra[2] = static_cast<std::uint8_t>(c * k / 255);
        bgra[3] = 255;
    }
}

std::uint16_t orientation_of(jpeg_decompress_struct const& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exif_orientation({ marker->data, marker->data_length });
    return 1;
}

// Runs decoder calls whose errors jump back here. Everything a step fills lives in the caller's
// frame, and the step makes no object of its own that needs a destructor across a decoder call:
// after a jump, such an object's value would be indeterminate.
template<typename Step>
bool guarded(Failure& failure, Step&& step)
{
    if (setjmp(failure.jump))
        return false;
    step();
    return true;
}

}

DecodeResult<std::vector<Frame>> decode_jpeg(std::span<std::uint8_t const> bytes)
{
    jpeg_decompress_struct info {};
    Failure failure {};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = fail;
    failure.manager.emit_message = on_message;
    auto const failed = [&](bool header_read) -> DecodeResult<std::vector<Frame>> {
        jpeg_destroy_decompress(&info);
        return header_read ? malformed(failure.message) : unreadable(failure.message);
    };
    if (!guarded(failure, [&] {
            jpeg_create_decompress(&info);
            jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
            jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
            jpeg_read_header(&info, TRUE);
        }))
        return failed(false);
    if (auto refused = check_size(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return *refused;
    }
    bool const cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (!guarded(failure, [&] { jpeg_start_decompress(&info); }))
        return failed(true);
    Frame frame = still_frame(info.output_width, info.output_height);
    // Neither colour conversion has an alpha channel to read: every pixel comes out opaque.
    frame.opaque = true;
    std::vector<std::uint8_t> cmyk_row(cmyk ? std::size_t(frame.width) * 4 : 0);
    std::uint16_t orientation = 1;
    if (!guarded(failure, [&] {
            while (info.output_scanline < info.output_height) {
                std::uint8_t* out = frame.bgra.data() + std::size_t(info.output_scanline) * frame.width * 4;
                JSAMPROW row = cmyk ? cmyk_row.data() : out;
                give_way_to_frames();
                jpeg_read_scanlines(&info, &row, 1);
                if (cmyk)
                    cmyk_to_bgra(cmyk_row.data(), out, frame.width, info.saw_Adobe_marker);
            }
            orientation = orientation_of(info);
            jpeg_finish_decompress(&info);
        }))
        return failed(true);
    jpeg_destroy_decompress(&info);
    apply_orientation(frame, orientation);
    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

}

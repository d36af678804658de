/*
 * Sends small pictures through format detection and decoding and compares the frames with known
 * pixels, with a reference decode or with what another tool makes of the same file. The fixture
 * owns a directory that tests fill through shell commands or library encoders; the files are then
 * read back as bytes and decoded from memory. Expected pixels are written blue, green, red, alpha,
 * so they look reversed beside the colours in the commands. A command that exits with an error is
 * recorded as a failure, so the tests need the tools installed.
 */
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ImfRgbaFile.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qoi.h>

#include "base/bulk_work.h"
#include "base/image/decode.h"
#include "base/testing/files.h"

// Pictures made here by ImageMagick, gifsicle, img2webp and exiftool, and by the EXR and QOI
// libraries' own encoders, go through the decoders; broken and hostile variants are refused.
namespace base::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so a picture that was never
// written shows up later as a failed decode.
Bytes read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. Reading through the stream buffer skips no
    // whitespace, which formatted extraction would drop from binary data.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ASSERT_EQ returns from the function it stands in, so this has to return void, and a failed
// command leaves only this helper. The calling test goes on and fails again where it uses the
// file.
void run(std::string const& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// GoogleTest builds a fresh fixture for each test, so each has its own directory member and names
// such as in.png can be used again in another test.
class Images : public ::testing::Test {
protected:
    std::filesystem::path at(std::string_view name) { return dir / name; }
    // A file ImageMagick makes from the arguments.
    Bytes magick(std::string_view name, std::string const& arguments)
    {
        // The shell changes into the directory first, so the arguments can name files from earlier
        // calls without a path. The suffix of the output name chooses the format ImageMagick
        // writes.
        run(fmt::format("cd '{}' && /usr/bin/convert {} '{}'", dir.path().string(), arguments, name));
        return read_bytes(at(name));
    }

    base::testing::TempDir dir;
};

// An undetected format is turned into the same kind of result as a failed decode, so callers have
// one thing to check and can print its message in either case.
DecodeResult<std::vector<Frame>> decoded(Bytes const& bytes, Frames frames = Frames::All)
{
    auto format = detect_format(bytes);
    if (!format)
        return DecodeError { DecodeError::Kind::Unreadable, "no format" };
    return decode(bytes, *format, frames);
}

// Rows follow each other without padding. In a frame 4 wide, the pixel at 3,2 is number 2 * 4 + 3
// = 11 and starts at byte 44. The coordinates are not checked, so they must lie inside the frame.
std::array<std::uint8_t, 4> pixel(Frame const& frame, std::uint32_t x, std::uint32_t y)
{
    auto const* p = &frame.bgra[(std::size_t(y) * frame.width + x) * 4];
    return { p[0], p[1], p[2], p[3] };
}

// Two translucent colours and an opaque one on a 4 × 3 picture.
constexpr char const* PICTURE = "-size 4x3 xc:'#0a141e80' -fill '#ff8000' -draw 'point 1,0' -fill '#00ff0040' -draw 'point 3,2' -depth 8";

// The PNG is checked against literal values first and then serves as the reference for the other
// formats, which are converted from the same file.
TEST_F(Images, ReadsEveryFormatAsBgraWithStraightAlpha)
{
    auto png = decoded(magick("in.png", PICTURE));
    ASSERT_TRUE(png) << png.error().message;
    ASSERT_EQ(png->size(), 1u);
    auto const& reference = png->front();
    EXPECT_EQ(reference.width, 4u);
    EXPECT_EQ(reference.height, 3u);
    EXPECT_EQ(reference.delay, FrameDelay {});
    // The fill #0a141e80 is red 10, green 20, blue 30, alpha 128. Premultiplied colour would come
    // out at about half these values, so this also pins down straight alpha.
    EXPECT_EQ(pixel(reference, 0, 0), (std::array<std::uint8_t, 4> { 30, 20, 10, 128 }));
    EXPECT_EQ(pixel(reference, 1, 0), (std::array<std::uint8_t, 4> { 0, 128, 255, 255 }));

    struct Case {
        std::string_view name;
        Format format;
        bool alpha;
        int tolerance;
    };
    // The alpha field says whether the format keeps transparency, and the tolerance is the largest
    // difference allowed in a channel.
    for (auto [name, format, alpha, tolerance] : std::initializer_list<Case> {
             { "in.tif", Format::Tiff, true, 1 },
             { "in.bmp", Format::Bmp, true, 0 },
             { "in.ico", Format::Ico, true, 0 },
             { "in.ppm", Format::Pnm, false, 0 },
         }) {
        auto bytes = magick(name, "in.png");
        EXPECT_EQ(detect_format(bytes), format) << name;
        auto frames = decoded(bytes);
        ASSERT_TRUE(frames) << name << ": " << frames.error().message;
        ASSERT_EQ(frames->size(), 1u) << name;
        auto const& frame = frames->front();
        ASSERT_EQ(frame.width, 4u) << name;
        ASSERT_EQ(frame.height, 3u) << name;
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                auto want = pixel(reference, x, y);
                auto got = pixel(frame, x, y);
                // The PPM has no alpha channel, so its pixels must come out opaque with the colour
                // unchanged: 30, 20, 10, 128 in the reference is expected as 30, 20, 10, 255.
                if (!alpha)
                    want[3] = 255;
                for (int c = 0; c < 4; ++c)
                    EXPECT_LE(std::abs(int(got[c]) - int(want[c])), tolerance) << name << " at " << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(Images, ReadsExrAndQoiMadeByTheirOwnEncoders)
{
    // A linear 0.5 grey is sRGB 188; alpha stays linear.
    std::vector<Imf::Rgba> rgba(6, Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f));
    rgba[1] = Imf::Rgba(1.0f, 0.0f, 0.0f, 1.0f);
    // Index 5 is the pixel at 2,1 in a picture 3 wide. EXR colour is premultiplied, so blue 0.25
    // at alpha 0.5 is a straight 0.5, which is sRGB 188, and the alpha becomes 128.
    rgba[5] = Imf::Rgba(0.0f, 0.0f, 0.25f, 0.5f);
    {
        // The inner scope destroys the writer, which completes and closes the file before it is
        // read back below.
        Imf::RgbaOutputFile out(at("in.exr").c_str(), 3, 2, Imf::WRITE_RGBA);
        // The strides count pixels, not bytes: 1 to the next column and 3 to the next row.
        out.setFrameBuffer(rgba.data(), 1, 3);
        out.writePixels(2);
    }
    auto exr = decoded(read_bytes(at("in.exr")));
    ASSERT_TRUE(exr) << exr.error().message;
    ASSERT_EQ(exr->front().width, 3u);
    ASSERT_EQ(exr->front().height, 2u);
    EXPECT_EQ(pixel(exr->front(), 0, 0), (std::array<std::uint8_t, 4> { 188, 188, 188, 255 }));
    EXPECT_EQ(pixel(exr->front(), 1, 0), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
    EXPECT_EQ(pixel(exr->front(), 2, 1), (std::array<std::uint8_t, 4> { 188, 0, 0, 128 }));

    // Two RGBA pixels, the same colours as the first two of the PNG test, so the decoder must swap
    // red and blue but leave alpha alone.
    std::vector<std::uint8_t> pixels { 10, 20, 30, 128, 255, 128, 0, 255 };
    qoi_desc desc { 2, 1, 4, QOI_SRGB };
    int length = 0;
    auto* encoded = static_cast<std::uint8_t*>(qoi_encode(pixels.data(), &desc, &length));
    ASSERT_NE(encoded, nullptr);
    Bytes qoi(encoded, encoded + length);
    // The encoder's buffer comes from malloc and belongs to the caller, so it is copied into a
    // vector first and then freed.
    std::free(encoded);
    auto frames = decoded(qoi);
    ASSERT_TRUE(frames) << frames.error().message;
    EXPECT_EQ(pixel(frames->front(), 0, 0), (std::array<std::uint8_t, 4> { 30, 20, 10, 128 }));
    EXPECT_EQ(pixel(frames->front(), 1, 0), (std::array<std::uint8_t, 4> { 0, 128, 255, 255 }));
}

// A frame said to be opaque is drawn without premultiplying, so the flag may be set only where the
// file cannot hold anything but alpha 255; where it can, it stays unset even if every pixel is.
TEST_F(Images, SaysAFrameIsOpaqueOnlyWhereTheFileHasNoAlpha)
{
    constexpr char const* SOLID = "-size 4x3 xc:'#0a141e' -fill '#ff8000' -draw 'point 1,0' -depth 8";
    // The commands are chained so that one failing tool fails the whole run. The PNG24, PNG8 and
    // PNG32 prefixes fix how the pixels are stored; otherwise ImageMagick may choose a layout from
    // the colours, and solid-rgba.png could lose the alpha channel it is there to have. The turned
    // JPEG checks that the flag survives the rotation.
    run(fmt::format("cd '{0}' && /usr/bin/convert {1} PNG24:solid.png && /usr/bin/convert {2} clear.png"
                    " && /usr/bin/convert {1} PNG8:palette.png && /usr/bin/convert -size 4x3 xc:gray50 -depth 8 gray.png"
                    " && /usr/bin/convert -size 4x3 xc:none -fill '#ff8000' -draw 'point 1,0' PNG8:clear-palette.png && /usr/bin/convert {1} PNG32:solid-rgba.png"
                    " && /usr/bin/convert solid.png solid.jpg && /usr/bin/convert solid.png turned.jpg"
                    " && exiftool -q -Orientation#=6 -overwrite_original turned.jpg"
                    " && /usr/bin/convert solid.png solid.ppm && /usr/bin/convert clear.png clear.bmp"
                    " && cwebp -quiet -q 80 solid.png -o lossy.webp && cwebp -quiet -q 80 clear.png -o lossy-alpha.webp"
                    " && cwebp -quiet -lossless solid.png -o lossless.webp",
        dir.path().string(), SOLID, PICTURE));
    struct Case {
        std::string_view name;
        bool opaque;
    };
    for (auto [name, opaque] : std::initializer_list<Case> {
             { "solid.jpg", true },
             { "turned.jpg", true },
             { "solid.png", true },
             { "palette.png", true },
             { "gray.png", true },
             { "clear.png", false },
             { "clear-palette.png", false },
             // Every pixel is opaque, but the file could say otherwise.
             { "solid-rgba.png", false },
             { "lossy.webp", true },
             { "lossy-alpha.webp", false },
             // Its header only hints that no pixel uses alpha.
             { "lossless.webp", false },
             { "solid.ppm", true },
             { "clear.bmp", false },
         }) {
        auto frames = decoded(read_bytes(at(name)));
        ASSERT_TRUE(frames) << name << ": " << frames.error().message;
        auto const& frame = frames->front();
        EXPECT_EQ(frame.opaque, opaque) << name;
        if (frame.opaque) {
            // Alpha is every fourth byte from offset 3. Only frames that claim to be opaque are
            // checked, since an unset flag promises nothing about the pixels.
            for (std::size_t p = 3; p < frame.bgra.size(); p += 4)
                ASSERT_EQ(frame.bgra[p], 255) << name << " at pixel " << p / 4;
        }
    }
}

TEST_F(Images, TurnsPicturesUprightByTheirOrientation)
{
    // Red on the left half, so a turn by 90° clockwise puts it at the top.
    magick("wide.png", "-size 40x20 xc:blue -fill red -draw 'rectangle 0,0 19,19'");
    for (std::string_view name : { "wide.jpg", "wide.webp", "wide.png" }) {
        // The prefix keeps the source apart from its copies; without it the wide.png case would
        // overwrite the picture the loop converts from.
        auto file = std::string("o-") + std::string(name);
        // The # makes exiftool take 6 as the raw tag value, which asks for a quarter turn
        // clockwise, so the stored 40 × 20 has to come out as 20 × 40.
        run(fmt::format("cd '{}' && /usr/bin/convert wide.png {} && exiftool -q -Orientation#=6 -overwrite_original {}", dir.path().string(),
            file, file));
        auto frames = decoded(read_bytes(at(file)));
        ASSERT_TRUE(frames) << name << ": " << frames.error().message;
        auto const& frame = frames->front();
        EXPECT_EQ(frame.width, 20u) << name;
        EXPECT_EQ(frame.height, 40u) << name;
        // Red should fill rows 0 to 19 and blue rows 20 to 39. The samples lie well away from that
        // edge, and the loose limits below leave room for JPEG and WebP loss.
        auto top = pixel(frame, 10, 5);
        auto bottom = pixel(frame, 10, 35);
        EXPECT_GT(top[2], 200) << name;
        EXPECT_LT(top[0], 60) << name;
        EXPECT_GT(bottom[0], 200) << name;
    }
}

// What ImageMagick's -coalesce makes of a GIF: the full canvas per frame with its delay.
struct Coalesced {
    std::vector<Bytes> rgba;
    std::vector<int> centiseconds;
};

// ImageMagick's fully composited frames are the expected result for two GIFs that store only parts
// of the canvas or dispose of frames in different ways.
TEST_F(Images, CompositesGifFramesLikeImageMagicksCoalesce)
{
    magick("base.gif", "-size 20x20 xc:white");
    magick("red.gif", "-size 6x6 xc:red");
    magick("blue.gif", "-size 6x6 xc:blue");
    magick("frames.gif", "-size 20x20 xc:white '(' +clone -fill red -draw 'rectangle 2,2 8,8' ')' '(' +clone -fill blue -draw 'rectangle 10,10 16,16' ')' -set delay 10");
    auto const d = dir.path().string();
    // The optimiser can reduce later frames to the area that changed, so they are right only when
    // drawn over what came before.
    run(fmt::format("cd '{}' && gifsicle -O2 frames.gif > optimised.gif", d));
    // Each disposal method affects the canvas the next frame starts from, so restoring to the
    // previous frame, clearing to the background and keeping the picture are all tried in one
    // file.
    run(fmt::format("cd '{}' && gifsicle --delay 5 base.gif --disposal previous --position 2,2 red.gif --disposal background --position 10,10 "
                    "blue.gif --delay 1 --no-disposal --position 0,0 red.gif > disposals.gif",
        d));
    for (std::string_view name : { "optimised.gif", "disposals.gif" }) {
        // The raw file holds the RGBA frames one after another, and the delays file has one number
        // of centiseconds for each frame.
        run(fmt::format("cd '{0}' && /usr/bin/convert {1} -coalesce -depth 8 rgba:{1}.rgba && /usr/bin/convert {1} -coalesce -format '%T\\n' info: > {1}.delays",
            d, name));
        auto rgba = read_bytes(at(std::string(name) + ".rgba"));
        std::ifstream delays(at(std::string(name) + ".delays"));
        std::vector<int> centiseconds;
        for (int delay; delays >> delay;)
            centiseconds.push_back(delay);

        auto frames = decoded(read_bytes(at(name)));
        ASSERT_TRUE(frames) << name << ": " << frames.error().message;
        ASSERT_EQ(frames->size(), centiseconds.size()) << name;
        // The comparison indexes the raw data by frame and pixel, so its size must match exactly
        // before the loop starts.
        ASSERT_EQ(rgba.size(), frames->size() * 20 * 20 * 4) << name;
        for (std::size_t i = 0; i < frames->size(); ++i) {
            auto const& frame = (*frames)[i];
            ASSERT_EQ(frame.width, 20u);
            ASSERT_EQ(frame.height, 20u);
            // Delays under 20 ms are expected to become 100 ms: 5 centiseconds stay 50 ms, while
            // the last frame's 1 centisecond is 10 ms and so reads as 100.
            std::uint32_t ms = centiseconds[i] * 10;
            EXPECT_EQ(frame.delay, (FrameDelay { ms < 20 ? 100 : ms, 1 })) << name << " frame " << i;
            int differing = 0;
            for (std::size_t p = 0; p < 20 * 20; ++p) {
                auto const* want = &rgba[(i * 400 + p) * 4];
                auto const* got = &frame.bgra[p * 4];
                // A transparent pixel's colour is nobody's business.
                bool same = want[3] == got[3] && (want[3] == 0 || (want[0] == got[2] && want[1] == got[1] && want[2] == got[0]));
                // Differences are counted and reported once for each frame, so a wrong frame does
                // not print up to 400 failures.
                differing += !same;
            }
            EXPECT_EQ(differing, 0) << name << " frame " << i;
        }
    }
}

TEST_F(Images, KeepsEveryFrameOfAnAnimatedWebpOrOnlyTheFirst)
{
    magick("red.png", "-size 8x8 xc:red");
    magick("blue.png", "-size 8x8 xc:blue");
    // Each -d applies to the pictures after it. Lossless coding lets the colours be compared
    // exactly.
    run(fmt::format("cd '{}' && img2webp -loop 0 -lossless -d 150 red.png -d 40 blue.png -d 5 red.png -o anim.webp", dir.path().string()));
    auto bytes = read_bytes(at("anim.webp"));
    auto all = decoded(bytes);
    ASSERT_TRUE(all) << all.error().message;
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].delay, (FrameDelay { 150, 1 }));
    EXPECT_EQ((*all)[1].delay, (FrameDelay { 40, 1 }));
    // The 5 ms in the file is too short to be kept and is expected as 100 ms, while the 40 ms
    // above stays as it is.
    EXPECT_EQ((*all)[2].delay, (FrameDelay { 100, 1 }));
    EXPECT_EQ(pixel((*all)[1], 4, 4), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
    auto first = decoded(bytes, Frames::First);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(pixel(first->front(), 4, 4), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 }));
}

// On a thread of bulk work each decoder stops while a frame is drawn and finishes once it is over;
// the thread that draws decodes the same file meanwhile without waiting. QOI is left out: its
// library decodes a picture in one call.
TEST_F(Images, EveryDecoderGivesWayToAFrameOnABulkThread)
{
    using namespace std::chrono_literals;
    magick("in.png", PICTURE);
    magick("red.png", "-size 8x8 xc:red");
    magick("blue.png", "-size 8x8 xc:blue");
    run(fmt::format("cd '{}' && img2webp -loop 0 -d 100 red.png -d 100 blue.png -o anim.webp", dir.path().string()));
    {
        // The EXR is written here and closed by the end of the scope; the loop below finds it
        // already there and does not ask ImageMagick for it.
        std::vector<Imf::Rgba> rgba(4, Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f));
        Imf::RgbaOutputFile out(at("in.exr").c_str(), 2, 2, Imf::WRITE_RGBA);
        out.setFrameBuffer(rgba.data(), 1, 2);
        out.writePixels(2);
    }
    for (std::string_view name : { "in.png", "in.jpg", "in.webp", "lossless.webp", "anim.webp", "in.gif", "in.tif", "in.bmp", "in.ico", "in.ppm", "in.exr" }) {
        if (name == "lossless.webp")
            run(fmt::format("cd '{}' && cwebp -quiet -lossless in.png -o lossless.webp", dir.path().string()));
        else if (!std::filesystem::exists(at(name)))
            magick(name, "in.png");
        auto bytes = read_bytes(at(name));
        // The optional lets the test end the frame at a chosen point. It is set before the bulk
        // thread starts, so that thread meets a frame in progress from its first read.
        std::optional<DrawingFrame> frame(std::in_place);
        // This thread is not marked as bulk. If its decode waited for the frame to end, the test
        // would hang, because the reset comes later on this same thread.
        auto here = decoded(bytes);
        ASSERT_TRUE(here) << name << ": " << here.error().message;
        std::promise<bool> decoded_in_bulk;
        auto result = decoded_in_bulk.get_future();
        // The thread is declared after the promise and the bytes it refers to, so its destructor
        // joins before they are destroyed.
        std::jthread bulk([&] {
            // The mark has to come before the decode, because it is what makes this thread give
            // way.
            mark_bulk_thread();
            decoded_in_bulk.set_value(decoded(bytes).has_value());
        });
        // These pictures are tiny, so still having no result after 100 ms is taken as the decoder
        // waiting, not as it being slow.
        EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout) << name << " decoded while a frame was drawn";
        frame.reset();
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << name;
        EXPECT_TRUE(result.get()) << name;
    }
}

}
}

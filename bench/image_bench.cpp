// Images from file to screen against what their libraries do bare, in the same run:
//   - decoding PNG, JPEG and WebP through the image loaders against the library's own decode of
//     the same file into BGRA (goal: at most 1.3×);
//   - the upload of the decoded pixels as a window makes it (into the sprite atlas as a window's
//     paint puts them, then into the renderer's texture, and a frame that draws them) against a
//     plain texture upload of the same pixels followed by the same frame (goal: at most 1.2×); the
//     frame and its wait for the GL are on both sides, so the ratio is that of the uploads;
//   - a window's frame, drawn with the GL and read back, while eight decodes run on the App's
//     background pool as the asset cache's loads do, against the frame alone (goal: within 10%);
//     the decoders give way while a window presents, so with frames drawn back to back they decode
//     between presents only, and the line says how many decodes a second finished meanwhile;
//   - the first 24-pixel mask of an icon against a bare librsvg render at that size (goal: at most
//     1.3×).
// Times are medians; the files are made with ImageMagick and cwebp at start. Mesa's llvmpipe
// stands in for a GPU. Run by hand: build/bench/image_bench [upload] [frame] [mask]
// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <cairo.h>
#include <jpeglib.h>
#include <librsvg/rsvg.h>
#include <png.h>
#include <webp/decode.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "framework/app/asset_cache.h"
#include "framework/core/asset_source.h"
#include "framework/elements/div.h"
#include "framework/elements/img.h"
#include "framework/image/image_source.h"
#include "framework/image/premultiply.h"
#include "framework/image/svg_renderer.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes read_bytes(std::filesystem::path const& path)
{
    auto text = base::testing::read_file(path);
    return Bytes(text.begin(), text.end());
}

double time_ms(std::function<void()> const& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median of `runs` timings of `work`, in milliseconds; `between` runs untimed before each.
double median_ms(int runs, std::function<void()> const& work, std::function<void()> const& between = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (between)
            between();
        times.push_back(time_ms(work));
    }
    return median(times);
}

void run(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

Bytes bare_png(Bytes const& file)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        std::abort();
    image.format = PNG_FORMAT_BGRA;
    Bytes out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        std::abort();
    return out;
}

Bytes bare_jpeg(Bytes const& file)
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    Bytes out(std::size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + std::size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

Bytes bare_webp(Bytes const& file)
{
    int width = 0, height = 0;
    if (!WebPGetInfo(file.data(), file.size(), &width, &height))
        std::abort();
    Bytes out(std::size_t(width) * height * 4);
    if (!WebPDecodeBGRAInto(file.data(), file.size(), out.data(), out.size(), width * 4))
        std::abort();
    return out;
}

struct Format {
    char const* name;
    char const* file;
    Bytes (*bare)(Bytes const&);
};

// The loaders' decode against the library's, and the window's upload against a plain one.
void decode_and_upload(std::filesystem::path const& dir, SvgRenderer const& svg)
{
    auto renderer = platform::gles::GlesRenderer::create_offscreen({ 64, 64 });
    if (!renderer) {
        std::fprintf(stderr, "no offscreen renderer: %s\n", renderer.error().text().c_str());
        std::exit(1);
    }
    auto& gles = **renderer;
    auto atlas = gles.sprite_atlas();

    std::printf("%-5s %8s | %10s %10s %6s | %10s %10s %6s | %10s\n", "", "MP", "decode", "bare", "ratio", "upload", "plain", "ratio", "bare GL");
    for (auto const& format : { Format { "PNG", "photo.png", bare_png }, Format { "JPEG", "photo.jpg", bare_jpeg }, Format { "WebP", "photo.webp", bare_webp } }) {
        auto file = read_bytes(dir / format.file);
        SharedImage image;
        double ours = median_ms(15, [&] {
            auto decoded = decode_image_bytes(file, svg);
            if (!decoded)
                std::abort();
            image = *decoded;
        });
        double bare = median_ms(15, [&] { (void)format.bare(file); });

        auto const& frame = image->frames[0];
        double megapixels = double(frame.width) * frame.height / 1e6;

        // A frame that shows the picture as a 64-pixel thumbnail.
        platform::DeviceBounds small { 0, 0, 64, 64 };
        auto frame_of = [&](AtlasTile tile) {
            Scene scene;
            scene::PolychromeSprite sprite;
            sprite.bounds = small;
            sprite.content_mask = small;
            sprite.tile = tile;
            scene.insert_primitive(sprite);
            scene.finish();
            (void)gles.draw(scene);
            gles.finish();
        };
        // As Window::paint_image and the renderer's draw do it; the previous tile goes first, so
        // every upload refills a texture of the image's own size, as a plain upload does.
        std::optional<ImageFrameKey> previous;
        AtlasTile shown;
        auto upload_as_a_window_does = [&] {
            ImageFrameKey key { next_image_id(), 0 };
            auto tile = atlas->get_or_insert(key, [&]() -> base::Result<std::optional<AtlasRaster>> { return image_frame_raster(image, 0); });
            shown = **tile;
            frame_of(shown);
            previous = key;
        };
        upload_as_a_window_does();

        // The same pixels into a texture of the same size, format and sampling, then the same
        // frame, drawn from the tile already uploaded.
        auto make_texture = [&] {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(frame.width), GLsizei(frame.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            return texture;
        };
        auto upload_plainly = [&](GLuint texture) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(frame.width), GLsizei(frame.height), GL_RGBA, GL_UNSIGNED_BYTE, frame.bgra.data());
        };
        // Each side writes a texture of its own once a round, so that none finds its texture still
        // in the processor's cache from the side just before it (8 MB a side against a cache of
        // 32 MB shared by everything the machine runs); the window's side and the plain one change
        // places every round.
        GLuint plain_texture = make_texture(), bare_texture = make_texture();
        std::vector<double> uploads, plains, bare_gls;
        auto time_window = [&] {
            atlas->remove(*previous);
            uploads.push_back(time_ms(upload_as_a_window_does));
        };
        auto time_plain = [&] {
            plains.push_back(time_ms([&] {
                upload_plainly(plain_texture);
                frame_of(shown);
            }));
        };
        for (int i = 0; i < 41; ++i) {
            if (i % 2 == 0) {
                time_window();
                time_plain();
            } else {
                time_plain();
                time_window();
            }
            // The upload alone, for scale: what the GL takes for the pixels without any frame.
            bare_gls.push_back(time_ms([&] {
                upload_plainly(bare_texture);
                glFinish();
            }));
        }
        glDeleteTextures(1, &plain_texture);
        glDeleteTextures(1, &bare_texture);
        double upload = median(uploads), plain = median(plains), bare_gl = median(bare_gls);

        std::printf("%-5s %8.2f | %7.2f ms %7.2f ms %5.2fx | %7.2f ms %7.2f ms %5.2fx | %7.2f ms   (per MP: decode %.2f ms, upload %.2f ms)\n",
            format.name, megapixels, ours, bare, ours / bare, upload, plain, upload / plain, bare_gl, ours / megapixels, upload / megapixels);
    }
    std::printf("goals: decode <= 1.30x the bare decode, upload <= 1.20x the plain upload with the same frame\n\n");
}

// A dialog-like tree of boxes and an image, drawn by a window on the headless platform.
ElementBox dialog(SharedImage const& image)
{
    using elements::div::div;
    Style column;
    column.display = Display::Flex;
    column.flex_direction = FlexDirection::Column;
    std::vector<ElementBox> rows;
    for (int r = 0; r < 60; ++r) {
        std::vector<ElementBox> cells;
        for (int c = 0; c < 8; ++c)
            cells.push_back(ElementBox::make(testing::Block { testing::sized(40, 12), Hsla { float(c) / 8, 0.5f, 0.5f, 1 } }));
        rows.push_back(ElementBox::make(testing::Block { .style = testing::row(), .children = std::move(cells) }));
    }
    rows.push_back(ElementBox::make(elements::img::img({ image }).size(Length::pixels(64), Length::pixels(64))));
    return ElementBox::make(testing::Block { .style = column, .children = std::move(rows) });
}

// Decoders that loop on one file until stopped; they are held between the turns of frames alone,
// and a held decoder sleeps.
struct Decoders {
    Bytes const& file;
    SvgRenderer const& svg;
    std::atomic<bool> stop { false }, hold { false };
    std::atomic<int> decodes { 0 }, held { 0 }, ended { 0 };
};

Task<void> decode_until_stopped(Decoders* d)
{
    while (!d->stop.load()) {
        if (d->hold.load()) {
            d->held.fetch_add(1);
            while (d->hold.load() && !d->stop.load())
                std::this_thread::sleep_for(1ms);
            d->held.fetch_sub(1);
            continue;
        }
        (void)decode_image_bytes(d->file, d->svg);
        d->decodes.fetch_add(1);
    }
    d->ended.fetch_add(1);
    co_return;
}

void frame_while_decoding(std::filesystem::path const& dir, SvgRenderer const& svg)
{
    auto file = read_bytes(dir / "photo.jpg");
    auto image = *decode_image_bytes(file, svg);
    // As many workers as decodes, so that all eight run at once on the App's own pool as the asset
    // cache's loads do; the window draws with the GL, as a window on screen does.
    testing::WindowFixture fx { testing::AppFixture(8) };
    auto renderer = platform::gles::GlesRenderer::create_offscreen({ 1, 1 });
    if (!renderer) {
        std::fprintf(stderr, "no offscreen renderer: %s\n", renderer.error().text().c_str());
        std::exit(1);
    }
    fx.app.platform->set_sprite_atlas((*renderer)->sprite_atlas());
    auto [handle, root] = fx.open([image](Window&, Context<testing::TestView>&) { return dialog(image); });
    fx.platform_window().attach_renderer(std::move(*renderer));
    auto redraw = [&] {
        fx.update([&](App& app) { app.notify(root.entity_id()); });
        fx.frame();
    };
    for (int i = 0; i < 20; ++i)
        redraw();
    if (!fx.platform_window().last_pixels()) {
        std::fprintf(stderr, "the window drew no pixels\n");
        std::exit(1);
    }

    Decoders decoders { file, svg };
    auto background = fx.update([](App& app) { return app.background_executor(); });
    for (int i = 0; i < 8; ++i)
        background.spawn_with_priority(ASSET_LOAD_PRIORITY, decode_until_stopped(&decoders)).detach();
    auto wait_for = [](std::atomic<int> const& count, int value) {
        while (count.load() < value)
            std::this_thread::yield();
    };
    wait_for(decoders.decodes, 8);
    // Taken in turns, so that a change of the machine's load falls on both.
    std::vector<double> alone, busy;
    int busy_decodes = 0;
    double busy_seconds = 0;
    for (int turn = 0; turn < 30; ++turn) {
        int decodes_before = decoders.decodes.load();
        auto busy_start = Clock::now();
        for (int i = 0; i < 20; ++i)
            busy.push_back(time_ms(redraw));
        busy_seconds += std::chrono::duration<double>(Clock::now() - busy_start).count();
        busy_decodes += decoders.decodes.load() - decodes_before;
        decoders.hold = true;
        wait_for(decoders.held, 8);
        for (int i = 0; i < 20; ++i)
            alone.push_back(time_ms(redraw));
        decoders.hold = false;
        // Every decoder back at work before the next turn's frames.
        while (decoders.held.load() > 0)
            std::this_thread::yield();
    }
    decoders.stop = true;
    wait_for(decoders.ended, 8);
    double a = median(alone), b = median(busy);
    std::printf("frame alone %.3f ms, while 8 decodes run %.3f ms: %+.1f%% (goal: within 10%%); %.0f decodes a second meanwhile\n\n", a, b, (b / a - 1) * 100,
        busy_decodes / busy_seconds);
}

void first_mask(std::shared_ptr<AssetSource const> const& assets)
{
    auto icon = read_bytes("/usr/share/icons/Adwaita/scalable/actions/edit-copy-symbolic.svg");
    double ours = median_ms(200, [&] {
        // A renderer of its own each time, so nothing of an earlier mask is kept.
        SvgRenderer renderer(assets);
        auto mask = renderer.render_alpha_mask({ "edit-copy", 24, 24 }, std::span<std::uint8_t const>(icon));
        if (!mask || !*mask)
            std::abort();
    });
    double bare = median_ms(200, [&] {
        RsvgHandle* handle = rsvg_handle_new_from_data(icon.data(), icon.size(), nullptr);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
        cairo_t* cr = cairo_create(surface);
        RsvgRectangle viewport { 0, 0, 24, 24 };
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
    });
    std::printf("first 24 px mask %.3f ms, bare librsvg render %.3f ms: %.2fx (goal: at most 1.30x)\n", ours, bare, ours / bare);
}

}

int main(int argc, char** argv)
{
    // Lines named on the command line ("upload", "frame", "mask") run alone; none runs all.
    auto wanted = [&](std::string_view line) {
        return argc < 2 || std::find(argv + 1, argv + argc, line) != argv + argc;
    };
    base::testing::TempDir dir;
    auto d = dir.path().string();
    // A photograph-like picture of 1920 × 1080: smooth areas with noise, so every coder works.
    run(fmt::format("cd '{}' && convert -seed 7 -size 1920x1080 plasma:fractal -attenuate 0.3 +noise Gaussian photo.png", d));
    run(fmt::format("cd '{}' && convert photo.png -quality 90 photo.jpg && cwebp -quiet -q 80 photo.png -o photo.webp", d));
    auto assets = std::make_shared<FolderAssets const>(dir / "assets");
    SvgRenderer svg(assets);
    if (wanted("upload"))
        decode_and_upload(dir.path(), svg);
    if (wanted("frame"))
        frame_while_decoding(dir.path(), svg);
    if (wanted("mask"))
        first_mask(assets);
    return 0;
}

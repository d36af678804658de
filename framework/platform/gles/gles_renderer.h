#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "framework/platform/gles/frame_damage.h"
#include "framework/platform/gles/gles_atlas.h"
#include "framework/platform/renderer.h"

namespace ivra::platform::gles {

// Draws primitive lists with OpenGL ES 3 on an EGL context: into an X11 or Wayland window's surface, or
// offscreen into a framebuffer whose pixels can be read back. Without a GPU Mesa's llvmpipe serves.
// A renderer belongs to the thread that draws with it.
class GlesRenderer final : public Renderer {
public:
    static base::Result<std::unique_ptr<GlesRenderer>> create_offscreen(DeviceSize size, std::shared_ptr<GlesAtlas> atlas = nullptr);
    // `connection` is an xcb_connection_t; the window must use the visual `xcb_visual_for` picked.
    static base::Result<std::unique_ptr<GlesRenderer>> create_for_xcb_window(void* connection, int screen, std::uint32_t window, DeviceSize size, std::shared_ptr<GlesAtlas> atlas = nullptr);
    // `display` is a wl_display and `window` the wl_egl_window of the surface drawn to.
    static base::Result<std::unique_ptr<GlesRenderer>> create_for_wayland_window(void* display, void* window, DeviceSize size, std::shared_ptr<GlesAtlas> atlas = nullptr);
    // The X visual whose EGL config the window renderer will use.
    static base::Result<std::uint32_t> xcb_visual_for(void* connection, int screen);
    // Whether the X display's EGL draws with the processor (Mesa's llvmpipe), so a frame ends up in
    // memory anyway and a window may as well take the pixels that changed as an image.
    static bool xcb_draws_in_software(void* connection, int screen);
    // An offscreen renderer for a window that takes its frames as images: `render_changes` draws
    // only what changed since the last frame and `read_area` gives those pixels.
    static base::Result<std::unique_ptr<GlesRenderer>> create_for_images(DeviceSize size, std::shared_ptr<GlesAtlas> atlas = nullptr);
    // Lets the code pages of the platform GL's shader compiler go back to the page cache, once the
    // first frames have built what a window keeps drawing with. Gives the bytes let go.
    static std::size_t release_compiler_pages();

    ~GlesRenderer() override;

    std::shared_ptr<PlatformAtlas> sprite_atlas() const override { return m_atlas; }
    std::shared_ptr<GlesAtlas> const& gles_atlas() const { return m_atlas; }
    base::Result<void> draw(Scene const& scene) override;
    // The two halves of a draw into a window: the frame rendered, then shown by the swap, so a
    // window can put more into the swap's commit in between.
    base::Result<void> render(Scene const& scene);
    base::Result<void> present();
    // Shows a frame of which only `changed` differs from the one shown, where the platform can be
    // told so.
    base::Result<void> present(std::span<PixelRect const> changed);
    void set_clear_color(float r, float g, float b, float a) override { m_clear = { r, g, b, a }; }

    // Renders the parts of the frame where `scene` differs from the last one, and says which, valid
    // until the next frame: none when nothing changed, all of it where the pixels do not survive
    // from frame to frame. A pixel outside them is what a whole frame would draw there.
    base::Result<std::span<PixelRect const>> render_changes(Scene const& scene);
    // The pixels on screen were lost (the window was exposed): the next frame covers them all.
    void forget_frame()
    {
        m_damage.forget();
        m_kept.valid = false;
        m_kept_before.valid = false;
    }
    // An area of the frame drawn offscreen: four bytes a pixel in blue, green, red, alpha order,
    // rows from the top. Into memory that holds at least the area, or into a buffer sized for it.
    base::Result<void> read_area(PixelRect area, std::span<std::uint8_t> bgra);
    base::Result<void> read_area(PixelRect area, std::vector<std::uint8_t>& bgra);

    void resize(DeviceSize size);
    DeviceSize size() const { return m_size; }
    // The pixels of the frame last drawn offscreen.
    base::Result<PixelBuffer> read_pixels();
    // Blocks until the GPU finished everything queued (benchmarks time whole frames with it).
    void finish();

    struct Pipeline {
        unsigned program = 0;
        unsigned vao = 0;
        unsigned buffer = 0;
        int viewport = -1;
        int atlas_size = -1;
        int atlas = -1;
        int subpixel = -1;
        int color = -1;
        int part = -1;
    };

private:
    struct Egl;
    GlesRenderer(std::shared_ptr<Egl> egl, DeviceSize size, std::shared_ptr<GlesAtlas> atlas);
    base::Result<void> initialise();
    void prepare_partial_clear();
    base::Result<void> make_current();
    void sync_atlas();
    void ensure_framebuffer();
    base::Result<void> render_areas(Scene const& scene, std::span<PixelRect const> areas);
    void draw_batch(Scene const& scene, PrimitiveBatch const& batch);
    // `count` quads from `first` by `pipeline`, each whole or in the part the quad program's
    // `u_part` names.
    void draw_quads(Pipeline const& pipeline, std::size_t first, std::size_t count, int part);
    void draw_paths(Scene const& scene, PrimitiveBatch const& batch);

    // The pixels of a frame's changed areas, when they are few: a frame that goes back to the one
    // before it (a caret's blink) takes them from here, and the platform GL, whose threads all
    // wake for any drawing however small, is not asked to draw it again.
    struct KeptFrame {
        bool valid = false;
        DeviceSize size;
        std::array<float, 4> clear { 0, 0, 0, 0 };
        std::uint64_t atlas_state = 0;
        std::vector<PixelRect> rects;
        // Each rectangle's pixels after the last one's, rows from the bottom in GL's RGBA order.
        std::vector<std::uint8_t> pixels;
    };
    static constexpr std::int64_t KEPT_PIXELS = 128 * 128;
    std::uint64_t atlas_state() const;
    base::Result<void> keep(KeptFrame& kept, std::span<PixelRect const> areas, std::uint64_t atlas_state);
    bool restores(KeptFrame const& kept, std::span<PixelRect const> areas, std::uint64_t atlas_state) const;
    base::Result<void> restore(KeptFrame const& kept);
    // Where `area` lies inside one of the last frame's kept rectangles: that one and the offset of
    // its pixels.
    std::optional<std::pair<PixelRect, std::size_t>> kept_around(PixelRect area) const;

    // Shared by the renderers of one thread that draw offscreen for windows.
    std::shared_ptr<Egl> m_egl;
    DeviceSize m_size;
    DeviceSize m_framebuffer_size;
    std::shared_ptr<GlesAtlas> m_atlas;
    std::array<float, 4> m_clear { 0, 0, 0, 0 };
    // A surface whose pixels survive from one frame to the next draws only what changed.
    bool m_keeps_pixels = false;
    FrameDamage m_damage;
    std::array<PixelRect, 1> m_whole_frame;
    std::array<float, 4> m_drawn_clear { 0, 0, 0, 0 };
    // The frame drawn last and the one before it, where their changes were small.
    KeptFrame m_kept;
    KeptFrame m_kept_before;

    unsigned m_framebuffer = 0;
    // A texture, so kept pixels can go back into it without drawing.
    unsigned m_color_buffer = 0;

    static constexpr std::size_t PIPELINES = 6;
    std::array<Pipeline*, PIPELINES> pipelines() { return { &m_quads, &m_shadows, &m_underlines, &m_mono_sprites, &m_poly_sprites, &m_paths }; }
    Pipeline m_quads;
    Pipeline m_shadows;
    Pipeline m_underlines;
    Pipeline m_mono_sprites;
    Pipeline m_poly_sprites;
    Pipeline m_paths;
    // The plain variants of the quads' and the pictures' programs, on their pipelines' vertex
    // arrays and buffers: a batch whose every primitive needs nothing more is drawn with them.
    Pipeline m_plain_quads;
    Pipeline m_plain_poly_sprites;
    unsigned m_subpixel_buffer = 0;

    struct UploadedTexture {
        unsigned texture = 0;
        std::uint64_t generation = 0;
        DeviceSize size;
    };
    std::unordered_map<std::uint32_t, UploadedTexture> m_textures;
};

}

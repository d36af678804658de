#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/platform/geometry.h"
#include "framework/scene/scene.h"

namespace ivra::platform::gles {

// Whole device pixels: x, y, width, height, the origin at the top left.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(PixelRect const&) const = default;
};

// Where the next frame of a window differs from the one on screen. A software renderer spends
// most of a frame shading pixels, and a typed character changes one tile and the caret: a surface
// that keeps its pixels across a swap needs only that part drawn again.
//
// Primitives are compared list by list, draw order included, and a primitive put in or taken out
// does not count against the ones after it. A pixel outside the result is covered by the same
// primitives in the same order in both frames, so it comes out the same.
//
// The result is a few rectangles rather than one box around all changes: the first tiles of a
// page arrive a few at a time in places apart, with the caret elsewhere again, and one box around
// them covered most of the window. Rectangles close enough that one around both costs little more
// than the two are merged, since each one costs the renderer a pass over the frame's primitives
// and the window a request of its own.
class FrameDamage {
public:
    static constexpr std::size_t MAX_RECTS = 8;
    // How many pixels drawn in vain one rectangle fewer is worth.
    static constexpr std::int64_t MERGE_SLACK = 128 * 64;

    FrameDamage() { m_rects.reserve(MAX_RECTS + 1); }
    // Remembers `scene` as the frame on screen and gives what must be drawn again, valid until the
    // next call: nothing when the frame is the same, the whole frame after `forget`, for the first
    // frame and for a new size. At most `MAX_RECTS` rectangles, which may overlap.
    std::span<PixelRect const> next(scene::Scene const& scene, DeviceSize size);
    // The pixels on screen are no longer known (exposed, or a swap that failed).
    void forget() { m_known = false; }
    // Whether the frame `next` took last holds just the primitives of the frame before the one it
    // replaced, the last that differed: a blinking caret goes back and forth between two frames.
    // Only a frame that showed no surface counts, as a surface's pixels change under it.
    bool back_to_the_frame_before() const { return m_back; }

private:
    struct Frame {
        std::vector<scene::Shadow> shadows;
        std::vector<scene::Quad> quads;
        std::vector<scene::Path> paths;
        std::vector<scene::Underline> underlines;
        std::vector<scene::MonochromeSprite> monochrome_sprites;
        std::vector<scene::SubpixelSprite> subpixel_sprites;
        std::vector<scene::PolychromeSprite> polychrome_sprites;
        std::vector<scene::Surface> surfaces;
    };

    bool m_known = false;
    DeviceSize m_size;
    std::vector<PixelRect> m_rects;
    Frame m_shown;
    // The frame shown before `m_shown`, while one that differed was.
    Frame m_before;
    bool m_before_known = false;
    bool m_back = false;
};

}

#pragma once

#include <optional>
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
class FrameDamage {
public:
    // Remembers `scene` as the frame on screen and gives what must be drawn again: nothing when
    // the frame is the same, everything after `forget`, for the first frame and for a new size.
    std::optional<PixelRect> next(scene::Scene const& scene, DeviceSize size);
    // The pixels on screen are no longer known (exposed, or a swap that failed).
    void forget() { m_known = false; }

private:
    bool m_known = false;
    DeviceSize m_size;
    std::vector<scene::Shadow> m_shadows;
    std::vector<scene::Quad> m_quads;
    std::vector<scene::Path> m_paths;
    std::vector<scene::Underline> m_underlines;
    std::vector<scene::MonochromeSprite> m_monochrome_sprites;
    std::vector<scene::SubpixelSprite> m_subpixel_sprites;
    std::vector<scene::PolychromeSprite> m_polychrome_sprites;
    std::vector<scene::Surface> m_surfaces;
};

}

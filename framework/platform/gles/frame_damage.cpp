#include "framework/platform/gles/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

namespace ivra::platform::gles {

namespace {

using scene::ScaledBounds;

// The pixels a primitive may touch: what its shader covers, cut to its content mask.
ScaledBounds reach(scene::Shadow const& shadow)
{
    if (shadow.inset)
        return shadow.element_bounds.intersect(shadow.content_mask);
    auto margin = 3 * shadow.blur_radius;
    ScaledBounds area { { shadow.bounds.origin.x - margin, shadow.bounds.origin.y - margin },
        { shadow.bounds.size.width + 2 * margin, shadow.bounds.size.height + 2 * margin } };
    return area.intersect(shadow.content_mask);
}

ScaledBounds reach(scene::MonochromeSprite const& sprite)
{
    // A turned glyph may leave its bounds; its mask still holds it.
    if (sprite.transformation != scene::TransformationMatrix {})
        return sprite.content_mask;
    return sprite.bounds.intersect(sprite.content_mask);
}

template<typename T>
ScaledBounds reach(T const& primitive)
{
    return primitive.bounds.intersect(primitive.content_mask);
}

struct Area {
    bool any = false;
    ScaledBounds bounds;

    void add(ScaledBounds const& more)
    {
        if (!(more.size.width > 0 && more.size.height > 0))
            return;
        bounds = any ? bounds.union_with(more) : more;
        any = true;
    }
};

// Where a sprite that replaced the one shown at its place can differ from it: only inside what its
// change note says, when a note names both pictures and nothing else about the sprite moved.
std::optional<ScaledBounds> narrowed(scene::PolychromeSprite const& shown, scene::PolychromeSprite const& next, std::span<scene::SpriteChange const> changes)
{
    auto same_place = shown;
    same_place.tile = next.tile;
    if (!(same_place == next))
        return std::nullopt;
    for (auto const& change : changes)
        if (change.was == shown.tile && change.now == next.tile)
            return change.changed.intersect(reach(next));
    return std::nullopt;
}

// A box of one solid colour without border or round corners covers each pixel by how far it is
// from the nearest side: when only its rectangle changed, a pixel can differ only between where a
// side was and where it is (the margin around the damage takes the edges' blending). A page far
// larger than the window that grows past its edge changes nothing on screen.
bool only_sides_moved(scene::Quad const& shown, scene::Quad const& next, Area& area)
{
    auto plain = [](scene::Quad const& quad) {
        auto const& radii = quad.corner_radii;
        auto const& borders = quad.border_widths;
        return quad.background.tag == BackgroundTag::Solid && radii.top_left == 0 && radii.top_right == 0 && radii.bottom_right == 0 && radii.bottom_left == 0
            && borders.top == 0 && borders.right == 0 && borders.bottom == 0 && borders.left == 0;
    };
    auto same_but_bounds = shown;
    same_but_bounds.bounds = next.bounds;
    if (!(same_but_bounds == next) || !plain(next))
        return false;
    auto const& a = shown.bounds;
    auto const& b = next.bounds;
    // A side that is no number at all could be anywhere.
    for (auto side : { a.left(), a.right(), a.top(), a.bottom(), b.left(), b.right(), b.top(), b.bottom() })
        if (!std::isfinite(side))
            return false;
    auto top = std::min(a.top(), b.top());
    auto bottom = std::max(a.bottom(), b.bottom());
    auto left = std::min(a.left(), b.left());
    auto right = std::max(a.right(), b.right());
    auto strip = [&](float from, float to, bool across) {
        if (from == to)
            return;
        auto low = std::min(from, to);
        auto high = std::max(from, to);
        ScaledBounds band = across ? ScaledBounds { { low, top }, { high - low, bottom - top } } : ScaledBounds { { left, low }, { right - left, high - low } };
        area.add(band.intersect(next.content_mask));
    };
    strip(a.left(), b.left(), true);
    strip(a.right(), b.right(), true);
    strip(a.top(), b.top(), false);
    strip(a.bottom(), b.bottom(), false);
    return true;
}

// Whether `next` shows what `shown` showed, or only changes it where a note says.
template<typename T>
bool alike(T const& shown, T const& next, std::span<scene::SpriteChange const> changes)
{
    if (shown == next)
        return true;
    if constexpr (std::is_same_v<T, scene::PolychromeSprite>)
        return narrowed(shown, next, changes).has_value();
    return false;
}

// How many entries past `from` the list holds one alike to `other`, looking at most 32 on.
template<typename T, typename Alike>
std::optional<std::size_t> found_ahead(std::vector<T> const& list, std::size_t from, Alike const& alike_other)
{
    constexpr std::size_t LOOK_AHEAD = 32;
    auto end = std::min(list.size(), from + 1 + LOOK_AHEAD);
    for (auto i = from + 1; i < end; ++i)
        if (alike_other(list[i]))
            return i - from;
    return std::nullopt;
}

// Primitives that both frames hold in the same order cover their pixels alike, whatever was put
// in or taken out between them: only those put in or taken out, and those that changed in place,
// are drawn again. Sprites are kept in order of their atlas tiles, so a page's tile that arrives
// falls among those already shown, and every one after it would have counted as changed.
template<typename T>
void compare(std::vector<T>& shown, std::vector<T> const& next, Area& area, std::span<scene::SpriteChange const> changes = {})
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < shown.size() && j < next.size()) {
        if (shown[i] == next[j]) {
            ++i;
            ++j;
            continue;
        }
        if constexpr (std::is_same_v<T, scene::PolychromeSprite>) {
            if (auto changed = narrowed(shown[i], next[j], changes)) {
                area.add(*changed);
                ++i;
                ++j;
                continue;
            }
        }
        if (auto put_in = found_ahead(next, j, [&](T const& later) { return alike(shown[i], later, changes); })) {
            for (auto end = j + *put_in; j < end; ++j)
                area.add(reach(next[j]));
            continue;
        }
        if (auto taken_out = found_ahead(shown, i, [&](T const& later) { return alike(later, next[j], changes); })) {
            for (auto end = i + *taken_out; i < end; ++i)
                area.add(reach(shown[i]));
            continue;
        }
        if constexpr (std::is_same_v<T, scene::Quad>) {
            if (only_sides_moved(shown[i], next[j], area)) {
                ++i;
                ++j;
                continue;
            }
        }
        area.add(reach(shown[i++]));
        area.add(reach(next[j++]));
    }
    for (; i < shown.size(); ++i)
        area.add(reach(shown[i]));
    for (; j < next.size(); ++j)
        area.add(reach(next[j]));
    shown = next;
}

}

std::optional<PixelRect> FrameDamage::next(scene::Scene const& scene, DeviceSize size)
{
    Area area;
    compare(m_shadows, scene.shadows(), area);
    compare(m_quads, scene.quads(), area);
    compare(m_paths, scene.paths(), area);
    compare(m_underlines, scene.underlines(), area);
    compare(m_monochrome_sprites, scene.monochrome_sprites(), area);
    compare(m_subpixel_sprites, scene.subpixel_sprites(), area);
    compare(m_polychrome_sprites, scene.polychrome_sprites(), area, scene.sprite_changes());
    compare(m_surfaces, scene.surfaces(), area);
    PixelRect whole { 0, 0, size.width, size.height };
    if (!m_known || size != m_size) {
        m_known = true;
        m_size = size;
        return whole;
    }
    if (!area.any)
        return std::nullopt;
    // Whole pixels, with one more around for edges that blend into their neighbours; a reach that
    // is no number at all could be anywhere.
    auto edge = [](float value, float margin, int limit) {
        if (std::isnan(value))
            return margin < 0 ? 0 : limit;
        return int(std::clamp(value + margin, 0.0f, float(limit)));
    };
    auto left = edge(std::floor(area.bounds.left()), -1, size.width);
    auto top = edge(std::floor(area.bounds.top()), -1, size.height);
    auto right = edge(std::ceil(area.bounds.right()), 1, size.width);
    auto bottom = edge(std::ceil(area.bounds.bottom()), 1, size.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    return PixelRect { left, top, right - left, bottom - top };
}

}

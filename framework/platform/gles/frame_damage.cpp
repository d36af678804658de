#include "framework/platform/gles/frame_damage.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>
#include <vector>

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

std::int64_t area_of(PixelRect const& rect)
{
    return std::int64_t(rect.width) * std::int64_t(rect.height);
}

PixelRect around(PixelRect const& a, PixelRect const& b)
{
    auto left = std::min(a.x, b.x);
    auto top = std::min(a.y, b.y);
    auto right = std::max(a.x + a.width, b.x + b.width);
    auto bottom = std::max(a.y + a.height, b.y + b.height);
    return { left, top, right - left, bottom - top };
}

// The pixels one rectangle around both draws that the two would not.
std::int64_t waste(PixelRect const& a, PixelRect const& b)
{
    return area_of(around(a, b)) - area_of(a) - area_of(b);
}

// The rectangles a frame draws again, in whole pixels of a frame of `size`.
struct Area {
    DeviceSize size;
    std::vector<PixelRect>& rects;

    void add(ScaledBounds const& more)
    {
        if (!(more.size.width > 0 && more.size.height > 0))
            return;
        // Whole pixels, with one more around for edges that blend into their neighbours; a reach
        // that is no number at all could be anywhere.
        auto edge = [](float value, float margin, int limit) {
            if (std::isnan(value))
                return margin < 0 ? 0 : limit;
            return int(std::clamp(value + margin, 0.0f, float(limit)));
        };
        auto left = edge(std::floor(more.left()), -1, size.width);
        auto top = edge(std::floor(more.top()), -1, size.height);
        auto right = edge(std::ceil(more.right()), 1, size.width);
        auto bottom = edge(std::ceil(more.bottom()), 1, size.height);
        if (right <= left || bottom <= top)
            return;
        insert({ left, top, right - left, bottom - top });
    }

    void insert(PixelRect rect)
    {
        // A merge grows the rectangle, which may bring it close to another.
        for (std::size_t i = 0; i < rects.size();) {
            if (waste(rects[i], rect) > FrameDamage::MERGE_SLACK) {
                ++i;
                continue;
            }
            rect = around(rects[i], rect);
            rects[i] = rects.back();
            rects.pop_back();
            i = 0;
        }
        rects.push_back(rect);
        if (rects.size() <= FrameDamage::MAX_RECTS)
            return;
        // One too many: the two that one rectangle covers with the fewest pixels in vain go together.
        std::size_t first = 0;
        std::size_t second = 1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                if (waste(rects[i], rects[j]) < waste(rects[first], rects[second])) {
                    first = i;
                    second = j;
                }
        auto merged = around(rects[first], rects[second]);
        rects[second] = rects.back();
        rects.pop_back();
        rects[first] = rects.back();
        rects.pop_back();
        insert(merged);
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
void compare(std::vector<T> const& shown, std::vector<T> const& next, Area& area, std::span<scene::SpriteChange const> changes = {})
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
}

}

std::span<PixelRect const> FrameDamage::next(scene::Scene const& scene, DeviceSize size)
{
    m_rects.clear();
    m_back = false;
    Area area { size, m_rects };
    compare(m_shown.shadows, scene.shadows(), area);
    compare(m_shown.quads, scene.quads(), area);
    compare(m_shown.paths, scene.paths(), area);
    compare(m_shown.underlines, scene.underlines(), area);
    compare(m_shown.monochrome_sprites, scene.monochrome_sprites(), area);
    compare(m_shown.subpixel_sprites, scene.subpixel_sprites(), area);
    compare(m_shown.polychrome_sprites, scene.polychrome_sprites(), area, scene.sprite_changes());
    compare(m_shown.surfaces, scene.surfaces(), area);
    bool whole = !m_known || size != m_size;
    // A frame that changes nothing on screen leaves the one before as it was; the lists are taken
    // all the same, so the next comparison is against what is shown. The frame before is kept in
    // the lists of the last, which the new one's copy then reuses.
    if (!m_rects.empty() || whole) {
        std::swap(m_before, m_shown);
        // `m_shown` holds the frame before the one replaced until the new one's lists overwrite it.
        m_back = m_before_known && !whole && m_shown.shadows == scene.shadows() && m_shown.quads == scene.quads() && m_shown.paths == scene.paths()
            && m_shown.underlines == scene.underlines() && m_shown.monochrome_sprites == scene.monochrome_sprites()
            && m_shown.subpixel_sprites == scene.subpixel_sprites() && m_shown.polychrome_sprites == scene.polychrome_sprites() && scene.surfaces().empty()
            && m_shown.surfaces.empty();
        m_before_known = m_known && size == m_size;
    }
    auto take = [](auto& shown, auto const& next) { shown.assign(next.begin(), next.end()); };
    take(m_shown.shadows, scene.shadows());
    take(m_shown.quads, scene.quads());
    take(m_shown.paths, scene.paths());
    take(m_shown.underlines, scene.underlines());
    take(m_shown.monochrome_sprites, scene.monochrome_sprites());
    take(m_shown.subpixel_sprites, scene.subpixel_sprites());
    take(m_shown.polychrome_sprites, scene.polychrome_sprites());
    take(m_shown.surfaces, scene.surfaces());
    if (whole) {
        m_known = true;
        m_size = size;
        m_rects.assign(1, PixelRect { 0, 0, size.width, size.height });
    }
    return m_rects;
}

}

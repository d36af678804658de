// The window's paint primitives: logical geometry onto the device grid and into the scene.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/cast.h"
#include "base/fatal.h"
#include "framework/image/premultiply.h"
#include "framework/platform/window.h"
#include "framework/text/text_system.h"
#include "framework/text/window_text_system.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

using scene::ScaledBounds;
using scene::ScaledPoint;

// Radii, widths and blurs that are not finite draw as none rather than as a box the size of the sky.
float finite_or_zero(float v)
{
    return std::isfinite(v) ? v : 0;
}

// Multiplies first and rounds after, so the snap is to the device grid and not the logical one:
// 10.3 at scale 1.5 is 15.45 and lands on 15.
float round_position(float logical, float scale)
{
    return round_half_towards_zero(logical * scale);
}

ScaledBounds round_bounds(Bounds<Pixels> bounds, float scale)
{
    float x0 = round_position(bounds.origin.x.value, scale);
    float y0 = round_position(bounds.origin.y.value, scale);
    float x1 = round_position(bounds.right().value, scale);
    float y1 = round_position(bounds.bottom().value, scale);
    // A box whose right or bottom edge falls before its origin comes out empty instead of with a
    // negative size.
    return { { x0, y0 }, { std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f) } };
}

// Masks and shadow rectangles grow outward to whole device pixels.
ScaledBounds outward_bounds(Bounds<Pixels> bounds, float scale)
{
    // Floor on the near edges and ceil on the far ones: 10.3 to 20.2 at scale 1 becomes 10 to 21,
    // so a partly covered pixel is kept and not cut off.
    float x0 = std::floor(bounds.origin.x.value * scale);
    float y0 = std::floor(bounds.origin.y.value * scale);
    float x1 = std::ceil(bounds.right().value * scale);
    float y1 = std::ceil(bounds.bottom().value * scale);
    return { { x0, y0 }, { std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f) } };
}

// A line that is there at all is at least one device pixel wide.
float line_width(Pixels width, float scale)
{
    float w = finite_or_zero(width.value);
    // Zero has to leave before the one-pixel minimum below, or a side without a border would gain
    // one. A width of 0.2 at scale 1 rounds to 0 and is then raised to 1.
    if (w == 0)
        return 0;
    return std::max(round_position(std::max(w, 0.0f), scale), 1.0f);
}

// Radii are scaled but not rounded, unlike positions and line widths. The initialiser runs
// clockwise from the top left, so the order of the four values matters.
Corners<float> scale_radii(Corners<Pixels> radii, float scale)
{
    auto one = [scale](Pixels r) { return finite_or_zero(r.value) * scale; };
    return { one(radii.top_left), one(radii.top_right), one(radii.bottom_right), one(radii.bottom_left) };
}

float clamped_opacity(float opacity)
{
    return std::clamp(opacity, 0.0f, 1.0f);
}

}

// Returns whether a layer was pushed. pop_paint_layer pops without checking, so a caller pairs it
// with a true result; popping after false would take off a layer that belongs to someone else.
bool Window::push_paint_layer(Bounds<Pixels> bounds)
{
    Bounds<Pixels> visible = bounds.intersect(content_mask().bounds);
    // The negated comparisons turn away empty and negative sizes and also NaN, for which every
    // ordered comparison is false.
    if (!(visible.size.width.value > 0) || !(visible.size.height.value > 0))
        return false;
    m_next_frame.scene.push_layer(outward_bounds(visible, m_scale_factor));
    return true;
}

void Window::pop_paint_layer()
{
    m_next_frame.scene.pop_layer();
}

Bounds<Pixels> Window::paint_clip() const
{
    return content_mask().bounds;
}

// Goes through paint_quad, so a fill gets the same edge rounding, content mask and element opacity
// as other quads.
void Window::paint_fill(Bounds<Pixels> bounds, Hsla color)
{
    paint_quad(PaintQuad { .background = Background::solid_color(color), .bounds = bounds });
}

// The text methods below reach the text system through here, so a window set up without one stops
// with a message instead of dereferencing null. Quads, shadows, lines and images do not need it.
text_system::WindowTextSystem& Window::text_system() const
{
    if (!m_text_system)
        base::fatal("a window that shapes or paints text has a text system");
    return *m_text_system;
}

// Takes the path by value because its mask, vertices and colour are overwritten before it goes
// into the scene.
void Window::fill_path(scene::Path path, Hsla color)
{
    auto mask = content_mask().bounds;
    // This mask stays in logical units, unlike those made with outward_bounds, because the path is
    // still logical here and is converted last, by path.scale.
    path.content_mask = { { mask.origin.x.value, mask.origin.y.value }, { mask.size.width.value, mask.size.height.value } };
    // The renderer clips each triangle by its vertices' mask; an unset one clips all of it away.
    for (auto& vertex : path.vertices)
        vertex.content_mask = path.content_mask;
    path.color = Background::solid_color(color).opacity(clamped_opacity(m_element_opacity));
    m_next_frame.scene.insert_path(path.scale(m_scale_factor));
}

// A quad with a visible background goes into the scene whole. One without is inserted as up to
// four copies that differ only in their content mask, so the empty middle is not shaded.
void Window::paint_quad(PaintQuad const& quad)
{
    float scale = m_scale_factor;
    float opacity = clamped_opacity(m_element_opacity);
    scene::Quad q;
    q.border_style = static_cast<std::uint32_t>(quad.border_style);
    // The quad's own edges snap to the nearest pixel, while its mask grows outward, so the clip
    // does not shave a pixel the quad partly covers.
    q.bounds = round_bounds(quad.bounds, scale);
    q.content_mask = outward_bounds(content_mask().bounds, scale);
    q.background = quad.background.opacity(opacity);
    q.border_color = quad.border_color.opacity(opacity);
    q.corner_radii = scale_radii(quad.corner_radii, scale);
    auto const& w = quad.border_widths;
    q.border_widths = { line_width(w.top, scale), line_width(w.right, scale), line_width(w.bottom, scale), line_width(w.left, scale) };

    auto& scene = m_next_frame.scene;
    // Tests the background after the element's opacity has been applied, since that is the colour
    // that will be drawn.
    if (!q.background.is_transparent()) {
        scene.insert_primitive(q);
        return;
    }

    // Only the band where the border and the rounded corners show needs shading: split around the
    // largest interior rectangle that neither reaches.
    auto const& r = q.corner_radii;
    auto const& bw = q.border_widths;
    // How far decoration extends inward from each side: the border's width or the larger radius of
    // the two corners on that side, whichever is greatest. With a border of 1 and radii of 8, each
    // reach is 8.
    float reach_left = std::max({ bw.left, r.top_left, r.bottom_left });
    float reach_top = std::max({ bw.top, r.top_left, r.top_right });
    float reach_right = std::max({ bw.right, r.top_right, r.bottom_right });
    float reach_bottom = std::max({ bw.bottom, r.bottom_left, r.bottom_right });
    float x = q.bounds.origin.x, y = q.bounds.origin.y;
    float x2 = q.bounds.right(), y2 = q.bounds.bottom();
    auto rect = [](float left, float top, float right, float bottom) {
        return ScaledBounds { { left, top }, { std::max(right - left, 0.0f), std::max(bottom - top, 0.0f) } };
    };
    // A pixel's width more for the edge's antialiasing, where an edge is drawn at all: along a side
    // with neither border nor rounding the quad shades nothing, and a cell's one border line is one
    // strip instead of four.
    auto in = [](float reach) { return reach > 0 ? reach + 1 : 0.0f; };
    // A corner's curve lies within its radius both across and down, so clearing it along one axis
    // is enough. The first candidate clears the corners sideways and the second clears them
    // vertically; both clear the borders. For a 100 by 40 quad at the origin with border 1 and
    // radii 8, the first spans 9 to 91 by 2 to 38, an area of 2952, and the second 2 to 98 by 9 to
    // 31, an area of 2112, so the first is used.
    ScaledBounds a = rect(x + in(reach_left), y + in(bw.top), x2 - in(reach_right), y2 - in(bw.bottom));
    ScaledBounds b = rect(x + in(bw.left), y + in(reach_top), x2 - in(bw.right), y2 - in(reach_bottom));
    ScaledBounds interior = a.size.width * a.size.height > b.size.width * b.size.height ? a : b;
    // When borders or corners meet in the middle there is nothing to leave out. A 16 by 16 quad
    // with radii of 8 gives both candidates a zero area and is inserted whole.
    if (!(interior.size.width > 0) || !(interior.size.height > 0)) {
        scene.insert_primitive(q);
        return;
    }
    float ix = interior.origin.x, iy = interior.origin.y;
    float ix2 = interior.right(), iy2 = interior.bottom();
    // Saved before the loop overwrites q.content_mask; each strip must be cut from the full mask
    // and not from the strip before it.
    ScaledBounds mask = q.content_mask;
    // Top and bottom strips take the full width, and the side strips only the height between them.
    // They therefore never overlap, which matters for a translucent border: a pixel shaded twice
    // would come out darker than its neighbours.
    for (ScaledBounds strip : { rect(x, y, x2, iy), rect(x, iy2, x2, y2), rect(x, iy, ix, iy2), rect(ix2, iy, x2, iy2) }) {
        ScaledBounds clipped = mask.intersect(strip);
        // Drops strips that are outside the mask or have no thickness. With only a bottom border
        // of 1 on a 100 by 20 quad, the interior is 0 to 18 high, three strips are empty and the
        // one from 18 to 20 remains. With neither border nor rounding, nothing is inserted.
        if (!(clipped.size.width > 0) || !(clipped.size.height > 0))
            continue;
        // Only the mask changes. The bounds stay those of the whole quad, so that borders and
        // corners keep their place in each strip.
        q.content_mask = clipped;
        scene.insert_primitive(q);
    }
}

namespace {

// The shadow's own shape in logical units, after offset and spread, kept apart from the box of the
// element that casts it.
struct ShadowGeometry {
    Bounds<Pixels> rect;
    Corners<Pixels> radii;
};

// Shared by both kinds of shadow. The geometry and element boxes arrive in logical units and are
// scaled here, but `mask` is already in device pixels, computed once by the caller for the whole
// list.
void insert_shadow(Scene& scene, ShadowGeometry geometry, BoxShadow const& shadow, Bounds<Pixels> element, Corners<Pixels> element_radii,
    ScaledBounds mask, float scale, float opacity, bool inset)
{
    scene::Shadow s;
    s.blur_radius = finite_or_zero(shadow.blur_radius.value) * scale;
    s.bounds = outward_bounds(geometry.rect, scale);
    s.corner_radii = scale_radii(geometry.radii, scale);
    s.content_mask = mask;
    s.color = shadow.color.opacity(opacity);
    s.element_bounds = outward_bounds(element, scale);
    s.element_corner_radii = scale_radii(element_radii, scale);
    s.inset = inset ? 1 : 0;
    scene.insert_primitive(s);
}

}

// Skips inset shadows, as paint_inset_shadows skips the others, so the same list can be handed to
// both. Shadows enter the scene in list order.
void Window::paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, std::span<BoxShadow const> shadows)
{
    ScaledBounds mask = outward_bounds(content_mask().bounds, m_scale_factor);
    float opacity = clamped_opacity(m_element_opacity);
    for (auto const& shadow : shadows) {
        if (shadow.inset)
            continue;
        Pixels spread = shadow.spread_radius;
        // Spread pushes each side outward, so the origin moves back once and the size grows twice.
        // A box at 10, 100 wide, with offset 2 and spread 4 gives a shadow at 8, 108 wide, ending
        // at 116.
        Bounds<Pixels> rect { { bounds.origin.x + shadow.offset.x - spread, bounds.origin.y + shadow.offset.y - spread },
            { bounds.size.width + spread * 2, bounds.size.height + spread * 2 } };
        insert_shadow(m_next_frame.scene, { rect, corner_radii }, shadow, bounds, corner_radii, mask, m_scale_factor, opacity, false);
    }
}

void Window::paint_inset_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, std::span<BoxShadow const> shadows)
{
    ScaledBounds mask = outward_bounds(content_mask().bounds, m_scale_factor);
    float opacity = clamped_opacity(m_element_opacity);
    for (auto const& shadow : shadows) {
        if (!shadow.inset)
            continue;
        Pixels spread = shadow.spread_radius;
        // Here spread pulls the sides inward: a box at 10, 100 wide, with offset 2 and spread 4
        // gives 16 to 108. A spread of more than half the size makes the size negative, which
        // outward_bounds turns into an empty rectangle.
        Bounds<Pixels> rect { { bounds.origin.x + shadow.offset.x + spread, bounds.origin.y + shadow.offset.y + spread },
            { bounds.size.width - spread * 2, bounds.size.height - spread * 2 } };
        // The inner corners tighten with the rectangle and stop at square: radius 8 becomes 5 with
        // spread 3, and 0 with spread 10.
        auto shrink = [spread](Pixels r) { return max(r - spread, px(0)); };
        Corners<Pixels> radii { shrink(corner_radii.top_left), shrink(corner_radii.top_right), shrink(corner_radii.bottom_right),
            shrink(corner_radii.bottom_left) };
        insert_shadow(m_next_frame.scene, { rect, radii }, shadow, bounds, corner_radii, mask, m_scale_factor, opacity, true);
    }
}

namespace {

// Builds the primitive for both underlines and strikethroughs. `mask` is already in device pixels,
// while origin, width and thickness are logical.
scene::Underline line_primitive(Point<Pixels> origin, Pixels width, Pixels thickness, std::optional<Hsla> color, bool wavy,
    float scale, float opacity, ScaledBounds mask)
{
    float t = line_width(thickness, scale);
    float w = line_width(width, scale);
    scene::Underline u;
    // A wavy line gets a box three thicknesses high to leave room for the wave: thickness 2 gives
    // 6. The box grows downward from the origin, so the line's top stays where it was asked for.
    u.bounds = { { round_position(origin.x.value, scale), round_position(origin.y.value, scale) }, { w, wavy ? 3 * t : t } };
    u.content_mask = mask;
    // Without a colour the line is transparent; nothing here falls back to the text's colour, so
    // the caller has to have filled it in.
    u.color = color.value_or(Hsla::transparent_black()).opacity(opacity);
    u.thickness = t;
    u.wavy = wavy ? 1 : 0;
    return u;
}

}

void Window::paint_underline(Point<Pixels> origin, Pixels width, UnderlineStyle const& style)
{
    m_next_frame.scene.insert_primitive(line_primitive(origin, width, style.thickness, style.color, style.wavy, m_scale_factor,
        clamped_opacity(m_element_opacity), outward_bounds(content_mask().bounds, m_scale_factor)));
}

// Uses the underline primitive with waviness switched off, so it follows the same rounding and
// one-pixel minimum.
void Window::paint_strikethrough(Point<Pixels> origin, Pixels width, StrikethroughStyle const& style)
{
    m_next_frame.scene.insert_primitive(line_primitive(origin, width, style.thickness, style.color, false, m_scale_factor,
        clamped_opacity(m_element_opacity), outward_bounds(content_mask().bounds, m_scale_factor)));
}

bool Window::subpixel_rendering(FontId font_id, Pixels font_size) const
{
    // These conditions come before the setting and override it: even a setting of 1 cannot turn
    // subpixel rendering on when one of them fails. The null check must stay first, as the others
    // call through the pointer.
    if (!m_platform_window || m_platform_window->background_appearance() != 0 || !m_platform_window->is_subpixel_rendering_supported())
        return false;
    // With 0 the platform decides for each font and size, 1 turns it on, and other values turn it
    // off.
    switch (*m_subpixel_setting) {
    case 0: return text_system().text_system().platform()->recommended_rendering_mode(font_id, font_size) == 1;
    case 1: return true;
    default: return false;
    }
}

namespace {

// Rasterises a glyph for the atlas; the atlas runs this only for a key it does not hold.
AtlasBuild glyph_build(text_system::TextSystem& text_system, RenderGlyphParams const& params)
{
    // The step holds references to both arguments, so it must run while the caller's params are
    // alive. The two painters below hand it straight to the atlas call and keep params as a local
    // until they return.
    return [&text_system, &params]() -> base::Result<std::optional<AtlasRaster>> {
        auto bounds = TRY(text_system.raster_bounds(params));
        auto glyph = TRY(text_system.platform()->rasterize_glyph(params, bounds));
        if (params.is_emoji)
            premultiply_bgra(glyph.bytes);
        return AtlasRaster { { glyph.size.width, glyph.size.height }, std::move(glyph.bytes) };
    };
}

}

// Splits the position into a whole device pixel, used to place the sprite, and a fraction, which
// selects the raster. A glyph at x 10.3 with scale 2 is at 20.6, snaps to 20.5, and is drawn at 20
// with variant 2.
base::Result<void> Window::paint_glyph(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size, Hsla color)
{
    float scale = m_scale_factor;
    // Quarter device pixels across, whole ones down. The floor keeps glyphs left of the origin on
    // the same quarter steps as the rest instead of pulling them toward it.
    float gx = round_half_towards_zero(origin.x.value * scale * SUBPIXEL_VARIANTS_X) / SUBPIXEL_VARIANTS_X;
    float gy = round_position(origin.y.value, scale);
    // Floor keeps the fraction from going negative: -0.3 snaps to -0.25, giving pixel -1 and
    // variant 3, since -1 plus three quarters is -0.25.
    float left = std::floor(gx);
    float top = std::floor(gy);
    auto& texts = text_system().text_system();
    RenderGlyphParams params;
    params.font_id = font_id;
    params.glyph_id = glyph_id;
    params.font_size = font_size;
    // The vertical variant comes out as zero because gy has already been rounded to a whole pixel.
    params.subpixel_variant = { base::saturating_cast<std::uint8_t>((gx - left) * SUBPIXEL_VARIANTS_X),
        base::saturating_cast<std::uint8_t>(gy - top) };
    params.scale_factor = scale;
    params.subpixel_rendering = subpixel_rendering(font_id, font_size);
    params.dilation = texts.platform()->dilation_for_color(color);

    // params is both the input here and the atlas key below, so the fields that affect the raster
    // have to be set before this point. Otherwise different rasters could share one key.
    auto raster = TRY(texts.raster_bounds(params));
    // A glyph with no ink, such as a space, is a success that draws nothing, and it returns before
    // the atlas is asked for a tile.
    if (raster.size.width == 0 || raster.size.height == 0)
        return {};
    auto tile = TRY(m_sprite_atlas->get_or_insert(params, glyph_build(texts, params)));
    if (!tile)
        base::fatal("a glyph's atlas entry is built or its build fails");

    scene::MonochromeSprite sprite;
    // Adds the raster's offset to the floored position and not to gx. The fraction is already part
    // of the chosen variant and would otherwise count twice.
    sprite.bounds = { { left + float(raster.origin.x), top + float(raster.origin.y) }, { float(raster.size.width), float(raster.size.height) } };
    sprite.content_mask = outward_bounds(content_mask().bounds, scale);
    sprite.color = color.opacity(clamped_opacity(m_element_opacity));
    sprite.tile = *tile;
    if (params.subpixel_rendering)
        m_next_frame.scene.insert_primitive(scene::SubpixelSprite { sprite });
    else
        m_next_frame.scene.insert_primitive(sprite);
    return {};
}

// Emoji sit on whole device pixels on both axes, with no subpixel variant. There is no colour
// argument because the glyph brings its own.
base::Result<void> Window::paint_emoji(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size)
{
    float scale = m_scale_factor;
    ScaledPoint at { round_position(origin.x.value, scale), round_position(origin.y.value, scale) };
    auto& texts = text_system().text_system();
    RenderGlyphParams params;
    params.font_id = font_id;
    params.glyph_id = glyph_id;
    params.font_size = font_size;
    params.scale_factor = scale;
    // Makes the build step premultiply the pixels, and is set before params serves as the atlas
    // key.
    params.is_emoji = true;

    auto raster = TRY(texts.raster_bounds(params));
    if (raster.size.width == 0 || raster.size.height == 0)
        return {};
    auto tile = TRY(m_sprite_atlas->get_or_insert(params, glyph_build(texts, params)));
    if (!tile)
        base::fatal("a glyph's atlas entry is built or its build fails");

    scene::PolychromeSprite sprite;
    sprite.grayscale = 0;
    sprite.opacity = m_element_opacity;
    sprite.bounds = { { at.x + float(raster.origin.x), at.y + float(raster.origin.y) }, { float(raster.size.width), float(raster.size.height) } };
    sprite.content_mask = outward_bounds(content_mask().bounds, scale);
    sprite.tile = *tile;
    m_next_frame.scene.insert_primitive(sprite);
    return {};
}

// The atlas key holds the path and raster size but not the colour or transformation, which are
// applied to the sprite. One mask therefore serves every tint of the same drawing at the same
// size.
base::Result<void> Window::paint_svg(Bounds<Pixels> bounds, std::string_view path, VectorImageSource const& source,
    scene::TransformationMatrix const& transformation, Hsla color)
{
    float scale = m_scale_factor;
    ScaledBounds device = round_bounds(bounds, scale);
    // Masks are rasterised at twice their device size and drawn at half, which smooths their edges.
    VectorImageKey key { std::string(path), base::saturating_cast<std::int32_t>(std::ceil(device.size.width * 2)),
        base::saturating_cast<std::int32_t>(std::ceil(device.size.height * 2)) };
    platform::DeviceSize raster_size { key.width, key.height };
    // `source` is captured by reference and handed directly to the atlas, which calls it with the
    // doubled size: a box 24 device pixels wide asks for 48.
    auto tile = TRY(m_sprite_atlas->get_or_insert(key, [&source, raster_size] { return source(raster_size); }));
    // Unlike a glyph, a source may produce no raster without an error; that paints nothing and
    // counts as success.
    if (!tile)
        return {};

    // The drawn size is half the tile's real size and not the size requested, so a source that
    // returns other dimensions is not stretched. An odd tile width of 47 gives 24.
    float width = std::ceil(float(tile->bounds.width) / 2);
    float height = std::ceil(float(tile->bounds.height) / 2);
    scene::MonochromeSprite sprite;
    // Centres the sprite in the box; a quarter of the tile is half of its drawn size. With the box
    // at 10, 24 wide, and a tile 40 wide, the sprite is 20 wide and starts at 10 + 12 - 10 = 12.
    sprite.bounds = { { round_half_towards_zero(device.origin.x + device.size.width / 2 - float(tile->bounds.width) / 4),
                          round_half_towards_zero(device.origin.y + device.size.height / 2 - float(tile->bounds.height) / 4) },
        { width, height } };
    sprite.content_mask = outward_bounds(content_mask().bounds, scale);
    sprite.color = color.opacity(clamped_opacity(m_element_opacity));
    sprite.tile = *tile;
    sprite.transformation = transformation;
    m_next_frame.scene.insert_primitive(sprite);
    return {};
}

namespace {

// The part of an image's atlas tile that shows `visible` of the image drawn at `image_bounds`.
AtlasTile shown_part(AtlasTile tile, Bounds<Pixels> visible, Bounds<Pixels> image_bounds)
{
    // An unclipped image keeps its tile exactly, with no arithmetic that could shift it by a
    // rounding step. Past this point the image's size is a divisor; both callers get here only
    // after image_sprite has found it above zero.
    if (visible == image_bounds)
        return tile;
    auto const t = tile.bounds;
    auto r = [](float v) { return base::saturating_cast<std::int32_t>(std::round(v)); };
    auto axis = [&](float v_origin, float v_size, float i_origin, float i_size, std::int32_t t_origin, std::int32_t t_size, std::int32_t& origin,
                    std::int32_t& size) {
        // The sums are done in 64 bits so that adding an offset to the origin cannot overflow
        // before the clamp.
        std::int64_t far = std::int64_t(t_origin) + t_size;
        // Maps the visible span into the tile by proportion. An image 100 wide on a tile at 64,
        // 200 wide, seen from 25 for 50, starts at 64 + 50 = 114 and takes 100. The clamps keep
        // the result inside this tile, so rounding cannot pull in pixels of a neighbour in the
        // atlas.
        std::int64_t start = std::clamp<std::int64_t>(std::int64_t(t_origin) + r((v_origin - i_origin) / i_size * float(t_size)), t_origin, far);
        origin = static_cast<std::int32_t>(start);
        size = static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(far - start, r(v_size / i_size * float(t_size))), 0));
    };
    axis(visible.origin.x.value, visible.size.width.value, image_bounds.origin.x.value, image_bounds.size.width.value, t.x, t.width, tile.bounds.x,
        tile.bounds.width);
    axis(visible.origin.y.value, visible.size.height.value, image_bounds.origin.y.value, image_bounds.size.height.value, t.y, t.height, tile.bounds.y,
        tile.bounds.height);
    return tile;
}

}

base::Result<void> Window::paint_image(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds, Corners<Pixels> corner_radii,
    std::shared_ptr<RenderImage const> const& image, std::size_t frame_index, bool grayscale)
{
    // No sprite means nothing is visible, which is a success; a failed raster is returned as an
    // error.
    if (auto sprite = TRY(image_sprite(clip_bounds, image_bounds, corner_radii, image, frame_index, grayscale)))
        m_next_frame.scene.insert_primitive(*sprite);
    return {};
}

// Draws frame 0 of `image` and tells the scene which area differs from `previous`. The old tile is
// cut with the same bounds as the new one, so this relies on the previous picture having been
// drawn in the same place.
base::Result<void> Window::paint_image_over(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds, std::shared_ptr<RenderImage const> const& image,
    RenderImage const& previous, Bounds<Pixels> changed)
{
    auto sprite = TRY(image_sprite(clip_bounds, image_bounds, {}, image, 0, false));
    if (!sprite)
        return {};
    // Only a picture the atlas still holds can be the one on screen; one that left it gives no note.
    auto was = TRY(m_sprite_atlas->get_or_insert(ImageFrameKey { previous.id, 0 }, [] { return base::Result<std::optional<AtlasRaster>>(std::nullopt); }));
    if (was) {
        auto visible = clip_bounds.intersect(image_bounds);
        // The changed area is limited to what is visible and then grown to whole device pixels, so
        // a partly changed pixel counts as changed.
        m_next_frame.scene.note_sprite_change(
            scene::SpriteChange { shown_part(*was, visible, image_bounds), sprite->tile, outward_bounds(changed.intersect(visible), m_scale_factor) });
    }
    m_next_frame.scene.insert_primitive(*sprite);
    return {};
}

// Prepares the sprite without inserting it, so that paint_image_over can place its note first. The
// result is empty when nothing is visible and an error when the frame cannot be rasterised.
base::Result<std::optional<scene::PolychromeSprite>> Window::image_sprite(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds,
    Corners<Pixels> corner_radii, std::shared_ptr<RenderImage const> const& image, std::size_t frame_index, bool grayscale)
{
    Bounds<Pixels> visible = clip_bounds.intersect(image_bounds);
    // Written as "not above zero" so that a NaN size paints nothing too.
    if (!(visible.size.width.value > 0) || !(visible.size.height.value > 0) || !(image_bounds.size.width.value > 0)
        || !(image_bounds.size.height.value > 0))
        return std::nullopt;

    ImageFrameKey key { image->id, base::saturating_cast<std::uint32_t>(frame_index) };
    // Two words of capture keep the build step inside std::function, so a cached frame allocates
    // nothing; the step runs inside this call, while `image` is held.
    auto tile = TRY(m_sprite_atlas->get_or_insert(key, [&image, frame_index]() -> base::Result<std::optional<AtlasRaster>> {
        if (frame_index >= image->frames.size())
            base::fatal("It's the caller's job to pass a valid frame index");
        return image_frame_raster(image, frame_index);
    }));
    if (!tile)
        base::fatal("an image frame's atlas entry is built or its build fails");

    // A radius is held to half the shorter visible side, so opposite corners cannot overlap: with
    // 100 by 20 visible, 15 becomes 10. The visible part is measured and not the whole image,
    // because it is the clipped box whose corners are rounded.
    Pixels limit = min(visible.size.width, visible.size.height) / 2;
    auto clamp_radius = [limit](Pixels r) { return min(r, limit); };
    Corners<Pixels> radii { clamp_radius(corner_radii.top_left), clamp_radius(corner_radii.top_right), clamp_radius(corner_radii.bottom_right),
        clamp_radius(corner_radii.bottom_left) };

    scene::PolychromeSprite sprite;
    sprite.grayscale = grayscale ? 1 : 0;
    sprite.opacity = m_element_opacity;
    // The box covers only the visible part, and the tile below is cut to match; changing one
    // without the other would stretch the picture.
    sprite.bounds = round_bounds(visible, m_scale_factor);
    sprite.content_mask = outward_bounds(content_mask().bounds, m_scale_factor);
    sprite.corner_radii = scale_radii(radii, m_scale_factor);
    sprite.tile = shown_part(*tile, visible, image_bounds);
    return sprite;
}

// Uses the same id and frame index keys as image_sprite, so it reaches each frame's atlas entry,
// and asks for removal whether or not the frame was ever painted.
void Window::drop_image(std::shared_ptr<RenderImage const> image)
{
    for (std::size_t i = 0; i < image->frames.size(); ++i)
        m_sprite_atlas->remove(ImageFrameKey { image->id, static_cast<std::uint32_t>(i) });
}

// Starts from the shared count less the caller's own reference, then takes off one for each frame
// whose atlas entry shares the image's pixels. With a count of 3 and two such frames, 3 - 1 - 2
// leaves 0 and the answer is false; one more holder makes it true.
bool Window::image_held_elsewhere(std::shared_ptr<RenderImage const> const& image) const
{
    auto others = image.use_count() - 1;
    for (std::size_t i = 0; i < image->frames.size() && others > 0; ++i)
        if (m_sprite_atlas->shares_pixels(ImageFrameKey { image->id, static_cast<std::uint32_t>(i) }))
            --others;
    return others > 0;
}

// Places an image of `w` by `h` pixels for an element, counting one image pixel as one logical
// pixel. The result can be larger than the element, so the caller clips when painting.
Bounds<Pixels> object_fit_bounds(ObjectFit fit, Bounds<Pixels> element, std::uint32_t w, std::uint32_t h)
{
    // An image without area has no aspect ratio; leaving here avoids dividing by zero below.
    if (w == 0 || h == 0)
        return { element.origin, {} };
    float iw = float(w), ih = float(h);
    Size<Pixels> es = element.size;
    auto centred = [&](Size<Pixels> size) {
        return Bounds<Pixels> { { element.origin.x + (es.width - size.width) / 2, element.origin.y + (es.height - size.height) / 2 }, size };
    };
    auto contain = [&] {
        // An element relatively wider than the image is limited by its height. A 100 by 100 image
        // in a 200 by 100 element stays 100 by 100 and is moved 50 to the right.
        if (es.width / es.height > iw / ih)
            return centred({ px(es.height.value * iw / ih), es.height });
        return centred({ es.width, px(es.width.value * ih / iw) });
    };
    switch (fit) {
    case ObjectFit::Fill: return element;
    case ObjectFit::Contain: return contain();
    case ObjectFit::Cover:
        // The opposite choice to contain: the side that would leave a gap is filled and the other
        // overflows evenly. The same 100 by 100 image in 200 by 100 becomes 200 by 200, starting
        // 50 above the element.
        if (iw / ih < es.width / es.height)
            return centred({ es.width, px(es.width.value * ih / iw) });
        return centred({ px(es.height.value * iw / ih), es.height });
    case ObjectFit::ScaleDown:
        // Keeps the natural size only if both sides fit, so the image is never enlarged: 50 by 50
        // in 200 by 100 stays as it is, while 400 by 100 shrinks to 200 by 25.
        if (es.width.value >= iw && es.height.value >= ih)
            return centred({ px(iw), px(ih) });
        return contain();
    case ObjectFit::None: break;
    }
    // Natural size from the element's origin; unlike the other natural-size case above, it is not
    // centred.
    return { element.origin, { px(iw), px(ih) } };
}

}

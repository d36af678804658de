/*
 * Builds the GLSL text for six pipelines, which share a prelude of colour conversion, clip-space
 * mapping, mask tests and rounded-rectangle distances. Each vertex stage places its geometry in
 * device pixels, origin at the top left, and hands the primitive's values on flat; its fragment
 * stage discards pixels outside the mask and scales a premultiplied colour by coverage. The
 * prelude must come before a stage's text, with VERTEX_SHADER defined for vertex stages only,
 * because its vertex helpers read gl_VertexID. No string carries a #version line, so that has to
 * go ahead of everything else when a program is assembled.
 */
#include "framework/platform/gles/shaders.h"

namespace ivra::platform::gles::shaders {

// Every pipeline draws a four-vertex strip per instance; the instance attributes are the primitive
// records themselves. Colours leave the fragment shaders premultiplied. A fragment shader with a
// PLAIN variant is also built with PLAIN defined, for the primitives that need none of its other
// work: llvmpipe runs both sides of every branch, so a plain rectangle paid for every pixel of a
// gradient, a border and a rounded corner it does not have.
char const* const PRELUDE = R"(
precision highp float;
precision highp int;
uniform vec2 u_viewport;

vec4 hsla_to_rgba(vec4 hsla)
{
    float h = fract(hsla.x) * 6.0;
    float c = (1.0 - abs(2.0 * hsla.z - 1.0)) * hsla.y;
    float x = c * (1.0 - abs(mod(h, 2.0) - 1.0));
    float m = hsla.z - c / 2.0;
    vec3 rgb;
    if (h < 1.0) rgb = vec3(c, x, 0.0);
    else if (h < 2.0) rgb = vec3(x, c, 0.0);
    else if (h < 3.0) rgb = vec3(0.0, c, x);
    else if (h < 4.0) rgb = vec3(0.0, x, c);
    else if (h < 5.0) rgb = vec3(x, 0.0, c);
    else rgb = vec3(c, 0.0, x);
    return vec4(rgb + m, hsla.w);
}

vec4 premultiply(vec4 color) { return vec4(color.rgb * color.a, color.a); }

#ifdef VERTEX_SHADER
vec2 unit_vertex() { return vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)); }

vec4 to_clip(vec2 device) { return vec4(device / u_viewport * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0); }

// The part of an area that its mask keeps, empty where none does. The fragment shaders discard
// what lies outside the mask anyway; drawn over the kept part only, the rasteriser never shades
// it at all, which a quad split into strips by masks (a border's band) paid for over its whole
// area once per strip.
vec4 masked_area(vec4 area, vec4 mask)
{
    vec2 lo = max(area.xy, mask.xy);
    vec2 hi = max(min(area.xy + area.zw, mask.xy + mask.zw), lo);
    return vec4(lo, hi - lo);
}
#endif

// Signed distance to a rounded rectangle; p is relative to its centre, radii are (tl, tr, br, bl).
float rounded_rect_distance(vec2 p, vec2 half_size, vec4 radii)
{
    float r = p.x < 0.0 ? (p.y < 0.0 ? radii.x : radii.w) : (p.y < 0.0 ? radii.y : radii.z);
    r = min(r, min(half_size.x, half_size.y));
    vec2 q = abs(p) - half_size + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float mask_coverage(vec2 device, vec4 mask)
{
    vec2 lo = mask.xy;
    vec2 hi = mask.xy + mask.zw;
    return (device.x >= lo.x && device.y >= lo.y && device.x < hi.x && device.y < hi.y) ? 1.0 : 0.0;
}
)";

// The vertex count of a draw must agree with `u_part`. For the band, vertices 8 and 9 wrap to
// corner 0 through the modulo and close the ring. A quad at (10, 10) sized 100 by 50 with radii 8
// and borders 1 has an inset of 8 + 1 = 9 on each side, so its interior runs from (19, 19) to
// (101, 51); vertex 2 is then the outer corner (110, 10) and vertex 3 the inner (101, 19).
// `v_bounds` stays unclipped, since gradients, borders and corners are measured from the whole
// quad even where a mask trims the geometry.
char const* const QUAD_VERTEX = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_mask;
layout(location = 2) in uvec2 a_background_tag;
layout(location = 3) in vec4 a_solid;
layout(location = 4) in float a_angle;
layout(location = 5) in vec4 a_stop0;
layout(location = 6) in float a_stop0_at;
layout(location = 7) in vec4 a_stop1;
layout(location = 8) in float a_stop1_at;
layout(location = 9) in vec4 a_border_color;
layout(location = 10) in vec4 a_radii;
layout(location = 11) in vec4 a_widths;

out vec2 v_device;
flat out vec4 v_bounds;
flat out vec4 v_mask;
flat out uint v_tag;
flat out vec4 v_solid;
flat out float v_angle;
flat out vec4 v_stop0;
flat out vec4 v_stop1;
flat out vec2 v_stops_at;
flat out vec4 v_border_color;
flat out vec4 v_radii;
flat out vec4 v_widths;

// What of each quad a draw covers: 0 all of it (four vertices), 1 its band around the interior
// that neither its border nor its rounded corners reach (a ring of ten vertices, clockwise from
// the top left, outer corners alternating with the interior's), 2 that interior alone (four). A
// large filled quad is drawn as 1 by the full program and 2 by the plain one, which share the
// interior's corners to the bit, so every pixel is shaded once.
uniform int u_part;

vec4 quad_interior(vec4 bounds, vec4 radii, vec4 widths)
{
    // radii are (tl, tr, br, bl), widths (top, right, bottom, left); a pixel more for antialiasing.
    float left = max(widths.w, max(radii.x, radii.w)) + 1.0;
    float top = max(widths.x, max(radii.x, radii.y)) + 1.0;
    float right = max(widths.y, max(radii.y, radii.z)) + 1.0;
    float bottom = max(widths.z, max(radii.z, radii.w)) + 1.0;
    vec2 lo = bounds.xy + vec2(left, top);
    vec2 hi = max(bounds.xy + bounds.zw - vec2(right, bottom), lo);
    return vec4(lo, hi - lo);
}

void main()
{
    vec4 area = masked_area(a_bounds, a_mask);
    if (u_part == 0) {
        v_device = area.xy + unit_vertex() * area.zw;
    } else {
        // Where the mask leaves no interior, the band is the whole area and the interior nothing.
        vec4 interior = masked_area(quad_interior(a_bounds, a_radii, a_widths), area);
        if (!(interior.z > 0.0 && interior.w > 0.0))
            interior = vec4(area.xy + area.zw / 2.0, 0.0, 0.0);
        int corner = (gl_VertexID / 2) % 4;
        vec2 unit = vec2(corner == 1 || corner == 2 ? 1.0 : 0.0, corner >= 2 ? 1.0 : 0.0);
        if (u_part == 2)
            v_device = interior.xy + unit_vertex() * interior.zw;
        else
            v_device = (gl_VertexID & 1) == 0 ? area.xy + unit * area.zw : interior.xy + unit * interior.zw;
    }
    gl_Position = to_clip(v_device);
    v_bounds = a_bounds;
    v_mask = a_mask;
    v_tag = a_background_tag.x;
    v_solid = premultiply(hsla_to_rgba(a_solid));
    v_angle = a_angle;
    v_stop0 = premultiply(hsla_to_rgba(a_stop0));
    v_stop1 = premultiply(hsla_to_rgba(a_stop1));
    v_stops_at = vec2(a_stop0_at, a_stop1_at);
    v_border_color = premultiply(hsla_to_rgba(a_border_color));
    v_radii = a_radii;
    v_widths = a_widths;
}
)";

// Gradient position is the pixel's projection on the direction, scaled so the box's extreme
// corners give 0 and 1: at 90 degrees in a box 200 wide, a pixel 50 from the left gives (-50 / 100
// + 1) / 2 = 0.25. The 1e-6 floor turns two stops at one place into a hard edge instead of a
// division by zero. The border is composited over the fill, so a translucent one shows the
// background through it. Inner radii lose the wider of their two adjacent borders, and where
// borders use up the box `inside` stays 0 and everything is border.
char const* const QUAD_FRAGMENT = R"(
in vec2 v_device;
flat in vec4 v_bounds;
flat in vec4 v_mask;
flat in uint v_tag;
flat in vec4 v_solid;
flat in float v_angle;
flat in vec4 v_stop0;
flat in vec4 v_stop1;
flat in vec2 v_stops_at;
flat in vec4 v_border_color;
flat in vec4 v_radii;
flat in vec4 v_widths;
out vec4 frag_color;

vec4 background()
{
    if (v_tag != 1u)
        return v_solid;
    // Angles run clockwise from "to top", as in CSS.
    float radians = v_angle * 3.14159265 / 180.0;
    vec2 direction = vec2(sin(radians), -cos(radians));
    vec2 half_size = v_bounds.zw / 2.0;
    float reach = abs(direction.x) * half_size.x + abs(direction.y) * half_size.y;
    float t = reach > 0.0 ? (dot(v_device - v_bounds.xy - half_size, direction) / reach + 1.0) / 2.0 : 0.0;
    float span = max(v_stops_at.y - v_stops_at.x, 1e-6);
    return mix(v_stop0, v_stop1, clamp((t - v_stops_at.x) / span, 0.0, 1.0));
}

void main()
{
    float masked = mask_coverage(v_device, v_mask);
    if (masked == 0.0)
        discard;
#ifdef PLAIN
    // A solid square quad without a border, the one kind the renderer draws with this variant.
    frag_color = v_solid;
#else
    vec4 fill = background();
    bool square = all(equal(v_radii, vec4(0.0)));
    bool bordered = any(greaterThan(v_widths, vec4(0.0)));
    // Most quads are plain rectangles on whole pixels: no distance field needed.
    if (square && !bordered) {
        frag_color = fill;
        return;
    }
    vec2 half_size = v_bounds.zw / 2.0;
    vec2 p = v_device - v_bounds.xy - half_size;
    float outer = clamp(0.5 - rounded_rect_distance(p, half_size, v_radii), 0.0, 1.0);
    vec4 color = fill;
    if (bordered) {
        // widths are (top, right, bottom, left)
        vec2 inner_origin = vec2(v_widths.w, v_widths.x);
        vec2 inner_size = max(v_bounds.zw - vec2(v_widths.w + v_widths.y, v_widths.x + v_widths.z), vec2(0.0));
        vec2 inner_half = inner_size / 2.0;
        vec4 inner_radii = max(v_radii - vec4(max(v_widths.w, v_widths.x), max(v_widths.x, v_widths.y),
                                               max(v_widths.y, v_widths.z), max(v_widths.z, v_widths.w)), vec4(0.0));
        float inside = 0.0;
        if (inner_size.x > 0.0 && inner_size.y > 0.0)
            inside = clamp(0.5 - rounded_rect_distance(v_device - v_bounds.xy - inner_origin - inner_half, inner_half, inner_radii), 0.0, 1.0);
        vec4 border = v_border_color + fill * (1.0 - v_border_color.a);
        color = mix(border, fill, inside);
    }
    frag_color = color * outer;
#endif
}
)";

// Needs 48 vertices per instance drawn as separate triangles: `gl_VertexID / 6` picks the
// rectangle and the remainder its corner. An element at (0, 0) sized 100 by 60 with radii 8 has
// `corner` 10, so the top strip ends at y = 2, the bottom one starts at y = 58 and the first
// corner square spans (2, 2) to (10, 10). The rectangles meet without overlapping, otherwise a
// translucent shadow would blend twice and show darker seams. `clamped_to` bounds the far edge by
// the near one, so a rectangle outside the masked area collapses to nothing rather than turning
// inside out.
char const* const SHADOW_VERTEX = R"(
layout(location = 0) in float a_blur;
layout(location = 1) in vec4 a_bounds;
layout(location = 2) in vec4 a_radii;
layout(location = 3) in vec4 a_mask;
layout(location = 4) in vec4 a_color;
layout(location = 5) in vec4 a_element_bounds;
layout(location = 6) in vec4 a_element_radii;
layout(location = 7) in uint a_inset;

out vec2 v_device;
flat out float v_blur;
flat out vec4 v_bounds;
flat out vec4 v_radii;
flat out vec4 v_mask;
flat out vec4 v_color;
flat out vec4 v_element_bounds;
flat out vec4 v_element_radii;
flat out uint v_inset;

// Each shadow is drawn as eight rectangles, two triangles each: where its element leaves a hole,
// the strips above and below it, those beside it, and the squares inside its corners; otherwise
// the first is the whole area and the others are empty.
vec4 clamped_to(vec4 edges, vec4 area)
{
    vec2 lo = clamp(edges.xy, area.xy, area.zw);
    vec2 hi = clamp(edges.zw, lo, area.zw);
    return vec4(lo, hi);
}

void main()
{
    vec4 area;
    if (a_inset == 1u) {
        area = a_element_bounds;
    } else {
        float margin = 3.0 * a_blur;
        area = vec4(a_bounds.xy - margin, a_bounds.zw + 2.0 * margin);
    }
    area = masked_area(area, a_mask);
    // As edges: left, top, right, bottom.
    vec4 a = vec4(area.xy, area.xy + area.zw);
    vec4 e = vec4(a_element_bounds.xy, a_element_bounds.xy + a_element_bounds.zw);
    // The hole of an outer shadow: inside the element by two pixels along its sides and by its
    // largest radius and two inside its corners, where the fragment shader would discard every
    // pixel, as it does a whole pixel in (a window's own frame covers the whole window). An inset
    // shadow, or an element too small for a hole, has none.
    float side = 2.0;
    float corner = max(max(a_element_radii.x, a_element_radii.y), max(a_element_radii.z, a_element_radii.w)) + 2.0;
    bool hole = a_inset != 1u && a_element_bounds.z > 2.0 * corner && a_element_bounds.w > 2.0 * corner;
    int piece = gl_VertexID / 6;
    vec4 edges = vec4(0.0);
    if (!hole)
        edges = piece == 0 ? a : vec4(a.xy, a.xy);
    else if (piece == 0)
        edges = vec4(a.x, a.y, a.z, e.y + side);
    else if (piece == 1)
        edges = vec4(a.x, e.w - side, a.z, a.w);
    else if (piece == 2)
        edges = vec4(a.x, e.y + side, e.x + side, e.w - side);
    else if (piece == 3)
        edges = vec4(e.z - side, e.y + side, a.z, e.w - side);
    else if (piece == 4)
        edges = vec4(e.x + side, e.y + side, e.x + corner, e.y + corner);
    else if (piece == 5)
        edges = vec4(e.z - corner, e.y + side, e.z - side, e.y + corner);
    else if (piece == 6)
        edges = vec4(e.z - corner, e.w - corner, e.z - side, e.w - side);
    else
        edges = vec4(e.x + side, e.w - corner, e.x + corner, e.w - side);
    edges = clamped_to(edges, a);
    int at = gl_VertexID % 6;
    vec2 unit = vec2(at == 1 || at == 3 || at == 4 ? 1.0 : 0.0, at == 2 || at == 4 || at == 5 ? 1.0 : 0.0);
    v_device = mix(edges.xy, edges.zw, unit);
    gl_Position = to_clip(v_device);
    v_blur = a_blur;
    v_bounds = a_bounds;
    v_radii = a_radii;
    v_mask = a_mask;
    v_color = premultiply(hsla_to_rgba(a_color));
    v_element_bounds = a_element_bounds;
    v_element_radii = a_element_radii;
    v_inset = a_inset;
}
)";

// The blur is exact in form across a row, as a difference of two approximated `erf` values, and
// summed down the rows with four midpoint samples within three sigmas. Clamping `start` and `end`
// keeps the samples on rows the rectangle has: with half height 20 and sigma 4, a pixel on the
// bottom edge samples offsets 1.5, 4.5, 7.5 and 10.5, about half the gaussian, while one 20 pixels
// below gets an empty range and alpha 0. Sigmas under 0.01 take the sharp distance test, as the
// gaussian divides by sigma. An inset shadow is the complement of the blurred bounds, cut to the
// element.
char const* const SHADOW_FRAGMENT = R"(
in vec2 v_device;
flat in float v_blur;
flat in vec4 v_bounds;
flat in vec4 v_radii;
flat in vec4 v_mask;
flat in vec4 v_color;
flat in vec4 v_element_bounds;
flat in vec4 v_element_radii;
flat in uint v_inset;
out vec4 frag_color;

float gaussian(float x, float sigma)
{
    return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma);
}

vec2 erf(vec2 x)
{
    vec2 s = sign(x);
    vec2 a = abs(x);
    vec2 r = 1.0 + (0.278393 + (0.230389 + (0.000972 + 0.078108 * a) * a) * a) * a;
    r *= r;
    return s - s / (r * r);
}

float blur_along_x(float x, float y, float sigma, float corner, vec2 half_size)
{
    float delta = min(half_size.y - corner - abs(y), 0.0);
    float curved = half_size.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
    vec2 integral = 0.5 + 0.5 * erf((x + vec2(-curved, curved)) * (sqrt(0.5) / sigma));
    return integral.y - integral.x;
}

// Coverage of a rounded rectangle blurred by a gaussian of the given sigma.
float blurred_rect(vec2 device, vec4 bounds, vec4 radii, float sigma)
{
    vec2 half_size = bounds.zw / 2.0;
    vec2 p = device - bounds.xy - half_size;
    if (sigma < 0.01)
        return clamp(0.5 - rounded_rect_distance(p, half_size, radii), 0.0, 1.0);
    float corner = p.x < 0.0 ? (p.y < 0.0 ? radii.x : radii.w) : (p.y < 0.0 ? radii.y : radii.z);
    corner = min(corner, min(half_size.x, half_size.y));
    float low = p.y - half_size.y;
    float high = p.y + half_size.y;
    float start = clamp(-3.0 * sigma, low, high);
    float end = clamp(3.0 * sigma, low, high);
    float step = (end - start) / 4.0;
    float y = start + step * 0.5;
    float alpha = 0.0;
    for (int i = 0; i < 4; i++) {
        alpha += blur_along_x(p.x, p.y - y, sigma, corner, half_size) * gaussian(y, sigma) * step;
        y += step;
    }
    return clamp(alpha, 0.0, 1.0);
}

void main()
{
    if (mask_coverage(v_device, v_mask) == 0.0)
        discard;
    float sigma = v_blur / 2.0;
    float alpha;
    if (v_inset == 1u) {
        vec2 element_half = v_element_bounds.zw / 2.0;
        float inside = clamp(0.5 - rounded_rect_distance(v_device - v_element_bounds.xy - element_half, element_half, v_element_radii), 0.0, 1.0);
        alpha = inside * (1.0 - blurred_rect(v_device, v_bounds, v_radii, sigma));
    } else {
        // An outer shadow lies outside its element only, as a browser clips it: a pixel a whole
        // pixel inside the element is skipped before the blur's costly sums, which a window's own
        // frame would otherwise run over its whole area at each frame of a resize.
        vec2 element_half = v_element_bounds.zw / 2.0;
        if (rounded_rect_distance(v_device - v_element_bounds.xy - element_half, element_half, v_element_radii) < -1.0)
            discard;
        alpha = blurred_rect(v_device, v_bounds, v_radii, sigma);
    }
    frag_color = v_color * alpha;
}
)";

// The rectangle covers the full bounds without trimming to the mask, which is left to the fragment
// stage. For a wavy line the bounds must leave room for the wave: its centre swings one thickness
// either way from the middle and the stroke adds half a thickness, so it takes three thicknesses
// plus a pixel for the soft edges, 7 pixels for a thickness of 2. In shorter bounds the crests are
// cut flat, since nothing is drawn outside this rectangle.
char const* const UNDERLINE_VERTEX = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_mask;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_thickness;
layout(location = 4) in uint a_wavy;

out vec2 v_device;
flat out vec4 v_bounds;
flat out vec4 v_mask;
flat out vec4 v_color;
flat out float v_thickness;
flat out uint v_wavy;

void main()
{
    v_device = a_bounds.xy + unit_vertex() * a_bounds.zw;
    gl_Position = to_clip(v_device);
    v_bounds = a_bounds;
    v_mask = a_mask;
    v_color = premultiply(hsla_to_rgba(a_color));
    v_thickness = a_thickness;
    v_wavy = a_wavy;
}
)";

// A straight line fills its bounds, so there the height of the bounds sets how thick it looks and
// `v_thickness` is not read. A wavy one divides by the thickness, which must be above zero.
// Dividing the vertical gap by the slope term approximates the distance square to the curve;
// without it the stroke would thin out on the steep stretches. With thickness 2 and bounds 8 high,
// the curve at x = 4 is centred at y = 6, so the rows centred at 5.5 and 6.5 are fully covered and
// the one at 7.5 is empty. The phase starts at the left of the bounds, so masking does not shift
// the wave.
char const* const UNDERLINE_FRAGMENT = R"(
in vec2 v_device;
flat in vec4 v_bounds;
flat in vec4 v_mask;
flat in vec4 v_color;
flat in float v_thickness;
flat in uint v_wavy;
out vec4 frag_color;

void main()
{
    if (mask_coverage(v_device, v_mask) == 0.0)
        discard;
    float alpha = 1.0;
    if (v_wavy == 1u) {
        // A sine of amplitude one thickness and a period of eight thicknesses, stroked one thick.
        vec2 p = v_device - v_bounds.xy;
        float frequency = 3.14159265 / (4.0 * v_thickness);
        float amplitude = v_thickness;
        float centre = v_bounds.w / 2.0 + amplitude * sin(p.x * frequency);
        float slope = amplitude * frequency * cos(p.x * frequency);
        float distance = abs(p.y - centre) / sqrt(1.0 + slope * slope) - v_thickness / 2.0;
        alpha = clamp(0.5 - distance, 0.0, 1.0);
    }
    frag_color = v_color * alpha;
}
)";

// `a_rotation_scale` holds the matrix row by row while `mat2` takes columns, hence the swapped y
// and z: (0, -1, 1, 0) sends (x, y) to (-y, x), and passing the values straight through would turn
// the sprite the other way. The matrix acts on the full device position, so it turns about the
// origin of the frame, not the sprite's corner, and `a_translation` has to make up the difference.
// The mask is not transformed; it is tested against the final position. Texels are divided by
// `u_atlas_size`, which must match the bound texture: a tile at x = 64, 16 wide, in a 1024 atlas
// spans 0.0625 to 0.078125.
char const* const MONO_SPRITE_VERTEX = R"(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_mask;
layout(location = 2) in vec4 a_color;
layout(location = 3) in ivec4 a_tile_bounds;
layout(location = 4) in vec4 a_rotation_scale;
layout(location = 5) in vec2 a_translation;
uniform vec2 u_atlas_size;

out vec2 v_device;
out vec2 v_texel;
flat out vec4 v_mask;
flat out vec4 v_color;

void main()
{
    vec2 unit = unit_vertex();
    vec2 device = a_bounds.xy + unit * a_bounds.zw;
    mat2 rotation_scale = mat2(a_rotation_scale.x, a_rotation_scale.z, a_rotation_scale.y, a_rotation_scale.w);
    device = rotation_scale * device + a_translation;
    v_device = device;
    gl_Position = to_clip(device);
    v_texel = (vec2(a_tile_bounds.xy) + unit * vec2(a_tile_bounds.zw)) / u_atlas_size;
    v_mask = a_mask;
    v_color = premultiply(hsla_to_rgba(a_color));
}
)";

// The texture supplies coverage only and the colour comes from the primitive. `u_subpixel` is a
// uniform, so sprites of both kinds cannot share one draw call: with the wrong setting a
// single-channel tile would lose strength in the mean, and a three-channel one would be judged by
// red alone. A texel of (0.9, 0.6, 0.3) gives coverage 0.6 for all channels, so the glyph gets
// grey smoothing without coloured fringes. Scaling all four components by it keeps the result
// premultiplied.
char const* const MONO_SPRITE_FRAGMENT = R"(
in vec2 v_device;
in vec2 v_texel;
flat in vec4 v_mask;
flat in vec4 v_color;
uniform sampler2D u_atlas;
uniform int u_subpixel;
out vec4 frag_color;

void main()
{
    if (mask_coverage(v_device, v_mask) == 0.0)
        discard;
    vec4 sample_value = texture(u_atlas, v_texel);
    // Without dual-source blending per-channel coverage collapses to its mean.
    float coverage = u_subpixel == 1 ? (sample_value.r + sample_value.g + sample_value.b) / 3.0 : sample_value.r;
    frag_color = v_color * coverage;
}
)";

// Position and texel come from the same unit corner, so the tile stretches over the bounds: a 32
// pixel tile in bounds 64 wide moves half a texel per pixel. Trimming the geometry to the mask
// would need the texels trimmed in step, so the whole rectangle is drawn and the mask is applied
// per pixel. `a_grayscale` and `a_tile_bounds` are integer inputs and have to be fed through
// integer attribute pointers; a float pointer leaves their values undefined. Both fragment
// variants use this stage, so its outputs must satisfy the plain one as well.
char const* const POLY_SPRITE_VERTEX = R"(
layout(location = 0) in uint a_grayscale;
layout(location = 1) in float a_opacity;
layout(location = 2) in vec4 a_bounds;
layout(location = 3) in vec4 a_mask;
layout(location = 4) in vec4 a_radii;
layout(location = 5) in ivec4 a_tile_bounds;
uniform vec2 u_atlas_size;

out vec2 v_device;
out vec2 v_texel;
flat out uint v_grayscale;
flat out float v_opacity;
flat out vec4 v_bounds;
flat out vec4 v_mask;
flat out vec4 v_radii;

void main()
{
    vec2 unit = unit_vertex();
    v_device = a_bounds.xy + unit * a_bounds.zw;
    gl_Position = to_clip(v_device);
    v_texel = (vec2(a_tile_bounds.xy) + unit * vec2(a_tile_bounds.zw)) / u_atlas_size;
    v_grayscale = a_grayscale;
    v_opacity = a_opacity;
    v_bounds = a_bounds;
    v_mask = a_mask;
    v_radii = a_radii;
}
)";

// The `.bgra` swizzle puts red and blue back in place, as the tile's first byte arrives in the
// texture's red channel; both variants need it. Taking grey from premultiplied colour is sound
// because the weighted sum is linear, and with weights adding up to 1 the result never exceeds
// alpha. Opacity and corner coverage scale all four components for the same reason. In the plain
// variant, multiplying `v_texel` by the texture size undoes the vertex stage's division: a pixel
// centre lands near 64.5 and truncates to texel 64, with half a texel to spare against rounding,
// so `u_atlas_size` must equal the real size.
char const* const POLY_SPRITE_FRAGMENT = R"(
in vec2 v_device;
in vec2 v_texel;
flat in uint v_grayscale;
flat in float v_opacity;
flat in vec4 v_bounds;
flat in vec4 v_mask;
flat in vec4 v_radii;
uniform sampler2D u_atlas;
out vec4 frag_color;

void main()
{
    if (mask_coverage(v_device, v_mask) == 0.0)
        discard;
#ifdef PLAIN
    // In colour, square, on whole pixels and a texel to a pixel, the one kind the renderer draws
    // with this variant: every pixel centre it covers lies at least half a pixel inside, fully
    // covered, and on the centre of its texel, which a filter would give unmixed.
    frag_color = texelFetch(u_atlas, ivec2(v_texel * vec2(textureSize(u_atlas, 0))), 0).bgra * v_opacity;
#else
    // Tiles hold B, G, R, A bytes, premultiplied.
    vec4 color = texture(u_atlas, v_texel).bgra;
    if (v_grayscale == 1u) {
        float grey = dot(color.rgb, vec3(0.2126, 0.7152, 0.0722));
        color.rgb = vec3(grey);
    }
    vec2 half_size = v_bounds.zw / 2.0;
    float inside = clamp(0.5 - rounded_rect_distance(v_device - v_bounds.xy - half_size, half_size, v_radii), 0.0, 1.0);
    frag_color = color * (v_opacity * inside);
#endif
}
)";

// Positions are read ready-made in device pixels, one record per vertex, and neither `gl_VertexID`
// nor an instance record plays a part. `v_st` has to be interpolated, because the fragment stage
// evaluates the curve from it at each pixel. `v_mask` is flat and so comes from a single vertex of
// the triangle, the last by default in OpenGL ES; the vertices of a triangle should therefore
// carry the same mask.
char const* const PATH_VERTEX = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_st;
layout(location = 2) in vec4 a_mask;

out vec2 v_device;
out vec2 v_st;
flat out vec4 v_mask;

void main()
{
    v_device = a_position;
    v_st = a_st;
    v_mask = a_mask;
    gl_Position = to_clip(a_position);
}
)";

// Dividing `f` by its screen gradient turns it into a rough distance in pixels, negative inside,
// so curves stay equally sharp at any scale: f = -0.01 with a gradient of 0.04 is a quarter pixel
// inside and gives alpha 0.75. In a plain triangle `f` is -1 throughout and its gradient is zero,
// which is why the small-width case decides by sign alone and fills it fully. Only curved edges
// are softened here; a plain triangle stays at full alpha right up to its sides. `u_color` is used
// as it comes, so it must already be premultiplied, and one draw call can hold only one colour.
char const* const PATH_FRAGMENT = R"(
in vec2 v_device;
in vec2 v_st;
flat in vec4 v_mask;
uniform vec4 u_color;
out vec4 frag_color;

void main()
{
    if (mask_coverage(v_device, v_mask) == 0.0)
        discard;
    // Curve triangles carry (s, t) with the curve at s^2 = t; plain triangles sit at (0, 1).
    float f = v_st.x * v_st.x - v_st.y;
    vec2 gradient = vec2(dFdx(f), dFdy(f));
    float width = length(gradient);
    float alpha = width > 1e-6 ? clamp(0.5 - f / width, 0.0, 1.0) : (f <= 0.0 ? 1.0 : 0.0);
    frag_color = u_color * alpha;
}
)";

}

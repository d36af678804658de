/*
 * Turns recorded outline commands into a scene path made of triangles. The commands append
 * segments to the last open sub-path and move a shared cursor, which is where a new sub-path
 * begins when none is open. No triangle exists until build, which transforms the outline, flattens
 * it to polylines, cuts strokes into dashes if asked, and hands the lines to the tessellator. The
 * resulting vertices and indices then become the path's triangles.
 */
#include "framework/scene/path_builder.h"

#include <fmt/format.h>

#include "base/fatal.h"

namespace ivra {

using tessellator::Segment;
using tessellator::Vec;

namespace {
Vec vec(Point<Pixels> p) { return { p.x.value, p.y.value }; }
}

PathBuilder PathBuilder::fill()
{
    return PathBuilder {};
}

PathBuilder PathBuilder::stroke(Pixels line_width)
{
    PathBuilder builder;
    // Having stroke options at all is what makes build take its stroke branch; a fill builder
    // leaves them unset.
    builder.m_stroke = tessellator::StrokeOptions { .line_width = line_width.value, .miter_limit = 4.0f, .tolerance = 0.1f };
    return builder;
}

tessellator::SubPath& PathBuilder::current()
{
    // Drawing after a close, or before any move, opens a sub-path at the cursor. The returned
    // reference lasts only until the next sub-path is pushed.
    if (m_outline.sub_paths.empty() || m_outline.sub_paths.back().closed)
        m_outline.sub_paths.push_back({ m_cursor, {}, false });
    return m_outline.sub_paths.back();
}

void PathBuilder::move_to(Point<Pixels> to) &
{
    m_cursor = vec(to);
    // Moves in a row shift the start of the still empty sub-path, so they leave no empty ones
    // behind.
    if (!m_outline.sub_paths.empty() && m_outline.sub_paths.back().segments.empty() && !m_outline.sub_paths.back().closed)
        m_outline.sub_paths.back().start = m_cursor;
    else
        m_outline.sub_paths.push_back({ m_cursor, {}, false });
}

void PathBuilder::line_to(Point<Pixels> to) &
{
    current().segments.push_back({ Segment::Kind::Line, {}, {}, vec(to) });
    m_cursor = vec(to);
}

void PathBuilder::curve_to(Point<Pixels> control, Point<Pixels> to) &
{
    current().segments.push_back({ Segment::Kind::Quadratic, vec(control), {}, vec(to) });
    m_cursor = vec(to);
}

void PathBuilder::cubic_bezier_to(Point<Pixels> control1, Point<Pixels> control2, Point<Pixels> to) &
{
    current().segments.push_back({ Segment::Kind::Cubic, vec(control1), vec(control2), vec(to) });
    m_cursor = vec(to);
}

void PathBuilder::close() &
{
    if (m_outline.sub_paths.empty() || m_outline.sub_paths.back().closed)
        return;
    m_outline.sub_paths.back().closed = true;
    // The pen returns to the start, so a line drawn straight after a close begins there.
    m_cursor = m_outline.sub_paths.back().start;
}

PathBuilder&& PathBuilder::move_to(Point<Pixels> to) &&
{
    // Inside this overload *this is an lvalue, so the call picks the & version instead of
    // recursing. The other chained commands rely on the same rule.
    move_to(to);
    return std::move(*this);
}
PathBuilder&& PathBuilder::line_to(Point<Pixels> to) &&
{
    line_to(to);
    return std::move(*this);
}
PathBuilder&& PathBuilder::curve_to(Point<Pixels> c, Point<Pixels> to) &&
{
    curve_to(c, to);
    return std::move(*this);
}
PathBuilder&& PathBuilder::cubic_bezier_to(Point<Pixels> c1, Point<Pixels> c2, Point<Pixels> to) &&
{
    cubic_bezier_to(c1, c2, to);
    return std::move(*this);
}
PathBuilder&& PathBuilder::close() &&
{
    close();
    return std::move(*this);
}

PathBuilder&& PathBuilder::dash_array(std::vector<Pixels> pattern) &&
{
    dash_array(std::move(pattern));
    return std::move(*this);
}

void PathBuilder::dash_array(std::vector<Pixels> pattern) &
{
    // The walk needs entries that move it forward; a pattern without any length means no dashes.
    float sum = 0;
    for (auto& length : pattern) {
        // A negative length counts as zero: { -3, 4 } becomes { 0, 4 }, whose sum of 4 keeps the
        // pattern.
        length = max(length, px(0));
        sum += length.value;
    }
    if (!(sum > 0))
        m_dash_array.reset();
    else
        m_dash_array = std::move(pattern);
}

PathBuilder&& PathBuilder::transform(tessellator::Transform transform) &&
{
    m_transform = transform;
    return std::move(*this);
}

scene::Path path_from_geometry(tessellator::Geometry const& geometry)
{
    if (geometry.vertices.empty())
        return scene::Path {};
    auto at = [&](std::uint32_t index) {
        if (index >= geometry.vertices.size())
            base::fatal(fmt::format("triangle index {} lies within the {} vertices", index, geometry.vertices.size()));
        Vec v = geometry.vertices[index];
        return scene::ScaledPoint { v.x, v.y };
    };
    // The bounds grow from vertex 0, so they contain it even when no triangle uses it.
    auto path = scene::Path::starting_at(at(0));
    constexpr scene::ScaledPoint plain { 0, 1 };
    for (std::size_t i = 0; i + 3 <= geometry.indices.size(); i += 3)
        path.push_triangle({ at(geometry.indices[i]), at(geometry.indices[i + 1]), at(geometry.indices[i + 2]) }, { plain, plain, plain });
    return path;
}

base::Result<scene::Path> PathBuilder::build() &&
{
    // Transforming before flattening and stroking leaves the line width and dash lengths unscaled
    // by the transform.
    if (m_transform)
        m_outline.transform(*m_transform);
    if (!m_stroke) {
        auto geometry = tessellator::fill(tessellator::flatten(m_outline, 0.1f));
        if (!geometry)
            return geometry.error().context("the path could not be filled");
        return path_from_geometry(*geometry);
    }

    auto lines = tessellator::flatten(m_outline, m_dash_array ? 0.01f : m_stroke->tolerance);
    if (m_dash_array) {
        auto const& pattern = *m_dash_array;
        float total = tessellator::length(lines);
        std::vector<tessellator::Polyline> dashed;
        if (total > 0) {
            float position = 0;
            for (std::size_t i = 0;; ++i) {
                // With the pattern { 4, 2 } and a total of 9, the pieces 0..4 and 6..9 are drawn.
                // Parity follows i, not the pattern index, so an odd pattern swaps its roles each
                // round: { 5 } over 12 draws 0..5 and 10..12.
                float end = std::min(position + pattern[i % pattern.size()].value, total);
                if (i % 2 == 0)
                    for (auto& piece : tessellator::extract(lines, position, end))
                        dashed.push_back(std::move(piece));
                if (end >= total)
                    break;
                position = end;
            }
        }
        lines = std::move(dashed);
    }
    auto geometry = tessellator::stroke(lines, *m_stroke);
    if (!geometry)
        return geometry.error().context("the path could not be stroked");
    return path_from_geometry(*geometry);
}

}

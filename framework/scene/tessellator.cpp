/*
 * Turns curved outlines into straight polylines, measures and cuts those, and covers them with
 * indexed triangles. Curves must go through flatten first, since length, extract, fill and stroke
 * see only points. Stroking builds a small polygon per straight piece and per join and hands them
 * all to fill, so the slab sweep in fill is where triangles are made. No state is kept between
 * calls. When fill or stroke comes across a point that is not finite, it returns an error instead
 * of geometry.
 */
#include "framework/scene/tessellator.h"

#include <algorithm>
#include <cmath>

namespace ivra::tessellator {

namespace {

Vec lerp(Vec a, Vec b, float t) { return { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t }; }
float distance(Vec a, Vec b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Enough straight pieces that no piece strays more than `tolerance` from the curve. The bound
// uses the second differences of the control polygon.
int pieces_for(float deviation, float tolerance)
{
    // Zero means the curve is already straight. The negated test also catches NaN, which clamp
    // would let through to the cast to int.
    if (!(deviation > 0))
        return 1;
    // A chord over a parameter step h strays at most h² · deviation / 8, where deviation bounds
    // the second derivative; h = 1/n gives this n. A deviation of 80 at tolerance 0.1 needs
    // sqrt(80 / 0.8) = 10 pieces.
    float n = std::ceil(std::sqrt(deviation / (8 * tolerance)));
    return static_cast<int>(std::clamp(n, 1.0f, 4096.0f));
}

// Appends only the points after `from`, which the caller has already stored; hence the loops start
// at 1.
void flatten_segment(Vec from, Segment const& s, float tolerance, std::vector<Vec>& out)
{
    switch (s.kind) {
    case Segment::Kind::Line:
        out.push_back(s.to);
        return;
    case Segment::Kind::Quadratic: {
        // The second derivative of a quadratic is constant: twice this second difference.
        float dev = 2 * distance({ 0, 0 }, { from.x - 2 * s.control1.x + s.to.x, from.y - 2 * s.control1.y + s.to.y });
        int n = pieces_for(dev, tolerance);
        for (int i = 1; i <= n; ++i) {
            float t = static_cast<float>(i) / static_cast<float>(n);
            out.push_back(lerp(lerp(from, s.control1, t), lerp(s.control1, s.to, t), t));
        }
        return;
    }
    case Segment::Kind::Cubic: {
        Vec d1 { from.x - 2 * s.control1.x + s.control2.x, from.y - 2 * s.control1.y + s.control2.y };
        Vec d2 { s.control1.x - 2 * s.control2.x + s.to.x, s.control1.y - 2 * s.control2.y + s.to.y };
        // A cubic's second derivative runs linearly from 6 · d1 to 6 · d2, so the longer of the
        // two bounds it everywhere.
        float dev = 6 * std::max(distance({ 0, 0 }, d1), distance({ 0, 0 }, d2));
        int n = pieces_for(dev, tolerance);
        for (int i = 1; i <= n; ++i) {
            float t = static_cast<float>(i) / static_cast<float>(n);
            Vec a = lerp(from, s.control1, t), b = lerp(s.control1, s.control2, t), c = lerp(s.control2, s.to, t);
            out.push_back(lerp(lerp(a, b, t), lerp(b, c, t), t));
        }
        return;
    }
    }
}

bool finite(Vec p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A side stored with its smaller y on top. Winding is 1 where the outline ran towards larger y and
// -1 where it ran back. fill drops horizontal sides beforehand, so x_at does not divide by a zero
// height. Its clamps return the exact end point, so edges sharing a vertex agree on its x.
struct Edge {
    Vec top;
    Vec bottom;
    int winding;
    float x_at(float y) const
    {
        if (y <= top.y)
            return top.x;
        if (y >= bottom.y)
            return bottom.x;
        return top.x + (bottom.x - top.x) * ((y - top.y) / (bottom.y - top.y));
    }
};

// Shoelace sum, of which stroke needs only the sign. The points (0,0), (1,0), (1,1) give +0.5.
double signed_area(std::vector<Vec> const& polygon)
{
    double area = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        Vec a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return area / 2;
}

}

void Outline::transform(Transform const& t)
{
    for (auto& sub : sub_paths) {
        sub.start = t.apply(sub.start);
        for (auto& s : sub.segments) {
            s.control1 = t.apply(s.control1);
            s.control2 = t.apply(s.control2);
            s.to = t.apply(s.to);
        }
    }
}

std::vector<Polyline> flatten(Outline const& outline, float tolerance)
{
    std::vector<Polyline> lines;
    for (auto const& sub : outline.sub_paths) {
        // The closing piece is not stored as a point; only the flag carries it.
        Polyline line { { sub.start }, sub.closed };
        Vec current = sub.start;
        for (auto const& s : sub.segments) {
            flatten_segment(current, s, tolerance, line.points);
            current = s.to;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {
// The pieces of one polyline, closing piece included.
template<typename F>
void for_each_piece(Polyline const& line, F&& f)
{
    for (std::size_t i = 0; i + 1 < line.points.size(); ++i)
        f(line.points[i], line.points[i + 1]);
    if (line.closed && line.points.size() > 1)
        f(line.points.back(), line.points.front());
}
}

float length(std::vector<Polyline> const& lines)
{
    double total = 0;
    for (auto const& line : lines)
        for_each_piece(line, [&](Vec a, Vec b) { total += distance(a, b); });
    return static_cast<float>(total);
}

// Distances run on from one line to the next, closing pieces included. For the points (0,0),
// (10,0), (10,10), the range 8 to 13 gives (8,0), (10,0), (10,3).
std::vector<Polyline> extract(std::vector<Polyline> const& lines, float from, float to)
{
    std::vector<Polyline> out;
    double position = 0;
    Polyline current;
    auto flush = [&] {
        if (current.points.size() > 1)
            out.push_back(std::move(current));
        current = {};
    };
    for (auto const& line : lines) {
        for_each_piece(line, [&](Vec a, Vec b) {
            double piece = distance(a, b);
            double start = position, end = position + piece;
            position = end;
            // The zero-length test keeps the divisions below from dividing by zero.
            if (end <= from || start >= to || piece == 0)
                return;
            float t0 = static_cast<float>(std::max(0.0, (from - start) / piece));
            float t1 = static_cast<float>(std::min(1.0, (to - start) / piece));
            Vec p0 = lerp(a, b, t0), p1 = lerp(a, b, t1);
            if (current.points.empty())
                current.points.push_back(p0);
            current.points.push_back(p1);
        });
        // A new sub-path starts a new piece even when the dash goes on.
        flush();
    }
    flush();
    return out;
}

// Lines are taken as closed whatever their flag says; those with fewer than three points enclose
// nothing and are skipped. All pairs of edges are compared, so the cost grows at least with the
// square of their number.
base::Result<Geometry> fill(std::vector<Polyline> const& lines)
{
    std::vector<Edge> edges;
    std::vector<float> ys;
    for (auto const& line : lines) {
        if (line.points.size() < 3)
            continue;
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            Vec a = line.points[i], b = line.points[(i + 1) % line.points.size()];
            if (!finite(a) || !finite(b))
                return base::Error::invalid_input("the outline has a point that is not finite");
            // Recorded for horizontal sides too, so each vertex height becomes a slab border.
            ys.push_back(a.y);
            if (a.y == b.y)
                continue;
            edges.push_back(a.y < b.y ? Edge { a, b, 1 } : Edge { b, a, -1 });
        }
    }
    // Crossings split slabs so that edges never swap places inside one.
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            Edge const& p = edges[i];
            Edge const& q = edges[j];
            float lo = std::max(p.top.y, q.top.y), hi = std::min(p.bottom.y, q.bottom.y);
            if (!(lo < hi))
                continue;
            float d_lo = p.x_at(lo) - q.x_at(lo), d_hi = p.x_at(hi) - q.x_at(hi);
            // Only a strict change of side counts. A gap of zero at lo or hi means the edges meet
            // at the height of an end point, which is already in ys.
            if ((d_lo < 0) == (d_hi < 0) || d_lo == 0 || d_hi == 0)
                continue;
            // The gap is linear in y: going from -2 at y = 0 to 6 at y = 8, it vanishes at 0 + 8 ·
            // (-2 / -8) = 2.
            ys.push_back(lo + (hi - lo) * (d_lo / (d_lo - d_hi)));
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Geometry out;
    struct Crossing {
        float mid;
        float at_top;
        float at_bottom;
        int winding;
    };
    std::vector<Crossing> crossings;
    auto emit = [&](Vec a, Vec b, Vec c) {
        auto base_index = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.insert(out.vertices.end(), { a, b, c });
        out.indices.insert(out.indices.end(), { base_index, base_index + 1, base_index + 2 });
    };
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        float y0 = ys[k], y1 = ys[k + 1];
        float ym = y0 + (y1 - y0) / 2;
        crossings.clear();
        // Every end point is a slab border, so an edge either spans the slab or stays out of it.
        for (auto const& e : edges)
            if (e.top.y <= y0 && e.bottom.y >= y1)
                crossings.push_back({ e.x_at(ym), e.x_at(y0), e.x_at(y1), e.winding });
        // Edges that meet on a border have the same x there; the middle of the slab tells them
        // apart.
        std::sort(crossings.begin(), crossings.end(), [](Crossing const& a, Crossing const& b) { return a.mid < b.mid; });
        int winding = 0;
        Crossing const* left = nullptr;
        for (auto const& c : crossings) {
            int before = winding;
            winding += c.winding;
            // A run opens when the winding leaves zero and closes when it returns; a change from 1
            // to 2 lies inside. `left` points into crossings, which must not change until the slab
            // is done.
            if (before == 0 && winding != 0)
                left = &c;
            else if (before != 0 && winding == 0 && left) {
                Vec a { left->at_top, y0 }, b { c.at_top, y0 }, cc { c.at_bottom, y1 }, d { left->at_bottom, y1 };
                // Where the two sides meet in a point, that end has no width and its triangle is
                // left out.
                if (b.x > a.x)
                    emit(a, b, cc);
                if (cc.x > d.x)
                    emit(a, cc, d);
            }
        }
    }
    return out;
}

base::Result<Geometry> stroke(std::vector<Polyline> const& lines, StrokeOptions const& options)
{
    float half = options.line_width / 2;
    std::vector<Polyline> pieces;
    // fill adds up windings, so overlapping pieces of opposite direction would cancel to 0 and
    // leave a hole. With one common direction they add up to 2 and stay covered.
    auto add = [&](std::vector<Vec> polygon) {
        if (signed_area(polygon) < 0)
            std::reverse(polygon.begin(), polygon.end());
        pieces.push_back(Polyline { std::move(polygon), true });
    };
    if (!(half > 0))
        return Geometry {};
    for (auto const& raw : lines) {
        // Repeated points carry no direction.
        Polyline line { {}, raw.closed };
        for (Vec p : raw.points) {
            if (!finite(p))
                return base::Error::invalid_input("the outline has a point that is not finite");
            if (line.points.empty() || distance(line.points.back(), p) > 0)
                line.points.push_back(p);
        }
        if (line.closed && line.points.size() > 1 && distance(line.points.back(), line.points.front()) == 0)
            line.points.pop_back();
        std::size_t n = line.points.size();
        if (n < 2)
            continue;
        std::size_t piece_count = line.closed ? n : n - 1;
        // Half the line width at right angles to piece i. Dropping repeated points above keeps len
        // from being zero. For width 2 from (0,0) to (10,0) it is (0,1), so the piece covers y
        // from -1 to 1.
        auto normal = [&](std::size_t i) {
            Vec a = line.points[i], b = line.points[(i + 1) % n];
            float len = distance(a, b);
            return Vec { -(b.y - a.y) / len * half, (b.x - a.x) / len * half };
        };
        for (std::size_t i = 0; i < piece_count; ++i) {
            Vec a = line.points[i], b = line.points[(i + 1) % n], m = normal(i);
            add({ { a.x + m.x, a.y + m.y }, { b.x + m.x, b.y + m.y }, { b.x - m.x, b.y - m.y }, { a.x - m.x, a.y - m.y } });
        }
        // Joins at every inner point, and at the start of a closed line.
        for (std::size_t j = line.closed ? 0 : 1; j < (line.closed ? n : n - 1); ++j) {
            std::size_t before = (j + n - 1) % n;
            Vec p = line.points[j], n0 = normal(before), n1 = normal(j);
            float cross = n0.x * n1.y - n0.y * n1.x;
            // Parallel pieces, whether going straight on or doubling back, get no join polygon.
            if (cross == 0)
                continue;
            // The outer side is where the normals point away from the turn.
            float side = cross > 0 ? -1.0f : 1.0f;
            Vec o0 { p.x + side * n0.x, p.y + side * n0.y }, o1 { p.x + side * n1.x, p.y + side * n1.y };
            float cos_theta = (n0.x * n1.x + n0.y * n1.y) / (half * half);
            // The miter ratio is 1 / sin(φ/2) for the angle φ between the pieces.
            float sin_half = std::sqrt(std::max(0.0f, (1 + cos_theta) / 2));
            // For a right-angle turn from +x to +y with half = 1, cos_theta is 0 and the ratio
            // 1.414, so the tip lands at p + (1, -1). The first test avoids a division by zero.
            if (sin_half > 0 && 1 / sin_half <= options.miter_limit) {
                Vec mid { (n0.x + n1.x) / 2, (n0.y + n1.y) / 2 };
                float mid_len = distance({ 0, 0 }, mid);
                float reach = half / std::sqrt(std::max(1e-12f, (1 + cos_theta) / 2));
                Vec tip { p.x + side * mid.x / mid_len * reach, p.y + side * mid.y / mid_len * reach };
                add({ p, o0, tip, o1 });
            } else
                add({ p, o0, o1 });
        }
    }
    return fill(pieces);
}

}

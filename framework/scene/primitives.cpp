/*
 * Grows a path triangle by triangle, keeping its bounds around all of them, and makes scaled
 * copies of it.
 */
#include "framework/scene/primitives.h"

#include "framework/value/geometry.h"

namespace ivra::scene {

Path Path::starting_at(ScaledPoint start)
{
    Path path;
    path.bounds = { start, {} };
    path.start = start;
    path.current = start;
    return path;
}

void Path::push_triangle(const ScaledPoint (&xy)[3], const ScaledPoint (&st)[3])
{
    using geometry::total_max;
    using geometry::total_min;
    float x0 = bounds.left(), y0 = bounds.top(), x1 = bounds.right(), y1 = bounds.bottom();
    for (auto const& p : xy) {
        x0 = total_min(x0, p.x), y0 = total_min(y0, p.y);
        x1 = total_max(x1, p.x), y1 = total_max(y1, p.y);
    }
    // Bounds hold an origin and a size, so the far edges are turned back into extents: from (2,
    // 3), the triangle (0, 0), (10, 0), (0, 5) gives origin (0, 0) and size 10 by 5.
    bounds = { { x0, y0 }, { x1 - x0, y1 - y0 } };
    for (int i = 0; i < 3; ++i)
        vertices.push_back(PathVertex { xy[i], st[i], {} });
}

Path Path::scale(float factor) const
{
    Path scaled = *this;
    for (auto& v : scaled.vertices) {
        // st_position stays as it is, being a curve coordinate and not a length.
        v.xy_position = v.xy_position.scale(factor);
        v.content_mask = v.content_mask.scale(factor);
    }
    scaled.bounds = bounds.scale(factor);
    scaled.content_mask = content_mask.scale(factor);
    scaled.start = start.scale(factor);
    scaled.current = current.scale(factor);
    return scaled;
}

}

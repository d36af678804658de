#pragma once

#include <optional>
#include <vector>

#include "base/error.h"
#include "framework/scene/primitives.h"
#include "framework/scene/tessellator.h"

namespace ivra {

// Records a vector outline with SVG-style commands and breaks it into the triangles of a scene
// path. Built in logical pixels; the window scales the result when it paints it.
class PathBuilder {
public:
    static PathBuilder fill();
    static PathBuilder stroke(Pixels line_width);

    PathBuilder&& move_to(Point<Pixels> to) &&;
    PathBuilder&& line_to(Point<Pixels> to) &&;
    PathBuilder&& curve_to(Point<Pixels> control, Point<Pixels> to) &&;
    PathBuilder&& cubic_bezier_to(Point<Pixels> control1, Point<Pixels> control2, Point<Pixels> to) &&;
    PathBuilder&& close() &&;
    // Drawn and gap lengths taking turns, starting with a drawn one; only strokes read it.
    PathBuilder&& dash_array(std::vector<Pixels> pattern) &&;
    PathBuilder&& transform(tessellator::Transform transform) &&;

    void move_to(Point<Pixels> to) &;
    void line_to(Point<Pixels> to) &;
    void curve_to(Point<Pixels> control, Point<Pixels> to) &;
    void cubic_bezier_to(Point<Pixels> control1, Point<Pixels> control2, Point<Pixels> to) &;
    void close() &;
    void dash_array(std::vector<Pixels> pattern) &;

    base::Result<scene::Path> build() &&;

private:
    tessellator::SubPath& current();
    std::optional<tessellator::StrokeOptions> m_stroke;
    tessellator::Outline m_outline;
    std::optional<std::vector<Pixels>> m_dash_array;
    std::optional<tessellator::Transform> m_transform;
    tessellator::Vec m_cursor;
};

// The path of a vertex list and a triangle index list; a trailing group of fewer than three
// indices is ignored.
scene::Path path_from_geometry(tessellator::Geometry const& geometry);

}

/*
 * Builds paths through PathBuilder and checks their triangles against cairo's rendering of the
 * same outline, against spans measured on a scanline, and against exact bounds, areas and counts.
 * For cairo, an outline is described twice: the built triangles are painted into one alpha mask,
 * cairo's own stroke or fill into another, and the difference is taken as a share of the
 * reference's coverage. The helpers that take a path read its vertices in consecutive groups of
 * three. Two masks can be compared only if they have the same size.
 */
#include "framework/scene/path_builder.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

using namespace ivra;
using tessellator::Geometry;
using tessellator::Vec;

namespace {

Point<Pixels> pt(float x, float y) { return { px(x), px(y) }; }

// Each triangle counts with its absolute area, so its direction does not matter. An overlap raises
// the sum above the area of the outline and a gap lowers it.
double triangle_area(scene::Path const& path)
{
    double area = 0;
    for (std::size_t i = 0; i + 2 < path.vertices.size(); i += 3) {
        auto a = path.vertices[i].xy_position, b = path.vertices[i + 1].xy_position, c = path.vertices[i + 2].xy_position;
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    }
    return area;
}

// Horizontal extent covered by the triangles on the scanline y.
std::vector<std::pair<float, float>> runs_at(scene::Path const& path, float y)
{
    std::vector<std::pair<float, float>> spans;
    for (std::size_t i = 0; i + 2 < path.vertices.size(); i += 3) {
        // The infinities stand for an empty span: a triangle that the scanline misses keeps lo
        // above hi and is dropped below.
        float lo = INFINITY, hi = -INFINITY;
        for (int e = 0; e < 3; ++e) {
            auto a = path.vertices[i + e].xy_position, b = path.vertices[i + (e + 1) % 3].xy_position;
            // A positive product means both ends lie on the same side of y. A horizontal edge
            // would divide by zero below, and nothing is lost without it, because the other two
            // edges pass through its end points.
            if ((a.y - y) * (b.y - y) > 0 || a.y == b.y)
                continue;
            float x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
        if (lo < hi)
            spans.emplace_back(lo, hi);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<float, float>> merged;
    for (auto s : spans) {
        // Neighbouring triangles meet only up to rounding, so gaps of up to 0.001 are closed. The
        // spans are sorted by their start, so comparing with the last merged one is enough.
        if (!merged.empty() && s.first <= merged.back().second + 1e-3f)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

// Coverage from 0 to 255, stored row by row without padding: pixel (x, y) is at y * width + x.
struct Mask {
    int width, height;
    std::vector<unsigned char> alpha;
};

// Each call draws on a new, transparent surface. Cairo's default source is opaque black, so the
// alpha left behind is the coverage of whatever `draw` paints.
Mask rasterise(int width, int height, std::function<void(cairo_t*)> const& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the flush has to come before the pixels are read.
    cairo_surface_flush(surface);
    Mask mask { width, height, std::vector<unsigned char>(static_cast<std::size_t>(width * height)) };
    // Rows may be padded, so the stride and not the width leads from one row to the next. The data
    // belongs to the surface and has to be copied before the surface is destroyed.
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.alpha[static_cast<std::size_t>(y * width + x)] = data[y * stride + x];
    cairo_surface_destroy(surface);
    return mask;
}

Mask rasterise_path(scene::Path const& path, int width, int height)
{
    // All triangles go into a single path and a single fill. Filled one at a time, a pixel halved
    // by a shared edge would get 0.5 and then half of the rest, 0.75 in all, and show as a seam.
    return rasterise(width, height, [&](cairo_t* cr) {
        for (std::size_t i = 0; i + 2 < path.vertices.size(); i += 3) {
            cairo_move_to(cr, path.vertices[i].xy_position.x, path.vertices[i].xy_position.y);
            cairo_line_to(cr, path.vertices[i + 1].xy_position.x, path.vertices[i + 1].xy_position.y);
            cairo_line_to(cr, path.vertices[i + 2].xy_position.x, path.vertices[i + 2].xy_position.y);
            cairo_close_path(cr);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

// Differing coverage relative to the reference's coverage.
double difference(Mask const& ours, Mask const& reference)
{
    // A reference of 255, 255 against 255, 204 gives 51 / 510 = 0.1. With an empty reference the
    // plain sum is returned instead of dividing by zero, and it is 0 only if our mask is empty
    // too.
    double diff = 0, total = 0;
    for (std::size_t i = 0; i < ours.alpha.size(); ++i) {
        diff += std::abs(int(ours.alpha[i]) - int(reference.alpha[i]));
        total += reference.alpha[i];
    }
    return total == 0 ? diff : diff / total;
}

// One outline described twice: to our builder and to cairo.
struct Shape {
    std::string name;
    std::function<void(PathBuilder&)> ours;
    // Draws the outline and strokes it, passing the dash offset where a sub-path starts.
    std::function<void(cairo_t*, std::function<void(double)> const&)> theirs;
};

// Both descriptions of a shape must visit the same points in the same order, because dashes are
// laid from the first point along the direction of drawing.
std::vector<Shape> shapes()
{
    auto circle_ours = [](PathBuilder& b, float cx, float cy, float r) {
        // Must stay equal to the factor in circle_theirs, or the two circles no longer follow the
        // same curve.
        const float k = 0.5522848f * r;
        b.move_to(pt(cx + r, cy));
        b.cubic_bezier_to(pt(cx + r, cy + k), pt(cx + k, cy + r), pt(cx, cy + r));
        b.cubic_bezier_to(pt(cx - k, cy + r), pt(cx - r, cy + k), pt(cx - r, cy));
        b.cubic_bezier_to(pt(cx - r, cy - k), pt(cx - k, cy - r), pt(cx, cy - r));
        b.cubic_bezier_to(pt(cx + k, cy - r), pt(cx + r, cy - k), pt(cx + r, cy));
        b.close();
    };
    auto circle_theirs = [](cairo_t* cr, float cx, float cy, float r) {
        const double k = 0.5522848 * r;
        cairo_move_to(cr, cx + r, cy);
        cairo_curve_to(cr, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
        cairo_curve_to(cr, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
        cairo_curve_to(cr, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
        cairo_curve_to(cr, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
        cairo_close_path(cr);
    };
    // The circle entry copies the helpers into its lambdas, since those run after this function
    // has returned. In the sharp corner the pieces meet at about 11 degrees, a miter ratio of
    // about 10, so the limit of 4 forces a bevel.
    return {
        { "straight line", [](PathBuilder& b) { b.move_to(pt(10, 20)); b.line_to(pt(110, 60)); },
            [](cairo_t* cr, auto& stroke) { cairo_move_to(cr, 10, 20); cairo_line_to(cr, 110, 60); stroke(0); } },
        { "right-angle corner", [](PathBuilder& b) { b.move_to(pt(10, 10)); b.line_to(pt(90, 10)); b.line_to(pt(90, 90)); },
            [](cairo_t* cr, auto& stroke) { cairo_move_to(cr, 10, 10); cairo_line_to(cr, 90, 10); cairo_line_to(cr, 90, 90); stroke(0); } },
        { "sharp corner past the miter limit", [](PathBuilder& b) { b.move_to(pt(10, 30)); b.line_to(pt(110, 40)); b.line_to(pt(10, 50)); },
            [](cairo_t* cr, auto& stroke) { cairo_move_to(cr, 10, 30); cairo_line_to(cr, 110, 40); cairo_line_to(cr, 10, 50); stroke(0); } },
        { "closed triangle", [](PathBuilder& b) { b.move_to(pt(20, 20)); b.line_to(pt(100, 30)); b.line_to(pt(50, 100)); b.close(); },
            [](cairo_t* cr, auto& stroke) { cairo_move_to(cr, 20, 20); cairo_line_to(cr, 100, 30); cairo_line_to(cr, 50, 100); cairo_close_path(cr); stroke(0); } },
        { "quadratic curve", [](PathBuilder& b) { b.move_to(pt(10, 100)); b.curve_to(pt(60, -20), pt(110, 100)); },
            [](cairo_t* cr, auto& stroke) {
                // The same quadratic as a cubic.
                cairo_move_to(cr, 10, 100);
                // Each cubic control point lies two thirds of the way from an end point to the
                // quadratic's control point (60, -20), which gives about (43.3, 20) and (76.7,
                // 20).
                cairo_curve_to(cr, 10 + 2.0 / 3 * 50, 100 + 2.0 / 3 * -120, 110 + 2.0 / 3 * -50, 100 + 2.0 / 3 * -120, 110, 100);
                stroke(0);
            } },
        { "circle", [=](PathBuilder& b) { circle_ours(b, 60, 60, 40); }, [=](cairo_t* cr, auto& stroke) { circle_theirs(cr, 60, 60, 40); stroke(0); } },
        { "two sub-paths", [](PathBuilder& b) { b.move_to(pt(10, 10)); b.line_to(pt(100, 10)); b.move_to(pt(10, 50)); b.line_to(pt(100, 90)); },
            // The dash pattern runs on across sub-paths: the second starts 90 pixels into it.
            [](cairo_t* cr, auto& stroke) {
                cairo_move_to(cr, 10, 10);
                cairo_line_to(cr, 100, 10);
                // Cairo starts its dashes afresh at each sub-path, so the two are stroked
                // separately, each with its own offset. Stroking also clears the current path, so
                // the first line is not drawn again.
                stroke(0);
                cairo_move_to(cr, 10, 50);
                cairo_line_to(cr, 100, 90);
                stroke(90);
            } },
    };
}

}

// Strokes every shape in every style: a thin and a wide solid line, then dash patterns of two and
// of four entries.
TEST(PathBuilder, StrokesCoverWhatCairoCovers)
{
    struct Style {
        float width;
        std::vector<float> dashes;
    };
    for (auto const& style : std::initializer_list<Style> { { 1, {} }, { 6, {} }, { 3, { 8, 4 } }, { 2.5f, { 4, 2, 1, 3 } } })
        for (auto const& shape : shapes()) {
            auto builder = PathBuilder::stroke(px(style.width));
            shape.ours(builder);
            if (!style.dashes.empty()) {
                std::vector<Pixels> pattern;
                for (float d : style.dashes)
                    pattern.push_back(px(d));
                builder.dash_array(pattern);
            }
            auto path = std::move(builder).build();
            ASSERT_TRUE(path.has_value()) << shape.name;
            Mask ours = rasterise_path(*path, 128, 128);
            Mask theirs = rasterise(128, 128, [&](cairo_t* cr) {
                // The builder flattens strokes to a tenth of a pixel and dashed ones, which it
                // measures, to a hundredth.
                cairo_set_tolerance(cr, style.dashes.empty() ? 0.1 : 0.01);
                cairo_set_line_width(cr, style.width);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                // The default of StrokeOptions is also 4. A different limit here would turn some
                // corners from miters into bevels, or the reverse.
                cairo_set_miter_limit(cr, 4);
                std::vector<double> dashes(style.dashes.begin(), style.dashes.end());
                shape.theirs(cr, [&](double offset) {
                    // A count of zero switches dashing off in cairo, so the solid styles can take
                    // the same route.
                    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), offset);
                    cairo_stroke(cr);
                });
            });
            // Flattening may move an edge by a tenth of a pixel, which weighs more on thin lines.
            EXPECT_LT(difference(ours, theirs), std::max(0.03, 0.08 / style.width)) << shape.name << ", width " << style.width << ", " << style.dashes.size() << " dash entries";
        }
}

TEST(PathBuilder, FillsWithTheNonZeroRule)
{
    // Takes the drawing calls as parameters so that the builder and cairo receive the same five
    // corners.
    auto star = [](auto&& move, auto&& line) {
        for (int i = 0; i < 5; ++i) {
            // Each step turns by 4π/5, or 144 degrees, so five steps go round the centre twice.
            // The inner pentagon has winding 2, which the non-zero rule fills and an even-odd rule
            // would leave open.
            double angle = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
            double x = 64 + 50 * std::cos(angle), y = 64 + 50 * std::sin(angle);
            if (i == 0)
                move(x, y);
            else
                line(x, y);
        }
    };
    auto builder = PathBuilder::fill();
    star([&](double x, double y) { builder.move_to(pt(float(x), float(y))); }, [&](double x, double y) { builder.line_to(pt(float(x), float(y))); });
    builder.close();
    // A second, overlapping square adds to the union rather than cutting a hole.
    builder.move_to(pt(5, 5));
    builder.line_to(pt(40, 5));
    builder.line_to(pt(40, 40));
    builder.line_to(pt(5, 40));
    builder.close();
    auto path = std::move(builder).build();
    ASSERT_TRUE(path.has_value());
    Mask theirs = rasterise(128, 128, [&](cairo_t* cr) {
        star([&](double x, double y) { cairo_move_to(cr, x, y); }, [&](double x, double y) { cairo_line_to(cr, x, y); });
        cairo_close_path(cr);
        // The same square as the builder's, from 5 to 5 + 35 = 40 on both axes.
        cairo_rectangle(cr, 5, 5, 35, 35);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
    EXPECT_LT(difference(rasterise_path(*path, 128, 128), theirs), 0.01);
}

TEST(PathBuilder, DashesAStraightLine)
{
    // The runs are the x ranges of the dashes on a line of length 10. The pattern 3, 1, 1, 1 is 6
    // long and starts again at x = 6, so its third dash covers 6 to 9 and the next gap takes up
    // the rest.
    struct Case {
        std::vector<float> pattern;
        std::vector<std::pair<float, float>> runs;
    };
    for (auto const& [pattern, runs] : std::initializer_list<Case> {
             { { 4, 2 }, { { 0, 4 }, { 6, 10 } } },
             // Longer than the outline: one dash over all of it.
             { { 50, 1 }, { { 0, 10 } } },
             { { 3, 1, 1, 1 }, { { 0, 3 }, { 4, 5 }, { 6, 9 } } },
         }) {
        std::vector<Pixels> dashes;
        for (float d : pattern)
            dashes.push_back(px(d));
        auto path = PathBuilder::stroke(px(2)).move_to(pt(0, 0)).line_to(pt(10, 0)).dash_array(dashes).build();
        ASSERT_TRUE(path.has_value());
        // The stroke is 2 wide around y = 0 and covers y from -1 to 1, so this scanline runs
        // inside it.
        auto found = runs_at(*path, 0.5f);
        // Has to stop the test on a mismatch, since the loop below indexes `found` by the size of
        // `runs`.
        ASSERT_EQ(found.size(), runs.size()) << pattern.size();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_NEAR(found[i].first, runs[i].first, 1e-3);
            EXPECT_NEAR(found[i].second, runs[i].second, 1e-3);
        }
    }
}

TEST(PathBuilder, EmptyOutlinesGiveTheEmptyPath)
{
    auto empty_fill = PathBuilder::fill().build();
    auto empty_stroke = PathBuilder::stroke(px(1)).build();
    // Here there is a segment, but both its ends coincide, so the dash pattern has no length to
    // run along. The result must still be a success with an empty path, not an error.
    auto zero_length = PathBuilder::stroke(px(1)).move_to(pt(5, 5)).line_to(pt(5, 5)).dash_array({ px(2), px(1) }).build();
    for (auto const* path : { &empty_fill, &empty_stroke, &zero_length }) {
        ASSERT_TRUE(path->has_value());
        EXPECT_TRUE((*path)->vertices.empty());
        EXPECT_EQ((*path)->bounds, scene::ScaledBounds {});
    }
}

TEST(PathBuilder, TransformsTheOutline)
{
    // Maps (x, y) to (2x + 100, 2y + 50). The corner (10, 5) goes to (120, 60), so the 10 by 5
    // rectangle becomes 20 by 10 with an area of 200.
    tessellator::Transform twice_and_moved { 2, 0, 0, 2, 100, 50 };
    auto path = PathBuilder::fill().move_to(pt(0, 0)).line_to(pt(10, 0)).line_to(pt(10, 5)).line_to(pt(0, 5)).close().transform(twice_and_moved).build();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->bounds, (scene::ScaledBounds { { 100, 50 }, { 20, 10 } }));
    EXPECT_NEAR(triangle_area(*path), 200, 1e-3);
}

TEST(PathBuilder, MakesTrianglesFromIndexGroups)
{
    // Seven indices make two whole triangles; the last index starts a third that is never
    // completed and must be dropped. The four shared vertices are written out once per use, which
    // gives six.
    Geometry geometry { { { 0, 0 }, { 4, 0 }, { 0, 4 }, { 4, 4 } }, { 0, 1, 2, 1, 3, 2, 3 } };
    auto path = path_from_geometry(geometry);
    ASSERT_EQ(path.vertices.size(), 6u);
    EXPECT_EQ(path.bounds, (scene::ScaledBounds { { 0, 0 }, { 4, 4 } }));
    for (auto const& v : path.vertices)
        EXPECT_EQ(v.st_position, (scene::ScaledPoint { 0, 1 }));
}

TEST(PathBuilderDeathTest, StopsOnAnIndexOutsideTheVertices)
{
    // Index 5 is out of range for three vertices. The call has to end the process with a message
    // containing "vertices", which the death test looks for in the child's error output.
    Geometry geometry { { { 0, 0 }, { 4, 0 }, { 0, 4 } }, { 0, 1, 5 } };
    EXPECT_DEATH(path_from_geometry(geometry), "vertices");
}

TEST(PathBuilder, RefusesAPointThatIsNotFinite)
{
    // The outline needs its three points: tessellator::fill skips shorter lines before it looks
    // for values that are not finite.
    auto path = PathBuilder::fill().move_to(pt(0, 0)).line_to(pt(NAN, 0)).line_to(pt(0, 5)).close().build();
    ASSERT_FALSE(path.has_value());
    EXPECT_NE(path.error().text().find("not finite"), std::string::npos);
}

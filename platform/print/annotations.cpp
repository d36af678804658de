/*
 * Turns a page's printable annotations into ordinary drawings. For an annotation that passes the
 * flag test, one step picks the appearance stream, the next computes the matrix that fits it to
 * the rectangle, and the loop then adds a drawing line and a resource entry under the same name.
 * An empty optional from either step skips the annotation. An error ends the whole call, with
 * earlier annotations already added to the caller's content and resources.
 */
#include "platform/print/annotations.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "platform/print/matrix.h"

namespace ulvo_platform::print::linux::sheets {

using base::Error;
using base::Result;
using pdf::Object;

namespace {

// /F is a set of bits: 4 is drawn, 6 is printable but hidden and so skipped, 20 is drawn and kept
// upright.
constexpr long long HIDDEN = 2;
constexpr long long PRINT = 4;
constexpr long long NO_ROTATE = 16;

// The appearance stream to draw, or none when the annotation is left out.
Result<std::optional<Object>> appearance(Object annotation)
{
    auto subtype = TRY(pdf::required(annotation, "/Subtype"));
    if (!subtype.isName())
        return pdf::type_error("Name", subtype);
    Object normal = Object::newNull();
    if (annotation.hasKey("/AP")) {
        auto ap = TRY(pdf::dictionary(annotation.getKey("/AP")));
        if (ap.hasKey("/N"))
            normal = ap.getKey("/N");
    }
    // A missing /AP, a missing /N and a null entry all end up here.
    if (normal.isNull()) {
        auto name = subtype.getName().substr(1);
        if (name == "Link" || name == "Popup")
            return std::nullopt;
        return Error::invalid_data(fmt::format("a printable {} annotation has no appearance", base::from_utf8_lossy(name)));
    }
    if (normal.isStream())
        return normal;
    if (!normal.isDictionary())
        return pdf::type_error("Dictionary", normal);
    if (!annotation.hasKey("/AS"))
        return Error::invalid_data("an annotation with states names none");
    auto state = annotation.getKey("/AS");
    if (!state.isName())
        return pdf::type_error("Name", state);
    // A state without an entry shows nothing: a check box with /AS /Off and only a /Yes stream is
    // left out.
    if (!normal.hasKey(state.getName()))
        return std::nullopt;
    auto chosen = normal.getKey(state.getName());
    // States name their appearance streams; a stream cannot be written in place.
    if (!chosen.isIndirect())
        return pdf::type_error("Reference", chosen);
    return chosen;
}

// Undoes the page's turn about the annotation's top-left corner, so the annotation stays upright.
Matrix upright(std::int64_t rotation, double rx, double top)
{
    // Each matrix keeps the point (rx, top) fixed. For 90 with rx 100 and top 200 it is [0 1 -1 0
    // 300 100], which sends (100, 200) to (-200 + 300, 100 + 100), the same point.
    switch (rotation) {
    case 90: return { 0, 1, -1, 0, rx + top, top - rx };
    case 180: return { -1, 0, 0, -1, 2 * rx, 2 * top };
    case 270: return { 0, -1, 1, 0, rx - top, top + rx };
    default: return {};
    }
}

// The matrix that draws one printable annotation, or none when it has nothing to show.
Result<std::optional<Matrix>> placement(Object appearance_stream, Object annotation, long long flags, std::int64_t rotation)
{
    auto dict = appearance_stream.getDict();
    auto bbox = TRY(pdf::numbers(TRY(pdf::required(dict, "/BBox"))));
    auto rect = TRY(pdf::numbers(TRY(pdf::required(annotation, "/Rect"))));
    Matrix own;
    if (dict.hasKey("/Matrix")) {
        auto m = TRY(pdf::numbers(dict.getKey("/Matrix")));
        if (m.size() != 6)
            return Error::invalid_data("an appearance matrix is not six numbers");
        own = { m[0], m[1], m[2], m[3], m[4], m[5] };
    }
    if (bbox.size() != 4 || rect.size() != 4)
        return Error::invalid_data("an annotation's box is not four numbers");

    // The appearance's own matrix may turn or skew the box, so all four corners are needed to find
    // its extent.
    double corners[4][2] = { { bbox[0], bbox[1] }, { bbox[2], bbox[1] }, { bbox[0], bbox[3] }, { bbox[2], bbox[3] } };
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (auto [x, y] : corners) {
        min_x = std::min(min_x, own.x(x, y));
        max_x = std::max(max_x, own.x(x, y));
        min_y = std::min(min_y, own.y(x, y));
        max_y = std::max(max_y, own.y(x, y));
    }
    // An empty box would divide by zero below. The negated tests also turn away NaN.
    if (!(max_x - min_x > 0) || !(max_y - min_y > 0))
        return std::nullopt;

    // Maps the transformed box onto the rectangle, as viewers place appearances.
    double sx = std::abs(rect[2] - rect[0]) / (max_x - min_x);
    double sy = std::abs(rect[3] - rect[1]) / (max_y - min_y);
    // /Rect may name any two opposite corners, so the lower left one is worked out.
    double rx = std::min(rect[0], rect[2]);
    double ry = std::min(rect[1], rect[3]);
    // A box 0 0 100 50 on a rectangle 200 300 250 325 gives [0.5 0 0 0.5 200 300], so its corner
    // (100, 50) lands on (250, 325).
    Matrix onto { sx, 0, 0, sy, rx - min_x * sx, ry - min_y * sy };
    if (flags & NO_ROTATE)
        return onto.then(upright(rotation, rx, std::max(rect[1], rect[3])));
    return onto;
}

}

Result<void> flatten_annotations(Object page, std::int64_t rotation, std::string& content, Object xobjects)
{
    auto annotations = TRY(pdf::array(page.getKey("/Annots")));
    for (auto item : annotations.aitems()) {
        auto annotation = TRY(pdf::dictionary(item));
        auto flag_object = annotation.getKey("/F");
        // Without /F there is no print flag, so the annotation is skipped.
        if (!flag_object.isInteger())
            continue;
        long long flags = flag_object.getIntValue();
        if (!(flags & PRINT) || (flags & HIDDEN))
            continue;
        auto chosen = TRY(appearance(annotation));
        if (!chosen)
            continue;
        auto appearance_stream = TRY(pdf::stream(*chosen));
        auto matrix = TRY(placement(appearance_stream, annotation, flags, rotation));
        if (!matrix)
            continue;

        std::string name;
        // Entries join the same dictionary as the loop goes, so the search steps past the names
        // the page already has and those given to earlier annotations.
        for (int n = 0;; ++n) {
            name = fmt::format("UlvoAnnot{}", n);
            if (!xobjects.hasKey("/" + name))
                break;
        }
        content += draw_line(*matrix, name);
        xobjects.replaceKey("/" + name, appearance_stream);
        auto dict = appearance_stream.getDict();
        // Do needs the subtype to draw a form. This changes the annotation's own stream, not a
        // copy.
        if (!dict.hasKey("/Subtype"))
            dict.replaceKey("/Subtype", Object::newName("/Form"));
    }
    return {};
}

}

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/print/matrix.h"
#include "platform/print/pdf.h"
#include "platform/print/plan.h"

#undef linux

// Rewrites the document's PDF into exactly the sheets to print, and hands the result over as an
// in-memory file.
namespace ulvo_platform::print::linux::sheets {

// Past this a print job is a mistake, not a document: every sheet is a page object.
inline constexpr std::uint64_t MAX_SHEETS = 100000;

// The visible rectangle of a page in its own units, its unit and its turn (0, 90, 180 or 270).
struct PageBox {
    double x0 { 0 }, y0 { 0 }, x1 { 0 }, y1 { 0 };
    double user_unit { 1 };
    std::int64_t rotation { 0 };

    // The size in points before and after the turn.
    double width() const { return (x1 - x0) * user_unit; }
    double height() const { return (y1 - y0) * user_unit; }
    double shown_width() const { return rotation % 180 ? height() : width(); }
    double shown_height() const { return rotation % 180 ? width() : height(); }
    // Maps the box, scaled and turned, onto [0, shown width] × [0, shown height].
    Matrix page_matrix() const;
};

// (width, height) in points, as the page is shown.
using PageSize = std::pair<double, double>;

// One page drawn on a sheet: its 0-based index and the sheet matrix (after its page matrix).
struct Placement {
    std::uint32_t page;
    Matrix matrix;
};

base::Result<PageBox> read_page_box(pdf::Object page);

base::Result<std::vector<PageSize>> page_sizes(std::filesystem::path const& path);
// The paper for the whole document: the largest sides, turned like its largest page.
std::optional<PageSize> choose_paper(std::vector<PageSize> const& sizes);

// The placements of the chosen pages (with their boxes), one list per sheet.
base::Result<std::vector<std::vector<Placement>>> lay_out(std::vector<std::uint32_t> const& pages,
    std::vector<PageBox> const& boxes, PrintPlan const& plan);

base::Result<std::string> build_sheets(std::filesystem::path const& path, PrintPlan const& plan);

// An anonymous in-memory file "ulvo-print" holding the bytes, at offset 0. The caller owns it.
base::Result<int> print_file(std::string_view bytes);

}

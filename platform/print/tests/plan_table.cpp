/*
 * Runs a table of print plans through build_sheets and checks the finished PDFs by the colours
 * found at chosen points of each rendered sheet. A case names a fixture, a plan and either the
 * expected probes per sheet or an error message; whole and grid compute the probes.
 * check_plan_table writes each result to a file, has it checked for validity, page count, paper
 * size and remains of the source document, and then compares the colours. The caller supplies the
 * fixtures, along with whether their pages carry a corner mark and how two pages share a sheet.
 */
#include "platform/print/tests/plan_table.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "platform/print/sheets.h"
#include "platform/print/tests/test_pdf.h"

namespace ulvo_platform::print::testing {

namespace fs = std::filesystem;

namespace {

// A4 is 210 × 297 mm, at 72 points to the inch: 210 / 25.4 × 72 = 595.2756.
double const A4_W = 595.2755905511812;
double const A4_H = 841.8897637795276;

// A point of a sheet, in points from its top-left corner, and the colour expected there: a page
// index, or one of these.
constexpr int WHITE_PROBE = -1;
// The special values are negative so that they cannot clash with a page index, which starts at 0.
constexpr int BLACK_PROBE = -2;
struct Probe {
    double x, y;
    int expect;
};
using Sheet = std::vector<Probe>;

// A page shown whole at the sheet's top-left corner, w × h points as placed.
Sheet whole(int page, double w, double h, bool marked)
{
    // The second point is the middle of the area below and to the right of the page. At half scale
    // the page ends at (297.6, 420.9), and the point lies at (446.5, 631.4), where the paper must
    // be white.
    Sheet sheet { { w / 2, h / 2, page }, { w + (A4_W - w) / 2, h + (A4_H - h) / 2, WHITE_PROBE } };
    // A page as wide as the sheet leaves no such area: the point would fall on the sheet's far
    // corner.
    if (w >= A4_W - 1)
        sheet.pop_back();
    // The mark is probed 3 points in from the top left, which also shows that the page is not
    // turned. At half scale that spot is 6 points into the page.
    if (marked)
        sheet.push_back({ 3, 3, BLACK_PROBE });
    return sheet;
}

// Cells of a cols × rows grid on an A4 portrait sheet, row by row from the top-left; -1 is empty.
Sheet grid(int cols, int rows, std::vector<int> cells)
{
    // Only the centre of each cell is probed, so the margins a page leaves inside its cell do not
    // matter.
    Sheet sheet;
    double cw = A4_W / cols;
    double ch = A4_H / rows;
    for (int i = 0; i < cols * rows; ++i) {
        // Cells beyond the end of the list are expected to be white, so { 4 } on a 2 × 2 grid also
        // checks that the other three stay empty.
        int page = i < static_cast<int>(cells.size()) ? cells[i] : -1;
        sheet.push_back({ (i % cols + 0.5) * cw, (i / cols + 0.5) * ch, page < 0 ? WHITE_PROBE : page });
    }
    return sheet;
}

// fixture points into the Fixtures given to check_plan_table. When error is set, sheets is not
// looked at.
struct Case {
    std::string name;
    fs::path const* fixture;
    PrintPlan plan;
    std::vector<Sheet> sheets;
    std::string error {};
};

// Starts from a fresh A4 plan each time, so a case shows just what it changes and no change
// reaches the next case.
PrintPlan with(std::function<void(PrintPlan&)> change)
{
    auto plan = a4_plan();
    change(plan);
    return plan;
}

// Looks through every object qpdf lists, not just those the sheets use, so a key left behind in an
// unused object is found as well.
void check_no_leftovers(fs::path const& pdf, std::size_t sheets, std::string const& name)
{
    auto json = run(fmt::format("qpdf --json '{}'", pdf.string()));
    ASSERT_TRUE(json) << name;
    for (auto key : { "\"/Annots\"", "\"/Outlines\"", "\"/AcroForm\"", "\"/PageLabels\"", "\"/OpenAction\"",
             "\"/StructTreeRoot\"" })
        EXPECT_EQ(json->find(key), std::string::npos) << name << " keeps " << key;
    std::size_t page_objects = 0;
    // The closing quote keeps /Pages, the type of the page tree nodes, out of the count.
    for (auto at = json->find("\"/Type\": \"/Page\""); at != std::string::npos; at = json->find("\"/Type\": \"/Page\"", at + 1))
        ++page_objects;
    EXPECT_EQ(page_objects, sheets) << name << ": only the sheets are pages";
}

}

// Sets the paper alone; the other settings keep their defaults, which print each page once, in
// order, at full size and one to a sheet.
PrintPlan a4_plan()
{
    PrintPlan plan;
    plan.sheet_width = A4_W;
    plan.sheet_height = A4_H;
    return plan;
}

void check_plan_table(Fixtures const& f, fs::path const& out_dir)
{
    bool m = f.marked;
    auto two = f.two_up_grid;
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Ranges count pages from 0 and include both ends. Their order and repeats are kept, so 2, 0,
    // 2 gives three sheets; pages past the end fail the build when no chosen page is left.
    std::vector<Case> cases = {
        { "1-up", &f.three_a4, a4_plan(), { whole(0, A4_W, A4_H, m), whole(1, A4_W, A4_H, m), whole(2, A4_W, A4_H, m) } },
        // A landscape page turns a quarter counter-clockwise: its top-left corner comes to the bottom left.
        { "landscape 1-up", &f.landscape, a4_plan(),
            { { { A4_W / 2, A4_H / 2, 0 }, m ? Probe { 3, A4_H - 3, BLACK_PROBE } : Probe { 3, A4_H / 2, 0 } } } },
        { "half scale", &f.three_a4, with([](auto& p) { p.scale = 0.5; }),
            { whole(0, A4_W / 2, A4_H / 2, m), whole(1, A4_W / 2, A4_H / 2, m), whole(2, A4_W / 2, A4_H / 2, m) } },
        { "2-up", &f.three_a4, with([](auto& p) { p.number_up = 2; }),
            { grid(two.first, two.second, { 0, 1 }), grid(two.first, two.second, { 2 }) } },
        { "4-up", &f.three_a4, with([](auto& p) { p.number_up = 4; }), { grid(2, 2, { 0, 1, 2 }) } },
        { "6-up", &f.five_a4, with([](auto& p) { p.number_up = 6; }), { grid(2, 3, { 0, 1, 2, 3, 4 }) } },
        { "five pages 4-up", &f.five_a4, with([](auto& p) { p.number_up = 4; }),
            { grid(2, 2, { 0, 1, 2, 3 }), grid(2, 2, { 4 }) } },
        { "4-up by columns from the bottom right", &f.five_a4,
            with([](auto& p) {
                p.number_up = 4;
                // Page 0 lands at the bottom right, 1 above it, 2 at the bottom left and 3 above
                // that; read row by row from the top this is 3, 1, 2, 0.
                p.layout = { false, true, true };
            }),
            { grid(2, 2, { 3, 1, 2, 0 }), grid(2, 2, { -1, -1, -1, 4 }) } },
        { "reverse, 2 collated copies", &f.three_a4,
            with([](auto& p) {
                p.reverse = true;
                p.copies = 2;
            }),
            { whole(2, A4_W, A4_H, m), whole(1, A4_W, A4_H, m), whole(0, A4_W, A4_H, m), whole(2, A4_W, A4_H, m),
                whole(1, A4_W, A4_H, m), whole(0, A4_W, A4_H, m) } },
        { "reverse, 2 uncollated copies", &f.three_a4,
            with([](auto& p) {
                p.reverse = true;
                p.copies = 2;
                // Uncollated, the copies of a sheet follow one another: 2, 2, 1, 1, 0, 0 and not
                // 2, 1, 0, 2, 1, 0.
                p.collate = false;
            }),
            { whole(2, A4_W, A4_H, m), whole(2, A4_W, A4_H, m), whole(1, A4_W, A4_H, m), whole(1, A4_W, A4_H, m),
                whole(0, A4_W, A4_H, m), whole(0, A4_W, A4_H, m) } },
        { "even sheets", &f.five_a4, with([](auto& p) { p.page_set = PageSet::Even; }),
            { whole(1, A4_W, A4_H, m), whole(3, A4_W, A4_H, m) } },
        { "odd sheets of 2-up", &f.five_a4,
            with([](auto& p) {
                // Odd and even count sheets, not pages. Five pages two up make the sheets 0 1, 2 3
                // and 4, of which the first and third stay.
                p.page_set = PageSet::Odd;
                p.number_up = 2;
            }),
            { grid(two.first, two.second, { 0, 1 }), grid(two.first, two.second, { 4 }) } },
        { "even on one sheet", &f.three_a4,
            with([](auto& p) {
                // Three pages four up fill a single sheet, which is odd, so nothing remains.
                p.page_set = PageSet::Even;
                p.number_up = 4;
            }),
            {}, "the chosen page set leaves no sheet to print" },
        { "ranges past the end", &f.three_a4, with([](auto& p) { p.ranges = Ranges { { 5, 9 } }; }), {},
            "none of the chosen pages are in the document" },
        { "an open range", &f.three_a4, with([](auto& p) { p.ranges = Ranges { { 1, TO_LAST_PAGE } }; }),
            { whole(1, A4_W, A4_H, m), whole(2, A4_W, A4_H, m) } },
        { "a page chosen twice", &f.three_a4, with([](auto& p) { p.ranges = Ranges { { 2, 2 }, { 0, 0 }, { 2, 2 } }; }),
            { whole(2, A4_W, A4_H, m), whole(0, A4_W, A4_H, m), whole(2, A4_W, A4_H, m) } },
        { "turned half", &f.three_a4, with([](auto& p) { p.turned = true; }),
            { { { A4_W / 2, A4_H / 2, 0 }, m ? Probe { A4_W - 3, A4_H - 3, BLACK_PROBE } : Probe { 3, 3, 0 } }, whole(1, A4_W, A4_H, false),
                whole(2, A4_W, A4_H, false) } },
    };

    // Numbers the files written; cases that expect an error write none, so the number is not the
    // position in the table.
    int n = 0;
    for (auto const& c : cases) {
        auto bytes = linux::sheets::build_sheets(*c.fixture, c.plan);
        if (!c.error.empty()) {
            ASSERT_FALSE(bytes) << c.name;
            EXPECT_EQ(bytes.error().message(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().text();
        auto out = out_dir / fmt::format("plan-{}.pdf", n++);
        base::testing::write_file(out, *bytes);
        EXPECT_TRUE(qpdf_checks(out)) << c.name;
        auto info = pdf_info(out);
        // The loop below renders one page per expected sheet, so a wrong count has to stop the
        // test first.
        ASSERT_EQ(info.pages, static_cast<int>(c.sheets.size())) << c.name;
        for (auto [w, h] : info.sizes) {
            EXPECT_NEAR(w, c.plan.sheet_width, 0.01) << c.name;
            EXPECT_NEAR(h, c.plan.sheet_height, 0.01) << c.name;
        }
        check_no_leftovers(out, c.sheets.size(), c.name);
        for (std::size_t s = 0; s < c.sheets.size(); ++s) {
            // Rendering counts pages from 1, the table from 0.
            auto raster = Raster::render(out, static_cast<int>(s + 1));
            ASSERT_GT(raster.width(), 0) << c.name;
            for (auto [x, y, expect] : c.sheets[s]) {
                Rgb want = expect == WHITE_PROBE ? WHITE : expect == BLACK_PROBE ? BLACK
                                                                                 : page_colour(expect);
                auto got = raster.at_points(x, y);
                // A wrong colour does not end the loop, so one run reports all the points that
                // differ.
                EXPECT_TRUE(close(got, want)) << c.name << ", sheet " << s + 1 << " at " << x << "," << y << ": got "
                                              << got[0] << " " << got[1] << " " << got[2] << ", want " << want[0] << " "
                                              << want[1] << " " << want[2];
            }
        }
    }
}

}

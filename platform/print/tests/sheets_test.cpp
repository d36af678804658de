/*
 * Exercises the building of print sheets from the bottom up: read_page_box on single page
 * dictionaries, page_sizes on files, choose_paper and lay_out on plain numbers, then build_sheets
 * and print_file. Input documents are made with TestPdf or written by hand, and those needed as
 * files go into a TempDir that must outlive the calls reading them. Finished sheets come back as
 * bytes, which ReadPdf opens so that their objects and content can be compared. The refusal tables
 * compare exact message text, so rewording an error means changing them too.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/files.h"
#include "platform/print/sheets.h"
#include "platform/print/tests/plan_table.h"
#include "platform/print/tests/test_pdf.h"

namespace ulvo_platform::print::linux::sheets {
namespace {

using base::testing::TempDir;
using testing::a4_plan;
using testing::ReadPdf;
using testing::TestPdf;
namespace fs = std::filesystem;

// A4 is 210 by 297 mm; at 72 points to the inch the width is 210 / 25.4 * 72 = 595.2756. The full
// precision matters because layouts are compared to within 1e-4.
double const A4_W = 595.2755905511812;
double const A4_H = 841.8897637795276;

// Compares the six coefficients one by one, so a failure names the case and the index of the one
// that is off. The tolerance absorbs rounding in sums such as A4_H - 842 but still catches a
// misplacement too small to see.
void expect_matrix(Matrix const& got, Matrix const& want, std::string const& what)
{
    double g[] = { got.a, got.b, got.c, got.d, got.e, got.f };
    double w[] = { want.a, want.b, want.c, want.d, want.e, want.f };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(g[i], w[i], 1e-4) << what << " [" << i << "]";
}

// Covers both places a page's geometry can come from: its own dictionary, and the page-tree node
// above it.
TEST(PageBox, ReadsTheVisibleRectangleItsUnitAndItsTurn)
{
    struct Case {
        std::string dict;
        PageBox box;
    };
    // Corners may come in either order and are expected sorted. The crop box is cut to the media
    // box: [10 -5 500 900] within [0 0 600 800] leaves [10 0 500 800]. Turns are brought into 0 to
    // 270, so -90 becomes 270 and 450 becomes 90. The box itself stays unturned and unscaled;
    // rotation and user unit are reported beside it.
    std::vector<Case> cases = {
        { "/MediaBox [0 0 595 842]", { 0, 0, 595, 842, 1, 0 } },
        { "/MediaBox [595 842 0 0]", { 0, 0, 595, 842, 1, 0 } },
        { "/MediaBox [0 0 600 800] /CropBox [10 -5 500 900]", { 10, 0, 500, 800, 1, 0 } },
        { "/MediaBox [0 0 100 200] /Rotate -90", { 0, 0, 100, 200, 1, 270 } },
        { "/MediaBox [0 0 100 200] /Rotate 450", { 0, 0, 100, 200, 1, 90 } },
        { "/MediaBox [0 0 100 200] /UserUnit 2.5", { 0, 0, 100, 200, 2.5, 0 } },
        { "/MediaBox [0 0 100.5 200]", { 0, 0, 100.5, 200, 1, 0 } },
    };
    for (auto const& [dict, want] : cases) {
        // A new document for each case keeps entries of one page from reaching the next. It is
        // declared before the page handle, so it outlives it.
        TestPdf pdf;
        auto page = pdf.add_raw_page("<< /Type /Page " + dict + " >>", "");
        auto box = read_page_box(page);
        ASSERT_TRUE(box) << dict << ": " << box.error().text();
        EXPECT_EQ(box->x0, want.x0) << dict;
        EXPECT_EQ(box->y0, want.y0) << dict;
        EXPECT_EQ(box->x1, want.x1) << dict;
        EXPECT_EQ(box->y1, want.y1) << dict;
        EXPECT_EQ(box->user_unit, want.user_unit) << dict;
        EXPECT_EQ(box->rotation, want.rotation) << dict;
    }

    // Built by hand: adding a page through the library moves inherited entries onto the pages.
    TestPdf inherited;
    // The media box and the turn sit on the /Pages node and the page has neither, so they can only
    // be found by following /Parent. The links in both directions and the count are set by hand to
    // make a complete tree.
    auto pages = inherited.document().getRoot().getKey("/Pages");
    pages.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 400]"));
    pages.replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
    auto page = inherited.object("<< /Type /Page >>");
    page.replaceKey("/Parent", pages);
    pages.replaceKey("/Kids", QPDFObjectHandle::newArray({ page }));
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    auto box = read_page_box(page);
    ASSERT_TRUE(box) << box.error().text();
    EXPECT_EQ(box->x1, 300);
    EXPECT_EQ(box->rotation, 180);
}

// Every case must end in an error, not in a guessed default, and the message must carry the
// offending type, count or value.
TEST(PageBox, RefusesBoxesUnitsAndTurnsThatCannotBeDrawn)
{
    struct Case {
        std::string dict;
        std::string message;
    };
    // A box without width fails with the crop box message even when no crop box is given, as in [0
    // 0 0 842]. A turn must be an Integer, so 90.0 is refused although its value would be valid.
    // Unit and turn share one message that prints both, so a bad unit of 0 also shows the good
    // turn of 0.
    std::vector<Case> cases = {
        { "", "a page has no media box" },
        { "/MediaBox [0 0 595]", "a page box has 3 numbers" },
        { "/MediaBox [0 0 595 842 1]", "a page box has 5 numbers" },
        { "/MediaBox [0 0 /A4 842]", "a PDF Name where Integer or Real belongs" },
        { "/MediaBox 12", "a PDF Integer where Array belongs" },
        { "/MediaBox [0 0 595 842] /CropBox [600 0 700 842]", "a page's crop box lies outside its media box" },
        { "/MediaBox [0 0 0 842]", "a page's crop box lies outside its media box" },
        { "/MediaBox [0 0 595 842] /Rotate 45", "a page has a unit of 1 or a turn of 45" },
        { "/MediaBox [0 0 595 842] /Rotate 90.0", "a PDF Real where Integer belongs" },
        { "/MediaBox [0 0 595 842] /UserUnit 0", "a page has a unit of 0 or a turn of 0" },
        { "/MediaBox [0 0 595 842] /UserUnit -1 /Rotate 90", "a page has a unit of -1 or a turn of 90" },
        { "/MediaBox [0 0 595 842] /UserUnit (x)", "a PDF String where Integer or Real belongs" },
    };
    for (auto const& [dict, message] : cases) {
        TestPdf pdf;
        auto box = read_page_box(pdf.add_raw_page("<< /Type /Page " + dict + " >>", ""));
        ASSERT_FALSE(box) << dict;
        EXPECT_EQ(box.error().message(), message) << dict;
    }
}

// A page under `ancestors` page-tree nodes, the media box on the topmost one.
fs::path deep_tree(TempDir const& dir, int ancestors)
{
    // The page tree is linked by hand so that the media box stays on the top node and the depth is
    // exact.
    TestPdf pdf;
    auto& document = pdf.document();
    auto top = document.getRoot().getKey("/Pages");
    top.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 100 100]"));
    auto node = top;
    // Starts at 1 because the top node already counts as an ancestor: for 63 the loop adds 62
    // nodes, and the page itself makes 64 levels.
    for (int i = 1; i < ancestors; ++i) {
        auto child = document.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
        child.replaceKey("/Parent", node);
        node.replaceKey("/Kids", QPDFObjectHandle::newArray({ child }));
        node.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
        node = child;
    }
    auto page = document.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
    page.replaceKey("/Parent", node);
    page.replaceKey("/Contents", document.newStream("0 0 1 rg 0 0 100 100 re f"));
    node.replaceKey("/Kids", QPDFObjectHandle::newArray({ page }));
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    auto path = dir / fmt::format("deep-{}.pdf", ancestors);
    pdf.write(path);
    return path;
}

// The limit of 64 counts the page too: 63 ancestors are the deepest tree accepted, and one more is
// refused.
TEST(PageBox, SearchesThePageAndAtMost63Ancestors)
{
    TempDir dir;
    auto fits = page_sizes(deep_tree(dir, 63));
    ASSERT_TRUE(fits) << fits.error().text();
    EXPECT_EQ(*fits, (std::vector<PageSize> { { 100, 100 } }));

    // 64 ancestors and the page make 65 levels. Both entry points must refuse the file with the
    // same message, whether only the sizes are wanted or whole sheets.
    auto sixty_five = deep_tree(dir, 64);
    auto sizes = page_sizes(sixty_five);
    ASSERT_FALSE(sizes);
    EXPECT_EQ(sizes.error().message(), "the page tree is deeper than 64");
    auto sheets = build_sheets(sixty_five, a4_plan());
    ASSERT_FALSE(sheets);
    EXPECT_EQ(sheets.error().message(), "the page tree is deeper than 64");
}

// The /MediaBox leads to object 4, whose whole value is a reference to object 4. Following it must
// end, and the result is reported like any other value of the wrong type.
TEST(PageBox, AReferenceToItselfIsATypeErrorNotAHang)
{
    TempDir dir;
    // Written by hand: no library lets an object be a bare reference to itself.
    std::string text = "%PDF-1.4\n"
                       "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                       "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox 4 0 R >> endobj\n"
                       "4 0 obj 4 0 R endobj\n"
                       "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    // The text has no cross-reference table, so the library has to find the objects by scanning
    // the file.
    base::testing::write_file(dir / "loop.pdf", text);
    auto sizes = page_sizes(dir / "loop.pdf");
    ASSERT_FALSE(sizes);
    EXPECT_EQ(sizes.error().message(), "a PDF Integer where Array belongs");
}

TEST(PageSizes, ReadEveryPageOrTheFirstErrorOrTheLibrarysOwn)
{
    TempDir dir;
    TestPdf pdf;
    // The sizes are those a reader sees, with turn and unit applied: 100 by 200 turned by 90 gives
    // 200 by 100, and with a unit of 2 it gives 200 by 400.
    pdf.add_page(595, 842);
    pdf.add_page(100, 200, "/Rotate 90");
    pdf.add_page(100, 200, "/UserUnit 2");
    pdf.write(dir / "three.pdf");
    auto sizes = page_sizes(dir / "three.pdf");
    ASSERT_TRUE(sizes) << sizes.error().text();
    EXPECT_EQ(*sizes, (std::vector<PageSize> { { 595, 842 }, { 200, 100 }, { 200, 400 } }));

    // No pages is a valid answer for page_sizes, which returns an empty list, but an error for
    // build_sheets, which would have nothing to print.
    TestPdf empty;
    empty.write(dir / "empty.pdf");
    EXPECT_EQ(page_sizes(dir / "empty.pdf"), std::vector<PageSize> {});
    auto none = build_sheets(dir / "empty.pdf", a4_plan());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "the document has no pages");

    // Only the failure is checked here, since the wording for an unreadable or absent file comes
    // from the library.
    base::testing::write_file(dir / "not.pdf", "plain text, no PDF at all");
    EXPECT_FALSE(page_sizes(dir / "not.pdf"));
    EXPECT_FALSE(page_sizes(dir / "missing.pdf"));
}

// The paper must hold each page once it is turned to match, so the longest long side and the
// longest short side are taken separately and may come from different pages.
TEST(Paper, TakesTheLargestSidesTurnedLikeTheLargestPage)
{
    struct Case {
        std::vector<PageSize> sizes;
        std::optional<PageSize> paper;
    };
    // For 595 x 842 and 900 x 500 the longest short side is 595 and the longest long side 900. The
    // first page has the larger area, 500990 against 450000, and is upright, so the paper is 595 x
    // 900. In the next case the larger page lies on its side, which gives 900 x 595. With a square
    // reference the other pages decide: 100 x 510 leaves the paper upright at 500 x 510, while 510
    // x 100 turns it to 510 x 500.
    std::vector<Case> cases = {
        { {}, std::nullopt },
        { { { 595, 842 } }, PageSize { 595, 842 } },
        { { { 842, 595 } }, PageSize { 842, 595 } },
        { { { 595, 842 }, { 900, 500 } }, PageSize { 595, 900 } },
        { { { 500, 900 }, { 842, 595 } }, PageSize { 900, 595 } },
        // Equal areas: the first stays the reference.
        { { { 600, 300 }, { 300, 600 } }, PageSize { 600, 300 } },
        { { { 400, 400 } }, PageSize { 400, 400 } },
        // A square reference turns the paper when any page is wider than high.
        { { { 400, 400 }, { 300, 200 } }, PageSize { 400, 400 } },
        { { { 400, 400 }, { 200, 300 } }, PageSize { 400, 400 } },
        { { { 500, 500 }, { 450, 300 } }, PageSize { 500, 500 } },
        { { { 500, 500 }, { 100, 510 } }, PageSize { 500, 510 } },
        { { { 500, 500 }, { 510, 100 } }, PageSize { 510, 500 } },
    };
    for (auto const& [sizes, paper] : cases)
        EXPECT_EQ(choose_paper(sizes), paper) << sizes.size();
}

// Works on boxes alone, without any PDF, so a failure here lies in the arithmetic and not in
// reading or writing documents.
TEST(Layout, PlacesPagesAsTheSheetsShowThem)
{
    PageBox a4 { 0, 0, A4_W, A4_H, 1, 0 };
    PageBox landscape { 0, 0, 842, 595, 1, 0 };
    struct Case {
        std::string name;
        std::vector<PageBox> boxes;
        PrintPlan plan;
        std::vector<std::vector<Matrix>> sheets;
    };
    // Each case starts from the same A4 plan and changes just the number of pages per sheet and
    // the scale.
    auto plan = [](std::uint32_t up, double scale = 1) {
        auto p = a4_plan();
        p.number_up = up;
        p.scale = scale;
        return p;
    };
    // Cell sizes on the sheet: 2-up has two cells of half_w by the full height, 6-up has two
    // columns of half_w and three rows of third_h.
    double half_w = A4_W / 2;
    double third_h = A4_H / 3;
    double sixth = 1.0 / 3;
    // A matrix sends (x, y) to (a*x + c*y + e, b*x + d*y + f), with the origin at the bottom left,
    // so a page at the top needs f to be the paper height less its own. The landscape page's
    // corner (842, 595) goes to (0, A4_H), the top-left corner of the sheet. In 2-up the half-size
    // page fills its cell's width and is centred in height, hence A4_H / 4. In 6-up the height
    // limits the scale to 1/3, so the spare width is split, and rows run from the top down.
    std::vector<Case> cases = {
        { "A4 upright", { a4, a4 }, plan(1), { { { 1, 0, 0, 1, 0, 0 } }, { { 1, 0, 0, 1, 0, 0 } } } },
        { "landscape turned into the top-left corner", { landscape }, plan(1), { { { 0, 1, -1, 0, 595, A4_H - 842 } } } },
        { "half scale at the top", { a4 }, plan(1, 0.5), { { { 0.5, 0, 0, 0.5, 0, A4_H / 2 } } } },
        { "a moved box", { { 10, 20, 10 + A4_W, 20 + A4_H, 1, 0 } }, plan(1), { { { 1, 0, 0, 1, -10, -20 } } } },
        { "turned 90", { { 0, 0, 100, 200, 1, 90 } }, plan(1), { { { 0, -1, 1, 0, 0, 100 + A4_H - 100 } } } },
        { "turned 180", { { 0, 0, 100, 200, 1, 180 } }, plan(1), { { { -1, 0, 0, -1, 100, 200 + A4_H - 200 } } } },
        { "turned 270", { { 0, 0, 100, 200, 1, 270 } }, plan(1), { { { 0, 1, -1, 0, 200, A4_H - 100 } } } },
        { "user unit 2", { { 0, 0, 100, 200, 2, 0 } }, plan(1), { { { 2, 0, 0, 2, 0, A4_H - 400 } } } },
        { "2-up side by side", { a4, a4 }, plan(2),
            { { { 0.5, 0, 0, 0.5, 0, A4_H / 4 }, { 0.5, 0, 0, 0.5, half_w, A4_H / 4 } } } },
        { "6-up two columns of three", { a4, a4, a4, a4, a4, a4 }, plan(6),
            { {
                { sixth, 0, 0, sixth, (half_w - A4_W * sixth) / 2, 2 * third_h },
                { sixth, 0, 0, sixth, half_w + (half_w - A4_W * sixth) / 2, 2 * third_h },
                { sixth, 0, 0, sixth, (half_w - A4_W * sixth) / 2, third_h },
                { sixth, 0, 0, sixth, half_w + (half_w - A4_W * sixth) / 2, third_h },
                { sixth, 0, 0, sixth, (half_w - A4_W * sixth) / 2, 0 },
                { sixth, 0, 0, sixth, half_w + (half_w - A4_W * sixth) / 2, 0 },
            } } },
    };
    for (auto const& c : cases) {
        std::vector<std::uint32_t> pages;
        // Page numbers are zero-based indices into the boxes; here each box is used once, in
        // order.
        for (std::uint32_t i = 0; i < c.boxes.size(); ++i)
            pages.push_back(i);
        auto sheets = lay_out(pages, c.boxes, c.plan);
        ASSERT_TRUE(sheets) << c.name << ": " << sheets.error().text();
        // The counts are asserted before indexing, because the loops below run over the expected
        // sheets and would read past a shorter result.
        ASSERT_EQ(sheets->size(), c.sheets.size()) << c.name;
        for (std::size_t s = 0; s < c.sheets.size(); ++s) {
            ASSERT_EQ((*sheets)[s].size(), c.sheets[s].size()) << c.name;
            for (std::size_t i = 0; i < c.sheets[s].size(); ++i)
                expect_matrix((*sheets)[s][i].matrix, c.sheets[s][i], c.name);
        }
    }

    // Messages count pages from one, so index 0 appears as page 1.
    auto too_big = lay_out({ 0 }, { a4 }, plan(1, 2));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message(), "page 1 at 200% is larger than the 210 \u00d7 297 mm paper");
    // Half a point over is tolerated, a whole one is not.
    EXPECT_TRUE(lay_out({ 0 }, { { 0, 0, A4_W + 0.5, A4_H, 1, 0 } }, plan(1)));
    EXPECT_FALSE(lay_out({ 0 }, { { 0, 0, A4_W + 1, A4_H + 1, 1, 0 } }, plan(1)));
}

// Three marked A4 pages whose catalog carries everything a print must drop.
fs::path marked_fixture(TempDir const& dir, std::string const& name, std::vector<std::pair<double, double>> sizes)
{
    // Adds one page per given size, so the same helper makes the one-page landscape file and the
    // five-page one.
    TestPdf pdf;
    for (auto [w, h] : sizes)
        pdf.add_page(w, h);
    auto root = pdf.document().getRoot();
    root.replaceKey("/Outlines", pdf.object("<< /Type /Outlines /Count 0 >>"));
    root.replaceKey("/PageLabels", QPDFObjectHandle::parse("<< /Nums [0 << /S /r >>] >>"));
    root.replaceKey("/OpenAction", QPDFObjectHandle::parse("[0 /Fit]"));
    auto link = pdf.object("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 >>");
    root.replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] >>"));
    // The annotation goes on the first page only.
    auto first = pdf.document().getAllPages()[0];
    first.replaceKey("/Annots", QPDFObjectHandle::newArray({ link }));
    auto path = dir / name;
    pdf.write(path);
    return path;
}

TEST(Sheets, PrintEveryPlanOfTheTableOnTestMadePdfs)
{
    TempDir dir;
    testing::Fixtures fixtures {
        marked_fixture(dir, "three.pdf", { { A4_W, A4_H }, { A4_W, A4_H }, { A4_W, A4_H } }),
        marked_fixture(dir, "landscape.pdf", { { 842, 595 } }),
        marked_fixture(dir, "five.pdf", { { A4_W, A4_H }, { A4_W, A4_H }, { A4_W, A4_H }, { A4_W, A4_H }, { A4_W, A4_H } }),
        true,
    };
    testing::check_plan_table(fixtures, dir.path());
}

// Uses a small document in which one page relies on inherited entries, a crop box and split
// content, since wrapping a page as a form must carry all of these along.
TEST(Sheets, WrapEachChosenPageOnceWithItsResourcesAndGroup)
{
    TempDir dir;
    TestPdf pdf;
    auto font = pdf.object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto page = pdf.add_raw_page("<< /Type /Page /MediaBox [0 0 200 300] /CropBox [10 10 190 290] >>", "");
    // The text object opens in the first stream and closes in the second, so the streams only make
    // sense when joined in order.
    page.replaceKey("/Contents",
        QPDFObjectHandle::newArray({ pdf.document().newStream("BT /F1 12 Tf"), pdf.document().newStream("(x) Tj ET") }));
    pdf.add_page(A4_W, A4_H);
    // Set once the pages are in: adding a page makes the library move inherited entries.
    auto pages = pdf.document().getRoot().getKey("/Pages");
    pages.replaceKey("/Resources", QPDFObjectHandle::parse(&pdf.document(), "<< /Font << /F1 " + font.unparse() + " >> >>"));
    pages.replaceKey("/Group", QPDFObjectHandle::parse("<< /S /Transparency /CS /DeviceRGB >>"));
    pdf.write(dir / "in.pdf");

    auto plan = a4_plan();
    // The ranges are zero-based and inclusive and may overlap: {0, 1} and {0, 0} give pages 0, 1,
    // 0. With two copies that makes six sheets, where sheets 0 and 3 are the same sheet of each
    // copy.
    plan.ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>> { { 0, 1 }, { 0, 0 } };
    plan.copies = 2;
    auto bytes = build_sheets(dir / "in.pdf", plan);
    ASSERT_TRUE(bytes) << bytes.error().text();
    ReadPdf out(*bytes);
    ASSERT_EQ(out.pages.size(), 6u);
    auto first = out.pages[0].getKey("/Resources").getKey("/XObject").getKey("/P0");
    auto third = out.pages[2].getKey("/Resources").getKey("/XObject").getKey("/P0");
    EXPECT_EQ(first.getObjGen(), third.getObjGen()) << "one form for a page printed twice";
    EXPECT_EQ(out.pages[0].getKey("/Contents").getObjGen(), out.pages[3].getKey("/Contents").getObjGen())
        << "copies share their content";
    EXPECT_NE(out.pages[0].getObjGen(), out.pages[3].getObjGen()) << "each copy is a page of its own";

    // The streams are joined with a line break, so the last token of one cannot run into the first
    // of the next, and q and Q keep the page's graphics state from leaking.
    EXPECT_EQ(ReadPdf::content(first), "q\nBT /F1 12 Tf\n(x) Tj ET\nQ\n");
    EXPECT_EQ(first.getDict().getKey("/Subtype").getName(), "/Form");
    // The form is clipped to the crop box, not to the media box of [0 0 200 300].
    EXPECT_EQ(first.getDict().getKey("/BBox").unparse(), "[ 10 10 190 290 ]");
    EXPECT_EQ(first.getDict().getKey("/Resources").getKey("/Font").getKey("/F1").getKey("/BaseFont").getName(), "/Helvetica");
    EXPECT_EQ(first.getDict().getKey("/Group").getKey("/S").getName(), "/Transparency");
    // The sheet takes the size of the planned paper, whatever the size of the page drawn on it.
    EXPECT_EQ(out.pages[0].getKey("/MediaBox").unparse(), "[ 0 0 595.275591 841.889764 ]");
    EXPECT_FALSE(out.pages[0].hasKey("/Rotate"));
    EXPECT_EQ(ReadPdf::drawn(out.pages[1]), std::vector<std::string> { "P1" });
}

TEST(Sheets, RefuseAJobOfMoreThan100000SheetsBeforeBuildingAnything)
{
    TempDir dir;
    TestPdf pdf;
    pdf.add_page(A4_W, A4_H);
    pdf.add_page(A4_W, A4_H);
    pdf.add_page(A4_W, A4_H);
    pdf.write(dir / "in.pdf");
    // The peak is read before and after, because a job refused only after its sheets were built
    // would return the same message.
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    struct Case {
        std::uint32_t copies;
        PageSet set;
        char const* message;
    };
    // Three pages times 4294967295 copies is 12884901885, which does not fit in 32 bits, so the
    // full number in the message shows that the product did not wrap. The other two sit just above
    // the limit: 3 * 33334 and, with the odd pages 1 and 3, 2 * 50001 both give 100002.
    for (auto [copies, set, message] : std::initializer_list<Case> {
             { 4294967295u, PageSet::All, "the print job has 12884901885 sheets, more than 100000" },
             { 33334, PageSet::All, "the print job has 100002 sheets, more than 100000" },
             { 50001, PageSet::Odd, "the print job has 100002 sheets, more than 100000" },
         }) {
        auto plan = a4_plan();
        plan.copies = copies;
        plan.page_set = set;
        auto bytes = build_sheets(dir / "in.pdf", plan);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().message(), message);
    }
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // Linux gives ru_maxrss in KiB, so the bound is 16 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "peak memory grew by KiB";
}

TEST(PrintFile, IsAnInMemoryFileAtItsStartClosedOnExec)
{
    auto fd = print_file("%PDF-1.4 bytes");
    ASSERT_TRUE(fd) << fd.error().text();
    char link[256] = {};
    // readlink writes no terminating zero, so the string below is built from the returned length.
    auto n = ::readlink(fmt::format("/proc/self/fd/{}", *fd).c_str(), link, sizeof link - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(link, n), "/memfd:ulvo-print (deleted)");
    EXPECT_TRUE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC);
    char buffer[32] = {};
    // Reading all 14 bytes without seeking first shows that the offset was put back to the start
    // after writing.
    EXPECT_EQ(::read(*fd, buffer, sizeof buffer), 14);
    EXPECT_EQ(std::string(buffer), "%PDF-1.4 bytes");
    ::close(*fd);
}

}
}

/*
 * Puts annotations on a small PDF page, lays that page on an A4 sheet with build_sheets and reads
 * the result back to see which annotations were drawn, with what matrix and under which name. Most
 * cases go through print_page, which writes the input, builds the sheets and hands back the page's
 * form, or the error if the build failed. The tests for states and for names assemble their
 * documents themselves, as they tell streams apart by their content. Expected matrices and drawing
 * lines are compared as exact text, so a change in number format or line order fails here too.
 */
#include <gtest/gtest.h>

#include <sstream>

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

// One page with the annotations written as dictionaries; "{ap}" in a text stands for a reference
// to a fresh appearance stream with the BBox (and Matrix) given after it.
struct Annotation {
    // Every {ap} in one text becomes a reference to the same stream.
    std::string dict;
    // Empty means that no stream is made; the text then has no reference to fill in.
    std::string appearance {};
};

// What the first sheet holds for the page: the content of its form and the XObjects that content
// can draw.
struct Built {
    std::string form_content;
    // These are whole content lines that draw an annotation, not bare names; the tests look at how
    // many there are.
    std::vector<std::string> names;
    QPDFObjectHandle xobjects;
    // xobjects is a handle into a parsed document, so the reader stays with it rather than ending
    // with print_page.
    std::unique_ptr<ReadPdf> read;
};

// A failure of build_sheets comes back through TRY, which lets a test compare its message.
// page_extra is pasted into the page dictionary, for keys such as /Rotate 90.
base::Result<Built> print_page(std::vector<Annotation> const& annotations, std::string const& page_extra = "")
{
    TempDir dir;
    TestPdf pdf;
    auto page = pdf.add_raw_page("<< /Type /Page /MediaBox [0 0 300 300] " + page_extra + " >>", "0 0 1 rg 0 0 300 300 re f");
    std::vector<QPDFObjectHandle> annots;
    for (auto const& [dict, appearance] : annotations) {
        std::string text = dict;
        if (!appearance.empty()) {
            auto stream = pdf.stream(appearance, "0 1 0 rg 0 0 100 50 re f");
            // Unparsing an indirect object gives its reference, in the form "7 0 R", and not the
            // stream itself, so it can stand inside the dictionary's text.
            auto ref = pdf.document().makeIndirectObject(stream).unparse();
            // Each round searches from the start again and ends because a reference holds no {ap}
            // of its own.
            for (auto at = text.find("{ap}"); at != std::string::npos; at = text.find("{ap}"))
                text.replace(at, 4, ref);
        }
        annots.push_back(pdf.object(text));
    }
    // Without annotations the key is left alone, so an /Annots given through page_extra reaches
    // build_sheets as written.
    if (!annots.empty())
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(annots));
    pdf.write(dir / "in.pdf");
    auto bytes = TRY(build_sheets(dir / "in.pdf", a4_plan()));
    Built built;
    built.read = std::make_unique<ReadPdf>(bytes);
    // The sheet draws the page as the form /P0. Annotations are looked for inside that form, next
    // to the page's own content, and not on the sheet.
    auto form = built.read->pages.at(0).getKey("/Resources").getKey("/XObject").getKey("/P0");
    built.form_content = ReadPdf::content(form);
    built.xobjects = form.getDict().getKey("/Resources").getKey("/XObject");
    std::istringstream lines(built.form_content);
    for (std::string line; std::getline(lines, line);)
        if (auto slash = line.find(" /UlvoAnnot"); slash != std::string::npos)
            built.names.push_back(line);
    return built;
}

// The page's content as it stands in the form, between q and Q. The Q restores the graphics state,
// so nothing the page sets carries over into the annotation lines that follow.
std::string const PAGE = "q\n0 0 1 rg 0 0 300 300 re f\nQ\n";
// The box is 100 by 50. On a rectangle of 200 by 100, such as [10 20 210 120], it is scaled by 2
// both ways.
std::string const APPEARANCE = "<< /BBox [0 0 100 50] >>";

// In the PDF flags 4 means print and 2 means hidden: 12 still has the print bit, while 6 has both
// and stays off the paper. A missing flag, a real or a string counts as not printable and is no
// error, which is why the build has to succeed in every case.
TEST(Annotations, DrawOnlyThoseMarkedForPrinting)
{
    struct Case {
        std::string flags;
        bool drawn;
    };
    for (auto const& [flags, drawn] : std::initializer_list<Case> {
             { "/F 4", true }, { "/F 12", true }, { "/F 6", false }, { "/F 0", false }, { "", false }, { "/F 4.0", false },
             { "/F (4)", false } }) {
        auto built = print_page({ { "<< /Type /Annot /Subtype /Square /Rect [10 20 210 120] " + flags + " /AP << /N {ap} >> >>",
            APPEARANCE } });
        ASSERT_TRUE(built) << flags << ": " << built.error().text();
        EXPECT_EQ(built->names.size(), drawn ? 1u : 0u) << flags;
    }
}

TEST(Annotations, MapTheAppearanceBoxOntoTheRectangle)
{
    // line is the one drawing line expected after the page's content; page_extra is where a case
    // turns the page.
    struct Case {
        std::string name;
        std::string annotation;
        std::string appearance;
        std::string page_extra;
        std::string line;
    };
    // In the quarter turn the appearance matrix takes (x, y) to (-y, x), so the box becomes 50
    // wide and 100 high, from -50 to 0 across. Fitting that to 200 by 100 gives the scales 4 and
    // 1, and the shift 10 + 50 × 4 = 210. In the no-rotate case the second matrix keeps the corner
    // (100, 220) in place: 320 - 220 = 100 and 100 + 120 = 220.
    std::vector<Case> cases = {
        { "plain", "/Rect [10 20 210 120]", APPEARANCE, "", "q 2.0000 0.0000 0.0000 2.0000 10.0000 20.0000 cm /UlvoAnnot0 Do Q" },
        { "a quarter turn", "/Rect [10 20 210 120]", "<< /BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0] >>", "",
            "q 4.0000 0.0000 0.0000 1.0000 210.0000 20.0000 cm /UlvoAnnot0 Do Q" },
        { "corners given backwards", "/Rect [210 120 10 20]", "<< /BBox [100 50 0 0] >>", "",
            "q 2.0000 0.0000 0.0000 2.0000 10.0000 20.0000 cm /UlvoAnnot0 Do Q" },
        // The page turns a quarter; a no-rotate annotation turns back about its top-left corner:
        // [1 0 0 1 100 200] then [0 1 -1 0 320 120].
        { "no rotate on a turned page", "/Rect [100 200 150 220] /F 20", "<< /BBox [0 0 50 20] >>", "/Rotate 90",
            "q 0.0000 1.0000 -1.0000 0.0000 120.0000 220.0000 cm /UlvoAnnot0 Do Q" },
        { "no rotate on an upright page", "/Rect [100 200 150 220] /F 20", "<< /BBox [0 0 50 20] >>", "",
            "q 1.0000 0.0000 0.0000 1.0000 100.0000 200.0000 cm /UlvoAnnot0 Do Q" },
        { "turning with the page", "/Rect [100 200 150 220]", "<< /BBox [0 0 50 20] >>", "/Rotate 90",
            "q 1.0000 0.0000 0.0000 1.0000 100.0000 200.0000 cm /UlvoAnnot0 Do Q" },
    };
    for (auto const& c : cases) {
        // A case without flags of its own gets the print flag, as it would otherwise be left out.
        // The no-rotate cases bring 20, which is 16 for no rotation plus 4 for print.
        std::string flags = c.annotation.find("/F ") == std::string::npos ? " /F 4" : "";
        auto built = print_page(
            { { "<< /Type /Annot /Subtype /Stamp " + c.annotation + flags + " /AP << /N {ap} >> >>", c.appearance } },
            c.page_extra);
        ASSERT_TRUE(built) << c.name << ": " << built.error().text();
        // Comparing the whole content also shows that the annotation comes after the page and is
        // drawn once. A turned page has the same PAGE text, so its turn is not written into the
        // form.
        EXPECT_EQ(built->form_content, PAGE + c.line + "\n") << c.name;
        auto appearance = built->xobjects.getKey("/UlvoAnnot0");
        ASSERT_TRUE(appearance.isStream()) << c.name;
        // The appearance dictionaries above give no /Subtype, yet Do draws a stream as a form by
        // that key, so the output must carry it.
        EXPECT_EQ(appearance.getDict().getKey("/Subtype").getName(), "/Form") << c.name;
    }
}

// /N may be a dictionary of streams by state, from which /AS picks one. Both annotations offer
// /Off and /Yes; one asks for /Yes and the other for /Maybe, which is not there.
TEST(Annotations, ChooseTheAppearanceOfTheCurrentState)
{
    TempDir dir;
    TestPdf pdf;
    auto page = pdf.add_raw_page("<< /Type /Page /MediaBox [0 0 300 300] >>", "");
    // The contents are PDF comments: they paint nothing but tell which stream was taken.
    auto off = pdf.document().makeIndirectObject(pdf.stream("<< /BBox [0 0 10 10] /Subtype /Form >>", "% off"));
    auto yes = pdf.document().makeIndirectObject(pdf.stream("<< /BBox [0 0 10 10] /Subtype /Form >>", "% yes"));
    auto states = "<< /N << /Off " + off.unparse() + " /Yes " + yes.unparse() + " >> >>";
    std::vector<QPDFObjectHandle> annots;
    for (auto state : { "/Yes", "/Maybe" })
        annots.push_back(pdf.object(std::string("<< /Subtype /Widget /F 4 /Rect [0 0 10 10] /AS ") + state + " /AP " + states + " >>"));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(annots));
    pdf.write(dir / "in.pdf");
    auto bytes = build_sheets(dir / "in.pdf", a4_plan());
    ASSERT_TRUE(bytes) << bytes.error().text();
    ReadPdf out(*bytes);
    auto form = out.pages[0].getKey("/Resources").getKey("/XObject").getKey("/P0");
    auto xobjects = form.getDict().getKey("/Resources").getKey("/XObject");
    // The skipped annotation uses up no name and does not fail the build, unlike one that has
    // states but no /AS.
    EXPECT_EQ(xobjects.getKeys(), std::set<std::string> { "/UlvoAnnot0" }) << "a state the appearances lack is left out";
    EXPECT_EQ(ReadPdf::content(xobjects.getKey("/UlvoAnnot0")), "% yes");
}

// If an annotation took a name the page already uses, the page's own Do would draw the annotation
// instead.
TEST(Annotations, TakeTheFirstFreeNamesBesideThePagesOwn)
{
    TempDir dir;
    TestPdf pdf;
    auto own = pdf.document().makeIndirectObject(pdf.stream("<< /Subtype /Form /BBox [0 0 1 1] >>", "% own"));
    auto page = pdf.add_raw_page(
        "<< /Type /Page /MediaBox [0 0 300 300] /Resources << /XObject << /UlvoAnnot0 " + own.unparse() + " >> >> >>",
        "/UlvoAnnot0 Do");
    std::vector<QPDFObjectHandle> annots;
    // Each rectangle has the size and place of the appearance box, which makes both expected
    // matrices the identity.
    for (int i = 0; i < 2; ++i) {
        auto appearance = pdf.document().makeIndirectObject(pdf.stream(APPEARANCE, "% appearance"));
        annots.push_back(pdf.object("<< /Subtype /Square /F 4 /Rect [0 0 100 50] /AP << /N " + appearance.unparse() + " >> >>"));
    }
    page.replaceKey("/Annots", QPDFObjectHandle::newArray(annots));
    pdf.write(dir / "in.pdf");
    auto bytes = build_sheets(dir / "in.pdf", a4_plan());
    ASSERT_TRUE(bytes) << bytes.error().text();
    ReadPdf out(*bytes);
    auto form = out.pages[0].getKey("/Resources").getKey("/XObject").getKey("/P0");
    EXPECT_EQ(ReadPdf::content(form),
        "q\n/UlvoAnnot0 Do\nQ\n"
        "q 1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm /UlvoAnnot1 Do Q\n"
        "q 1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm /UlvoAnnot2 Do Q\n");
    auto xobjects = form.getDict().getKey("/Resources").getKey("/XObject");
    EXPECT_EQ(ReadPdf::content(xobjects.getKey("/UlvoAnnot0")), "% own");
    EXPECT_EQ(xobjects.getKeys().size(), 3u);
    // The source page keeps its own resources untouched: the form's are a copy.
    EXPECT_EQ(page.getKey("/Resources").getKey("/XObject").getKeys().size(), 1u);
}

// An annotation with nothing to draw is skipped, while one that should print but is malformed or
// has no appearance fails the whole build, so it does not silently go missing from the paper.
TEST(Annotations, LeaveOutWhatHasNothingToShowAndFailOnWhatCannotBeDrawn)
{
    struct Case {
        std::string annotation;
        std::string appearance;
        // Empty means that the build succeeds and the form holds the page alone.
        std::string error;
    };
    // Link and Popup may lack an appearance; Square and Stamp may not. The name escapes #C3#A9 are
    // read as UTF-8, and the lone byte #FF becomes the replacement character. The last two cases
    // have a box without area, one by its zero width and one by a matrix of zeros: no scale could
    // stretch it onto the rectangle, so it is left out without an error.
    std::vector<Case> cases = {
        { "<< /Subtype /Link /F 4 /Rect [0 0 1 1] >>", "", "" },
        { "<< /Subtype /Popup /F 4 /Rect [0 0 1 1] /AP << >> >>", "", "" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] >>", "", "a printable Square annotation has no appearance" },
        { "<< /Subtype /Stamp#C3#A9 /F 4 /Rect [0 0 1 1] >>", "", "a printable Stamp\u00e9 annotation has no appearance" },
        { "<< /Subtype /Stamp#FF /F 4 /Rect [0 0 1 1] >>", "", "a printable Stamp\ufffd annotation has no appearance" },
        { "<< /Subtype /Widget /F 4 /Rect [0 0 1 1] /AP << /N << /Yes {ap} >> >> >>", "<< /BBox [0 0 1 1] >>",
            "an annotation with states names none" },
        { "<< /Subtype /Widget /F 4 /Rect [0 0 1 1] /AS (Yes) /AP << /N << /Yes {ap} >> >> >>", "<< /BBox [0 0 1 1] >>",
            "a PDF String where Name belongs" },
        { "<< /Subtype /Widget /F 4 /Rect [0 0 1 1] /AS /Yes /AP << /N << /Yes << /BBox [0 0 1 1] >> >> >> >>", "",
            "a PDF Dictionary where Reference belongs" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] /AP << /N 3 >> >>", "", "a PDF Integer where Dictionary belongs" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] /AP 3 >>", "", "a PDF Integer where Dictionary belongs" },
        { "<< /F 4 /Rect [0 0 1 1] /AP << /N {ap} >> >>", APPEARANCE, "a PDF dictionary lacks /Subtype" },
        { "<< /Subtype (Square) /F 4 /Rect [0 0 1 1] /AP << /N {ap} >> >>", APPEARANCE, "a PDF String where Name belongs" },
        { "<< /Subtype /Square /F 4 /AP << /N {ap} >> >>", APPEARANCE, "a PDF dictionary lacks /Rect" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] /AP << /N {ap} >> >>", "<< >>", "a PDF dictionary lacks /BBox" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 /x] /AP << /N {ap} >> >>", APPEARANCE,
            "a PDF Name where Integer or Real belongs" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] /AP << /N {ap} >> >>", "<< /BBox [0 0 100 50] /Matrix [1 0 0 1 0] >>",
            "an appearance matrix is not six numbers" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1] /AP << /N {ap} >> >>", "<< /BBox [0 0 100 50] /Matrix [1 0 0 1 0 0] >>",
            "an annotation's box is not four numbers" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] /AP << /N {ap} >> >>", "<< /BBox [0 0 0 50] >>", "" },
        { "<< /Subtype /Square /F 4 /Rect [0 0 1 1] /AP << /N {ap} >> >>", "<< /BBox [0 0 10 10] /Matrix [0 0 0 0 0 0] >>", "" },
    };
    for (auto const& [annotation, appearance, error] : cases) {
        auto built = print_page({ { annotation, appearance } });
        if (error.empty()) {
            ASSERT_TRUE(built) << annotation << ": " << built.error().text();
            EXPECT_TRUE(built->names.empty()) << annotation;
            EXPECT_EQ(built->form_content, PAGE) << annotation;
        } else {
            ASSERT_FALSE(built) << annotation;
            EXPECT_EQ(built.error().message(), error) << annotation;
        }
    }

    // The empty list keeps print_page from replacing this /Annots, so the number itself is what
    // gets read.
    auto not_array = print_page({}, "/Annots 5");
    ASSERT_FALSE(not_array);
    EXPECT_EQ(not_array.error().message(), "a PDF Integer where Array belongs");
}

}
}

/*
 * Converts three flat-XML fixtures to PDF with one headless soffice run, confirms their page
 * counts through pdfinfo, then passes the paths to the shared plan table check.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "platform/print/tests/plan_table.h"
#include "platform/print/tests/test_pdf.h"

namespace ulvo_platform::print::testing {
namespace {

namespace fs = std::filesystem;

// The engine's own PDFs of the flat-XML fixtures: each page filled with the colour of its index.
TEST(SheetsOfEnginePdfs, PrintEveryPlanOfTheTable)
{
    base::testing::TempDir dir;
    auto fixtures = fs::path(ULVO_SOURCE_DIR) / "platform/print/tests/fixtures";
    // A profile inside the temporary directory keeps this run apart from the user's own settings
    // and from an soffice that is already open.
    auto converted = run(fmt::format("soffice --headless -env:UserInstallation=file://{}/profile --convert-to pdf --outdir '{}' "
                                     "'{}/three-a4.fodt' '{}/landscape.fodt' '{}/five-a4.fodt' 2>&1",
        dir.path().string(), dir.path().string(), fixtures.string(), fixtures.string(), fixtures.string()));
    ASSERT_TRUE(converted);
    Fixtures pdfs { dir / "three-a4.pdf", dir / "landscape.pdf", dir / "five-a4.pdf", false, { 1, 2 } };
    // A zero exit does not prove that each PDF was written, so the counts are checked first;
    // pdf_info reports 0 pages for a missing file.
    for (auto const& [path, pages] : { std::pair { pdfs.three_a4, 3 }, { pdfs.landscape, 1 }, { pdfs.five_a4, 5 } })
        ASSERT_EQ(pdf_info(path).pages, pages) << path << "\n"
                                               << *converted;
    check_plan_table(pdfs, dir.path());
}

}
}

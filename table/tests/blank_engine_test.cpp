/*
 * Writes blank workbooks whose single sheet has a translated name or one full of XML's special
 * characters, and opens each in a real engine worker. xmllint first checks that the file is
 * well-formed, then the engine's list of sheets must hold exactly that name. One worker serves all
 * the cases, each taking its lock.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/app_fixture.h"
#include "lok/client/view_ops.h"
#include "office/lok/engine.h"
#include "table/blank.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::text {
namespace {

// The engine reads the template of a new document, whatever the first sheet's name is in the
// user's language: the name is the one sheet it finds.
TEST(BlankWorkbook, TheEngineOpensItWithTheSheetNamedAsTheCatalogSays)
{
    base::testing::TempDir scratch;
    // Set before the worker starts, because the start takes the program's path from the
    // environment.
    base::testing::ScopedEnv built { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    auto worker = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch.path() / "profile");
    ASSERT_TRUE(worker) << worker.error().text();
    ivra::testing::AppFixture fixture;
    std::string translated = fixture.update([](ivra::App& app) {
        ulvo_ui::i18n::build_catalog("zh-CN", app, { i18n::en_us(), i18n::zh_cn() });
        return blank_workbook(app);
    });
    struct Case {
        std::string text;
        std::string sheet;
    };
    // The last name already looks escaped: its "&" must be escaped again, or the engine would read
    // "&amp;" back as a lone "&".
    std::vector<Case> const cases {
        { blank_workbook("Sheet1"), "Sheet1" },
        { translated, "工作表1" },
        { blank_workbook("a&b<c\"d"), "a&b<c\"d" },
        { blank_workbook("&amp;\"> x"), "&amp;\"> x" },
    };
    int n = 0;
    for (auto const& c : cases) {
        // The file's name is fixed, so each case gets its own folder, from 1 to 4.
        auto folder = scratch.path() / std::to_string(++n);
        std::filesystem::create_directories(folder);
        auto path = write_blank(folder, c.text);
        ASSERT_TRUE(path) << path.error().text();
        EXPECT_EQ(path->filename(), "blank.fods");
        std::string const check = "xmllint --noout '" + path->string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << c.sheet;
        auto held = (*worker)->lock();
        auto doc = held->open(*path, "");
        ASSERT_TRUE(doc) << c.sheet << ": " << doc.error().text();
        auto parts = doc->parts(*held);
        ASSERT_TRUE(parts) << parts.error().text();
        ASSERT_EQ(parts->parts.size(), 1u) << c.sheet;
        EXPECT_EQ(parts->parts[0].name, c.sheet);
    }
}

}
}

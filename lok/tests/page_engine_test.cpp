#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/processes.h"
#include "engine_client.h"
#include "lok/worker/event_parse.h"

// Page settings, print ranges and manual breaks on the live engine, read back through the
// worker's print-layout answer and the engine's own PDF export.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokDoc;
using nlohmann::json;

struct PdfPages {
    int count { 0 };
    double width { 0 };
    double height { 0 };
};

class PageCommands : public EngineClientTest {
protected:
    // A copy of the fixture: the engine locks what it edits, and other tests open the same files.
    LokDoc open(std::string_view name)
    {
        auto copy = m_scratch.path() / fmt::format("{}-{}", ++m_files, name);
        fs::copy_file(testing::fixture(name), copy);
        auto doc = client()->open(copy, "");
        if (!doc)
            throw std::runtime_error("open failed: " + doc.error().text());
        return *doc;
    }

    json layout(LokDoc const& doc)
    {
        auto answer = doc.command_values(*client(), ".uno:PrintLayout");
        if (!answer)
            throw std::runtime_error("no print layout: " + answer.error().text());
        return json::parse(*answer);
    }

    std::vector<std::string> undo_comments(LokDoc const& doc)
    {
        std::vector<std::string> comments;
        for (auto const& action : testing::history(*client(), doc))
            comments.push_back(action.comment);
        return comments;
    }

    std::size_t redo_count(LokDoc const& doc) { return testing::history(*client(), doc, ".uno:Redo").size(); }

    // The engine's PDF of the document: its pages and the first page's size in points.
    PdfPages pdf(LokDoc const& doc)
    {
        auto out = m_scratch.path() / fmt::format("pages-{}.pdf", ++m_files);
        auto exported = doc.export_pdf(*client(), out, {});
        if (!exported)
            throw std::runtime_error("no export: " + exported.error().text());
        auto info = base::testing::command_output("pdfinfo '" + out.native() + "'");
        PdfPages pages;
        auto at = info.find("Pages:");
        auto size = info.find("Page size:");
        if (at == std::string::npos || size == std::string::npos
            || std::sscanf(info.c_str() + at, "Pages: %d", &pages.count) != 1
            || std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &pages.width, &pages.height) != 2)
            throw std::runtime_error("pdfinfo: " + info);
        return pages;
    }

    void run(LokDoc const& doc, std::string_view action, std::vector<std::string> const& texts)
    {
        auto ran = doc.run_action(*client(), action, texts);
        ASSERT_TRUE(ran) << action << ": " << ran.error().text();
    }

    int m_files { 0 };
};

// The engine's own page dialog command opens its dialog whatever its argument: the worker writes
// the page style itself, turning the paper with the orientation and clearing the other scales.
TEST_F(PageCommands, PageSettingsAreWrittenInOneUndoStepAndTheExportFollowsThem)
{
    auto doc = open("three-pages.fods");
    auto before = pdf(doc);
    EXPECT_EQ(before.count, 3);
    EXPECT_LT(before.width, before.height);

    run(doc, "page.setup", { R"({"landscape":true,"pages":1})" });
    auto read = layout(doc);
    EXPECT_EQ(read["landscape"], true);
    EXPECT_EQ(read["pages"], 1);
    EXPECT_EQ(read["fitWidth"], 0);
    EXPECT_EQ(read["fitHeight"], 0);
    EXPECT_EQ(undo_comments(doc), std::vector<std::string> { "Page Style" });
    // A close asks whether to keep it.
    testing::ReportedStates reported;
    EXPECT_EQ(reported.once_it_is(*client()->feed(), doc.document, ".uno:ModifiedStatus", "true"), "true");
    auto one = pdf(doc);
    EXPECT_EQ(one.count, 1);
    EXPECT_GT(one.width, one.height);
    // The same paper, turned.
    EXPECT_NEAR(one.width, before.height, 0.5);
    EXPECT_NEAR(one.height, before.width, 0.5);

    struct Case {
        char const* argument;
        bool landscape;
        int scale;
        int wide;
        int tall;
        int pages;
    };
    std::vector<Case> const steps { { R"({"landscape":true,"fit":[2,0]})", true, 100, 2, 0, 0 },
        { R"({"landscape":false,"scale":75})", false, 75, 0, 0, 0 } };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.argument);
        run(doc, "page.setup", { step.argument });
        auto now = layout(doc);
        EXPECT_EQ(now["landscape"], step.landscape);
        EXPECT_EQ(now["scale"], step.scale);
        EXPECT_EQ(now["fitWidth"], step.wide);
        EXPECT_EQ(now["fitHeight"], step.tall);
        EXPECT_EQ(now["pages"], step.pages);
    }
    auto portrait = pdf(doc);
    EXPECT_LT(portrait.width, portrait.height);
    EXPECT_EQ(undo_comments(doc).size(), 3u);

    // What no dialog sends changes nothing.
    EXPECT_FALSE(doc.run_action(*client(), "page.setup", { R"({"landscape":true,"scale":5})" }));
    EXPECT_FALSE(doc.run_action(*client(), "page.setup", { R"({"landscape":true,"fit":[0,0]})" }));
    EXPECT_EQ(layout(doc)["scale"], 75);
    EXPECT_EQ(undo_comments(doc).size(), 3u);

    // Undo steps back through each setting to the sheet as it came.
    run(doc, "edit.undo", {});
    EXPECT_EQ(layout(doc)["fitWidth"], 2);
    EXPECT_EQ(layout(doc)["landscape"], true);
    run(doc, "edit.undo", {});
    run(doc, "edit.undo", {});
    auto back = layout(doc);
    EXPECT_EQ(back["landscape"], false);
    EXPECT_EQ(back["scale"], 100);
    EXPECT_EQ(back["pages"], 0);
    auto again = pdf(doc);
    EXPECT_EQ(again.count, 3);
    EXPECT_NEAR(again.width, before.width, 0.5);
    run(doc, "edit.redo", {});
    EXPECT_EQ(layout(doc)["pages"], 1);
    EXPECT_EQ(pdf(doc).count, 1);
}

// The engine's own print-range command takes its three arguments without a dialog.
TEST_F(PageCommands, PrintAreasAndRepeatedLinesAreSetAndCleared)
{
    auto doc = open("two-by-two.fods");
    struct Case {
        std::vector<std::string> texts;
        json areas;
        json rows;
        json columns;
    };
    auto const none = json();
    std::vector<Case> const steps {
        { { "A1:B2,D4", "$1:$2", "" }, json { "$Sheet1.$A$1:$B$2", "$Sheet1.$D$4" }, json { { "first", 1 }, { "last", 2 } }, none },
        { { "C3", "", "$A:$B" }, json { "$Sheet1.$C$3" }, none, json { { "first", 1 }, { "last", 2 } } },
        { { "", "", "" }, json::array(), none, none },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.texts.front());
        run(doc, "print.area", step.texts);
        auto read = layout(doc);
        EXPECT_EQ(read["areas"], step.areas);
        EXPECT_EQ(read.value("rows", none), step.rows);
        EXPECT_EQ(read.value("columns", none), step.columns);
    }
    EXPECT_EQ(undo_comments(doc).size(), 3u);
}

// The four break commands act at the cursor, and the layout tells a break there from one elsewhere.
TEST_F(PageCommands, ManualBreaksComeAndGoAtTheCursor)
{
    auto doc = open("two-by-two.fods");
    auto breaks = [&] {
        auto read = layout(doc);
        return std::pair(read["rowBreak"].get<bool>(), read["columnBreak"].get<bool>());
    };
    run(doc, "cell.goto", { "C5" });
    run(doc, "break.row", {});
    EXPECT_EQ(breaks(), std::pair(true, false));
    run(doc, "break.column", {});
    EXPECT_EQ(breaks(), std::pair(true, true));
    // One row down the column's break still stands, the row's does not.
    run(doc, "cell.goto", { "C6" });
    EXPECT_EQ(breaks(), std::pair(false, true));
    run(doc, "cell.goto", { "D5" });
    EXPECT_EQ(breaks(), std::pair(true, false));

    run(doc, "cell.goto", { "C5" });
    run(doc, "break.row_remove", {});
    EXPECT_EQ(breaks(), std::pair(false, true));
    run(doc, "break.column_remove", {});
    EXPECT_EQ(breaks(), std::pair(false, false));
    EXPECT_EQ(undo_comments(doc).size(), 4u);
}

// The keys take back and do again a page setting as they do the view's own steps, in their order,
// and a setting never blocks the steps below it.
TEST_F(PageCommands, UndoAndRedoKeysStepOverPageSettingsAndTheViewsOwnSteps)
{
    constexpr std::int32_t CTRL = 0x2000;
    constexpr std::int32_t SHIFT = 0x1000;
    constexpr std::int32_t KEY_Y = 536;
    constexpr std::int32_t KEY_Z = 537;
    auto doc = open("two-by-two.fods");
    run(doc, "cell.goto", { "D4" });
    run(doc, "cell.enter", { "typed" });
    run(doc, "page.setup", { R"({"landscape":true,"scale":50})" });
    ASSERT_EQ(undo_comments(doc).size(), 2u);
    // The engine serves its own keys between polls: each is waited for by the history it moves.
    auto history_once = [&](std::size_t undo, std::size_t redo) {
        for (int wait = 0; wait < 500; ++wait) {
            if (undo_comments(doc).size() == undo && redo_count(doc) == redo)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    struct Step {
        std::int32_t key;
        std::size_t undo;
        std::size_t redo;
        bool landscape;
    };
    std::vector<Step> const steps { { CTRL | KEY_Z, 1, 1, false }, { CTRL | KEY_Z, 0, 2, false }, { CTRL | KEY_Y, 1, 1, false },
        { CTRL | SHIFT | KEY_Z, 2, 0, true } };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(doc.key(*client(), 0, step.key));
        ASSERT_TRUE(history_once(step.undo, step.redo)) << undo_comments(doc).size();
        EXPECT_EQ(layout(doc)["landscape"], step.landscape);
    }
    EXPECT_EQ(layout(doc)["scale"], 50);
}

}
}

/*
 * Starts a real office worker, opens a small workbook in it, and passes what the engine replies to
 * the functions that turn a reply into an Outcome. A step first puts the selection or the sheet
 * into a known state, then queries the worker, then compares the Outcome with the one expected.
 * The steps share one document, so names, merges, protection and sheet order left by one are still
 * there for the next, and their order matters. The sheet move comes last because earlier steps
 * address sheets by position.
 */
#include "table/answers/answers.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "lok/sheet/page.h"
#include "office/lok/engine.h"

namespace ulvo_table::answers {
namespace {

using base::testing::ScopedEnv;
using base::testing::TempDir;
using ulvo_office::ChartOrPivot;
using Kind = ChartOrPivot::Kind;

// A data block at A1:B3 with one more value at E6, and three more sheets, the last empty.
constexpr std::string_view BOOK = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="Data">
   <table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Figs</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Nuts</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell></table:table-row>
   <table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="5"/></table:table-row>
   <table:table-row><table:table-cell table:number-columns-repeated="4"/><table:table-cell office:value-type="string"><text:p>late</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Other"><table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row></table:table>
  <table:table table:name="Third"><table:table-row><table:table-cell office:value-type="string"><text:p>y</text:p></table:table-cell></table:table-row></table:table>
  <table:table table:name="Empty"><table:table-row><table:table-cell/></table:table-row></table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

constexpr std::uint64_t TAB = 1;
// Answers that would open something are dropped unless their tab is the active one, so the active
// tab here equals TAB.
WindowState const SHOWN { .active = TAB };

// Gives failure messages a readable form of the Outcome. A kind without its own branch is shown by
// its index in the variant, which is enough to tell which one came back.
std::string describe(Outcome const& outcome)
{
    if (auto const* notice = std::get_if<Notice>(&outcome))
        return fmt::format("notice {} {}", notice->key, notice->argument);
    if (auto const* command = std::get_if<Command>(&outcome))
        return fmt::format("command {} {}", command->id, command->arguments);
    if (auto const* dialog = std::get_if<dialogs::Dialog>(&outcome))
        return fmt::format("dialog {}", dialog->index());
    return fmt::format("outcome {}", outcome.index());
}

// Members are built in the order written: scratch comes before data, whose path lies inside it,
// and both environment variables are set before SetUp starts the worker. Destruction runs the
// other way, so doc and worker go before the variables and the directory do.
class EngineAnswers : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up, and the test body is then skipped, so the test can
    // rely on worker and doc being filled.
    void SetUp() override
    {
        ASSERT_TRUE(ivra::testing::capture_logs());
        auto spawned = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "profile");
        ASSERT_TRUE(spawned) << spawned.error().text();
        worker = *spawned;
        base::testing::write_file(scratch / "book.fods", BOOK);
        auto opened = worker->lock()->open(scratch / "book.fods", "");
        ASSERT_TRUE(opened) << opened.error().text();
        doc = *opened;
    }

    // The lock is a temporary of the one statement, so it is given up before the next query, which
    // is handed the shared worker and not a lock. A failed ASSERT leaves this helper alone; the
    // calling test goes on with its next line.
    void run(std::string const& id, std::vector<std::string> arguments)
    {
        auto ran = doc.run_action(*worker->lock(), id, std::move(arguments));
        ASSERT_TRUE(ran) << id << ": " << ran.error().text();
    }

    std::string selected()
    {
        // Two things are tested: that the query succeeded, and that it holds a selection. If
        // either is missing the test is marked failed and an empty string comes back, so the
        // optional is not read while empty.
        auto now = ulvo_office::query_selected_range(worker, doc);
        EXPECT_TRUE(now && *now);
        return now && *now ? (*now)->range : std::string {};
    }

    TempDir scratch;
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv program { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    ulvo_lok::client::SharedClient worker;
    ulvo_lok::client::LokDoc doc;
};

// What this engine really answers, through the window's decisions on it.
TEST_F(EngineAnswers, TheEnginesAnswersGiveTheirOutcomes)
{
    // Define Name over two ranges: a second range added with a click and Ctrl on D5.
    run("cell.goto", { "A1:A2" });
    // The click lands at x = 3 * 1280 + 300 = 4140 and y = 4 * 256 + 100 = 1124. With columns 1280
    // wide and rows 256 high, that is inside the fourth column and the fifth row, which is D5. The
    // loop sends the two events that make up one click.
    constexpr std::int32_t CTRL = 8192;
    for (std::int32_t type : { 0, 1 })
        ASSERT_TRUE(doc.mouse(*worker->lock(), type, 3 * 1280 + 300, 4 * 256 + 100, 1, 1, CTRL));
    Outcome unresolved;
    auto expected_unresolved = Outcome(dialogs::Dialog { dialogs::DefineName { .tab = TAB, .reference = "", .unresolved = true } });
    // The second range may not show in the selection as soon as the mouse calls return, so the
    // query is repeated, up to 200 times with 10 ms between, about two seconds plus the queries'
    // own time. The loop ends at the first match; the check after it reports the last answer if
    // none came.
    for (int wait = 0; wait < 200 && unresolved != expected_unresolved; ++wait) {
        unresolved = define_name_range(TAB, ulvo_office::query_selected_range(worker, doc), SHOWN);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(unresolved, expected_unresolved) << describe(unresolved);
    run("cell.goto", { "B2:B3" });
    EXPECT_EQ(define_name_range(TAB, ulvo_office::query_selected_range(worker, doc), SHOWN),
        Outcome(dialogs::Dialog { dialogs::DefineName { .tab = TAB, .reference = "B2:B3" } }));

    // A workbook name defined through the dialog's command, then checked in another letter case.
    auto defined = define_name_check(TAB, { "Total", "$Data.$B$2:$B$3", "" }, ulvo_office::query_name_check(worker, doc, "Total"));
    // An ASSERT, because std::get below throws when the outcome is not a Command. The command's
    // own arguments are then sent to the engine, so what the check produced is tried for real and
    // not just compared.
    ASSERT_EQ(defined, Outcome(Command { TAB, "names.define", { "Total", "$Data.$B$2:$B$3", "" }, true })) << describe(defined);
    run("names.define", std::get<Command>(defined).arguments);
    auto names = ulvo_office::query_defined_names(worker, doc);
    ASSERT_TRUE(names) << names.error().text();
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ(names->front().name, "Total");
    EXPECT_EQ(names->front().scope, "");
    struct Typed {
        char const* name;
        char const* scope;
        Outcome outcome;
    };
    // The workbook holds just "Total" at this point. So "total" collides in the workbook's scope
    // but is free in Data, "A1" and "r2c3" are refused as addresses, a leading digit or a space is
    // refused as a bad character, and a letter such as ü is accepted.
    Typed const typed[] {
        { "total", "", Notice { Tone::Warning, "table.names.taken", "name", "total" } },
        { "total", "Data", Command { TAB, "names.define", { "total", "$Data.$A$1", "Data" }, true } },
        { "A1", "", Notice { Tone::Warning, "table.names.address", "name", "A1" } },
        { "r2c3", "", Notice { Tone::Warning, "table.names.address", "name", "r2c3" } },
        { "1x", "", Notice { Tone::Warning, "table.names.characters", "name", "1x" } },
        { "a b", "", Notice { Tone::Warning, "table.names.characters", "name", "a b" } },
        { "Preis_ü", "", Command { TAB, "names.define", { "Preis_ü", "$Data.$A$1", "" }, true } },
    };
    // The commands are compared and not run, so no row changes what the next one meets. The name
    // "total" in Data is still free here and is defined after the loop; defining it earlier would
    // turn the second row into a taken name.
    for (auto const& t : typed) {
        auto outcome = define_name_check(TAB, { t.name, "$Data.$A$1", t.scope }, ulvo_office::query_name_check(worker, doc, t.name));
        EXPECT_EQ(outcome, t.outcome) << t.name << ": " << describe(outcome);
    }
    // The same name in a sheet's scope stands beside the workbook's.
    run("names.define", { "total", "$Data.$A$1", "Data" });
    auto both = defined_names(TAB, ulvo_office::query_defined_names(worker, doc), SHOWN);
    auto const* listed = std::get_if<dialogs::Dialog>(&both);
    ASSERT_TRUE(listed && std::holds_alternative<dialogs::Names>(*listed)) << describe(both);
    std::vector<std::pair<std::string, std::string>> scoped;
    for (auto const& entry : std::get<dialogs::Names>(*listed).names)
        scoped.emplace_back(entry.name, entry.scope);
    // Sorting keeps the check independent of the order in which the engine lists names. Strings
    // compare by byte, so "Total" comes before "total".
    std::ranges::sort(scoped);
    EXPECT_EQ(scoped, (std::vector<std::pair<std::string, std::string>> { { "Total", "" }, { "total", "Data" } }));

    // Sort on a cell inside the block opens with the whole block.
    run("cell.goto", { "A2" });
    auto sort = data_area(TAB, dialogs::DataKind::Sort, ulvo_office::query_data_area(worker, doc, true), SHOWN);
    auto const* sorting = std::get_if<dialogs::Dialog>(&sort);
    ASSERT_TRUE(sorting && std::holds_alternative<dialogs::Data>(*sorting)) << describe(sort);
    EXPECT_EQ(std::get<dialogs::Data>(*sorting).area.reading.data, "A1:B3");
    // The four numbers count from zero: first column, first row, last column, last row. A1:B3
    // gives 0, 0, 1, 2.
    EXPECT_EQ(std::get<dialogs::Data>(*sorting).area.reading.area, (std::array<std::uint32_t, 4> { 0, 0, 1, 2 }));

    // Text to Columns on one column of the block reads the selection as it stands.
    run("cell.goto", { "A1:A3" });
    auto split = text_to_columns_range(TAB, ulvo_office::query_data_area(worker, doc, false), SHOWN);
    // Sort passes true to the same query and gets the whole block from one cell; with false the
    // selection must come through unwidened, still A1:A3. Were it widened to A1:B3, the split
    // would be refused like the two-column selection below.
    EXPECT_EQ(selected(), "A1:A3");
    auto const* splitting = std::get_if<dialogs::Dialog>(&split);
    ASSERT_TRUE(splitting && std::holds_alternative<dialogs::TextToColumns>(*splitting)) << describe(split);
    run("cell.goto", { "A1:B2" });
    EXPECT_EQ(text_to_columns_range(TAB, ulvo_office::query_data_area(worker, doc, false), SHOWN), Outcome(Notice { Tone::Warning, "table.columns.same" }));

    // Nothing at the cursor: no pivot table to refresh, no row break to remove.
    run("cell.goto", { "A2" });
    EXPECT_EQ(chart_or_pivot(TAB, Kind::RefreshPivot, ulvo_office::query_charts_and_pivots(worker, doc, Kind::RefreshPivot), SHOWN),
        Outcome(Notice { Tone::Warning, "table.pivot.none" }));
    // With no chart under the cursor the answer is not a dialog but a request for a second query,
    // which finds the area the new chart would cover.
    EXPECT_EQ(chart_or_pivot(TAB, Kind::MakeChart, ulvo_office::query_charts_and_pivots(worker, doc, Kind::MakeChart), SHOWN),
        Outcome(AreaQuery { TAB, Kind::MakeChart }));
    EXPECT_EQ(break_layout(TAB, Direction::Row, ulvo_office::query_print_layout(worker, doc), SHOWN),
        Outcome(Notice { Tone::Warning, "table.page.no_break" }));

    // Merge: one value that is not the top-left one asks first; the worker merges through the
    // model, so nothing asks again.
    run("cell.goto", { "D5:E6" });
    // In D5:E6 the one value is "late" in E6, so a merge would hide it. A3:C4 asks as well,
    // because B3 holds 5 beside the top-left "Nuts". C1:D4 is empty, so the merge command comes
    // back with no question.
    EXPECT_EQ(merge_contents(TAB, ulvo_office::query_cell_contents(worker, doc), SHOWN), Outcome(dialogs::Dialog { dialogs::Merge { TAB } }));
    run("cell.goto", { "A3:C4" });
    auto at_once = merge_contents(TAB, ulvo_office::query_cell_contents(worker, doc), SHOWN);
    EXPECT_EQ(at_once, Outcome(dialogs::Dialog { dialogs::Merge { TAB } })) << describe(at_once);
    run("cell.goto", { "C1:D4" });
    at_once = merge_contents(TAB, ulvo_office::query_cell_contents(worker, doc), SHOWN);
    EXPECT_EQ(at_once, Outcome(Command { TAB, "cells.merge", { "false" } })) << describe(at_once);
    run("cell.goto", { "D5:E6" });
    run("cells.merge", { "false" });

    // A wrong password leaves the sheet protected.
    auto argument = *ulvo_lok::sheet::protect_json("s3cret", { "selectLocked", "selectUnlocked" });
    run("cell.goto", { "A1" });
    ASSERT_TRUE(doc.run_secret_action(*worker->lock(), "sheet.protect", argument));
    auto protection = sheet_protection(TAB, ulvo_office::query_sheet_protection(worker, doc), SHOWN);
    auto const* asked = std::get_if<dialogs::Dialog>(&protection);
    ASSERT_TRUE(asked && std::holds_alternative<dialogs::Protect>(*asked)) << describe(protection);
    EXPECT_TRUE(std::get<dialogs::Protect>(*asked).protection.is_protected);
    // The wrong password has to be tried first, while the sheet is still protected. The right one
    // then lifts the protection, which also shows that the failed attempt left it in place.
    EXPECT_EQ(unprotect_result(TAB, ulvo_office::unprotect_sheet(worker, doc, *ulvo_lok::sheet::unprotect_json("wrong"))),
        Outcome(Notice { Tone::Warning, "table.protect.wrong" }));
    EXPECT_EQ(unprotect_result(TAB, ulvo_office::unprotect_sheet(worker, doc, *ulvo_lok::sheet::unprotect_json("s3cret"))), Outcome(Nothing {}));

    // An empty sheet: no data, and the cursor back where it was.
    ASSERT_TRUE(doc.set_part(*worker->lock(), 3));
    run("cell.goto", { "C7" });
    EXPECT_EQ(data_area(TAB, dialogs::DataKind::Sort, ulvo_office::query_data_area(worker, doc, true), SHOWN),
        Outcome(Notice { Tone::Warning, "table.data.empty" }));
    // Looking for the block around a cell may move the cursor, so the selection is read again
    // after the query that found no data.
    EXPECT_EQ(selected(), "C7");

    // Delete Sheet after the sheet moved.
    ASSERT_TRUE(doc.set_part(*worker->lock(), 2));
    // Sheets count from zero, so "Third" is at 2. The query is given both name and position, and
    // while they agree the delete dialog opens.
    auto before = sheet_references(TAB, ulvo_office::query_sheet_references(worker, doc, "Third", 2), SHOWN);
    EXPECT_TRUE(std::holds_alternative<dialogs::Dialog>(before)) << describe(before);
    auto stamp = doc.revision_stamp(*worker->lock());
    ASSERT_TRUE(stamp) << stamp.error().text();
    ASSERT_TRUE(stamp->run_action(*worker->lock(), "sheet.move", { "1", "false", "true" }));
    // The same name and position are asked for again after the move. They no longer fit together,
    // so the user is told that the document changed and no dialog opens for a sheet at the wrong
    // position.
    EXPECT_EQ(sheet_references(TAB, ulvo_office::query_sheet_references(worker, doc, "Third", 2), SHOWN),
        Outcome(Notice { Tone::Warning, "office.error.changed" }));
}

}
}

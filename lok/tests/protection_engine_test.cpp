#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client.h"
#include "lok/client/view_ops.h"
#include "lok/sheet/names.h"
#include "lok/sheet/page.h"
#include "lok/sheet/selection.h"

// Sheet protection, defined names and automatic calculation on the live engine: what the worker
// does in place of the engine's own commands, proven by what the engine then reports.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokDoc;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int32_t KEY_RETURN = 1280;

std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class SheetModel : public EngineClientTest {
protected:
    LokDoc open(std::string_view name)
    {
        auto copy = m_scratch.path() / name;
        fs::copy_file(testing::fixture(name), copy, fs::copy_options::overwrite_existing);
        auto doc = client()->open(copy, "");
        if (!doc)
            throw std::runtime_error("open failed: " + doc.error().text());
        return *doc;
    }

    void run(LokDoc const& doc, std::string_view id, std::vector<std::string> arguments)
    {
        auto ran = doc.run_action(*client(), id, std::move(arguments));
        ASSERT_TRUE(ran) << id << ": " << ran.error().text();
    }

    base::Result<void> protect(LokDoc const& doc, base::Result<std::string> argument)
    {
        if (!argument)
            return argument.error();
        return doc.run_secret_action(*client(), "sheet.protect", *argument);
    }

    sheet::SheetProtection protection(LokDoc const& doc)
    {
        auto reply = doc.command_values(*client(), ".uno:SheetProtection");
        if (!reply)
            throw std::runtime_error("no protection: " + reply.error().text());
        auto read = sheet::parse_protection(*reply);
        if (!read)
            throw std::runtime_error("unreadable protection: " + read.error().text());
        return *read;
    }

    std::string cells(LokDoc const& doc)
    {
        auto out = m_scratch.path() / fmt::format("cells-{}.csv", ++m_csv);
        auto saved = doc.save_csv(*client(), out, ',');
        if (!saved)
            throw std::runtime_error("no text export: " + saved.error().text());
        return testing::read_file(out);
    }

    // The export once it reads `wanted`: typed keys land between the worker's polls.
    std::string cells_once(LokDoc const& doc, std::string_view wanted)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto now = cells(doc);
            if (now == wanted || std::chrono::steady_clock::now() > deadline)
                return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void enter(LokDoc const& doc, std::string_view text)
    {
        ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::Text, text));
        ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::End, ""));
        ASSERT_TRUE(doc.key(*client(), 13, KEY_RETURN));
    }

    std::string state_once_it_is(LokDoc const& doc, std::string const& command, std::string_view wanted)
    {
        return m_reported.once_it_is(*client()->feed(), doc.document, command, wanted);
    }

    int m_csv { 0 };
    testing::ReportedStates m_reported;
};

// 25.2's sheet interface protects with both selections allowed and sets no option: a protection
// that would allow other things than the chosen ones is taken off again and refused.
TEST_F(SheetModel, AProtectionHoldsExactlyTheChosenOptionsOrTheSheetStaysUnprotected)
{
    auto doc = open("two-by-two.fods");
    std::vector<std::string> const selections { "selectLocked", "selectUnlocked" };
    EXPECT_EQ(protection(doc), (sheet::SheetProtection { false, false, selections }));
    struct Case {
        std::vector<std::string> allow;
        std::string_view refusal;
    };
    for (auto const& [allow, refusal] : std::initializer_list<Case> {
             { { "selectUnlocked", "selectLocked" }, "" },
             { { "selectLocked", "selectUnlocked", "insertRows" }, "the engine cannot allow insertRows" },
             { { "selectLocked" }, "the engine cannot forbid selectUnlocked" },
             { {}, "the engine cannot forbid selectLocked" },
             { { "selectLocked", "selectUnlocked", "pivot" }, "the engine cannot allow pivot" },
             { { "autofilter" }, "the engine cannot allow autofilter" },
             { { "everything" }, R"(sheet.protect: no option "everything")" },
         }) {
        auto done = protect(doc, sheet::protect_json("pw", allow));
        if (refusal.empty()) {
            ASSERT_TRUE(done) << done.error().text();
            EXPECT_EQ(protection(doc), (sheet::SheetProtection { true, true, selections }));
            auto off = protect(doc, sheet::unprotect_json("pw"));
            ASSERT_TRUE(off) << off.error().text();
        } else {
            ASSERT_FALSE(done) << refusal;
            EXPECT_THAT(done.error().text(), HasSubstr(refusal));
        }
        EXPECT_FALSE(protection(doc).is_protected) << refusal;
    }
}

// A sheet protected through the worker refuses typing into its locked cells and takes it into
// unlocked ones; only the right password takes the protection off, and neither process logs it.
TEST_F(SheetModel, ProtectedCellsRefuseTypingAndThePasswordLeavesNoTraceInTheLogs)
{
    // Made at run time, so the log cannot hold it from anywhere else.
    auto const password = fmt::format("Pw-{}-\"\\x", std::chrono::steady_clock::now().time_since_epoch().count());
    auto doc = open("two-by-two.fods");
    run(doc, "cell.goto", { "B1" });
    run(doc, "cells.lock", { "false" });
    auto done = protect(doc, sheet::protect_json(password, { "selectLocked", "selectUnlocked" }));
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(protection(doc), (sheet::SheetProtection { true, true, { "selectLocked", "selectUnlocked" } }));

    // The engine refuses with its message box, which the worker closes; typing on before it is
    // closed would go to the box.
    auto closed = [] { return occurrences(testing::gui_log_text(), "lok: closed kernel dialog"); };
    auto closed_before = closed();
    run(doc, "cell.goto", { "A1" });
    enter(doc, "refused");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (closed() == closed_before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(closed(), closed_before) << "the engine never refused the locked cell";
    run(doc, "cell.goto", { "B1" });
    enter(doc, "55");
    EXPECT_EQ(cells_once(doc, "north,\"55\"\nsouth,\"34\"\n"), "north,\"55\"\nsouth,\"34\"\n");

    auto wrong = protect(doc, sheet::unprotect_json(password + "!"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "sheet.protect: the engine refused it");
    EXPECT_TRUE(protection(doc).is_protected);
    auto right = protect(doc, sheet::unprotect_json(password));
    ASSERT_TRUE(right) << right.error().text();
    EXPECT_FALSE(protection(doc).is_protected);

    auto log = testing::gui_log_text_once_it_holds("lok-worker: protects sheet 1, allows [\"selectLocked\",\"selectUnlocked\"]");
    EXPECT_THAT(log, HasSubstr("lok-worker: protects sheet 1, allows [\"selectLocked\",\"selectUnlocked\"]"));
    EXPECT_THAT(log, HasSubstr("lok-worker: ran sheet.protect"));
    EXPECT_THAT(log, Not(HasSubstr(password.substr(0, 12))));
}

// Names go into the scope they are given, change what they refer to, go, and are gone to Go To.
TEST_F(SheetModel, NamesAreDefinedChangedAndRemovedInTheirOwnScope)
{
    auto doc = open("two-sheets.fods");
    auto names = [&] {
        auto reply = doc.command_values(*client(), ".uno:DefinedNames");
        if (!reply)
            throw std::runtime_error("no names: " + reply.error().text());
        auto read = sheet::parse_names(*reply);
        if (!read)
            throw std::runtime_error("unreadable names: " + read.error().text());
        std::vector<std::string> listed;
        for (auto const& entry : *read)
            listed.push_back(fmt::format("{}@{}={}", entry.name, entry.scope, entry.range));
        std::ranges::sort(listed);
        return listed;
    };
    run(doc, "names.define", { "Total", "$First.$A$1", "" });
    run(doc, "names.define", { "Total", "$Second.$A$1:$B$2", "Second" });
    EXPECT_EQ(names(), (std::vector<std::string> { "Total@=$First.$A$1", "Total@Second=$Second.$A$1:$B$2" }));

    // Apply: the same name and scope, a new range; the other scope's name stays.
    run(doc, "names.define", { "Total", "$Second.$C$3", "Second" });
    EXPECT_EQ(names(), (std::vector<std::string> { "Total@=$First.$A$1", "Total@Second=$Second.$C$3" }));

    // Go To with the entry's range moves the cursor onto that sheet and cell.
    run(doc, "cell.goto", { "$Second.$C$3" });
    auto at = sheet::parse_range(*doc.command_values(*client(), ".uno:SelectedRange"));
    ASSERT_TRUE(at && *at);
    EXPECT_EQ((*at)->range, "C3");
    auto parts = doc.parts(*client());
    ASSERT_TRUE(parts) << parts.error().text();
    EXPECT_EQ(parts->current, 1u);

    run(doc, "names.remove", { "Total", "" });
    EXPECT_EQ(names(), (std::vector<std::string> { "Total@Second=$Second.$C$3" }));
    auto gone = doc.run_action(*client(), "names.remove", { "Total", "" });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "names.remove: no name Total in this scope");
    auto nowhere = doc.run_action(*client(), "names.remove", { "Total", "Third" });
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text(), "names.remove: no sheet Third");
    run(doc, "names.remove", { "Total", "Second" });
    EXPECT_TRUE(names().empty());
}

// The engine never reports automatic calculation: the worker's snapshot carries the document's
// setting from the open on and after each switch, and a formula waits for Recalculate while it is
// off.
TEST_F(SheetModel, AutomaticCalculationIsReportedAndAFormulaWaitsWhileItIsOff)
{
    auto doc = open("formula-below.fods");
    constexpr char const* AUTO = ".uno:AutomaticCalculation";
    EXPECT_EQ(state_once_it_is(doc, AUTO, "true"), "true");
    // A1 and its dependent D5 as the export writes them (it quotes the numbers) once they read so.
    auto reads = [](std::string_view a1, std::string_view d5) { return fmt::format("\"{}\",,,\n,,,\n,,,\n,,,\n,,,\"{}\"\n", a1, d5); };
    run(doc, "calc.auto", { "false" });
    EXPECT_EQ(state_once_it_is(doc, AUTO, "false"), "false");
    run(doc, "cell.goto", { "A1" });
    enter(doc, "5");
    EXPECT_EQ(cells_once(doc, reads("5", "2")), reads("5", "2"));
    run(doc, "calc.now", {});
    EXPECT_EQ(cells_once(doc, reads("5", "10")), reads("5", "10"));
    run(doc, "cell.goto", { "A1" });
    enter(doc, "7");
    EXPECT_EQ(cells_once(doc, reads("7", "10")), reads("7", "10"));
    run(doc, "calc.auto", { "true" });
    EXPECT_EQ(state_once_it_is(doc, AUTO, "true"), "true");
    EXPECT_EQ(cells_once(doc, reads("7", "14")), reads("7", "14"));

    // The arrows to the formula's precedents are the view's steps, and go again.
    run(doc, "cell.goto", { "D5" });
    run(doc, "trace.precedents", {});
    run(doc, "trace.clear", {});
}

// The status text the engine gives a formula error at the cursor, for the errors a user meets
// most: the window matches these texts whole to translate them.
TEST_F(SheetModel, AFormulaErrorAtTheCursorIsTheEnginesOwnStatusText)
{
    auto doc = open("two-by-two.fods");
    struct Case {
        char const* cell;
        char const* formula;
        std::string_view status;
    };
    std::vector<Case> const cases {
        { "C3", "=1/0", "Error: Division by zero" },
        { "C4", "=NOSUCHNAME", "Error: Invalid name" },
        { "C5", "=INDIRECT(\"nowhere\")", "Error: Not a valid reference" },
        { "C6", "=\"a\"+1", "Error: No value" },
        { "C7", "=C7", "Error: Circular reference" },
        { "C8", "=SQRT(-1)", "Error: Invalid argument" },
        { "C9", "=NA()", "Error: Value not available" },
    };
    for (auto const& c : cases) {
        run(doc, "cell.goto", { c.cell });
        enter(doc, c.formula);
    }
    for (auto const& c : cases) {
        run(doc, "cell.goto", { c.cell });
        EXPECT_EQ(state_once_it_is(doc, ".uno:StateTableCell", c.status), c.status) << c.formula;
    }
}

}
}

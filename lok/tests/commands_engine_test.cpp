#include <functional>
#include <numeric>
#include <sys/wait.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/commands/value_lists.h"
#include "lok/protocol/file_url.h"
#include "lok/sheet/data.h"
#include "lok/sheet/naming.h"
#include "lok/worker/event_parse.h"
#include "support.h"
#include "worker_process.h"

// Table commands on the live engine through the client and the worker: each is proven by its
// effect, and what fails its proof or its checks leaves the document as it was.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokClient;
using client::LokDoc;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::int32_t KEY_RETURN = 1280;
constexpr std::int32_t CTRL_Q = 0x2000 | 528;

using testing::fixture;

class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)testing::gui_log_text();
        auto shared = LokClient::spawn(ENGINE_DIR, m_scratch.path() / "profile");
        ASSERT_TRUE(shared) << shared.error().text();
        m_shared = *shared;
    }

    base::NamedMutex<LokClient>::Guard client() { return m_shared->lock(); }

    // A copy of the fixture: the engine locks what it edits, and other tests open the same files.
    fs::path copy_of(std::string_view name)
    {
        auto copy = m_scratch.path() / name;
        fs::copy_file(fixture(name), copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    LokDoc open(std::string_view name)
    {
        auto doc = client()->open(copy_of(name), "");
        if (!doc)
            throw std::runtime_error("open failed: " + doc.error().text());
        return *doc;
    }

    // The undo list, newest first, as "comment@time" entries.
    std::vector<std::string> undo_list(LokDoc const& doc)
    {
        std::vector<std::string> entries;
        for (auto const& action : testing::history(*client(), doc))
            entries.push_back(action.comment + "@" + action.date_time);
        return entries;
    }

    // The sheet's cells through the engine's own text export.
    std::string cells(LokDoc const& doc)
    {
        auto out = m_scratch.path() / fmt::format("cells-{}.csv", ++m_csv);
        auto saved = doc.save_csv(*client(), out, ',');
        if (!saved)
            throw std::runtime_error("no text export: " + saved.error().text());
        return testing::read_file(out);
    }

    void type(LokDoc const& doc, std::string_view text)
    {
        ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::Text, text));
        ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::End, ""));
    }

    void enter(LokDoc const& doc, std::string_view text)
    {
        type(doc, text);
        ASSERT_TRUE(doc.key(*client(), 13, KEY_RETURN));
    }

    std::string state_once_it_is(LokDoc const& doc, std::string const& command, std::string_view wanted)
    {
        return m_reported.once_it_is(*client()->feed(), doc.document, command, wanted);
    }

    testing::ScopedEnv m_worker { "ULVO_LOK_WORKER", worker_program().native() };
    testing::TempDir m_scratch;
    client::SharedClient m_shared;
    int m_csv { 0 };
    testing::ReportedStates m_reported;
};

TEST_F(Commands, BoldIsProvenAndAFontSizeWaitsForTheStateItSets)
{
    auto doc = open("one-cell.fods");

    auto bold = doc.run_action(*client(), "format.bold", {});
    ASSERT_TRUE(bold) << bold.error().text();
    EXPECT_EQ(state_once_it_is(doc, ".uno:Bold", "true"), "true");
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: ran format.bold"), HasSubstr("lok-worker: ran format.bold"));
    EXPECT_EQ(undo_list(doc).size(), 1u);

    // The text the caller gave is not the text the engine shows.
    auto size = doc.run_action(*client(), "format.size", { "12.50" });
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(state_once_it_is(doc, ".uno:FontHeight", "12.5"), "12.5");
    EXPECT_EQ(undo_list(doc).size(), 2u);
}

// The format toggles, the fill and the number formats each report their state, and it follows the
// cursor onto a cell without the format and back; the justified, top, middle and bottom toggles,
// which 25.2 reports only as empty states, come from the worker's read of the cursor cell.
TEST_F(Commands, TheFormatCommandsReportTheirStatesAndTheStatesFollowTheCursor)
{
    auto doc = open("two-by-two.fods");
    auto go = [&](char const* cell) {
        auto moved = doc.run_action(*client(), "cell.goto", { cell });
        ASSERT_TRUE(moved) << cell << ": " << moved.error().text();
    };
    auto run = [&](char const* id, std::vector<std::string> arguments) {
        auto ran = doc.run_action(*client(), id, std::move(arguments));
        ASSERT_TRUE(ran) << id << ": " << ran.error().text();
    };
    struct Case {
        char const* id;
        std::vector<std::string> arguments;
        std::string command;
        char const* state;
        // On B2, which has no format of its own.
        char const* plain;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "align.center", {}, ".uno:AlignHorizontalCenter", "true", "false" },
             { "align.left", {}, ".uno:AlignLeft", "true", "false" },
             { "align.right", {}, ".uno:AlignRight", "true", "false" },
             { "align.justify", {}, ".uno:AlignBlock", "true", "false" },
             { "align.top", {}, ".uno:AlignTop", "true", "false" },
             { "align.middle", {}, ".uno:AlignVCenter", "true", "false" },
             { "align.bottom", {}, ".uno:AlignBottom", "true", "false" },
             { "cells.wrap", { "true" }, ".uno:WrapText", "true", "false" },
             { "cells.fill", { "13037518" }, ".uno:BackgroundColor", "13037518", "-1" },
             { "number.percent", {}, ".uno:NumberFormatPercent", "true", "false" },
         }) {
        go("A1");
        run(c.id, c.arguments);
        EXPECT_EQ(state_once_it_is(doc, c.command, c.state), c.state) << c.id;
        go("B2");
        EXPECT_EQ(state_once_it_is(doc, c.command, c.plain), c.plain) << c.id << " on B2";
        go("A1");
        EXPECT_EQ(state_once_it_is(doc, c.command, c.state), c.state) << c.id << " back on A1";
    }
    // A second alignment of the same axis takes the first one's place; unwrapping and No Fill.
    run("align.top", {});
    EXPECT_EQ(state_once_it_is(doc, ".uno:AlignTop", "true"), "true");
    EXPECT_EQ(state_once_it_is(doc, ".uno:AlignBottom", "false"), "false");
    run("cells.wrap", { "false" });
    EXPECT_EQ(state_once_it_is(doc, ".uno:WrapText", "false"), "false");
    run("cells.fill", { "-1" });
    EXPECT_EQ(state_once_it_is(doc, ".uno:BackgroundColor", "-1"), "-1");
}

// The engine reports the selection's figures only once its status timer runs, several hundred
// milliseconds after the load; the worker reads them at the open, so the first snapshot carries
// them, and in the very words the engine reports later.
TEST_F(Commands, TheSelectionsFiguresComeWithTheOpenInTheEnginesOwnWords)
{
    auto doc = open("formula-below.fods");
    auto feed = client()->feed();
    std::optional<protocol::DocSnapshot> first;
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10); !first && std::chrono::steady_clock::now() < limit;) {
        auto polled = feed->poll(doc.document, 0, [] {});
        if (!polled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ASSERT_TRUE(*polled) << polled->error().text();
        first = **polled;
    }
    ASSERT_TRUE(first);
    m_reported.seq = first->seq;
    std::optional<std::string> at_open;
    for (auto const& change : first->state_changes)
        if (change.command == ".uno:StateTableCell")
            at_open = change.state;
    ASSERT_TRUE(at_open) << "the open's snapshot holds no figures";
    EXPECT_THAT(*at_open, HasSubstr("Sum: 1"));

    // The engine's own report, once its timer has run, says the same.
    m_reported.states[".uno:StateTableCell"].clear();
    EXPECT_EQ(state_once_it_is(doc, ".uno:StateTableCell", *at_open), *at_open);
}

TEST_F(Commands, AFontIsCheckedAgainstTheEnginesListBeforeAnythingRuns)
{
    auto doc = open("one-cell.fods");
    auto families = commands::font_families(doc.command_values(*client(), ".uno:CharFontName").value()).value();
    ASSERT_FALSE(families.empty());

    auto refused = doc.run_action(*client(), "format.font", { "No Such Font Family" });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "format.font: the kernel lists no font No Such Font Family");
    EXPECT_TRUE(undo_list(doc).empty());

    auto listed = doc.run_action(*client(), "format.font", { families.back() });
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_EQ(state_once_it_is(doc, ".uno:CharFontName", families.back()), families.back());
}

TEST_F(Commands, UndoAndRedoStepThroughASheetsHistory)
{
    auto doc = open("one-cell.fods");
    enter(doc, "42");
    ASSERT_EQ(cells(doc), "\"42\"\n");

    auto undone = doc.run_action(*client(), "edit.undo", {});
    ASSERT_TRUE(undone) << undone.error().text();
    EXPECT_EQ(cells(doc), "hi\n");
    EXPECT_TRUE(undo_list(doc).empty());
    auto redone = doc.run_action(*client(), "edit.redo", {});
    ASSERT_TRUE(redone) << redone.error().text();
    EXPECT_EQ(cells(doc), "\"42\"\n");
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));

    // Nothing to undo and no cell being edited: the engine shows no effect within the wait.
    auto nothing = doc.run_action(*client(), "edit.undo", {});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().text(), "edit.undo: neither .uno:UndoCount nor the cell edit moved");
    EXPECT_EQ(cells(doc), "hi\n");

    // While a cell is being edited an undo takes back the typing, which the history does not show.
    type(doc, "7");
    auto in_edit = doc.run_action(*client(), "edit.undo", {});
    ASSERT_TRUE(in_edit) << in_edit.error().text();
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: edit.undo in a cell edit"), HasSubstr("lok-worker: edit.undo in a cell edit"));
}

TEST_F(Commands, ATextDocumentCountsItsHistoryAndRefusesAnEmptyOne)
{
    auto doc = open("one-line.fodt");
    // Nothing to take back: refused before the engine is asked to do anything.
    for (auto [id, error] : { std::pair { "edit.undo", "edit.undo: .uno:UndoCount is 0" }, { "edit.redo", "edit.redo: .uno:RedoCount is 0" } }) {
        auto refused = doc.run_action(*client(), id, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), error);
    }

    type(doc, "ab");
    ASSERT_EQ(undo_list(doc).size(), 1u);
    auto undone = doc.run_action(*client(), "edit.undo", {});
    ASSERT_TRUE(undone) << undone.error().text();
    EXPECT_TRUE(undo_list(doc).empty());
    auto redone = doc.run_action(*client(), "edit.redo", {});
    ASSERT_TRUE(redone) << redone.error().text();
    EXPECT_EQ(undo_list(doc).size(), 1u);

    // The new style is in its family's list; the command alone made more than one entry.
    auto style = doc.run_action(*client(), "style.new", { "Mine", "2" });
    ASSERT_TRUE(style) << style.error().text();
    EXPECT_GT(undo_list(doc).size(), 2u) << ::testing::PrintToString(undo_list(doc));
}

TEST_F(Commands, AFailedProofLeavesTheUndoListAsItWas)
{
    // Rows of the helper's own whose proof nothing meets; the engine runs in the helper.
    struct Case {
        std::string_view document;
        std::string_view command;
        std::string_view arguments;
    };
    for (auto const& [document, command, arguments] : std::initializer_list<Case> {
             { "one-cell.fods", ".uno:Bold", "" },
             // Several entries at once: a new paragraph style is made, changed and applied.
             { "one-line.fodt", ".uno:StyleNewByExample",
                 R"({"Family":{"type":"unsigned short","value":"2"},"Param":{"type":"string","value":"Forced"}})" },
         }) {
        auto profile = m_scratch.path() / "helper-profile";
        fs::remove_all(profile);
        fs::create_directories(profile / "tmp");
        auto process = WorkerProcess::start(fs::path(ULVO_TEST_PROGRAMS) / "forced_proof",
            { ENGINE_DIR, protocol::path_to_file_url(profile.native()), protocol::path_to_file_url(copy_of(document).native()),
                std::string(command), std::string(arguments) },
            m_scratch.path(), profile);
        std::string output;
        char buffer[4096];
        for (ssize_t n; (n = ::read(process.output_fd(), buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        auto status = process.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << process.error_text();

        std::map<std::string, std::string> lines;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);)
            if (auto bar = line.find("| "); bar != std::string::npos)
                lines[line.substr(0, bar)] = line.substr(bar + 2);
        // The two entries made before the command stand at the end of the grown list.
        auto before = lines["before"];
        auto grown = lines["grown"];
        ASSERT_EQ(std::ranges::count(before, ';'), 2) << before;
        ASSERT_TRUE(grown.ends_with(before)) << grown;
        auto added = std::ranges::count(grown, ';') - 2;
        EXPECT_GT(added, 0) << grown;
        EXPECT_EQ(lines["ran"], "forced.run: the image did not enter crop mode");
        EXPECT_EQ(lines["log"], fmt::format("lok-worker: forced.run failed, {} steps undone", added));
        EXPECT_EQ(lines["after"], before) << command;
    }
}

TEST_F(Commands, TheKeysThatCloseTheEnginesFrameNeverReachIt)
{
    auto doc = open("one-cell.fods");
    auto key = doc.key(*client(), 'q', CTRL_Q);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().text(), "key 8720 closes the kernel's frame");

    // With a cell being edited the step request would hand the key to the edit.
    type(doc, "x");
    auto step = doc.step(*client(), 1, client::StepKey { 'q', CTRL_Q });
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().text(), "key 8720 closes the kernel's frame");

    // The engine's frame is still there: the document keeps working.
    ASSERT_TRUE(doc.key(*client(), 13, KEY_RETURN));
    EXPECT_EQ(cells(doc), "x\n");
    auto bold = doc.run_action(*client(), "format.bold", {});
    EXPECT_TRUE(bold) << bold.error().text();
}

TEST_F(Commands, AStaleRevisionRefusesASheetDeletion)
{
    auto doc = open("two-sheets.fods");
    auto stamped = doc.revision_stamp(*client());
    ASSERT_TRUE(stamped) << stamped.error().text();
    enter(doc, "1");

    std::vector<std::pair<std::string_view, std::vector<std::string>>> const deletion { { "sheet.delete", { "2" } } };
    auto stale = stamped->run_actions(*client(), deletion);
    ASSERT_FALSE(stale);
    EXPECT_TRUE(client::is_stale_error(stale.error())) << stale.error().text();
    EXPECT_THAT(stale.error().text(), StartsWith(fmt::format("stale: document {} is at ", doc.document)));
    EXPECT_EQ(doc.parts(*client()).value().parts.size(), 2u);

    auto fresh = doc.revision_stamp(*client());
    ASSERT_TRUE(fresh);
    auto deleted = fresh->run_actions(*client(), deletion);
    ASSERT_TRUE(deleted) << deleted.error().text();
    auto parts = doc.parts(*client()).value().parts;
    ASSERT_EQ(parts.size(), 1u);
}

// The data fixture: a headed table in C3:F20 whose rows 9, 14 and 20 repeat earlier rows.
std::vector<std::string> const DATA_ROWS { R"(apple,"5","1.5",a|b)", R"(pear,"12","2",b|c)", R"(fig,"7","3.25",c|d)",
    R"(kiwi,"3","0.5",d|e)", R"(lime,"12","4",e|f)", R"(plum,"9","2.75",a|b)", R"(apple,"5","1.5",a|b)", R"(date,"1","6",b|c)",
    R"(lemon,"4","1",c|d)", R"(mango,"15","3",d|e)", R"(peach,"8","5.5",e|f)", R"(kiwi,"3","0.5",d|e)", R"(grape,"6","2.25",a|b)",
    R"(melon,"2","7",b|c)", R"(cherry,"11","4.5",c|d)", R"(olive,"10","0.75",d|e)", R"(lemon,"4","1",c|d)" };

// The fixture's text export with the table's body rows in the given order, by their index.
std::string data_table(std::vector<std::size_t> const& order)
{
    std::string text = ",,,,,\n,,,,,\n,,Item,Qty,Price,Tags\n";
    for (auto index : order)
        text += ",," + DATA_ROWS.at(index) + "\n";
    return text;
}

std::vector<std::size_t> in_turn(std::size_t count)
{
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

TEST_F(Commands, SortAndDedupeActOnATableAwayFromTheSheetsCornerWithoutADialog)
{
    struct Case {
        char const* what;
        std::vector<std::string> texts;
        std::string expected;
    };
    // Sort keys name sheet columns counted from 1 (C is 3), not columns of the area.
    std::vector<Case> const cases {
        { "descending on Price", { "true", "5", "false", "0", "true", "0", "true" },
            data_table({ 13, 7, 10, 14, 4, 2, 9, 5, 12, 1, 0, 6, 8, 16, 15, 3, 11 }) },
        { "Qty down, Price up, Item up", { "true", "4", "false", "5", "true", "3", "true" },
            data_table({ 9, 1, 4, 14, 15, 5, 10, 2, 12, 0, 6, 8, 16, 3, 11, 13, 7 }) },
    };
    for (auto const& step : cases) {
        SCOPED_TRACE(step.what);
        auto doc = open("data-table.fods");
        ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "C3:F20" }));
        auto sorted = doc.run_action(*client(), "data.sort", step.texts);
        ASSERT_TRUE(sorted) << sorted.error().text();
        EXPECT_EQ(cells(doc), step.expected);
        EXPECT_EQ(undo_list(doc).size(), 1u);
        ASSERT_TRUE(doc.close(*client()));
    }

    auto doc = open("data-table.fods");
    std::vector<std::pair<std::string_view, std::vector<std::string>>> const dedupe { { "data.dedupe", { "true", "true", "true", "2", "2", "5", "19", "0" } } };
    auto stamped = doc.revision_stamp(*client());
    ASSERT_TRUE(stamped) << stamped.error().text();
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "F1" }));
    enter(doc, "edited");
    auto stale = stamped->run_actions(*client(), dedupe);
    ASSERT_FALSE(stale);
    EXPECT_TRUE(client::is_stale_error(stale.error())) << stale.error().text();
    auto untouched = data_table(in_turn(DATA_ROWS.size()));
    untouched.replace(0, 5, ",,,,,edited");
    EXPECT_EQ(cells(doc), untouched);

    auto fresh = doc.revision_stamp(*client());
    ASSERT_TRUE(fresh);
    auto removed = fresh->run_actions(*client(), dedupe);
    ASSERT_TRUE(removed) << removed.error().text();
    auto kept = data_table({ 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15 });
    kept.replace(0, 5, ",,,,,edited");
    EXPECT_EQ(cells(doc), kept);
}

// Which of the sheet's rows are hidden: the first run's flag and end, then the end of each run that
// flips it.
std::string hidden_rows(LokDoc const& doc, LokClient& client)
{
    auto geometry = doc.command_values(client, ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false");
    if (!geometry)
        throw std::runtime_error("no geometry: " + geometry.error().text());
    return nlohmann::json::parse(*geometry).at("rows").at("hidden").get<std::string>();
}

TEST_F(Commands, TheWindowsFilterRulesHideRowsOfTheTableInOneStep)
{
    struct Case {
        char const* what;
        char const* query;
        char const* hidden;
    };
    // Fields are sheet columns (D is 3); rows count from 0, the table's body from row 3.
    std::vector<Case> const cases {
        { "Qty above 5 and Tags holding a",
            R"({"conditions":[{"field":3,"op":"greater","value":"5","or":false},{"field":5,"op":"contains","value":"a","or":false}]})",
            "0:2 7 8 14 15 19 1048575 " },
        { "Qty above 10 or Item fig",
            R"({"conditions":[{"field":3,"op":"greater","value":"10","or":false},{"field":2,"op":"equals","value":"fig","or":true}]})",
            "0:2 3 5 6 7 11 12 16 17 19 1048575 " },
    };
    for (auto const& step : cases) {
        SCOPED_TRACE(step.what);
        auto doc = open("data-table.fods");
        ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "D5" }));
        auto filtered = doc.run_action(*client(), "data.filter", { step.query });
        ASSERT_TRUE(filtered) << filtered.error().text();
        EXPECT_EQ(hidden_rows(doc, *client()), step.hidden);
        EXPECT_EQ(undo_list(doc).size(), 1u);
        ASSERT_TRUE(doc.close(*client()));
    }

    auto doc = open("data-table.fods");
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "D5" }));
    for (auto const* refused : { R"({"conditions":[{"field":1,"op":"equals","value":"x","or":false}]})",
             R"({"conditions":[{"field":3,"op":"between","value":"x","or":false}]})", R"(["conditions"])" }) {
        auto ran = doc.run_action(*client(), "data.filter", { refused });
        EXPECT_FALSE(ran) << refused;
    }
    EXPECT_EQ(hidden_rows(doc, *client()), "0:1048575 ");
    EXPECT_TRUE(undo_list(doc).empty());
}

// The fixture's hidden rows in `hidden_rows`' form when only the body rows `shown` keeps show.
std::string hidden_unless(std::function<bool(std::string const&)> const& shown)
{
    std::string runs = "0:";
    bool hiding = false;
    for (std::size_t index = 0; index < DATA_ROWS.size(); ++index) {
        auto row = index + 3;
        if (!shown(DATA_ROWS[index]) != hiding) {
            runs += std::to_string(row - 1) + " ";
            hiding = !hiding;
        }
    }
    if (hiding)
        runs += std::to_string(DATA_ROWS.size() + 2) + " ";
    return runs + "1048575 ";
}

std::string tags_of(std::string const& row)
{
    return row.substr(row.rfind(',') + 1);
}

std::string qty_of(std::string const& row)
{
    auto first = row.find('"');
    return row.substr(first + 1, row.find('"', first + 1) - first - 1);
}

// The values the buttons of the Tags column offer, by their text and whether they are ticked.
std::vector<std::pair<std::string, bool>> tag_choices(LokDoc const& doc, LokClient& client)
{
    auto reply = doc.command_values(client, sheet::cell_query(".uno:AutoFilterValues", 5, 2));
    if (!reply)
        throw std::runtime_error("no filter values: " + reply.error().text());
    std::vector<std::pair<std::string, bool>> choices;
    auto parsed = sheet::data::parse_filter_values(*reply).value();
    for (auto const& value : parsed.values)
        choices.emplace_back(value.text, value.selected);
    return choices;
}

TEST_F(Commands, TheAutofilterFiltersAColumnAtATimeUntilClearFilterShowsEveryRow)
{
    auto doc = open("data-table.fods");
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "D5" }));
    auto buttons = doc.run_action(*client(), "data.autofilter", {});
    ASSERT_TRUE(buttons) << buttons.error().text();
    using Choices = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(tag_choices(doc, *client()), (Choices { { "a|b", true }, { "b|c", true }, { "c|d", true }, { "d|e", true }, { "e|f", true } }));

    struct Step {
        char const* what;
        char const* header;
        char const* query;
        std::function<bool(std::string const&)> shown;
    };
    auto some_tags = [](std::string const& row) { return tags_of(row) == "a|b" || tags_of(row) == "d|e"; };
    auto some_qty = [](std::string const& row) { return qty_of(row) == "12" || qty_of(row) == "5"; };
    std::vector<Step> const steps {
        { "2 of 5 tags", "F3", R"({"column":5,"conditions":[{"op":"values","values":["a|b","d|e"]}]})", some_tags },
        // Numbers are chosen by the text they show.
        { "and 2 quantities", "D3", R"({"column":3,"conditions":[{"op":"values","values":["12","5"]}]})",
            [&](std::string const& row) { return some_tags(row) && some_qty(row); } },
        { "tags cleared, quantities kept", "F3", R"({"column":5})", some_qty },
        { "quantities cleared", "D3", R"({"column":3})", [](std::string const&) { return true; } },
    };
    auto entries = undo_list(doc).size();
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { step.header }));
        auto filtered = doc.run_action(*client(), "data.filter", { step.query });
        ASSERT_TRUE(filtered) << filtered.error().text();
        EXPECT_EQ(hidden_rows(doc, *client()), hidden_unless(step.shown));
        EXPECT_GT(undo_list(doc).size(), entries);
        entries = undo_list(doc).size();
        if (&step == &steps.front()) {
            EXPECT_EQ(tag_choices(doc, *client()), (Choices { { "a|b", true }, { "b|c", false }, { "c|d", false }, { "d|e", true }, { "e|f", false } }));
        }
    }

    // A column outside the buttons' range, or a popup form the window never sends, changes nothing.
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "F3" }));
    for (auto const* refused : { R"({"column":7})", R"({"column":5,"conditions":[{"op":"equals","values":["a|b"]}]})",
             R"({"column":5,"conditions":[{"op":"values","values":[1]}]})", R"({"column":5,"conditions":[{"op":"values","values":[]}]})",
             R"({"column":"5"})" }) {
        auto ran = doc.run_action(*client(), "data.filter", { refused });
        EXPECT_FALSE(ran) << refused;
    }
    EXPECT_EQ(undo_list(doc).size(), entries);

    // The popup's Sort Z to A: the header cell, then a descending sort on its column.
    auto sorted = doc.run_action(*client(), "data.sort", { "true", "6", "false", "0", "true", "0", "true" });
    ASSERT_TRUE(sorted) << sorted.error().text();
    auto order = in_turn(DATA_ROWS.size());
    std::ranges::stable_sort(order, [](std::size_t a, std::size_t b) { return tags_of(DATA_ROWS[a]) > tags_of(DATA_ROWS[b]); });
    EXPECT_EQ(cells(doc), data_table(order));

    // The engine remembers the sort; a filter after an edit leaves the rows where they are.
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "F4" }));
    enter(doc, "a|a");
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "F3" }));
    entries = undo_list(doc).size();
    ASSERT_TRUE(doc.run_action(*client(), "data.filter", { R"({"column":5,"conditions":[{"op":"values","values":["b|c","a|a"]}]})" }));
    auto steps_taken = undo_list(doc).size() - entries;
    auto hidden = hidden_rows(doc, *client());
    ASSERT_NE(hidden, "0:1048575 ");
    auto edited = data_table(order);
    auto first = edited.find(",e|f\n");
    edited.replace(first, 5, ",a|a\n");
    EXPECT_EQ(cells(doc), edited);
    // Each of its steps is the view's own: the view's undo takes the filter back, its redo brings
    // it again (an undo context of the API would belong to no view, and the kit refuses those).
    for (std::size_t step = 0; step < steps_taken; ++step) {
        auto undone = doc.run_action(*client(), "edit.undo", {});
        ASSERT_TRUE(undone) << undone.error().text();
    }
    EXPECT_EQ(hidden_rows(doc, *client()), "0:1048575 ");
    EXPECT_EQ(cells(doc), edited);
    for (std::size_t step = 0; step < steps_taken; ++step) {
        auto redone = doc.run_action(*client(), "edit.redo", {});
        ASSERT_TRUE(redone) << redone.error().text();
    }
    EXPECT_EQ(hidden_rows(doc, *client()), hidden);
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "F3" }));
    auto cleared = doc.run_action(*client(), "data.unfilter", {});
    ASSERT_TRUE(cleared) << cleared.error().text();
    EXPECT_EQ(hidden_rows(doc, *client()), "0:1048575 ");
    EXPECT_EQ(tag_choices(doc, *client()).size(), 6u);

    auto off = doc.run_action(*client(), "data.autofilter", {});
    ASSERT_TRUE(off) << off.error().text();
    EXPECT_TRUE(tag_choices(doc, *client()).empty());
}

// Cell texts with quotes, backslashes and braces, and bytes typed that are no UTF-8, stay the
// texts of their members in the data answers; none of them ends the answer or adds a member.
TEST_F(Commands, HostileCellTextsStayInsideTheirMembersOfTheDataAnswers)
{
    auto doc = open("hostile-texts.fods");
    // Bytes that are no UTF-8 are refused before they reach the engine; a formula still makes a
    // text with half of a surrogate pair, which has no UTF-8 form.
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "D1" }));
    for (auto const* bytes : { "\xff\xfex", "\xed\xa0\x80z" })
        EXPECT_FALSE(doc.text_input(*client(), client::TextInputType::Text, bytes));
    enter(doc, "=UNICHAR(55296)&\"z\"");
    enter(doc, "\x01\x1b[c");
    auto answer = [&](std::string_view query) {
        auto reply = doc.command_values(*client(), query);
        EXPECT_TRUE(reply) << query << ": " << reply.error().text();
        auto parsed = nlohmann::json::parse(reply ? *reply : std::string(), nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << query << ": " << (reply ? *reply : std::string());
        return parsed;
    };
    auto members = [](nlohmann::json const& object) {
        std::vector<std::string> names;
        for (auto const& [name, value] : object.items())
            names.push_back(name);
        return names;
    };
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "B2" }));
    auto range = answer(".uno:SelectedRange");
    EXPECT_EQ(members(range), (std::vector<std::string> { "area", "data", "header", "range", "ranges", "top" }));
    ASSERT_EQ(range["top"].size(), 4u);
    EXPECT_EQ(range["top"][0], R"(x","or":true)");
    EXPECT_EQ(range["top"][1], R"(back\slash "q")");
    EXPECT_EQ(range["top"][2], R"(}]},{"extra":1)");
    // The engine's own conversion writes the unpaired half, and the letter after it, as "?".
    EXPECT_EQ(range["top"][3], "?");

    ASSERT_TRUE(doc.run_action(*client(), "data.autofilter", {}));
    auto first = answer(sheet::cell_query(".uno:AutoFilterValues", 0, 0));
    EXPECT_EQ(members(first), (std::vector<std::string> { "filtered", "values" }));
    std::vector<std::string> texts;
    for (auto const& value : first["values"]) {
        EXPECT_EQ(members(value), (std::vector<std::string> { "hidden", "selected", "text" }));
        texts.push_back(value["text"]);
    }
    EXPECT_EQ(texts, (std::vector<std::string> { R"(a\b)", R"(say "hi")", R"(x","or":true)" }));
    auto controls = answer(sheet::cell_query(".uno:AutoFilterValues", 3, 0));
    ASSERT_EQ(controls["values"].size(), 2u);
    EXPECT_EQ(controls["values"][0]["text"], "\x01\x1b[c");

    // The text as a chosen value keeps its own row and nothing else.
    auto kept = nlohmann::json { { "column", 0 }, { "conditions", { { { "op", "values" }, { "values", { R"(x","or":true)" } } } } } }.dump();
    auto filtered = doc.run_action(*client(), "data.filter", { kept });
    ASSERT_TRUE(filtered) << filtered.error().text();
    EXPECT_EQ(hidden_rows(doc, *client()), "0:1 3 1048575 ");

    // The empty text stands for the empty cells.
    ASSERT_TRUE(doc.run_action(*client(), "data.filter", { R"({"column":0})" }));
    ASSERT_TRUE(doc.run_action(*client(), "data.filter", { R"({"column":3,"conditions":[{"op":"values","values":[""]}]})" }));
    EXPECT_EQ(hidden_rows(doc, *client()), "0:0 1 1048575 ");
}

// worker's keeps them hidden, or moves them into the first cell, and asks nothing. Each step is the
// kit view's own, so its undo takes it back: the merge, then the first cell's text and the emptied
// cells.
TEST_F(Commands, MergeKeepsOrMovesTheValuesWithoutTheEnginesQuestionAndUndoTakesItBack)
{
    struct Case {
        char const* move;
        char const* sheet;
        std::size_t steps;
    };
    for (auto const& c : { Case { "false", "north,\"12\"\nsouth,\"34\"\n", 1 }, Case { "true", "north 12 south 34\n", 3 } }) {
        auto doc = open("two-by-two.fods");
        auto before = cells(doc);
        ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A1:B2" }));
        auto merged = doc.run_action(*client(), "cells.merge", { c.move });
        ASSERT_TRUE(merged) << c.move << ": " << merged.error().text();
        EXPECT_EQ(cells(doc), c.sheet) << c.move;
        EXPECT_EQ(undo_list(doc).size(), c.steps) << c.move;
        EXPECT_FALSE(testing::gui_log_text().contains("Merge Cells")) << c.move;
        for (std::size_t step = 0; step < c.steps; ++step) {
            auto undone = doc.run_action(*client(), "edit.undo", {});
            ASSERT_TRUE(undone) << c.move << ", undo " << step << ": " << undone.error().text() << "\n"
                                << doc.command_values(*client(), ".uno:Undo").value_or("");
        }
        EXPECT_EQ(cells(doc), before) << c.move;
        ASSERT_TRUE(doc.close(*client()));
    }
}

TEST_F(Commands, TextToColumnsSplitsTheSelectedColumnAndItsUndoTakesItBack)
{
    auto doc = open("data-table.fods");
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "F4:F20" }));
    auto split = doc.run_action(*client(), "data.columns", { "124,34,76,1" });
    ASSERT_TRUE(split) << split.error().text();
    std::string expected = ",,,,,,\n,,,,,,\n,,Item,Qty,Price,Tags,\n";
    for (auto const& row : DATA_ROWS) {
        auto bar = row.rfind('|');
        expected += ",," + row.substr(0, bar) + "," + row.substr(bar + 1) + "\n";
    }
    EXPECT_EQ(cells(doc), expected);
    EXPECT_FALSE(doc.run_action(*client(), "data.columns", { ",34,76,1" }));
    // Each written cell is a step of the view's own: its undo takes the split back (one of the
    // API's undo contexts would belong to no view, and the kit refuses a view's undo of it).
    auto steps = undo_list(doc).size();
    EXPECT_EQ(steps, 2 * DATA_ROWS.size());
    for (std::size_t step = 0; step < steps; ++step) {
        auto undone = doc.run_action(*client(), "edit.undo", {});
        ASSERT_TRUE(undone) << undone.error().text();
    }
    EXPECT_EQ(cells(doc), data_table(in_turn(DATA_ROWS.size())));

    // Numbers land as numbers (quoted in the export), a formula's text stays text; a cell beside
    // a row with fewer pieces keeps what it holds.
    auto typed = open("one-cell.fods");
    ASSERT_TRUE(typed.run_action(*client(), "cell.goto", { "A1" }));
    enter(typed, "7;=B1;x");
    enter(typed, "solo");
    ASSERT_TRUE(typed.run_action(*client(), "cell.goto", { "B2" }));
    enter(typed, "keep");
    ASSERT_TRUE(typed.run_action(*client(), "cell.goto", { "A1:A2" }));
    auto before = undo_list(typed).size();
    auto pieces = typed.run_action(*client(), "data.columns", { "59,34,76,1" });
    ASSERT_TRUE(pieces) << pieces.error().text();
    EXPECT_EQ(cells(typed), "\"7\",=B1,x\nsolo,keep,\n");
    EXPECT_EQ(undo_list(typed).size(), before + 4);
}

}
}

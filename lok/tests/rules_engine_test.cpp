#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/sheet/axis.h"
#include "lok/sheet/data.h"
#include "lok/sheet/naming.h"
#include "support.h"
#include "worker_process.h"

// Validation rules and conditional formats written by the worker onto a document the engine
// stored itself, read back through the engine's answers.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokClient;
using client::LokDoc;
using sheet::data::ValidationRule;

constexpr std::int32_t KEY_RETURN = 1280;

class Rules : public ::testing::Test {
protected:
    // The hand-written fixture stored as .ods by the engine's own converter, once for the suite.
    static void SetUpTestSuite()
    {
        s_stage = new testing::TempDir;
        auto command = fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{} --headless --convert-to ods --outdir '{}' '{}' >/dev/null 2>&1",
            (s_stage->path() / "profile").native(), s_stage->path().native(), testing::fixture("rules.fods").native());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void TearDownTestSuite()
    {
        delete s_stage;
        s_stage = nullptr;
    }

    void SetUp() override
    {
        (void)testing::gui_log_text();
        ASSERT_TRUE(fs::exists(s_stage->path() / "rules.ods"));
        auto shared = LokClient::spawn(ENGINE_DIR, m_scratch.path() / "profile");
        ASSERT_TRUE(shared) << shared.error().text();
        m_shared = *shared;
    }

    base::NamedMutex<LokClient>::Guard client() { return m_shared->lock(); }

    LokDoc open()
    {
        auto copy = m_scratch.path() / fmt::format("rules-{}.ods", ++m_files);
        fs::copy_file(s_stage->path() / "rules.ods", copy);
        auto doc = client()->open(copy, "");
        if (!doc)
            throw std::runtime_error("open failed: " + doc.error().text());
        return *doc;
    }

    // The sheet's cells through the engine's own text export.
    std::string cells(LokDoc const& doc)
    {
        auto out = m_scratch.path() / fmt::format("cells-{}.csv", ++m_files);
        auto saved = doc.save_csv(*client(), out, ',');
        if (!saved)
            throw std::runtime_error("no text export: " + saved.error().text());
        return testing::read_file(out);
    }

    ValidationRule rule_at(LokDoc const& doc, std::string_view cell)
    {
        if (!doc.run_action(*client(), "cell.goto", { std::string(cell) }))
            throw std::runtime_error("no cell " + std::string(cell));
        auto reply = doc.command_values(*client(), ".uno:Validation");
        if (!reply)
            throw std::runtime_error("no rule: " + reply.error().text());
        auto rule = sheet::data::parse_validation(*reply);
        if (!rule)
            throw std::runtime_error("a bad rule: " + rule.error().text() + " in " + *reply);
        return *rule;
    }

    base::Result<void> validate(LokDoc const& doc, std::string_view cells, ValidationRule const& rule)
    {
        TRY(doc.run_action(*client(), "cell.goto", { std::string(cells) }));
        return doc.run_action(*client(), "rules.validation", { sheet::data::validation_json(rule) });
    }

    void enter(LokDoc const& doc, std::string_view text)
    {
        ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::Text, text));
        ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::End, ""));
        ASSERT_TRUE(doc.key(*client(), 13, KEY_RETURN));
    }

    // Whether a snapshot since the last one seen asks for every tile again.
    bool repainted(LokDoc const& doc)
    {
        auto feed = client()->feed();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (auto polled = testing::poll_until_ready(*feed, doc.document, m_seq, deadline)) {
            if (!*polled)
                throw std::runtime_error("the feed failed: " + polled->error().text());
            m_seq = (*polled)->seq;
            if ((*polled)->invalidate_all)
                return true;
        }
        return false;
    }

    std::vector<sheet::data::ConditionalFormat> formats(LokDoc const& doc)
    {
        auto reply = doc.command_values(*client(), ".uno:ConditionalFormats");
        if (!reply)
            throw std::runtime_error("no formats: " + reply.error().text());
        auto parsed = sheet::data::parse_conditional_formats(*reply);
        if (!parsed)
            throw std::runtime_error("bad formats: " + parsed.error().text());
        return *parsed;
    }

    base::Result<void> add_format(LokDoc const& doc, std::string_view cells, sheet::data::CellCondition const& condition)
    {
        TRY(doc.run_action(*client(), "cell.goto", { std::string(cells) }));
        return doc.run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(condition) });
    }

    // The engine's tile of the sheet's top left, with each cell's inside in its pixels.
    struct TopLeft {
        static constexpr int SIDE = 512;
        std::vector<std::uint8_t> pixels;
        std::vector<int> columns;
        std::vector<int> rows;

        // The pixel's colour as "#RRGGBB" (the tile holds blue, green, red, alpha).
        std::string colour(int x, int y) const
        {
            auto at = (static_cast<std::size_t>(y) * SIDE + static_cast<std::size_t>(x)) * 4;
            return fmt::format("#{:02X}{:02X}{:02X}", pixels[at + 2], pixels[at + 1], pixels[at]);
        }
        // The colour in the middle of a cell.
        std::string middle(std::uint32_t column, std::uint32_t row) const
        {
            return colour((columns[column] + columns[column + 1]) / 2, (rows[row] + rows[row + 1]) / 2);
        }
        // How many pixels across the cell's middle line are of the colour.
        int across(std::uint32_t column, std::uint32_t row, std::string_view wanted) const
        {
            int count = 0;
            for (int x = columns[column]; x < columns[column + 1]; ++x)
                count += colour(x, (rows[row] + rows[row + 1]) / 2) == wanted;
            return count;
        }
    };

    TopLeft top_left(LokDoc const& doc)
    {
        auto reply = doc.command_values(*client(), ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false");
        if (!reply)
            throw std::runtime_error("no geometry: " + reply.error().text());
        auto geometry = sheet::parse_geometry(*reply);
        if (!geometry)
            throw std::runtime_error("bad geometry: " + geometry.error().text());
        constexpr int SIDE = TopLeft::SIDE;
        constexpr std::int32_t TWIPS = SIDE * 15;
        auto tile = doc.paint_tile(*client(), 0, 0, TWIPS, TWIPS, SIDE, SIDE);
        if (!tile)
            throw std::runtime_error("no tile: " + tile.error().text());
        TopLeft shown;
        auto bytes = tile->bytes();
        shown.pixels.assign(bytes.begin(), bytes.end());
        double const scale = static_cast<double>(SIDE) / TWIPS;
        for (std::uint32_t i = 0; i <= 8; ++i) {
            shown.columns.push_back(static_cast<int>(std::lround(geometry->columns.to_rendered(geometry->columns.offset(i), scale) * scale)));
            shown.rows.push_back(static_cast<int>(std::lround(geometry->rows.to_rendered(geometry->rows.offset(i), scale) * scale)));
        }
        return shown;
    }

    // The cells of A1:E8 the engine's tiles paint in the background of the "Bad" cell style: a
    // cell counts when most of its inside is that colour.
    std::vector<std::string> painted_bad(LokDoc const& doc)
    {
        auto reply = doc.command_values(*client(), ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false");
        if (!reply)
            throw std::runtime_error("no geometry: " + reply.error().text());
        auto geometry = sheet::parse_geometry(*reply);
        if (!geometry)
            throw std::runtime_error("bad geometry: " + geometry.error().text());
        constexpr int SIDE = 512;
        constexpr std::int32_t TWIPS = SIDE * 15;
        auto tile = doc.paint_tile(*client(), 0, 0, TWIPS, TWIPS, SIDE, SIDE);
        if (!tile)
            throw std::runtime_error("no tile: " + tile.error().text());
        auto pixels = tile->bytes();
        double const scale = static_cast<double>(SIDE) / TWIPS;
        auto edge = [&](sheet::SheetAxis const& axis, std::uint32_t index) {
            return static_cast<int>(std::lround(axis.to_rendered(axis.offset(index), scale) * scale));
        };
        std::vector<std::string> painted;
        for (std::uint32_t row = 0; row < 8; ++row) {
            for (std::uint32_t column = 0; column < 5; ++column) {
                int bad = 0;
                int inside = 0;
                for (int y = edge(geometry->rows, row) + 2; y < edge(geometry->rows, row + 1) - 2; ++y) {
                    for (int x = edge(geometry->columns, column) + 2; x < edge(geometry->columns, column + 1) - 2; ++x) {
                        auto at = (static_cast<std::size_t>(y) * SIDE + static_cast<std::size_t>(x)) * 4;
                        ++inside;
                        // Blue, green, red: Bad's background, #FFCCCC.
                        bad += pixels[at] == 0xCC && pixels[at + 1] == 0xCC && pixels[at + 2] == 0xFF;
                    }
                }
                if (inside > 0 && bad * 2 > inside)
                    painted.push_back(sheet::cell_name(column, row));
            }
        }
        std::ranges::sort(painted);
        return painted;
    }

    static inline testing::TempDir* s_stage = nullptr;
    testing::ScopedEnv m_worker { "ULVO_LOK_WORKER", worker_program().native() };
    testing::TempDir m_scratch;
    client::SharedClient m_shared;
    int m_files { 0 };
    std::uint64_t m_seq { 0 };
};

// The window's dialog writes every member of a rule; the engine's answer gives each back. A list's
// written entries come back as the quoted formula the engine keeps, and as the cell's choices.
TEST_F(Rules, EachKindOfValidationReadsBackAsWrittenAndEachWriteIsOneUndoStep)
{
    auto doc = open();
    // Titles and messages with quotes, a backslash, markup, line ends and text beyond ASCII.
    std::string const hostile = "Say \"hi\" \\ <b>&amp;</b>\r\n\tnew line, 中文 ✓";
    struct Case {
        char const* cell;
        ValidationRule rule;
        std::vector<std::string> choices;
    };
    std::vector<Case> const cases {
        { "F1", { "any", "between", "", "", {}, true, true, false, "", "", true, "", "", "stop" }, {} },
        { "F2", { "whole", "greater", "10", "", {}, true, true, false, "", "", true, "Too small", hostile, "stop" }, {} },
        { "F3", { "decimal", "between", "1.5", "9.5", {}, true, true, true, hostile, "From 1.5 to 9.5", true, "", "", "warning" }, {} },
        { "F4", { "date", "greaterequal", "45292", "", {}, true, false, false, "", "", true, "Too early", "", "info" }, {} },
        { "F5", { "time", "notbetween", "0.25", "0.75", {}, true, true, false, "", "", false, "", "", "stop" }, {} },
        { "F6", { "textlength", "lessequal", "5", "", {}, false, false, false, "", "", true, "", "", "stop" }, {} },
        { "F7", { "list", "equal", "", "", { "red", "navy \"blue\"", " green " }, true, true, true, "Pick", "One colour", true, "", "", "stop" },
            { "red", "navy \"blue\"", " green " } },
        { "F8", { "list", "equal", "=$Sheet1.$D$1:$D$4", "", {}, true, true, false, "", "", true, "", "", "stop" }, { "red", "blue", "green" } },
        { "F9", { "custom", "formula", "MOD(F9;2)=0", "", {}, true, true, false, "", "", true, "Even", "", "macro" }, {} },
    };
    auto steps = testing::history(*client(), doc).size();
    for (auto const& c : cases) {
        auto written = validate(doc, c.cell, c.rule);
        ASSERT_TRUE(written) << c.cell << ": " << written.error().text();
        EXPECT_EQ(testing::history(*client(), doc).size(), ++steps) << c.cell;
    }
    for (auto const& c : cases) {
        // The engine keeps written entries as one quoted formula, and a range without its "=".
        auto expected = c.rule;
        if (!expected.list.empty())
            expected.value1 = sheet::data::list_formula(expected.list);
        else if (expected.value1.starts_with('='))
            expected.value1.erase(0, 1);
        expected.list.clear();
        EXPECT_EQ(rule_at(doc, c.cell), expected) << c.cell << ": " << doc.command_values(*client(), ".uno:Validation").value_or("");
        auto row = static_cast<std::uint32_t>(c.cell[1] - '1');
        auto choices = doc.command_values(*client(), sheet::cell_query(".uno:DataSelectValues", 5, row));
        ASSERT_TRUE(choices) << c.cell << ": " << choices.error().text();
        EXPECT_EQ(sheet::data::parse_choices(*choices), c.choices) << c.cell;
    }
    // Each undo takes one rule back, the last written first; a cell without one has no operator.
    for (auto c = cases.rbegin(); c != cases.rend(); ++c) {
        auto undone = doc.run_action(*client(), "edit.undo", {});
        ASSERT_TRUE(undone) << c->cell << ": " << undone.error().text();
        EXPECT_EQ(rule_at(doc, c->cell).operator_, "") << c->cell;
    }
}

// A rule the engine's own input check applies: the refused value never lands, and the engine's
// error window is closed and noticed. Clearing the rule leaves "any", and the value goes in.
TEST_F(Rules, AValueTheRuleRefusesNeverLandsUntilTheRuleIsCleared)
{
    auto doc = open();
    ValidationRule const above_ten { "whole", "greater", "10", "", {}, true, true, false, "", "", true, "Too small", "More than 10", "stop" };
    ASSERT_TRUE(validate(doc, "A1", above_ten));
    auto before = cells(doc);
    enter(doc, "7");
    auto feed = client()->feed();
    std::uint64_t polled_seq = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> notices;
    while (notices.empty()) {
        auto polled = testing::poll_until_ready(*feed, doc.document, polled_seq, deadline);
        if (!polled)
            break;
        ASSERT_TRUE(*polled) << (*polled).error().text();
        polled_seq = (*polled)->seq;
        notices = (*polled)->window_notices;
    }
    // The engine titles its error window with the rule's error title.
    EXPECT_EQ(notices, std::vector<std::string> { "Too small" });
    EXPECT_EQ(cells(doc), before);

    ASSERT_TRUE(validate(doc, "A1", { "any", "between", "", "", {}, true, true, false, "", "", true, "", "", "stop" }));
    EXPECT_EQ(rule_at(doc, "A1").type, "any");
    enter(doc, "7");
    EXPECT_THAT(cells(doc), ::testing::StartsWith("\"7\","));
}

// What the window sends that the engine cannot hold is refused before anything changes.
TEST_F(Rules, ARuleWithWordsTheEngineLacksChangesNothing)
{
    auto doc = open();
    auto steps = testing::history(*client(), doc).size();
    for (auto const* argument : {
             R"({"type":"whole","operator":"over","value1":"1","value2":"","list":[],"dropdown":true,"ignoreBlank":true,"showInput":false,"inputTitle":"","inputMessage":"","showError":true,"errorTitle":"","errorMessage":"","errorStyle":"stop"})",
             R"({"type":"number","operator":"equal","value1":"1","value2":"","list":[],"dropdown":true,"ignoreBlank":true,"showInput":false,"inputTitle":"","inputMessage":"","showError":true,"errorTitle":"","errorMessage":"","errorStyle":"stop"})",
             R"({"type":"whole","operator":"equal","value1":"1","value2":"","list":[],"dropdown":true,"ignoreBlank":true,"showInput":false,"inputTitle":"","inputMessage":"","showError":true,"errorTitle":"","errorMessage":"","errorStyle":"halt"})",
             R"({"type":"whole"})",
             "not json",
         }) {
        ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "B1" }));
        EXPECT_FALSE(doc.run_action(*client(), "rules.validation", { argument })) << argument;
        EXPECT_EQ(rule_at(doc, "B1").operator_, "") << argument;
        EXPECT_EQ(testing::history(*client(), doc).size(), steps) << argument;
    }
}

// The cell rules the window adds come back from the engine's list, each under the key a removal
// names. A removal runs at the list's revision: after an edit it is refused, and a fresh one
// removes exactly the format it names; undo brings it back.
TEST_F(Rules, CellRuleFormatsComeBackAndARemovalTakesExactlyTheOneItNames)
{
    using sheet::data::CellCondition;
    using sheet::data::ConditionalFormat;
    auto doc = open();
    auto change = [&](char const* cells, sheet::data::ConditionalChange const& made) -> base::Result<void> {
        TRY(doc.run_action(*client(), "cell.goto", { cells }));
        // A removal goes at a revision, as the list's reader sends it.
        auto now = TRY(doc.revision_stamp(*client()));
        return now.run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(made) });
    };
    struct Case {
        char const* cells;
        CellCondition condition;
        char const* range;
    };
    std::vector<Case> const added {
        { "A1:A3", { "greater", "Good", "10", "" }, "Sheet1.A1:A3" },
        // The window sends the values a duplicate rule does not use; the engine keeps them unused.
        { "B1:B3", { "duplicate", "Bad", "1", "5" }, "Sheet1.B1:B3" },
        { "D1:D4", { "between", "Accent 1", "1", "5" }, "Sheet1.D1:D4" },
    };
    auto steps = testing::history(*client(), doc).size();
    for (auto const& c : added) {
        auto done = change(c.cells, c.condition);
        ASSERT_TRUE(done) << c.cells << ": " << done.error().text();
        EXPECT_EQ(testing::history(*client(), doc).size(), ++steps) << c.cells;
        // The engine repaints nothing for a format changed through its interface.
        EXPECT_TRUE(repainted(doc)) << c.cells;
    }
    auto listed = formats(doc);
    ASSERT_EQ(listed.size(), added.size()) << doc.command_values(*client(), ".uno:ConditionalFormats").value_or("");
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(listed[i], (ConditionalFormat { "cell", listed[i].key, added[i].range, added[i].condition.style, added[i].condition.value1 })) << i;
    }

    for (auto const& refused : std::vector<std::pair<sheet::data::ConditionalChange, char const*>> {
             { CellCondition { "over", "Good", "1", "" }, "rules.conditional: no condition over" },
             { sheet::data::FormatRemoval { 4294967296 }, "rules.conditional: the sheet has no format 4294967296" },
         }) {
        auto failed = change("C1", refused.first);
        ASSERT_FALSE(failed) << refused.second;
        EXPECT_EQ(failed.error().text(), refused.second);
    }
    EXPECT_EQ(formats(doc), listed);

    // The list was read at this revision; an edit since refuses the removal.
    auto stamped = doc.revision_stamp(*client());
    ASSERT_TRUE(stamped) << stamped.error().text();
    std::vector<std::pair<std::string_view, std::vector<std::string>>> const removal {
        { "rules.conditional", { sheet::data::conditional_change_json(sheet::data::FormatRemoval { listed[1].key }) } }
    };
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "C4" }));
    enter(doc, "late");
    auto stale = stamped->run_actions(*client(), removal);
    ASSERT_FALSE(stale);
    EXPECT_TRUE(client::is_stale_error(stale.error())) << stale.error().text();
    EXPECT_EQ(formats(doc), listed);

    auto fresh = doc.revision_stamp(*client());
    ASSERT_TRUE(fresh);
    auto removed = fresh->run_actions(*client(), removal);
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(formats(doc), (std::vector<ConditionalFormat> { listed[0], listed[2] }));
    EXPECT_TRUE(repainted(doc));

    // Undo makes it again (under a new key), then takes the last one added away.
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    EXPECT_TRUE(repainted(doc));
    auto back = formats(doc);
    ASSERT_EQ(back.size(), 3u);
    back[2].key = listed[1].key;
    EXPECT_EQ(back, (std::vector<ConditionalFormat> { listed[0], listed[2], listed[1] }));
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    EXPECT_EQ(formats(doc).size(), 2u);
}

// The formats the window adds paint their cells in the engine's own tiles, each kind of condition
// as the engine judges it; they stop when undone, come back when redone and go when removed. A
// format made after a removal paints only its own cells, and one over another's cells is refused.
TEST_F(Rules, CellRuleFormatsPaintTheirCellsInTheTilesUntilUndoneOrRemoved)
{
    using sheet::data::CellCondition;
    auto doc = open();
    struct Case {
        char const* cells;
        CellCondition condition;
        std::vector<std::string> painted;
    };
    // A1:A3 hold 5, 20, 30; B1:B3 3, 3, 8; D1, D2 and D4 red, blue, green.
    std::vector<Case> const cases {
        { "A1:A3", { "greater", "Bad", "10", "" }, { "A2", "A3" } },
        { "B1:B3", { "duplicate", "Bad", "", "" }, { "B1", "B2" } },
        // A condition the cells' own rule property has no operator for.
        { "D1:D4", { "contains", "Bad", "\"ee\"", "" }, { "D4" } },
    };
    auto painted_by = [&](std::size_t count, std::vector<std::string> more = {}) {
        for (std::size_t i = 0; i < count; ++i)
            more.insert(more.end(), cases[i].painted.begin(), cases[i].painted.end());
        std::ranges::sort(more);
        return more;
    };
    EXPECT_EQ(painted_bad(doc), painted_by(0));
    auto steps = testing::history(*client(), doc).size();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto added = add_format(doc, cases[i].cells, cases[i].condition);
        ASSERT_TRUE(added) << cases[i].cells << ": " << added.error().text();
        EXPECT_EQ(testing::history(*client(), doc).size(), ++steps) << cases[i].cells;
        EXPECT_EQ(painted_bad(doc), painted_by(i + 1)) << cases[i].cells;
    }
    for (std::size_t i = cases.size(); i-- > 0;) {
        ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {})) << cases[i].cells;
        EXPECT_EQ(painted_bad(doc), painted_by(i)) << "undone " << cases[i].cells;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(doc.run_action(*client(), "edit.redo", {})) << cases[i].cells;
        EXPECT_EQ(painted_bad(doc), painted_by(i + 1)) << "redone " << cases[i].cells;
    }
    // The writes the undo and redo make over the cells add no steps of their own.
    EXPECT_EQ(testing::history(*client(), doc).size(), steps);

    auto listed = formats(doc);
    auto overlap = add_format(doc, "A3:B4", { "less", "Bad", "100", "" });
    ASSERT_FALSE(overlap);
    EXPECT_EQ(overlap.error().text(), "rules.conditional: the selection already has a conditional format");
    EXPECT_EQ(formats(doc), listed);
    EXPECT_EQ(painted_bad(doc), painted_by(cases.size()));

    // The last one made holds the highest key, which the next format made is given again: that
    // format, true of D4's "green" as well, paints only its own cell.
    auto last = std::ranges::find(listed, std::string("Sheet1.D1:D4"), &sheet::data::ConditionalFormat::range);
    ASSERT_NE(last, listed.end());
    auto stamp = doc.revision_stamp(*client());
    ASSERT_TRUE(stamp) << stamp.error().text();
    auto removed = stamp->run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(sheet::data::FormatRemoval { last->key }) });
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(painted_bad(doc), painted_by(2));
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "C1" }));
    enter(doc, "yes");
    auto added = add_format(doc, "C1", { "notequal", "Bad", "\"no\"", "" });
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_EQ(painted_bad(doc), painted_by(2, { "C1" }));
}

// A colour scale and a data bar from the window's presets paint their cells in the engine's tiles,
// each one step the undo takes back and the redo brings again, and each goes when removed by its
// key, a removal being one step as well; the cells keep their values and their number format.
TEST_F(Rules, ColourScalesAndDataBarsPaintTheirCellsInTheTilesUntilUndoneOrRemoved)
{
    auto doc = open();
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A1:A3" }));
    ASSERT_TRUE(doc.run_action(*client(), "number.code", { "0.0" }));
    auto const shown = cells(doc);
    // The number format the cells keep, read at A2.
    auto code = [&] {
        if (!doc.run_action(*client(), "cell.goto", { "A2" }))
            throw std::runtime_error("no cell A2");
        auto reply = doc.command_values(*client(), ".uno:NumberFormatCode");
        auto format = reply ? sheet::data::parse_number_format(*reply) : base::Result<sheet::data::NumberFormat>(reply.error());
        if (!format)
            throw std::runtime_error("no number format: " + format.error().text());
        return format->code;
    };
    ASSERT_EQ(code(), "0.0");
    auto steps = testing::history(*client(), doc).size();
    std::string const red = "#F8696B", yellow = "#FFEB84", green = "#63BE7B", bar = "#638EC6", white = "#FFFFFF";

    // A1:A3 hold 5, 20, 30: the lowest, the middle and the highest of the red, yellow, green scale.
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A1:A3" }));
    auto scale = doc.run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(sheet::data::ColorScale { { red, yellow, green } }) });
    ASSERT_TRUE(scale) << scale.error().text();
    EXPECT_EQ(testing::history(*client(), doc).size(), ++steps);
    // B1:B3 hold 3, 3, 8: two equal bars and a longer one.
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "B1:B3" }));
    auto bars = doc.run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(sheet::data::DataBar { bar }) });
    ASSERT_TRUE(bars) << bars.error().text();
    EXPECT_EQ(testing::history(*client(), doc).size(), ++steps);

    auto listed = formats(doc);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].kind, "scale");
    EXPECT_EQ(listed[0].range, "Sheet1.A1:A3");
    EXPECT_EQ(listed[1].kind, "databar");
    EXPECT_EQ(listed[1].range, "Sheet1.B1:B3");
    EXPECT_EQ(cells(doc), shown);
    EXPECT_EQ(code(), "0.0");

    auto scale_shown = [&](TopLeft const& tile) { return std::vector { tile.middle(0, 0), tile.middle(0, 1), tile.middle(0, 2) }; };
    auto bars_shown = [&](TopLeft const& tile) { return std::vector { tile.across(1, 0, bar), tile.across(1, 1, bar), tile.across(1, 2, bar) }; };
    std::vector const plain { white, white, white };
    auto both = [&](std::string_view when) {
        auto tile = top_left(doc);
        EXPECT_EQ(scale_shown(tile), (std::vector { red, yellow, green })) << when;
        auto lengths = bars_shown(tile);
        EXPECT_GT(lengths[0], 4) << when;
        EXPECT_EQ(lengths[0], lengths[1]) << when;
        EXPECT_GT(lengths[2], lengths[0] + 4) << when;
    };
    both("added");

    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    auto tile = top_left(doc);
    EXPECT_EQ(bars_shown(tile), (std::vector { 0, 0, 0 }));
    EXPECT_EQ(scale_shown(tile), (std::vector { red, yellow, green }));
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    EXPECT_EQ(scale_shown(top_left(doc)), plain);
    EXPECT_TRUE(formats(doc).empty());
    EXPECT_EQ(cells(doc), shown);
    ASSERT_TRUE(doc.run_action(*client(), "edit.redo", {}));
    ASSERT_TRUE(doc.run_action(*client(), "edit.redo", {}));
    both("redone");
    EXPECT_EQ(testing::history(*client(), doc).size(), steps);

    // Removed by the keys the list gives, each takes exactly its own colours away.
    listed = formats(doc);
    ASSERT_EQ(listed.size(), 2u);
    auto stamp = doc.revision_stamp(*client());
    ASSERT_TRUE(stamp) << stamp.error().text();
    auto removed = stamp->run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(sheet::data::FormatRemoval { listed[0].key }) });
    ASSERT_TRUE(removed) << removed.error().text();
    tile = top_left(doc);
    EXPECT_EQ(scale_shown(tile), plain);
    EXPECT_GT(bars_shown(tile)[2], 4);
    // Each removal is one step: undone, the scale is back over its cells; redone, it goes again.
    EXPECT_EQ(testing::history(*client(), doc).size(), ++steps);
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    both("the removal undone");
    EXPECT_EQ(formats(doc).size(), 2u);
    ASSERT_TRUE(doc.run_action(*client(), "edit.redo", {}));
    EXPECT_EQ(scale_shown(top_left(doc)), plain);
    EXPECT_EQ(testing::history(*client(), doc).size(), steps);
    stamp = doc.revision_stamp(*client());
    ASSERT_TRUE(stamp) << stamp.error().text();
    removed = stamp->run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(sheet::data::FormatRemoval { listed[1].key }) });
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(bars_shown(top_left(doc)), (std::vector { 0, 0, 0 }));
    EXPECT_TRUE(formats(doc).empty());
    EXPECT_EQ(cells(doc), shown);
    EXPECT_EQ(code(), "0.0");
    ASSERT_TRUE(doc.run_action(*client(), "edit.undo", {}));
    tile = top_left(doc);
    EXPECT_EQ(scale_shown(tile), plain);
    EXPECT_GT(bars_shown(tile)[2], bars_shown(tile)[0] + 4);
    EXPECT_EQ(formats(doc).size(), 1u);
    EXPECT_EQ(cells(doc), shown);
}

// What the presets cannot hold is refused before the engine reads it, and a scale over cells
// another format holds is refused as a cell rule is.
TEST_F(Rules, AColourScaleOrDataBarTheEngineCannotTakeIsRefusedWithNothingChanged)
{
    using sheet::data::ColorScale;
    using sheet::data::DataBar;
    auto doc = open();
    ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A1:A3" }));
    ASSERT_TRUE(doc.run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(ColorScale { { "#FFFFFF", "#F8696B" } }) }));
    auto steps = testing::history(*client(), doc).size();
    auto listed = formats(doc);
    struct Case {
        char const* cells;
        sheet::data::ConditionalChange change;
        char const* error;
    };
    std::vector<Case> const cases {
        { "B1:B3", ColorScale { { "#FFFFFF" } }, "rules.conditional: a colour scale has 2 or 3 colours, not 1" },
        { "B1:B3", ColorScale { { "#FFFFFF", "#000000", "#111111", "#222222" } }, "rules.conditional: a colour scale has 2 or 3 colours, not 4" },
        { "B1:B3", ColorScale { { "#FFFFFF", "\"/><x a=\"" } }, "rules.conditional: no colour \"/><x a=\"" },
        { "B1:B3", DataBar { "red" }, "rules.conditional: no colour red" },
        { "B1:B3", DataBar { "#12345G" }, "rules.conditional: no colour #12345G" },
        { "A3:B4", DataBar { "#638EC6" }, "rules.conditional: the selection already has a conditional format" },
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { c.cells }));
        auto refused = doc.run_action(*client(), "rules.conditional", { sheet::data::conditional_change_json(c.change) });
        ASSERT_FALSE(refused) << c.error;
        EXPECT_EQ(refused.error().text(), c.error);
    }
    EXPECT_EQ(formats(doc), listed);
    EXPECT_EQ(testing::history(*client(), doc).size(), steps);
}

}
}

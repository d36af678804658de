/*
 * Checks the command table, the argument builder, the position check, batch preparation and the
 * value-list readers in-process, with fixed texts in place of engine replies. Cases name a row by
 * id; small helpers look the row up and hand it to the builder, so an unknown id throws while a
 * refused text comes back as a result to compare. Many expectations are whole strings, so a change
 * in wording, member order or spacing of the JSON or the errors shows up here. The tests share no
 * mutable state and can run in any order.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lok/commands/arguments.h"
#include "lok/commands/command_table.h"
#include "lok/commands/value_lists.h"

using namespace ulvo_lok::commands;

namespace {

// Throws on an unknown id, so a mistyped id in a case ends its test with the lookup's own error
// instead of dereferencing an empty result.
CommandSpec const& row(std::string_view id)
{
    auto found = command_table(id);
    if (!found)
        throw std::runtime_error(found.error().text());
    return **found;
}

// Takes the texts by value so that cases can pass brace lists. An unknown id has already thrown in
// row(), so an error result here comes from build_arguments.
base::Result<std::optional<std::string>> build(std::string_view id, std::vector<std::string> texts)
{
    return build_arguments(row(id), texts);
}

std::string error_of(base::Result<std::optional<std::string>> const& result)
{
    // Gives success a text of its own, so a case that expected an error fails with a readable
    // comparison.
    if (result)
        return "(accepted)";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and need a
    // void function. The kind is checked here once for every refused case that goes through this
    // helper.
    EXPECT_EQ(result.error().kind(), base::ErrorKind::InvalidInput);
    return result.error().message();
}

}

// Whether the engine knows the commands is checked on the engine (command_table_engine_test).
TEST(CommandTable, HoldsEveryIdOnceWithWellFormedRows)
{
    auto rows = all_commands();
    std::set<std::string_view> ids;
    for (auto const& row : rows) {
        // insert() reports false in second when the id is already in the set, so a repeated id is
        // named in the failure.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_TRUE(row.uno.starts_with(".uno:")) << row.id;
        for (auto const& arg : row.args) {
            // The other kinds leave min and max unused. Equal bounds pass, since both are
            // inclusive and still admit one value.
            if (arg.kind == ArgKind::Integer) {
                EXPECT_LE(arg.min, arg.max) << row.id << " " << arg.name;
            }
        }
    }
}

TEST(CommandTable, LooksIdsUpExactly)
{
    EXPECT_EQ(row("format.bold").uno, ".uno:Bold");
    EXPECT_EQ(row("format.size").proof, Proof::ShowsValue);
    EXPECT_EQ(row("edit.undo").proof, Proof::StepsHistory);
    EXPECT_EQ(row("style.new").proof, Proof::AddsStyle);
    EXPECT_EQ(row("image.crop").proof, Proof::EntersCrop);
    // Only ids must be unique: two rows may send the same engine command.
    EXPECT_EQ(row("page.size").uno, row("page.orientation").uno);
    // Near misses in case, in trailing space and in length must all fail; the lookup neither trims
    // nor matches prefixes.
    for (std::string_view id : { "Format.Bold", "format.bold ", "", "format" }) {
        auto found = command_table(id);
        ASSERT_FALSE(found) << id;
        EXPECT_EQ(found.error().kind(), base::ErrorKind::InvalidInput);
        EXPECT_EQ(found.error().message(), fmt::format("no command {}", id));
    }
}

TEST(CommandArguments, BuildsCompactSortedJson)
{
    // The number travels as a JSON string, so 12.5 reaches the engine with the digits that were
    // given.
    EXPECT_EQ(build("format.size", { "12.5" }).value(), R"({"FontHeight.Height":{"type":"float","value":"12.5"}})");
    // Members sort by name, values stay the texts as given, strings are escaped.
    EXPECT_EQ(build("format.style", { "Heading \"1\"\n", "ParagraphStyles" }).value(),
        R"({"FamilyName":{"type":"string","value":"ParagraphStyles"},"Style":{"type":"string","value":"Heading \"1\"\n"}})");
    // A whole number may carry a plus sign, and the sign survives in the output: the text is
    // parsed for the check only. The member type differs per argument, here unsigned short and
    // long.
    EXPECT_EQ(build("table.border", { "Column", "+3", "-600000" }).value(),
        R"({"BorderType":{"type":"string","value":"Column"},"Index":{"type":"unsigned short","value":"+3"},"Offset":{"type":"long","value":"-600000"}})");
    EXPECT_EQ(build("cell.enter", { "Grüße" }).value(), R"({"StringName":{"type":"string","value":"Grüße"}})");
    // value() unwraps the Result; what is compared is the optional inside it. A bare command is a
    // success holding nothing, which differs from an empty JSON object.
    EXPECT_EQ(build("edit.undo", {}).value(), std::nullopt);
}

TEST(CommandArguments, DrawsBorderLines)
{
    // The copy into none is taken while the value array is still empty. JSON values copy deeply,
    // so filling drawn afterwards leaves none alone.
    auto drawn = nlohmann::json { { "type", "[]any" }, { "value", nlohmann::json::array() } };
    auto none = drawn;
    // A drawn line differs from an undrawn one only in the third and sixth numbers, 18 against 0.
    for (std::string_view width : { "0", "0", "18", "0", "0", "18" })
        drawn["value"].push_back({ { "type", "long" }, { "value", width } });
    for (int i = 0; i < 6; ++i)
        none["value"].push_back({ { "type", "long" }, { "value", "0" } });
    struct Case {
        std::string_view id;
        int drawn_count;
    };
    // The count says how many of the names below, taken in order, are drawn. With 4, indexes 0 to
    // 3 are the outer borders and get the drawn value, while 4 and 5, the inner ones, get none.
    for (auto [id, drawn_count] : std::initializer_list<Case> {
             { "cells.borders_all", 6 }, { "cells.borders_outer", 4 }, { "cells.borders_none", 0 }, { "table.borders_all", 6 }, { "table.borders_none", 0 } }) {
        auto text = build(id, {});
        // Two checks in one: the build succeeded, and it produced JSON although no texts were
        // given. Border lines come from the row itself.
        ASSERT_TRUE(text && *text) << id;
        auto json = nlohmann::json::parse(**text);
        // Undrawn borders must be sent too, and the exact size also rules out extra members.
        ASSERT_EQ(json.size(), 6u) << id;
        int index = 0;
        for (std::string_view name : { "OuterBorder.LeftBorder", "OuterBorder.RightBorder", "OuterBorder.TopBorder", "OuterBorder.BottomBorder", "InnerBorder.Horizontal", "InnerBorder.Vertical" })
            EXPECT_EQ(json.at(std::string(name)), index++ < drawn_count ? drawn : none) << id << " " << name;
    }
    // Line arguments do not count as values, so a single text is already too many for this row.
    EXPECT_EQ(error_of(build("cells.borders_all", { "x" })), "cells.borders_all takes 0 values");
}

TEST(CommandArguments, ChecksEveryTextAgainstItsSpec)
{
    struct Case {
        std::string_view id;
        std::vector<std::string> texts;
        std::string_view error;
    };
    // Form is checked before range: 1000 is refused for its form, 999.05 for its range. The step
    // works on hundredths: 12.55 is 1255, a multiple of 5, while 12.53 is 1253 and is not. Whole
    // numbers must first fit 64 bits, so -9223372036854775808 parses and fails the range, but one
    // less is reported as no whole number. In the last case the 1 is reported and the second text
    // never comes up.
    std::initializer_list<Case> cases {
        // Font sizes: 1..999 in steps of 0.05, written plainly.
        { "format.size", { "1" }, "" },
        { "format.size", { "12" }, "" },
        { "format.size", { "12.55" }, "" },
        { "format.size", { "999" }, "" },
        { "format.size", { "999.00" }, "" },
        { "format.size", { "0.95" }, "FontHeight.Height is out of 1..999: 0.95" },
        { "format.size", { "999.05" }, "FontHeight.Height is out of 1..999: 999.05" },
        { "format.size", { "12.53" }, "FontHeight.Height takes 0.05 steps: 12.53" },
        { "format.size", { "1000" }, "FontHeight.Height is not a plain decimal: 1000" },
        { "format.size", { "12." }, "FontHeight.Height is not a plain decimal: 12." },
        { "format.size", { ".5" }, "FontHeight.Height is not a plain decimal: .5" },
        { "format.size", { "+12" }, "FontHeight.Height is not a plain decimal: +12" },
        { "format.size", { "12.555" }, "FontHeight.Height is not a plain decimal: 12.555" },
        { "format.size", { "1,5" }, "FontHeight.Height is not a plain decimal: 1,5" },
        { "format.size", { "1e2" }, "FontHeight.Height is not a plain decimal: 1e2" },
        { "format.size", { "" }, "format.size needs FontHeight.Height" },
        { "format.size", { "  " }, "format.size needs FontHeight.Height" },
        { "format.size", {}, "format.size takes 1 values" },
        // Whole numbers: signed 64-bit, then the row's range.
        { "format.highlight", { "-1" }, "" },
        { "format.highlight", { "16777215" }, "" },
        { "format.highlight", { "16777216" }, "CharBackColor.Color is out of -1..16777215: 16777216" },
        { "format.highlight", { "-2" }, "CharBackColor.Color is out of -1..16777215: -2" },
        { "format.highlight", { "0x10" }, "CharBackColor.Color is not a whole number: 0x10" },
        { "format.highlight", { " 5" }, "CharBackColor.Color is not a whole number:  5" },
        { "format.highlight", { "-" }, "CharBackColor.Color is not a whole number: -" },
        { "format.highlight", { "99999999999999999999" }, "CharBackColor.Color is not a whole number: 99999999999999999999" },
        { "track.accept", { "4294967295" }, "" },
        { "track.accept", { "4294967296" }, "AcceptTrackedChange is out of 1..4294967295: 4294967296" },
        { "track.accept", { "-9223372036854775808" }, "AcceptTrackedChange is out of 1..4294967295: -9223372036854775808" },
        { "track.accept", { "-9223372036854775809" }, "AcceptTrackedChange is not a whole number: -9223372036854775809" },
        { "sheet.hide", { "-1" }, "nTabNumber is out of 0..9999: -1" },
        // Booleans: exactly the two words.
        { "find.run", { "", "false", "0", "0", "0", "1" }, "" },
        { "find.run", { "", "False", "0", "0", "0", "1" }, "SearchItem.Backward is not true or false: False" },
        { "find.run", { "", "0", "0", "0", "0", "1" }, "SearchItem.Backward is not true or false: 0" },
        // Blank texts: refused unless the row takes them; white space beyond ASCII counts.
        { "print.area", { "", "", "" }, "" },
        { "bookmark.insert", { " " }, "bookmark.insert needs Bookmark" },
        { "bookmark.insert", { "\u00a0\u3000" }, "bookmark.insert needs Bookmark" },
        { "format.font", { "\t" }, "format.font needs CharFontName.FamilyName" },
        { "edit.undo", { "x" }, "edit.undo takes 0 values" },
        // The first bad text decides.
        { "table.split", { "1", "maybe" }, "Amount is out of 2..9: 1" },
    };
    // EXPECT lets the loop go on after a mismatch, so one run can list several failing cases; the
    // id and the joined texts tell them apart.
    for (auto const& [id, texts, error] : cases) {
        auto result = build(id, texts);
        // The streamed part is evaluated only on failure, so error_of runs here just when a text
        // was refused against expectation.
        if (error.empty())
            EXPECT_TRUE(result) << id << " " << fmt::format("{}", fmt::join(texts, "|")) << ": " << error_of(result);
        else
            EXPECT_EQ(error_of(result), error) << id << " " << fmt::format("{}", fmt::join(texts, "|"));
    }
}

TEST(CommandArguments, TellsPositionAddressedActions)
{
    struct Case {
        std::string_view id;
        std::vector<std::string> texts;
        bool addressed;
    };
    // Zero counts as a position and -1 does not. In data.dedupe a single 0 among the trailing
    // numbers is enough, while all -1 names nothing. The numbers of rows.height, select.column and
    // data.sort do not count. Texts are not validated here: a missing text, a surplus one or
    // broken JSON gives false instead of an error. The same remove object counts for
    // rules.conditional but not for rules.validation.
    for (auto const& [id, texts, addressed] : std::initializer_list<Case> {
             { "sheet.hide", { "0" }, true },
             { "sheet.hide", { "-1" }, false },
             { "sheet.delete", { "2" }, true },
             { "sheet.insert", { "New", "3" }, true },
             { "data.dedupe", { "true", "false", "true", "0", "0", "0", "0", "-1" }, true },
             { "data.dedupe", { "true", "false", "true", "-1", "-1", "-1", "-1", "-1" }, false },
             { "notes.set", { "text", "4" }, true },
             { "guide.delete", { "0", "true" }, true },
             { "rows.height", { "300", "5" }, false },
             { "columns.width", { "300", "5" }, false },
             { "select.column", { "5", "0" }, false },
             { "data.sort", { "true", "1", "true", "2", "true", "3", "true" }, false },
             { "sheet.show", { "Index" }, false },
             { "sheet.insert", { "New" }, false },
             { "format.bold", { "1" }, false },
             { "rules.conditional", { R"({"remove":3})" }, true },
             { "rules.conditional", { R"({"kind":"cell","operator":"greater","style":"Good","value1":"10","value2":""})" }, false },
             { "rules.conditional", { R"({"remove")" }, false },
             { "rules.validation", { R"({"remove":3})" }, false } })
        EXPECT_EQ(addresses_position(row(id), texts), addressed) << id << " " << fmt::format("{}", fmt::join(texts, "|"));
}

TEST(CommandArguments, PreparesAWholeBatchOrNothing)
{
    using Pair = std::pair<std::string_view, std::vector<std::string>>;
    std::vector<Pair> good { { "format.bold", {} }, { "format.size", { "12.5" } } };
    auto prepared = prepare_batch(good);
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->size(), 2u);
    // The prepared actions keep the order of the batch, so index 1 is the second pair.
    EXPECT_EQ((*prepared)[1].id, "format.size");
    EXPECT_EQ((*prepared)[1].texts, std::vector<std::string> { "12.5" });

    // Two items are bad here, and the unknown id comes first, so it is the one reported.
    std::vector<Pair> bad_id { { "format.bold", {} }, { "format.blink", {} }, { "format.size", { "0" } } };
    EXPECT_EQ(prepare_batch(bad_id).error().message(), "no command format.blink");
    // The same faults in the other order report the size. Each item therefore has its id and texts
    // checked before the next item is looked at; looking up all ids first would report
    // format.blink instead.
    std::vector<Pair> bad_text { { "format.bold", {} }, { "format.size", { "0" } }, { "format.blink", {} } };
    EXPECT_EQ(prepare_batch(bad_text).error().message(), "FontHeight.Height is out of 1..999: 0");
}

TEST(CommandValueLists, ReadsFontFamilies)
{
    // The sizes are ignored, so a family with an empty size list still counts. Ü begins with a
    // byte above the ASCII range in UTF-8 and sorts last.
    auto families = font_families(R"({"commandValues":{"Noto Sans":[10,12],"DejaVu Sans":[],"Ünicode":[]}})");
    ASSERT_TRUE(families);
    EXPECT_EQ(*families, (std::vector<std::string> { "DejaVu Sans", "Noto Sans", "Ünicode" }));
    // An empty object is a valid answer with no families; the replies below have the wrong shape
    // and fail.
    EXPECT_EQ(font_families(R"({"commandValues":{}})").value(), std::vector<std::string> {});
    for (std::string_view reply : { R"({"commandValues":[]})", R"({})", R"([1])" })
        EXPECT_EQ(font_families(reply).error().message(), "the font list has no families") << reply;
    // Only the start is compared, because the rest of the message is the JSON library's own
    // wording.
    auto broken = font_families("{\"commandValues\":");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("a bad kernel list: ")) << broken.error().message();
}

TEST(CommandValueLists, ReadsStyleNamesOfOneFamily)
{
    std::string_view reply = R"({"commandValues":{"CharacterStyles":["Emphasis","Strong"],"PageStyles":["Default"],"ParagraphStyles":[]}})";
    EXPECT_EQ(style_names(reply, "1").value(), (std::vector<std::string> { "Emphasis", "Strong" }));
    EXPECT_EQ(style_names(reply, "8").value(), std::vector<std::string> { "Default" });
    // A family that is present but empty succeeds with no names, unlike a missing one.
    EXPECT_EQ(style_names(reply, "2").value(), std::vector<std::string> {});
    // A sheet answers with its cell styles where a text document has paragraph styles.
    std::string_view sheet = R"({"commandValues":{"CellStyles":["Default","Mine"],"PageStyles":["Default"]}})";
    // One reply, two outcomes: the flag alone decides whether code 2 reads CellStyles or looks for
    // ParagraphStyles.
    EXPECT_EQ(style_names(sheet, "2", true).value(), (std::vector<std::string> { "Default", "Mine" }));
    EXPECT_EQ(style_names(sheet, "2").error().message(), "the style list has no ParagraphStyles");
    // The family code is checked before the reply is read.
    EXPECT_EQ(style_names("not json", "3").error().message(), "no style family 3");
    EXPECT_EQ(style_names("not json", " 1").error().message(), "no style family  1");
    EXPECT_EQ(style_names(R"({"commandValues":{"CellStyles":[]}})", "1").error().message(), "the style list has no CharacterStyles");
    // A member of the wrong type gives the same error as a missing member.
    EXPECT_EQ(style_names(R"({"commandValues":{"PageStyles":{}}})", "8").error().message(), "the style list has no PageStyles");
    // The entry is printed from the parsed value, whose object keys are sorted, so a comes before
    // b although the reply has them reversed.
    EXPECT_EQ(style_names(R"({"commandValues":{"ParagraphStyles":["Body",{"b":1,"a":2}]}})", "2").error().message(),
        R"(a bad ParagraphStyles entry: {"a":2,"b":1})");
}

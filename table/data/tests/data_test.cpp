/*
 * Checks the exact texts the data dialogs produce, and the Data menu that leads to them. The
 * argument tests call the functions directly on small hand-made areas, keys and rules, comparing
 * whole strings so that a change in member order or spacing fails too. Values with awkward bytes
 * are instead parsed back, to show that they return as one string. Input that must end the process
 * is covered by death tests, and the menu test runs inside an app fixture in two languages.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "table/actions/tests/menu_fixture.h"
#include "table/data/arguments.h"
#include "table/data/window.h"
#include "table/i18n/tables.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::data {
namespace {

using Json = nlohmann::ordered_json;
using ulvo_ivra_component::tables::builders::FilterTest;

SortKey key(char const* column, bool ascending) { return SortKey { ivra::SharedString(std::string(column)), ascending }; }

// The code under test reads the first column from bounds[0] and the last from bounds[2]; the other
// two numbers do not affect these results. The header texts start at the first column.
ulvo_office::DataArea area(std::array<std::uint32_t, 4> bounds, std::vector<std::string> top)
{
    ulvo_office::DataArea made;
    made.reading.area = bounds;
    made.reading.top = std::move(top);
    return made;
}

TEST(SortArguments, AreTheHeaderThenThreeSlotsOfColumnPlusOneAndDirection)
{
    struct Case {
        bool header;
        std::vector<SortKey> keys;
        std::vector<std::string> sent;
    };
    // Each expected list has seven texts: the flag, then a pair per slot. Key "3" is sent as "4"
    // because columns are counted from 1 there, which leaves "0" free for an unused slot.
    std::vector<Case> const cases {
        { true, { key("3", false) }, { "true", "4", "false", "0", "true", "0", "true" } },
        { false, { key("0", true), key("1", true), key("2", true) }, { "false", "1", "true", "2", "true", "3", "true" } },
        { true, {}, { "true", "0", "true", "0", "true", "0", "true" } },
        // A fourth key never reaches the engine; a sign is allowed; the last column is 16384.
        { false, { key("+4", true), key("16383", false), key("7", true), key("9", false) }, { "false", "5", "true", "16384", "false", "8", "true" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sort_arguments(c.header, c.keys), c.sent);
    // In this style the death test starts the test program anew for its child instead of only
    // forking, which is the sound choice once threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One text for each way to fail: nothing at all, a sign without digits, a minus, letters, a
    // trailing blank, and 4294967296, the first number that does not fit in 32 bits.
    for (auto column : { "", "+", "-1", "C", "1 ", "4294967296" })
        EXPECT_DEATH((void)sort_arguments(true, std::vector<SortKey> { key(column, true) }), "columns are indexes") << column;
}

TEST(FilterQueries, AreCompactOrderedJsonAndAHostileValueStaysOneString)
{
    std::vector<std::string> const abc { "a", "b", "c" };
    EXPECT_EQ(column_filter_query(2, abc, std::vector<std::string> { "a", "c" }), R"({"column":2,"conditions":[{"op":"values","values":["a","c"]}]})");
    // All three values in another order still count as everything, so no conditions are written.
    // The next case has no values to miss any from and gives the same form.
    EXPECT_EQ(column_filter_query(2, abc, std::vector<std::string> { "c", "b", "a" }), R"({"column":2})");
    EXPECT_EQ(column_filter_query(2, {}, {}), R"({"column":2})");
    // Choosing none of three values is not the same as choosing all: the condition is kept, with
    // an empty list.
    EXPECT_EQ(column_filter_query(0, abc, {}), R"({"column":0,"conditions":[{"op":"values","values":[]}]})");

    std::vector<FilterRule> rules { { ivra::SharedString("0"), ivra::SharedString("x"), FilterTest::Equals }, { ivra::SharedString("3"), ivra::SharedString("10"), FilterTest::Above } };
    // The column is text in the rule but a number in the JSON. Matching any sets "or" on the
    // second rule only; the first has no rule before it to be joined to and stays false.
    EXPECT_EQ(standard_filter_query(rules, true),
        R"({"conditions":[{"field":0,"op":"equals","value":"x","or":false},{"field":3,"op":"greater","value":"10","or":true}]})");
    EXPECT_EQ(standard_filter_query(rules, false),
        R"({"conditions":[{"field":0,"op":"equals","value":"x","or":false},{"field":3,"op":"greater","value":"10","or":false}]})");
    EXPECT_EQ(standard_filter_query({}, true), R"({"conditions":[]})");

    // Whatever a cell or the user's typing holds comes back as the same one string, adding no
    // member; bytes that are no UTF-8 read as U+FFFD instead of stopping the writer.
    struct Hostile {
        std::string value;
        std::string read;
    };
    // The lengths are given where a text holds control bytes, since a plain literal would end at
    // the NUL and leave just "nul". The invalid bytes are split into two literals because a hex
    // escape would otherwise swallow the "a" after it. Three bad bytes, the last a cut-off
    // sequence, become three U+FFFD.
    std::vector<Hostile> const hostile {
        { R"(x","or":true)", R"(x","or":true)" },
        { R"("quoted" \"escaped\")", R"("quoted" \"escaped\")" },
        { "back\\slash\\", "back\\slash\\" },
        { std::string("\x01\t\n\r\x1f\x7f", 6), std::string("\x01\t\n\r\x1f\x7f", 6) },
        { std::string("nul\0inside", 10), std::string("nul\0inside", 10) },
        { "\xff\xfe"
          "a\xc3",
            "\xef\xbf\xbd\xef\xbf\xbd"
            "a\xef\xbf\xbd" },
        { "}]},{\"column\":0", "}]},{\"column\":0" },
    };
    for (auto const& h : hostile) {
        // None of these values is among a, b and c, so the query always has a condition, and its
        // two members are "column" and "conditions". A value that broke out of its string would
        // change that count or fail to parse.
        auto popup = Json::parse(column_filter_query(1, abc, std::vector<std::string> { h.value }));
        EXPECT_EQ(popup.size(), 2U);
        EXPECT_EQ(popup["conditions"][0]["values"], Json::array({ h.read })) << h.value;
        std::vector<FilterRule> one { { ivra::SharedString("1"), ivra::SharedString(h.value), FilterTest::Contains } };
        auto standard = Json::parse(standard_filter_query(one, false));
        // An assertion and not an expectation, because the next line takes the first element.
        ASSERT_EQ(standard["conditions"].size(), 1U);
        auto const& rule = standard["conditions"][0];
        // The four members are field, op, value and or; a fifth would have come from the value.
        EXPECT_EQ(rule.size(), 4U) << h.value;
        EXPECT_EQ(rule["value"], h.read) << h.value;
        EXPECT_EQ(rule["or"], false) << h.value;
    }
}

TEST(ColumnLabels, AreTheTrimmedHeaderWhenAskedAndNotBlankElseTheLetters)
{
    // Columns 2 to 5, that is C to F: one header to trim, one of blanks only, one empty and one
    // plain. The middle two must fall back to the letters.
    auto table = area({ 2, 4, 5, 9 }, { "  Price \t", "   ", "", "Qty" });
    struct Case {
        std::uint32_t column;
        bool headers;
        char const* label;
    };
    for (auto const& c : std::initializer_list<Case> {
             { 2, true, "Price" },
             { 2, false, "C" },
             { 3, true, "D" },
             { 4, true, "E" },
             { 5, true, "Qty" },
             { 5, false, "F" },
         })
        EXPECT_EQ(column_label(table, c.column, c.headers), c.label) << c.column;
    // Past the header texts the engine sent, and far to the right.
    EXPECT_EQ(column_label(area({ 25, 0, 27, 3 }, { "Z" }), 27, true), "AB");
    // Copied into plain strings so that the whole list compares at once, with order and count
    // included.
    std::vector<std::pair<std::string, std::string>> fields;
    for (auto const& field : column_fields(table, true))
        fields.emplace_back(field.value.to_string(), field.label.to_string());
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>> { { "2", "Price" }, { "3", "D" }, { "4", "E" }, { "5", "Qty" } }));
    // An area whose last column lies before its first offers nothing.
    EXPECT_TRUE(column_fields(area({ 3, 0, 2, 0 }, {}), true).empty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A default area has no bounds, which is refused before the column is looked at.
    EXPECT_DEATH((void)column_label(ulvo_office::DataArea {}, 0, true), "a data area");
}

TEST(SplitOptions, JoinTheTickedCodesAndOthersFirstCharacterBeforeTheQuoteCharsetAndLine)
{
    struct Case {
        std::vector<std::string> codes;
        char const* other;
        char const* options;
    };
    // Only the first character of the other text is used: "ab" gives 97 and drops the b. The euro
    // sign gives 8364, its code point and not one of its UTF-8 bytes. With no separator at all the
    // text starts with the comma.
    for (auto const& c : std::initializer_list<Case> {
             { { "9", "44" }, "", "9/44,34,76,1" },
             { {}, "|", "124,34,76,1" },
             { { "59" }, "ab", "59/97,34,76,1" },
             { { "32" }, "€x", "32/8364,34,76,1" },
             { {}, "", ",34,76,1" },
         })
        EXPECT_EQ(split_options(c.codes, c.other), c.options) << c.other;
}

using actions::testing::MenuFixture;

TEST(DataMenu, HoldsItsFifteenEntriesInFourGroupsEachNamingItsAction)
{
    MenuFixture fx;
    auto menu = fx.update([](ivra::App& app) { return build_data_menu(app); });
    EXPECT_EQ(menu.name.to_string(), "Data");
    // The menu is flattened to one text per item, with a separator as "-", so a single comparison
    // covers names, actions, order and grouping.
    std::vector<std::string> shown;
    for (auto const& item : menu.items) {
        if (item.kind == ivra::MenuItem::Kind::Separator) {
            shown.emplace_back("-");
            continue;
        }
        // Stops here for another kind of item, since the next line dereferences its action.
        ASSERT_EQ(item.kind, ivra::MenuItem::Kind::Action);
        shown.push_back(item.name.to_string() + " = " + std::string(item.action->name()));
    }
    EXPECT_EQ(shown, (std::vector<std::string> {
                         "Sort… = table::Sort",
                         "-",
                         "AutoFilter = table::AutoFilter",
                         "Filter… = table::StandardFilter",
                         "Clear Filter = table::ClearFilter",
                         "-",
                         "Remove Duplicates… = table::RemoveDuplicates",
                         "Text to Columns… = table::TextToColumns",
                         "-",
                         "Find and Replace = office::FindReplace",
                         "Paste Values = table::PasteValues",
                         "Paste Formulas = table::PasteFormulas",
                         "-",
                         "Validation… = table::Validate",
                         "Clear Validation = table::Unvalidate",
                     }));
    // Names are resolved while the menu is built, so after the catalog changes to Chinese the test
    // builds a second menu instead of looking at the first again.
    fx.update([](ivra::App& app) { ulvo_ui::i18n::build_catalog("zh-CN", app, { i18n::en_us(), i18n::zh_cn() }); });
    auto chinese = fx.update([](ivra::App& app) { return build_data_menu(app); });
    EXPECT_EQ(chinese.name.to_string(), "数据");
    EXPECT_EQ(chinese.items.at(0).name.to_string(), "排序…");
}

}
}

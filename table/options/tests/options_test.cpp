/*
 * Pins what the dialogs' pickers offer and what their answers turn into: list items compared as
 * key and label pairs, labels in English and Chinese, and the JSON and text parts built from
 * dialog input. Tests that need translated text run their body through in(), which gives them an
 * app with a catalog in one language; the others call the functions under test directly. pairs()
 * turns items into plain strings, so one comparison covers order, count, key and label together.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/import.h"
#include "framework/app/tests/app_fixture.h"
#include "office/chart/chart.h"
#include "table/i18n/tables.h"
#include "table/options/arguments.h"
#include "table/options/options.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::options {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using ulvo_lok::sheet::data::ConditionalFormat;
using ulvo_lok::sheet::data::FilterValues;

// Also checks on the way that no item is disabled or carries a detail, so a list passed through
// here is held to that too. The checks are EXPECT, so a failing item is reported and the rest are
// still collected.
Pairs pairs(Items const& items)
{
    Pairs out;
    for (auto const& item : items) {
        EXPECT_FALSE(item.disabled);
        EXPECT_FALSE(item.detail);
        out.emplace_back(item.key.to_string(), item.label.to_string());
    }
    return out;
}

// Runs work against a new app whose catalog is in the given language and hands back what work
// returns. The fixture ends with this call, so work has to return values of its own, as the
// callers do with to_string(), and nothing that points into the app.
template<typename F>
auto in(std::string_view language, F&& work)
{
    ivra::testing::AppFixture fixture;
    return fixture.update([&](ivra::App& app) {
        // The catalog has to be in place before work runs, since work looks its labels up through
        // the app.
        ulvo_ui::i18n::build_catalog(language, app, { i18n::en_us(), i18n::zh_cn() });
        return work(app);
    });
}

// The bounds are zero-based and run first column, first row, last column, last row: { 2, 0, 5, 8 }
// is C1:F9. top holds the texts of the area's first row, whether or not that row is a header.
ulvo_office::DataArea area(std::array<std::uint32_t, 4> bounds, std::vector<std::string> top, bool header)
{
    ulvo_office::DataArea made;
    made.reading.top = std::move(top);
    made.reading.area = bounds;
    made.reading.header = header;
    return made;
}

TEST(OptionLists, GiveEachPickerItsIdsAndLabelsInTheDialogsOrder)
{
    in("en-US", [](ivra::App& app) {
        struct Case {
            char const* list;
            Items items;
            Pairs expected;
        };
        // A sheet named like a number shows that a scope's key is the sheet's name and not its
        // position.
        std::string const sheets[] { "Sales", "2024" };
        std::string const names[] { "Total  Sheet1.$A$1", "Rate  Workbook" };
        // Encodings, names and presets are keyed by position, scopes by sheet name, with an empty
        // key for the workbook. A chart of kind "area" is none of the five kinds on offer, so its
        // list gains a sixth entry, "other"; for "pie" it stays at five. Cell rules have no
        // presets and give an empty list.
        for (auto const& c : std::vector<Case> {
                 { "encodings", encoding_items(),
                     { { "0", "UTF-8" }, { "1", "UTF-16" }, { "2", "GB18030" }, { "3", "Big5" }, { "4", "Shift_JIS" }, { "5", "EUC-KR" }, { "6", "Windows-1252" },
                         { "7", "Windows-1251" }, { "8", "ISO-8859-1" } } },
                 { "separators", separator_items(app), { { ",", "Comma" }, { ";", "Semicolon" }, { "\t", "Tab" }, { "|", "Bar" }, { " ", "Space" } } },
                 { "quotes", quote_items(app), { { "\"", "\"" }, { "'", "'" }, { "", ulvo_ui::i18n::t(app, "table.import.no_quote").to_string() } } },
                 { "number formats", listed_items(NUMBER_FORMAT_KINDS, app),
                     { { "general", "General" }, { "number", "Number" }, { "currency", "Currency" }, { "percent", "Percent" }, { "date", "Date" } } },
                 { "chart kinds", chart_kind_items("pie", app), { { "column", "Column" }, { "bar", "Bar" }, { "line", "Line" }, { "scatter", "Scatter" }, { "pie", "Pie" } } },
                 { "chart kinds of an area chart", chart_kind_items("area", app),
                     { { "column", "Column" }, { "bar", "Bar" }, { "line", "Line" }, { "scatter", "Scatter" }, { "pie", "Pie" }, { "other", "Other" } } },
                 { "pivot roles", listed_items(PIVOT_ROLES, app), { { "", "Not used" }, { "rows", "Rows" }, { "columns", "Columns" }, { "pages", "Filters" }, { "data", "Values" } } },
                 { "pivot functions", listed_items(PIVOT_FUNCTIONS, app), { { "sum", "Sum" }, { "count", "Count" }, { "average", "Average" }, { "max", "Max" }, { "min", "Min" } } },
                 { "names", name_items(names), { { "0", names[0] }, { "1", names[1] } } },
                 { "scopes", scope_items(sheets, app), { { "", "Workbook" }, { "Sales", "Sales" }, { "2024", "2024" } } },
                 { "scopes of no sheet", scope_items({}, app), { { "", "Workbook" } } },
                 { "bar presets", preset_items(RuleKind::Databar, app), { { "0", "Blue" }, { "1", "Green" }, { "2", "Red" }, { "3", "Orange" } } },
                 { "scale presets", preset_items(RuleKind::Scale, app),
                     { { "0", "Red, yellow, green" }, { "1", "Green, yellow, red" }, { "2", "White to red" }, { "3", "White to green" } } },
                 { "cell rule presets", preset_items(RuleKind::Cell, app), {} },
             })
            EXPECT_EQ(pairs(c.items), c.expected) << c.list;
    });
}

// The engine's text open reads a column's kind by its number, so the picker's position must be it.
TEST(OptionLists, ListColumnKindsAtTheirKindNumbers)
{
    in("en-US", [](ivra::App& app) {
        using K = base::text::ColumnKind;
        auto items = column_kind_items(app);
        // ASSERT and not EXPECT, because the loop below reads by position and at() would throw on
        // a short list.
        ASSERT_EQ(items.size(), 6u);
        std::pair<K, char const*> const keys[] { { K::Standard, "table.import.standard" }, { K::Text, "table.import.text" }, { K::DateMdy, "table.import.mdy" },
            { K::DateDmy, "table.import.dmy" }, { K::DateYmd, "table.import.ymd" }, { K::Skip, "table.import.skip" } };
        for (auto [kind, key] : keys) {
            // The enum's number serves as the position and is then compared with the key, so the
            // three must agree: moving a picker entry without renumbering the enum fails here.
            auto const& item = items.at(std::size_t(kind));
            EXPECT_EQ(item.key.to_string(), std::to_string(int(kind)));
            EXPECT_EQ(item.label.to_string(), ulvo_ui::i18n::t(app, key).to_string()) << key;
        }
    });
}

TEST(OptionLists, NameSeparatorsOutsideTheListAsTheSpace)
{
    in("zh-CN", [](ivra::App& app) {
        EXPECT_EQ(separator_label(U'\t', app).to_string(), ulvo_ui::i18n::t(app, "table.import.tab").to_string());
        // A colon and the ideographic space U+3000 are not in the separator list, and both fall
        // back to the label of the space.
        for (char32_t other : { U' ', U':', U'\u3000' })
            EXPECT_EQ(separator_label(other, app).to_string(), ulvo_ui::i18n::t(app, "table.import.space").to_string());
    });
}

TEST(OptionLists, ListFilterValuesAsTheyComeAndChooseFirstThoseTheEngineShows)
{
    // "apple" is the one entry with its two flags the other way round. It still appears in the
    // list, in its place, but not among the values chosen at first.
    FilterValues values { { { "10", false, true }, { "", false, true }, { "apple", true, false }, { "Äpfel", false, true } }, true };
    for (auto language : { "en-US", "zh-CN" })
        in(language, [&](ivra::App& app) {
            auto empty = ulvo_ui::i18n::t(app, "table.filter.empty").to_string();
            EXPECT_EQ(pairs(filter_value_items(values, app)), (Pairs { { "10", "10" }, { "", empty }, { "apple", "apple" }, { "Äpfel", "Äpfel" } }));
        });
    // The chosen values are the raw texts, so the empty one stays empty here instead of becoming
    // its translated label.
    EXPECT_EQ(shown_filter_values(values), (std::vector<std::string> { "10", "", "Äpfel" }));
    in("en-US", [](ivra::App& app) {
        EXPECT_TRUE(filter_value_items({}, app).empty());
        // Fixes the English wording, since the loop above compares with the catalog's own answer
        // and would not notice a change to it.
        EXPECT_EQ(ulvo_ui::i18n::t(app, "table.filter.empty").to_string(), "(Empty)");
    });
}

TEST(OptionLists, NameAnAreasColumnsByTheirHeaderOnlyWhenOneIsAskedForAndWritten)
{
    // C1:F9, a header row whose third text is empty.
    auto with_header = area({ 2, 0, 5, 8 }, { "Name", "Price", "", "Qty" }, true);
    // The empty third text makes that column fall back to its letter: first column 2 plus position
    // 2 is 4, which is E. The keys are positions within the area, not columns of the sheet.
    EXPECT_EQ(pairs(column_items(with_header, true)), (Pairs { { "0", "Name" }, { "1", "Price" }, { "2", "E" }, { "3", "Qty" } }));
    EXPECT_EQ(pairs(column_items(with_header, false)), (Pairs { { "0", "C" }, { "1", "D" }, { "2", "E" }, { "3", "F" } }));
    // Column 25 is Z, and the letters carry on to AA and AB. Names are asked for, but the area has
    // no header, so its first row of 7, 8 and 9 is not used for labels.
    auto without = area({ 25, 3, 27, 9 }, { "7", "8", "9" }, false);
    EXPECT_EQ(pairs(column_items(without, true)), (Pairs { { "0", "Z" }, { "1", "AA" }, { "2", "AB" } }));
    EXPECT_EQ(column_label(with_header, 1, true), "Price");
    EXPECT_TRUE(column_items(ulvo_office::DataArea {}, true).empty());
}

TEST(OptionLists, LabelConditionalFormatsWithTheirKindAndStyleTranslatedWhereTheCatalogKnowsThem)
{
    struct Case {
        ConditionalFormat format;
        std::string en, zh;
    };
    // A cell rule's label is range, style and condition with two spaces between them, and a
    // missing part stays as empty text, so C1 with neither ends in four spaces. Accent 3 is
    // translated while Accent 4 is shown as it came. Scales and data bars show the translated name
    // of their kind; iconset shows its raw word, and its style and condition are left out.
    for (auto const& c : std::vector<Case> {
             { { "cell", 0, "A1:A9", "Good", "10" }, "A1:A9  Good  10", "A1:A9  好  10" },
             { { "cell", 1, "B2", "Accent 3", "\"x\"" }, "B2  Accent 3  \"x\"", "B2  强调 3  \"x\"" },
             { { "cell", 2, "B2", "Accent 4", "1" }, "B2  Accent 4  1", "B2  Accent 4  1" },
             { { "cell", 3, "C1", std::nullopt, std::nullopt }, "C1    ", "C1    " },
             { { "scale", 4, "D1:D5", std::nullopt, std::nullopt }, "D1:D5  Color scale", "D1:D5  色阶" },
             { { "databar", 5, "E1:E5", std::nullopt, std::nullopt }, "E1:E5  Data bar", "E1:E5  数据条" },
             { { "iconset", 6, "F1:F5", "Good", "3" }, "F1:F5  iconset", "F1:F5  iconset" },
         }) {
        EXPECT_EQ(in("en-US", [&](ivra::App& app) { return conditional_label(c.format, app).to_string(); }), c.en);
        EXPECT_EQ(in("zh-CN", [&](ivra::App& app) { return conditional_label(c.format, app).to_string(); }), c.zh);
    }
    // The formats carry the numbers 9 and 3, yet their items get the keys 0 and 1: a key is the
    // position in this list.
    std::vector<ConditionalFormat> formats { { "scale", 9, "A1", std::nullopt, std::nullopt }, { "iconset", 3, "B1", std::nullopt, std::nullopt } };
    in("en-US", [&](ivra::App& app) { EXPECT_EQ(pairs(conditional_items(formats, app)), (Pairs { { "0", "A1  Color scale" }, { "1", "B1  iconset" } })); });
}

TEST(OptionLists, CarryThePresetColoursTheRuleSends)
{
    using V = std::vector<std::string_view>;
    std::vector<V> bars, scales;
    for (auto const& preset : presets(RuleKind::Databar))
        bars.push_back(preset.colours);
    for (auto const& preset : presets(RuleKind::Scale))
        scales.push_back(preset.colours);
    // The order has to match the labels of preset_items, whose keys are positions: scale 0 is
    // labelled "Red, yellow, green", and its colours run the same way here. A bar has one colour,
    // a scale two or three.
    EXPECT_EQ(bars, (std::vector<V> { { "#638EC6" }, { "#63C384" }, { "#FF555A" }, { "#FFB628" } }));
    EXPECT_EQ(scales, (std::vector<V> { { "#F8696B", "#FFEB84", "#63BE7B" }, { "#63BE7B", "#FFEB84", "#F8696B" }, { "#FFFFFF", "#F8696B" }, { "#FFFFFF", "#63BE7B" } }));
    EXPECT_TRUE(presets(RuleKind::Cell).empty());
}

TEST(ChartLabels, ReadTheCatalogInBothLanguages)
{
    struct Case {
        char const* key;
        char const* en;
        char const* zh;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "office.chart.heading", "Title", "标题" },
             { "office.chart.x", "X axis title", "X 轴标题" },
             { "office.chart.y", "Y axis title", "Y 轴标题" },
             { "office.chart.kind", "Type", "类型" },
             { "office.chart.legend", "Legend", "图例" },
             { "office.chart.column", "Column", "柱形图" },
             { "office.chart.other", "Other", "其他" },
         }) {
        EXPECT_EQ(in("en-US", [&](ivra::App& app) { return ulvo_office::chart::label(c.key, app).to_string(); }), c.en);
        EXPECT_EQ(in("zh-CN", [&](ivra::App& app) { return ulvo_office::chart::label(c.key, app).to_string(); }), c.zh);
    }
}

TEST(FilterRules, BecomeOrderedObjectsJoinedByOrOnlyWhenAnyRuleMayMatch)
{
    // A rule is a column index as text, an operator's number and a value. The operator goes out as
    // a word: 1 becomes equals and 3 becomes greater. The whole dump is compared, so the order of
    // the members is pinned as well.
    std::vector<FilterRule> rules { { "0", 1, "x" }, { "3", 3, "10" } };
    EXPECT_EQ(filter_rules_json(rules, false).dump(),
        R"([{"field":0,"op":"equals","value":"x","or":false},{"field":3,"op":"greater","value":"10","or":false}])");
    EXPECT_EQ(filter_rules_json(rules, true).dump(),
        R"([{"field":0,"op":"equals","value":"x","or":false},{"field":3,"op":"greater","value":"10","or":true}])");
    // A value is a JSON string whatever it holds; the first rule is never joined.
    std::vector<FilterRule> odd { { "4294967295", 0, "\"},{\"field\":9\n" }, { "+2", 5, "" }, { "1", 4, "Ä" }, { "2", 2, "" } };
    // The two spans take the first rule and the last two. The second rule goes to neither, since
    // its column "+2" would end the process. 4294967295, the largest 32-bit index, still passes.
    EXPECT_EQ(filter_rules_json(std::span(odd).first(1), true).dump(), R"([{"field":4294967295,"op":"contains","value":"\"},{\"field\":9\n","or":false}])");
    // Joining goes by the place in the span, not in the vector: column 1 stands third in odd but
    // first here, so its flag is false.
    EXPECT_EQ(filter_rules_json(std::span(odd).subspan(2), true).dump(),
        R"([{"field":1,"op":"less","value":"Ä","or":false},{"field":2,"op":"notequals","value":"","or":true}])");
    EXPECT_EQ(filter_rules_json({}, true).dump(), "[]");
    // The threadsafe style runs the dying statement in a freshly started test process instead of a
    // bare fork, which matters where threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 4294967296 is one past the largest index accepted above. An empty text, a sign, a fraction
    // and a letter end the process too, so callers must pass plain decimal digits.
    for (auto column : { "", "+2", "-1", "1.5", "A", "4294967296" })
        EXPECT_DEATH((void)filter_rules_json(std::vector<FilterRule> { { column, 0, "" } }, false), "columns are indexes") << column;
}

TEST(DialogArguments, SplitValidationEntriesAndPrintRangesIntoTrimmedNonEmptyParts)
{
    using Lines = std::vector<std::string>;
    struct Case {
        std::string_view text;
        Lines entries, ranges;
    };
    // Entries split at line breaks and ranges at commas and semicolons, so one text divides in two
    // ways: "A1:B2; ,D4" is a single entry but two ranges, with the blank part dropped. Trimming
    // takes Unicode spaces as well, U+3000 and U+00A0 in the first case. In the fifth case U+2028
    // is trimmed from a range part but kept inside an entry, where it stands between other
    // characters.
    for (auto const& c : std::initializer_list<Case> {
             { "  apple \r\n\r\n pear\r\n\u3000plum\u00a0\n", { "apple", "pear", "plum" }, { "apple \r\n\r\n pear\r\n\u3000plum" } },
             { "A1:B2; ,D4", { "A1:B2; ,D4" }, { "A1:B2", "D4" } },
             { "a b\n\n\n", { "a b" }, { "a b" } },
             { "", {}, {} },
             { " \r\n\t;\u2028,", { ";\u2028," }, {} },
             { "$Sheet1.$A$1:$C$3,Sheet2.B2", { "$Sheet1.$A$1:$C$3,Sheet2.B2" }, { "$Sheet1.$A$1:$C$3", "Sheet2.B2" } },
         }) {
        EXPECT_EQ(validation_entries(c.text), c.entries) << c.text;
        EXPECT_EQ(print_ranges(c.text), c.ranges) << c.text;
    }
}

}
}

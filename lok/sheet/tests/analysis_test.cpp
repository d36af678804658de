/*
 * Checks the readers of chart and pivot table replies, and the writers and readers of the matching
 * command arguments. Good replies are compared as whole structs and bad ones by their exact error
 * text, which also fixes the order in which members are checked. The argument tests write a value,
 * read the text back and compare, so writer and reader must agree on names and nesting. Chart
 * arguments go through Json::parse before their reader, while the pivot reader takes the raw text
 * and reports broken JSON itself.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/analysis.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet::analysis {
namespace {

using sheet::testing::fails_with;
using sheet::testing::reader_message;

TEST(ParseChart, ReadsTheChartAtTheCursor)
{
    // The two literals join into one object; the euro sign checks that text outside ASCII comes
    // through unchanged.
    auto chart = parse_chart(R"({"name":"Object 1","range":"$Sheet1.$A$1:$B$5","colHeaders":true,"rowHeaders":false,)"
                             R"("type":"bar","title":"Sales","legend":true,"xtitle":"Month","ytitle":"€"})");
    ASSERT_TRUE(chart) << chart.error().text();
    EXPECT_EQ(*chart, (ChartInfo { "Object 1", "$Sheet1.$A$1:$B$5", true, false, { "bar", "Sales", true, "Month", "€" } }));
}

TEST(ParseChart, WithoutANameNoChartIsThere)
{
    // A missing name means no chart, even beside a malformed "range" or when the reply is no
    // object at all. A name of the wrong type is an error, as the next test shows.
    for (std::string_view reply : { "{}", R"({"range":5})", "[]", "null" }) {
        auto chart = parse_chart(reply);
        ASSERT_TRUE(chart) << reply << ": " << chart.error().text();
        EXPECT_EQ(*chart, std::nullopt) << reply;
    }
}

// A member of the wrong type is reported like a missing one: the string "true" is no boolean, so
// the error is "no colHeaders". The name 1 is reported although the members after "range" are
// missing too, since the name comes first.
TEST(ParseChart, NamesTheFirstBadMember)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    // In the last case two objects follow each other, which is no single JSON text. Its expected
    // tail comes from reader_message, so the parser's wording is not fixed here.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"name":"c"})", R"(no range in {"name":"c"})" },
             { R"({"name":1,"range":"r"})", R"(no name in {"name":1,"range":"r"})" },
             { R"({"name":"c","range":"r","colHeaders":"true","rowHeaders":true})", R"(no colHeaders in {"name":"c","range":"r","colHeaders":"true","rowHeaders":true})" },
             { R"({"name":"c","range":"r","colHeaders":true,"rowHeaders":true,"type":"pie","title":"","legend":"true","xtitle":"","ytitle":""})",
                 R"(no legend in {"name":"c","range":"r","colHeaders":true,"rowHeaders":true,"type":"pie","title":"","legend":"true","xtitle":"","ytitle":""})" },
             { R"({"name":"c","range":"r","colHeaders":true,"rowHeaders":true,"type":"pie","title":"","legend":true,"xtitle":""})",
                 R"(no ytitle in {"name":"c","range":"r","colHeaders":true,"rowHeaders":true,"type":"pie","title":"","legend":true,"xtitle":""})" },
             { R"({"name":"a"}{"name":"b"})", "bad chart: " + reader_message(R"({"name":"a"}{"name":"b"})") },
         })
        EXPECT_TRUE(fails_with(parse_chart(reply), error)) << reply;
}

constexpr std::string_view pivot_reply = R"({"name":"DataPilot1","range":"$Sheet1.$E$1:$F$4","source":"$Sheet1.$A$1:$C$9",)"
                                         R"("data":[{"field":"Price","function":"sum"}],"fields":["Name","Region","Price"],)"
                                         R"("rows":["Region"],"columns":[],"pages":["Name"]})";

TEST(ParsePivotTable, ReadsThePivotTableAtTheCursor)
{
    auto pivot = parse_pivot_table(pivot_reply);
    ASSERT_TRUE(pivot) << pivot.error().text();
    // Rows, columns and pages hold different lists, so swapping two of them would fail the
    // comparison.
    EXPECT_EQ(*pivot, (PivotInfo { "DataPilot1", "$Sheet1.$E$1:$F$4", "$Sheet1.$A$1:$C$9", { { "Price", "sum" } }, { "Name", "Region", "Price" }, { "Region" }, {}, { "Name" } }));
    // The data list is missing here too, yet there is no error: whether "name" is present is
    // decided first, and its type only after the data list, as {"name":3} below shows.
    EXPECT_EQ(parse_pivot_table("{}"), std::nullopt);
}

// "no" stands for a member that is missing or no list, "bad" for a list with an element of the
// wrong type, as in "rows":[1]. A fault inside a data field quotes that inner object and not the
// whole reply.
TEST(ParsePivotTable, NamesTheFirstBadMember)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    for (auto const& [reply, error] : std::vector<Case> {
             // The data list is looked at before anything else.
             { R"({"name":3})", R"(no data in {"name":3})" },
             { R"({"name":"p","data":{}})", R"(no data in {"name":"p","data":{}})" },
             { R"({"name":"p","data":[{"field":"a"}]})", R"(no function in {"field":"a"})" },
             { R"({"name":"p","data":[],"range":"r","source":"s","fields":[],"rows":[1],"columns":[],"pages":[]})",
                 R"(bad rows in {"name":"p","data":[],"range":"r","source":"s","fields":[],"rows":[1],"columns":[],"pages":[]})" },
             { R"({"name":"p","data":[],"range":"r","source":"s","fields":[],"rows":[]})",
                 R"(no columns in {"name":"p","data":[],"range":"r","source":"s","fields":[],"rows":[]})" },
             { R"({"name":"p","data":[],"range":"r"})", R"(no source in {"name":"p","data":[],"range":"r"})" },
             { "{} {}", "bad pivot table: " + reader_message("{} {}") },
         })
        EXPECT_TRUE(fails_with(parse_pivot_table(reply), error)) << reply;
}

TEST(ChartSettingsJson, WritesFiveMembersInOrder)
{
    // The whole text is compared, so the member order, the lack of spaces and the escaped quotes
    // are all fixed.
    EXPECT_EQ(chart_settings_json({ "line", "Q\"1\"", false, "", "" }), R"({"type":"line","title":"Q\"1\"","legend":false,"xtitle":"","ytitle":""})");
    EXPECT_EQ(chart_settings_json({}), R"({"type":"","title":"","legend":false,"xtitle":"","ytitle":""})");
}

TEST(ChartSettingsJson, ReadsBackWhatItWrote)
{
    // The four texts differ from each other, so two swapped members would be noticed.
    ChartSettings settings { "area", "Growth", true, "Year", "%" };
    EXPECT_EQ(parse_chart_settings(Json::parse(chart_settings_json(settings))), settings);
}

TEST(PivotLayoutJson, WritesSourceDestListsAndData)
{
    // "Price" before "Name" shows that the data fields keep the given order and are not sorted;
    // the empty pages list must still be written as [].
    PivotLayout layout { { "Region" }, { "Year", "Quarter" }, {}, { { "Price", "sum" }, { "Name", "count" } } };
    EXPECT_EQ(pivot_layout_json(layout, "$Sheet1.$A$1:$D$9", ""),
        R"({"source":"$Sheet1.$A$1:$D$9","dest":"","rows":["Region"],"columns":["Year","Quarter"],"pages":[],)"
        R"("data":[{"field":"Price","function":"sum"},{"field":"Name","function":"count"}]})");
    EXPECT_EQ(pivot_layout_json({}, "", ""), R"({"source":"","dest":"","rows":[],"columns":[],"pages":[],"data":[]})");
}

// User texts reach the worker only inside these arguments: whatever they hold, they read back
// equal and stay inside their own members.
TEST(AnalysisJson, HostileTextsReadBackEqual)
{
    // The length 26 covers the literal up to "nul"; the zero byte is added as a character of its
    // own, because a string made from a plain literal would end at it. The third text would close
    // its member early if its quotes were not escaped.
    for (std::string text : { std::string(R"(say "hi" \ "bye")"), std::string("tab\tline\nreturn\r bell\x07 nul", 26) + std::string(1, '\0') + "end",
             std::string(R"({"type":"pie"}, "legend": true)"), std::string("\xe2\x82\xac \xf0\x9f\x93\x88 \x7f") }) {
        SCOPED_TRACE(text);
        // The text goes in bare, with a suffix and with a prefix, so a mix-up of the three members
        // shows.
        ChartSettings settings { "column", text, true, text + "x", "y" + text };
        auto written = chart_settings_json(settings);
        EXPECT_EQ(parse_chart_settings(Json::parse(written)), settings);
        // As source, row and data field the same text sits at three depths: a plain member, a list
        // element and a member of a nested object.
        PivotLayout layout { { text }, {}, { "Name" }, { { text + "2", "sum" } } };
        auto request = parse_pivot_layout(pivot_layout_json(layout, text, ""));
        ASSERT_TRUE(request) << request.error().text();
        EXPECT_EQ(*request, (PivotRequest { text, "", layout }));
    }
}

TEST(PivotLayoutJson, ReadsBackWhatItWroteAndNamesTheFirstBadMember)
{
    PivotLayout layout { { "Region" }, { "Year", "Quarter" }, { "Name" }, { { "Price", "sum" }, { "Name", "count" } } };
    auto request = parse_pivot_layout(pivot_layout_json(layout, "$Sheet1.$A$1:$D$9", "$Sheet2.$B$3"));
    ASSERT_TRUE(request) << request.error().text();
    EXPECT_EQ(*request, (PivotRequest { "$Sheet1.$A$1:$D$9", "$Sheet2.$B$3", layout }));

    struct Case {
        std::string argument;
        std::string error;
    };
    // An array is refused with "no source" here, whereas the chart reader takes [] as no chart: an
    // argument must be complete, a reply may be empty.
    for (auto const& [argument, error] : std::vector<Case> {
             { R"({"dest":""})", R"(no source in {"dest":""})" },
             { R"({"source":"A1:B2","dest":"","rows":["a"],"columns":"b"})", R"(no columns in {"source":"A1:B2","dest":"","rows":["a"],"columns":"b"})" },
             { R"({"source":"","dest":"","rows":[],"columns":[],"pages":[2]})", R"(bad pages in {"source":"","dest":"","rows":[],"columns":[],"pages":[2]})" },
             { R"({"source":"","dest":"","rows":[],"columns":[],"pages":[]})", R"(no data in {"source":"","dest":"","rows":[],"columns":[],"pages":[]})" },
             { R"({"source":"","dest":"","rows":[],"columns":[],"pages":[],"data":[{"field":"a"}]})", R"(no function in {"field":"a"})" },
             { "[1]", R"(no source in [1])" },
             { "{", "bad pivot layout: " + reader_message("{") },
         })
        EXPECT_TRUE(fails_with(parse_pivot_layout(argument), error)) << argument;
}

}
}

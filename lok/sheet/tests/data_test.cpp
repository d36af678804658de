/*
 * Checks how sheet data travels as JSON: replies are parsed into plain values, while validation
 * rules and conditional format changes are also written as compact text and read back. Failures
 * are compared by their full error text, so a changed word breaks a test. A structural fault
 * usually names the member and quotes the JSON as rewritten after parsing, without the white space
 * it came with. Text that is not JSON instead gets a prefix and the reader's own message, built
 * here with reader_message. The tests share only one constant rule and depend on no order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/data.h"
#include "lok/sheet/json_access.h"
#include "lok/sheet/readable_queries.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet::data {
namespace {

using sheet::Json;
using sheet::testing::fails_with;
using sheet::testing::reader_message;

// Holds each member of a rule except list, in the order the writer uses. The tests below build on
// that gap: reading must cope without a list, and they add or remove that one key themselves.
// Adding a list here would break the round trip comparison.
constexpr std::string_view whole_rule = R"({"type":"decimal","operator":"between","value1":"1","value2":"9.5",)"
                                        R"("dropdown":false,"ignoreBlank":true,"showInput":true,"inputTitle":"Price",)"
                                        R"("inputMessage":"Net, in €","showError":true,"errorTitle":"Out of range",)"
                                        R"("errorMessage":"1 to 9.5","errorStyle":"warning"})";

TEST(ParseValidation, ReadsEveryMemberOfARule)
{
    auto rule = parse_validation(whole_rule);
    ASSERT_TRUE(rule) << rule.error().text();
    // The values are positional, and neighbours of the same type can be swapped without a compile
    // error. The empty braces in fifth place are the list, which the reply lacks and which
    // therefore reads as empty, not as a fault.
    EXPECT_EQ(*rule, (ValidationRule { "decimal", "between", "1", "9.5", {}, false, true, true, "Price", "Net, in €", true, "Out of range", "1 to 9.5", "warning" }));
}

TEST(ParseValidation, ACellWithoutOperatorHasOnlyItsType)
{
    // The number in value1 leaves no trace: without an operator the result is the type alone, and
    // the other members keep their defaults.
    auto rule = parse_validation(R"({"type":"any","value1":5})");
    ASSERT_TRUE(rule) << rule.error().text();
    ValidationRule expected;
    expected.type = "any";
    EXPECT_EQ(*rule, expected);
}

TEST(ParseValidation, NamesTheFirstMissingMemberAndTheReply)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    // An operator that is present but null is an error, unlike the absent one in the test above.
    // Flags must be real booleans, so both "true" as text and the number 1 count as missing. The
    // case with a blank before "operator" shows that the error quotes the rewritten reply, where
    // that blank is gone.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"operator":"equal"})", R"(no type in {"operator":"equal"})" },
             { R"([])", "no type in []" },
             { R"({"type":"whole","operator":null})", R"(no operator in {"type":"whole","operator":null})" },
             { R"({"type":"whole","operator":"equal"})", R"(no value1 in {"type":"whole","operator":"equal"})" },
             { R"({"type":"whole", "operator":"equal","value1":"1","value2":"","dropdown":"true"})",
                 R"(no dropdown in {"type":"whole","operator":"equal","value1":"1","value2":"","dropdown":"true"})" },
             { R"({"type":"whole","operator":"equal","value1":"1","value2":"","dropdown":1})",
                 R"(no dropdown in {"type":"whole","operator":"equal","value1":"1","value2":"","dropdown":1})" },
         })
        EXPECT_TRUE(fails_with(parse_validation(reply), error)) << reply;
    // Each later member in turn: dropping it names it.
    for (std::string_view key : { "ignoreBlank", "showInput", "inputTitle", "inputMessage", "showError", "errorTitle", "errorMessage", "errorStyle" }) {
        // Parsed afresh on each pass, so that exactly one key is missing. Erasing from a shared
        // copy would pile up gaps, and the error would keep naming the first of them.
        auto reply = Json::parse(whole_rule);
        reply.erase(std::string(key));
        auto parsed = parse_validation(reply.dump());
        ASSERT_FALSE(parsed) << key;
        EXPECT_EQ(parsed.error().text(), fmt::format("no {} in {}", key, reply.dump()));
    }
}

TEST(ValidationJson, WritesTheFourteenKeysInOrderWithoutWhiteSpace)
{
    // An empty rule still writes all its keys: texts as "", the list as [] and flags as true or
    // false. Nothing is left out for being empty, which the reader relies on, since it reports a
    // missing text or flag once an operator is given.
    ValidationRule clearing { "any", "between", "", "", {}, true, true, false, "", "", true, "", "", "stop" };
    EXPECT_EQ(validation_json(clearing),
        R"({"type":"any","operator":"between","value1":"","value2":"","list":[],"dropdown":true,"ignoreBlank":true,)"
        R"("showInput":false,"inputTitle":"","inputMessage":"","showError":true,"errorTitle":"","errorMessage":"","errorStyle":"stop"})");

    // Only some members are set, so the rest show how defaults are written: empty texts and false
    // flags. The set ones need JSON escapes for a quote, a backslash and a line break, both in
    // single texts and in list entries.
    ValidationRule list;
    list.type = "list";
    list.operator_ = "equal";
    list.value1 = "a \"b\"";
    list.list = { "x", "y\\z" };
    list.error_message = "line\nbreak";
    EXPECT_EQ(validation_json(list),
        R"({"type":"list","operator":"equal","value1":"a \"b\"","value2":"","list":["x","y\\z"],"dropdown":false,"ignoreBlank":false,)"
        R"("showInput":false,"inputTitle":"","inputMessage":"","showError":false,"errorTitle":"","errorMessage":"line\nbreak","errorStyle":""})");
}

TEST(ValidationJson, ARuleReadBackWritesTheSameValues)
{
    auto rule = parse_validation(whole_rule);
    ASSERT_TRUE(rule);
    auto written = Json::parse(validation_json(*rule));
    auto read = Json::parse(whole_rule);
    // The writer adds an empty list that the source text does not have. It is checked first and
    // then erased, because the whole comparison below would otherwise fail on that one extra key.
    EXPECT_EQ(written["list"], Json::array());
    written.erase("list");
    EXPECT_EQ(written, read);
}

TEST(ValidationJson, WritingTextThatIsNotUtf8StillSucceeds)
{
    ValidationRule rule;
    // The byte ff cannot occur in UTF-8, so the writer puts U+FFFD in its place, the bytes ef bf
    // bd expected below. The blank after each hex escape matters: it ends the escape, which would
    // otherwise swallow the b of "byte" as another hex digit.
    rule.value1 = "bad \xff byte";
    EXPECT_NE(validation_json(rule).find("bad \xef\xbf\xbd byte"), std::string::npos);
}

// What the window sends is read back whole by the worker: a list's entries and titles and messages
// whatever they hold.
TEST(ValidationJson, ARuleWithHostileTextsParsesBackEqual)
{
    // The text with a zero byte is built with an explicit length, since a string made from the
    // literal alone would stop at that byte. The last text is itself a JSON object and must come
    // back as plain text, not as structure.
    for (auto const& text : std::vector<std::string> { "", "  blanks kept  ", "quote \" and \\ and \\\"", "line\r\nend\n", "<b>&amp;</b>",
             std::string("nul \0 inside", 13), "中文 ✓ \u2028", "{\"type\":\"any\"}" }) {
        // The same text goes into each free text member and twice into the list, so lost
        // duplicates or a changed order in the list would show as well as a broken escape.
        ValidationRule rule { "list", "equal", text, text, { text, "second", text }, true, false, true, text, text, true, text, text, "stop" };
        auto parsed = parse_validation(validation_json(rule));
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().text();
        EXPECT_EQ(*parsed, rule) << text;
    }
    // A list may be absent but not malformed. One entry that is not text spoils the whole rule,
    // and the message says "bad list" where a missing member would say "no".
    auto bad = Json::parse(whole_rule);
    bad["list"] = Json::array({ "a", 1 });
    EXPECT_TRUE(fails_with(parse_validation(bad.dump()), fmt::format("bad list in {}", bad.dump())));
}

TEST(ListFormula, QuotesEachEntryAndReadsItBack)
{
    struct Case {
        std::vector<std::string> entries;
        std::string formula;
    };
    // Entries are put in quotes, inner quotes are doubled, and semicolons join them: a and b"c
    // give "a";"b""c". A semicolon inside quotes separates nothing, and blanks there are kept. One
    // empty entry gives a pair of quotes while no entries give empty text, so the two stay
    // distinct when read back.
    for (auto const& [entries, formula] : std::vector<Case> {
             { { "a", "b\"c" }, R"("a";"b""c")" },
             { { "" }, R"("")" },
             { { "\"\"", "x;y", " z " }, R"("""""";"x;y";" z ")" },
             { {}, "" },
         }) {
        EXPECT_EQ(list_formula(entries), formula);
        EXPECT_EQ(parse_list_formula(formula), entries) << formula;
    }
    // A range, a name or a broken quote is no written list.
    for (std::string_view other : { "$Sheet1.$A$1:$A$3", "Fruits", R"("a";b)", R"("a)", R"("a""b)", R"("a" "b")" })
        EXPECT_EQ(parse_list_formula(other), std::nullopt) << other;
}

// The dialog's examples: a cell rule with both values always present, the scale and bar presets,
// a removal by key; each read back as written.
TEST(ConditionalChangeJson, WritesEachKindInItsKeyOrderAndReadsItBack)
{
    struct Case {
        ConditionalChange change;
        std::string json;
    };
    // The key 18446744073709551615 is the largest unsigned 64-bit value. It must pass through both
    // directions exactly, which a signed or floating point step would spoil. An empty value2 is
    // still written for a cell rule, as the reader refuses a cell rule without it.
    for (auto const& [change, json] : std::vector<Case> {
             { CellCondition { "greater", "Good", "10", "" }, R"({"kind":"cell","operator":"greater","style":"Good","value1":"10","value2":""})" },
             { CellCondition { "duplicate", "Accent 1", "1", "5" }, R"({"kind":"cell","operator":"duplicate","style":"Accent 1","value1":"1","value2":"5"})" },
             { CellCondition { "contains", "Bad", "\"a\\b\"", " x " }, R"({"kind":"cell","operator":"contains","style":"Bad","value1":"\"a\\b\"","value2":" x "})" },
             { ColorScale { { "#63BE7B", "#FFEB84", "#F8696B" } }, R"({"kind":"scale","colors":["#63BE7B","#FFEB84","#F8696B"]})" },
             { DataBar { "#FFB628" }, R"({"kind":"databar","color":"#FFB628"})" },
             { FormatRemoval { 3 }, R"({"remove":3})" },
             { FormatRemoval { 18446744073709551615u }, R"({"remove":18446744073709551615})" },
         }) {
        EXPECT_EQ(conditional_change_json(change), json);
        // Reads the table's text, not the writer's output, so a fault in the writer does not hide
        // or cause one in the reader.
        auto parsed = parse_conditional_change(json);
        ASSERT_TRUE(parsed) << json << ": " << parsed.error().text();
        EXPECT_EQ(*parsed, change) << json;
    }
}

TEST(ConditionalChangeJson, NamesWhatAChangeLacks)
{
    struct Case {
        std::string argument;
        std::string error;
    };
    // A format key must be a whole number of zero or more, so -1, "3" and 1.5 are refused. Those
    // cases have no kind either, yet the key is reported: a removal is recognised before the kind
    // is asked for. An unknown kind is named alone, without the rest of the change.
    for (auto const& [argument, error] : std::vector<Case> {
             { R"({"remove":-1})", R"(a bad format key in {"remove":-1})" },
             { R"({"remove":"3"})", R"(a bad format key in {"remove":"3"})" },
             { R"({"remove":1.5})", R"(a bad format key in {"remove":1.5})" },
             { R"({"kind":"iconset"})", "no conditional format of the kind iconset" },
             { R"({"kind":"cell","operator":"greater","style":"Good","value1":"10"})", R"(no value2 in {"kind":"cell","operator":"greater","style":"Good","value1":"10"})" },
             { R"({"kind":"scale","colors":["#FFFFFF",7]})", R"(bad colors in {"kind":"scale","colors":["#FFFFFF",7]})" },
             { R"({"kind":"databar"})", R"(no color in {"kind":"databar"})" },
             { R"({})", "no kind in {}" },
             { "[", "bad conditional format: " + reader_message("[") },
         })
        EXPECT_TRUE(fails_with(parse_conditional_change(argument), error)) << argument;
}

TEST(ParseChoices, ReadsTextsInOrder)
{
    // Order, repeats and empty texts are kept as sent; the parser neither sorts nor removes
    // duplicates.
    EXPECT_EQ(parse_choices(R"({"values":["b","a","b",""]})"), (std::vector<std::string> { "b", "a", "b", "" }));
    EXPECT_EQ(parse_choices(R"({"values":[]})"), std::vector<std::string> {});
    EXPECT_TRUE(fails_with(parse_choices(R"({"values":["a",12.5]})"), "a bad choice: 12.5"));
    // A bad entry is quoted alone, not with the whole reply. Its blank is dropped but b stays
    // before a, so the JSON type must keep keys in their order of arrival; a sorting one would
    // fail here.
    EXPECT_TRUE(fails_with(parse_choices(R"({"values":[{"b":1, "a":2}]})"), R"(a bad choice: {"b":1,"a":2})"));
    EXPECT_TRUE(fails_with(parse_choices(R"({"values":"a"})"), R"(no values in {"values":"a"})"));
    // The word null is valid JSON, so it fails for lacking values and not with the reader's
    // message, which the unclosed array below gets.
    EXPECT_TRUE(fails_with(parse_choices("null"), "no values in null"));
    EXPECT_TRUE(fails_with(parse_choices("[\"a\""), "bad choices: " + reader_message("[\"a\"")));
}

TEST(ParseFilterValues, ReadsEntriesThenTheFilteredFlag)
{
    auto values = parse_filter_values(R"({"values":[{"text":"10","hidden":false,"selected":true},{"text":"","hidden":true,"selected":false}],"filtered":true})");
    ASSERT_TRUE(values) << values.error().text();
    // Each entry is text, hidden, selected. The two flags differ within both entries, so reading
    // one in place of the other would be noticed.
    EXPECT_EQ(*values, (FilterValues { { { "10", false, true }, { "", true, false } }, true }));

    struct Case {
        std::string reply;
        std::string error;
    };
    // The quoted part shows where the fault lies: the whole reply for values or filtered, only the
    // entry for text, hidden or selected. An entry that is not an object at all, such as "a", is
    // reported as lacking its text.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"values":[{"text":"a","hidden":false,"selected":true}]})", R"(no filtered in {"values":[{"text":"a","hidden":false,"selected":true}]})" },
             { R"({"values":[{"text":"a","selected":true}],"filtered":false})", R"(no hidden in {"text":"a","selected":true})" },
             { R"({"values":[{"text":"a","hidden":false,"selected":0}],"filtered":false})", R"(no selected in {"text":"a","hidden":false,"selected":0})" },
             { R"({"values":["a"],"filtered":false})", R"(no text in "a")" },
             { R"({"values":{},"filtered":false})", R"(no values in {"values":{},"filtered":false})" },
             { "{", "bad filter values: " + reader_message("{") },
         })
        EXPECT_TRUE(fails_with(parse_filter_values(reply), error)) << reply;
}

TEST(ParseNumberFormat, ReadsCodeThenType)
{
    // The result holds code before type although the reply has them the other way round. Both are
    // texts, so swapping them would compile.
    EXPECT_EQ(parse_number_format(R"({"type":"currency","code":"#,##0.00 [$€-407]"})"), (NumberFormat { "#,##0.00 [$€-407]", "currency" }));
    // Both members are at fault here, code being absent and type a number. Naming code shows that
    // it is looked at first.
    EXPECT_TRUE(fails_with(parse_number_format(R"({"type":1})"), R"(no code in {"type":1})"));
    EXPECT_TRUE(fails_with(parse_number_format(R"({"code":"0"})"), R"(no type in {"code":"0"})"));
    EXPECT_TRUE(fails_with(parse_number_format("x"), "bad number format: " + reader_message("x")));
}

TEST(ParseFormatCheck, ReadsTheValidFlag)
{
    EXPECT_EQ(parse_format_check(R"({"valid":true})"), true);
    // Compared by value because the result's own truth tells only whether parsing worked. A plain
    // truth test would accept a reply that says the format is not valid.
    EXPECT_EQ(parse_format_check(R"({"valid":false})"), false);
    EXPECT_TRUE(fails_with(parse_format_check(R"({"valid":"true"})"), R"(no valid in {"valid":"true"})"));
    // A complete object followed by more text is unreadable as a whole; the reader does not stop
    // after the first value.
    EXPECT_TRUE(fails_with(parse_format_check("{} x"), "bad format check: " + reader_message("{} x")));
}

TEST(NumberFormatQuery, EscapesTheCode)
{
    // The blank, quotes, semicolon and brackets turn into percent escapes, while dots, digits,
    // letters and the hyphen stay as they are.
    EXPECT_EQ(code_query("0.00 \"kg\";[RED]-0"), ".uno:NumberFormatCode?code=0.00%20%22kg%22%3B%5BRED%5D-0");
}

TEST(ParseLinks, ReadsTextsInOrder)
{
    EXPECT_EQ(parse_links(R"({"links":["file:///a.ods","https://x/y.xlsx"]})"), (std::vector<std::string> { "file:///a.ods", "https://x/y.xlsx" }));
    // As with choices, a bad entry is quoted alone, whereas a missing links array quotes the whole
    // reply. An empty reply is unreadable, not an empty list.
    EXPECT_TRUE(fails_with(parse_links(R"({"links":[true]})"), "a bad link: true"));
    EXPECT_TRUE(fails_with(parse_links(R"({"link":[]})"), R"(no links in {"link":[]})"));
    EXPECT_TRUE(fails_with(parse_links(""), "bad links: " + reader_message("")));
}

TEST(ParseConditionalFormats, ReadsStyleAndValueOnlyForCellFormats)
{
    auto formats = parse_conditional_formats(R"({"formats":[)"
                                             R"({"kind":"cell","key":1,"range":"A1:A9","style":"Bad","value1":"0"},)"
                                             R"({"kind":"colorscale","key":18446744073709551615,"range":"B1:B9"}]})");
    ASSERT_TRUE(formats) << formats.error().text();
    // The colour scale has no style or value, and these stay unset instead of becoming empty
    // texts, so a caller can tell absent from empty. Its key is again the largest unsigned 64-bit
    // value.
    EXPECT_EQ(*formats, (std::vector<ConditionalFormat> { { "cell", 1, "A1:A9", "Bad", "0" }, { "colorscale", 18446744073709551615u, "B1:B9", std::nullopt, std::nullopt } }));

    struct Case {
        std::string reply;
        std::string error;
    };
    // The key 18446744073709551616 is one more than 64 bits can hold. The reader falls back to
    // floating point, so the key is refused and the message shows the rounded
    // 1.8446744073709552e+19. Style and value1 are demanded only of the kind cell. The kind
    // iconset gets as far as its missing range, although parse_conditional_change refuses that
    // kind outright.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"formats":[{"kind":"cell","key":1,"range":"A1"}]})", R"(no style in {"kind":"cell","key":1,"range":"A1"})" },
             { R"({"formats":[{"kind":"cell","key":1,"range":"A1","style":"S"}]})", R"(no value1 in {"kind":"cell","key":1,"range":"A1","style":"S"})" },
             { R"({"formats":[{"kind":"databar","key":-1,"range":"A1"}]})", R"(no key in {"kind":"databar","key":-1,"range":"A1"})" },
             { R"({"formats":[{"kind":"databar","key":1.5,"range":"A1"}]})", R"(no key in {"kind":"databar","key":1.5,"range":"A1"})" },
             { R"({"formats":[{"kind":"databar","key":18446744073709551616,"range":"A1"}]})", R"(no key in {"kind":"databar","key":1.8446744073709552e+19,"range":"A1"})" },
             { R"({"formats":[{"kind":"databar","range":"A1"}]})", R"(no key in {"kind":"databar","range":"A1"})" },
             { R"({"formats":[{"key":1,"range":"A1"}]})", R"(no kind in {"key":1,"range":"A1"})" },
             { R"({"formats":[{"kind":"iconset","key":2}]})", R"(no range in {"kind":"iconset","key":2})" },
             { R"({"formats":null})", R"(no formats in {"formats":null})" },
             { "]", "bad conditional formats: " + reader_message("]") },
         })
        EXPECT_TRUE(fails_with(parse_conditional_formats(reply), error)) << reply;
}

}
}

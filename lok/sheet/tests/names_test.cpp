/*
 * Checks the queries and replies about defined names and about references to a sheet. Queries are
 * built as command text with an escaped name or a decimal sheet number, and the JSON replies
 * become plain values. The parsers report faults differently: name lists and name checks reject
 * the reply as a whole, while sheet references say which member is at fault. Text that is not JSON
 * gets a separate message in each case.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/names.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet {
namespace {

using testing::fails_with;
using testing::reader_message;

TEST(ParseNames, ReadsEveryNameInOrder)
{
    // The second entry has its members in another order, so they must be found by key and not by
    // position. A broken name is still returned, with its flag set and #REF! kept as ordinary
    // text.
    auto names = parse_names(R"({"names":[)"
                             R"({"name":"Prices","scope":"","formula":"$Sheet1.$A$1:$A$9","range":"$Sheet1.$A$1:$A$9","broken":false},)"
                             R"({"range":"#REF!","broken":true,"name":"Old","scope":"Sheet2","formula":"#REF!"}]})");
    ASSERT_TRUE(names) << names.error().text();
    EXPECT_EQ(*names, (std::vector<DefinedName> { { "Prices", "", "$Sheet1.$A$1:$A$9", "$Sheet1.$A$1:$A$9", false }, { "Old", "Sheet2", "#REF!", "#REF!", true } }));
    // No names is a valid answer and gives an empty list, not an error.
    EXPECT_EQ(parse_names(R"({"names":[]})"), std::vector<DefinedName> {});
}

TEST(ParseNames, AnyBadEntryMakesTheWholeReplyUnreadable)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    // One bad entry discards the good ones too, and the message does not say which member failed.
    // The second case lacks its formula; its extra blanks are missing from the quoted reply
    // because that is written anew after parsing.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"names":[{"name":"a","scope":"s","formula":"f","range":"r","broken":0}]})",
                 R"(unreadable names: {"names":[{"name":"a","scope":"s","formula":"f","range":"r","broken":0}]})" },
             { R"({"names": [ {"name":"a","scope":"s","range":"r","broken":false} ] })",
                 R"(unreadable names: {"names":[{"name":"a","scope":"s","range":"r","broken":false}]})" },
             { R"({"names":["a"]})", R"(unreadable names: {"names":["a"]})" },
             { R"({"names":{}})", R"(unreadable names: {"names":{}})" },
             { R"({})", "unreadable names: {}" },
             { "nul", "bad names: " + reader_message("nul") },
         })
        EXPECT_TRUE(fails_with(parse_names(reply), error)) << reply;
}

TEST(NameCheck, AsksWithTheEscapedNameAndMapsTheVerdict)
{
    EXPECT_EQ(name_check_query("Net Sales"), ".uno:DefinedNames?name=Net%20Sales");
    // Escaping works on UTF-8 bytes, not on characters: the capital U with dots is two bytes and
    // becomes %C3%9C. The underscore stays.
    EXPECT_EQ(name_check_query("Ümsatz_1"), ".uno:DefinedNames?name=%C3%9Cmsatz_1");

    EXPECT_EQ(parse_name_check(R"({"name":"valid"})"), NameCheck::Valid);
    EXPECT_EQ(parse_name_check(R"({"name":"address"})"), NameCheck::Address);
    EXPECT_EQ(parse_name_check(R"({"name":"characters"})"), NameCheck::Characters);
    // Verdicts are matched exactly, so "Valid" with a capital is refused like an unknown word.
    // These replies contain no blanks, which lets the expected message quote them unchanged.
    for (std::string_view reply : { R"({"name":"Valid"})", R"({"name":"taken"})", R"({"name":true})", R"({})", R"(["valid"])" })
        EXPECT_TRUE(fails_with(parse_name_check(reply), fmt::format("unreadable name check: {}", reply))) << reply;
    EXPECT_TRUE(fails_with(parse_name_check("{"), "bad name check: " + reader_message("{")));
}

TEST(SheetReferences, AsksForTheSheetAndReadsTheCounts)
{
    EXPECT_EQ(sheet_references_query(0), ".uno:SheetReferences?sheet=0");
    // The largest unsigned 64-bit number must be written in full, without a sign or rounding. The
    // dynamic count below is held to the same range when read.
    EXPECT_EQ(sheet_references_query(18446744073709551615u), ".uno:SheetReferences?sheet=18446744073709551615");

    auto references = parse_sheet_references(R"({"formulas":3,"names":1,"first":"$Sheet2.B4","dynamic":18446744073709551615})");
    ASSERT_TRUE(references) << references.error().text();
    EXPECT_EQ(*references, (SheetReferences { 3, 1, "$Sheet2.B4", 18446744073709551615u }));
}

TEST(SheetReferences, NamesTheFirstBadMemberWithTheWholeReply)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    // Counts must be whole numbers of zero or more, so -1, 2.5 and the text "1" are each treated
    // as a missing member. An empty first is accepted, but leaving it out is not.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"formulas":-1,"names":0,"first":"","dynamic":0})", R"(no formulas in {"formulas":-1,"names":0,"first":"","dynamic":0})" },
             { R"({"formulas":2.5,"names":0,"first":"","dynamic":0})", R"(no formulas in {"formulas":2.5,"names":0,"first":"","dynamic":0})" },
             { R"({"formulas":0,"names":"1","first":"","dynamic":0})", R"(no names in {"formulas":0,"names":"1","first":"","dynamic":0})" },
             { R"({"formulas":0,"names":0,"dynamic":0})", R"(no first in {"formulas":0,"names":0,"dynamic":0})" },
             { R"({"formulas":0,"names":0,"first":""})", R"(no dynamic in {"formulas":0,"names":0,"first":""})" },
             { "", "bad sheet references: " + reader_message("") },
         })
        EXPECT_TRUE(fails_with(parse_sheet_references(reply), error)) << reply;
}

}
}

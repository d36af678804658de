/*
 * Checks how the reply about the current selection is read, and how pivot fields are written and
 * read back. A selection reply has three outcomes: a selection, no selection when the range is
 * empty, or an error. Content that does not fit is answered with the entire reply quoted, whereas
 * text that is no JSON carries the JSON library's message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/selection.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet {
namespace {

using testing::fails_with;
using testing::reader_message;

TEST(ParseRange, ReadsTheSelectionAndItsDataArea)
{
    // The area is a list of decimal strings of which the first four count: "+2" reads as 2 and
    // "extra" is ignored. An empty heading in "top" is kept, so the headings stay in step with
    // their columns.
    auto selection = parse_range(R"({"range":"A1","data":"A1:C20","top":["Name","Price",""],"area":["0","0","+2","19","extra"],"header":true})");
    ASSERT_TRUE(selection) << selection.error().text();
    EXPECT_EQ(*selection, (Selection { "A1", "A1:C20", { "Name", "Price", "" }, std::array<std::uint32_t, 4> { 0, 0, 2, 19 }, true }));
}

TEST(ParseRange, WithoutAnAreaOnlyTheRangeCounts)
{
    // An area that is a string and not a list counts as no area, and then the ill-typed "top" is
    // not looked at either.
    for (std::string_view reply : { R"({"range":"B2:D4"})", R"({"range":"B2:D4","area":"0 0 1 1","top":7})" }) {
        auto selection = parse_range(reply);
        ASSERT_TRUE(selection) << reply << ": " << selection.error().text();
        EXPECT_EQ(*selection, (Selection { "B2:D4", "", {}, std::nullopt, false })) << reply;
    }
}

TEST(ParseRange, TheRangeCountIsOneUnlessTheWorkerSaysMore)
{
    struct Case {
        std::string_view reply;
        std::uint32_t ranges;
    };
    for (auto const& c : { Case { R"({"range":"A1"})", 1 }, Case { R"({"range":"A1","ranges":1})", 1 }, Case { R"({"range":"A1:B2","ranges":3})", 3 } }) {
        auto selection = parse_range(c.reply);
        // Two checks in one: the parse succeeded, and it found a selection.
        ASSERT_TRUE(selection && *selection) << c.reply;
        EXPECT_EQ((*selection)->ranges, c.ranges) << c.reply;
    }
    // A count that is present must be a whole number from 1 that fits 32 bits; 4294967296 is one
    // too many. A bad count fails the reply and does not fall back to 1.
    for (std::string_view reply : { R"({"range":"A1","ranges":0})", R"({"range":"A1","ranges":"2"})", R"({"range":"A1","ranges":4294967296})", R"({"range":"A1","ranges":-1})" })
        EXPECT_TRUE(fails_with(parse_range(reply), fmt::format("unreadable selection: {}", reply))) << reply;
}

TEST(ParseRange, AnEmptyRangeIsNoSelectionWhateverElseIsThere)
{
    // The same short area and null "top" beside a real range would be an error, so the empty range
    // has to be decided on first.
    auto selection = parse_range(R"({"range":"","area":[1],"top":null})");
    ASSERT_TRUE(selection) << selection.error().text();
    EXPECT_EQ(*selection, std::nullopt);
}

TEST(ParseRange, AnyMissOfADataAreaMakesTheReplyUnreadable)
{
    // Once an area list is there, every part of it is required: four strings of plain digits
    // within 32 bits, a list of strings as "top", a "data" text and a boolean "header". Blanks are
    // not trimmed, so " 3" fails. A range that is missing or no string fails even without an area.
    for (std::string_view reply : {
             R"({"range":5})",
             R"({})",
             R"({"range":"A1","area":["0","0","2"],"top":[],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":[0,0,2,2],"top":[],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2","-1"],"top":[],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2","4294967296"],"top":[],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2",""],"top":[],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2"," 3"],"top":[],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2","3"],"top":["a",1],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2","3"],"data":"A1:C3","header":false})",
             R"({"range":"A1","area":["0","0","2","3"],"top":[],"header":false})",
             R"({"range":"A1","area":["0","0","2","3"],"top":[],"data":"A1:C3","header":"false"})",
         })
        EXPECT_TRUE(fails_with(parse_range(reply), fmt::format("unreadable selection: {}", reply))) << reply;
    // A complete object followed by a stray bracket is refused by the JSON parser itself, so the
    // prefix differs and the reply is not quoted.
    EXPECT_TRUE(fails_with(parse_range("{\"range\":\"A1\"} ]"), "bad selection: " + reader_message("{\"range\":\"A1\"} ]")));
}

TEST(PivotFields, WriteFieldThenFunctionAndReadBack)
{
    std::vector<PivotField> fields { { "Price", "sum" }, { "Name", "count" }, { "", "" } };
    auto objects = pivot_fields_json(fields);
    ASSERT_EQ(objects.size(), 3u);
    // Comparing the text fixes the order of the two keys.
    EXPECT_EQ(compact(objects[0]), R"({"field":"Price","function":"sum"})");
    std::vector<PivotField> read;
    for (auto const& object : objects)
        read.push_back(parse_pivot_field(object).value());
    // The empty field and function must survive as well, and the fields keep their order.
    EXPECT_EQ(read, fields);
}

TEST(PivotFields, ReadingNamesTheMissingKeyAndTheObject)
{
    // A null function is reported as missing, just like an absent key, and a value that is no
    // object is quoted as it stands.
    EXPECT_TRUE(fails_with(parse_pivot_field(Json::parse(R"({"function":"sum"})")), R"(no field in {"function":"sum"})"));
    EXPECT_TRUE(fails_with(parse_pivot_field(Json::parse(R"({"field":"a","function":null})")), R"(no function in {"field":"a","function":null})"));
    EXPECT_TRUE(fails_with(parse_pivot_field(Json::parse(R"("a")")), R"(no field in "a")"));
}

}
}

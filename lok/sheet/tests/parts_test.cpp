/*
 * Checks how the page rectangles and the per-sheet entries of a spreadsheet are read. Rectangles
 * come as one text with semicolons between them, while a sheet entry is two texts in a binary
 * payload, a name and then a JSON object. Both parsers answer with a result whose error text is
 * compared literally, so the quoted input matters down to its blanks.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/payload.h"
#include "lok/sheet/parts.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet {
namespace {

using testing::fails_with;

TEST(ParsePageRects, ReadsRectanglesInTextOrder)
{
    struct Case {
        std::string text;
        std::vector<PageRect> rects;
    };
    // Blank pieces between semicolons are skipped, so empty text gives an empty list and a
    // trailing semicolon adds nothing. Numbers may have blanks around them and a plus sign, and
    // the last case holds both ends of the signed 32-bit range.
    for (auto const& [text, rects] : std::vector<Case> {
             { "", {} },
             { "  ", {} },
             { "0, 0, 11905, 16837", { { 0, 0, 11905, 16837 } } },
             { "0, 0, 100, 200; 0, 210, 100, 200;", { { 0, 0, 100, 200 }, { 0, 210, 100, 200 } } },
             { " ;-5,+6,7,8; ; ", { { -5, 6, 7, 8 } } },
             { "-2147483648, 2147483647, 0, 0", { { -2147483648, 2147483647, 0, 0 } } },
         }) {
        auto parsed = parse_page_rects(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().text();
        EXPECT_EQ(*parsed, rects) << text;
    }
}

TEST(ParsePageRects, NamesTheUntrimmedPieceThatDoesNotRead)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // One unreadable piece fails the whole text, even after a good rectangle. The piece is quoted
    // with its own leading blank, hence the two spaces after the colon in the first case.
    // 2147483648 is one more than a signed 32-bit number holds.
    for (auto const& [text, error] : std::vector<Case> {
             { "0,0,1,1; 1, 2, 3", "a bad page rect:  1, 2, 3" },
             { "1,2,3,4,5", "a bad page rect: 1,2,3,4,5" },
             { "1,2,,4", "a bad page rect: 1,2,,4" },
             { "1,2,3,x", "a bad page rect: 1,2,3,x" },
             { "1,2,3,2147483648", "a bad page rect: 1,2,3,2147483648" },
             { "1,2,3,4.5", "a bad page rect: 1,2,3,4.5" },
         })
        EXPECT_TRUE(fails_with(parse_page_rects(text), error)) << text;
}

// Packs an entry in the order the parser takes it, name first. The payload is a named variable so
// that it outlives the reader working on it.
base::Result<PartInfo> read_entry(std::string_view name, std::string_view info)
{
    auto payload = ulvo_ipc::put_text(ulvo_ipc::put_text({}, name), info);
    ulvo_ipc::PayloadReader reader(payload);
    return parse_part_info(reader);
}

TEST(ParsePartInfo, ReadsNameAndVisibility)
{
    EXPECT_EQ(read_entry("Sheet1", R"({"visible":1,"rtllayout":0})"), (PartInfo { "Sheet1", true }));
    EXPECT_EQ(read_entry("Hidden", R"({"visible":0})"), (PartInfo { "Hidden", false }));
    // The engine's own text for a protected sheet.
    EXPECT_EQ(read_entry("Locked", R"({ "visible": 1, "rtllayout": 0, "protected": 1, "selected": 0, "name": "Locked", "hash": 94057068868784, "lastcolumn": 0, "lastrow": 0})"),
        (PartInfo { "Locked", true }));
}

TEST(ParsePartInfo, WantsVisibleAsTheInteger0Or1)
{
    struct Case {
        std::string info;
        std::string error;
    };
    // The boolean true, the fraction 1.0 and the string "1" are all refused, so a looser number
    // check would break this. The message quotes the object in compact form, which is why the
    // blanks around "selected" are gone.
    for (auto const& [info, error] : std::vector<Case> {
             { R"({"visible":true})", R"(no visibility: {"visible":true})" },
             { R"({"visible":2})", R"(no visibility: {"visible":2})" },
             { R"({"visible":1.0})", R"(no visibility: {"visible":1.0})" },
             { R"({"visible":"1"})", R"(no visibility: {"visible":"1"})" },
             { R"({ "selected" : 1 })", R"(no visibility: {"selected":1})" },
             { R"([1])", R"(no visibility: [1])" },
         })
        EXPECT_TRUE(fails_with(read_entry("Sheet1", info), error)) << info;
    EXPECT_TRUE(fails_with(read_entry("Sheet1", "{"), "bad part info: " + testing::reader_message("{")));
}

TEST(ParsePartInfo, PassesThePayloadReadersErrorOn)
{
    // The payload ends after the name, so reading the second text is what fails.
    auto payload = ulvo_ipc::put_text({}, "Sheet1");
    ulvo_ipc::PayloadReader reader(payload);
    // The expected error is taken from a reader over an empty payload, so the test holds whatever
    // wording the reader uses.
    auto expected = [] {
        ulvo_ipc::Payload empty;
        ulvo_ipc::PayloadReader short_reader(empty);
        return short_reader.text().error();
    }();
    auto parsed = parse_part_info(reader);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), expected);
}

}
}

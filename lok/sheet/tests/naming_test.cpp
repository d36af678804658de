/*
 * Pins how zero-based column and row numbers become cell names, and how text and positions are put
 * into command queries. The functions keep no state, so the cases are independent.
 */
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "lok/sheet/naming.h"

namespace ulvo_lok::sheet {
namespace {

TEST(ColumnName, SpellsColumnsInBijectiveBase26)
{
    struct Case {
        std::uint32_t column;
        std::string_view name;
    };
    // Letters have no zero digit, so Z (25) is followed by AA (26). ZZ is number 26 * 26 + 26 =
    // 702 counted from one, hence index 701. The largest 32-bit value gives no letters.
    for (auto [column, name] : std::initializer_list<Case> {
             { 0, "A" }, { 25, "Z" }, { 26, "AA" }, { 27, "AB" }, { 52, "BA" }, { 701, "ZZ" },
             { 702, "AAA" }, { 16383, "XFD" }, { 4294967294u, "MWLQKWU" }, { 4294967295u, "" } })
        EXPECT_EQ(column_name(column), name) << column;
}

TEST(CellName, JoinsLettersAndTheRowCountedFromOne)
{
    EXPECT_EQ(cell_name(0, 0), "A1");
    EXPECT_EQ(cell_name(27, 9), "AB10");
    EXPECT_EQ(cell_name(16383, 1048575), "XFD1048576");
    EXPECT_EQ(cell_name(4294967295u, 0), "1");
    // Adding one to the largest 32-bit row wraps round to 0.
    EXPECT_EQ(cell_name(0, 4294967295u), "A0");
}

TEST(QueryEscape, KeepsOnlyUnreservedAsciiBytes)
{
    struct Case {
        std::string_view text;
        std::string_view escaped;
    };
    // The last case gives its length, as a zero byte would otherwise end the text.
    for (auto [text, escaped] : std::initializer_list<Case> {
             { "", "" },
             { "Sum 1/2", "Sum%201%2F2" },
             { "\xc3\xa9", "%C3%A9" },
             { "aZ09-._~", "aZ09-._~" },
             { "0.00;[RED]\"x\"", "0.00%3B%5BRED%5D%22x%22" },
             { "a:b&c=d?e%", "a%3Ab%26c%3Dd%3Fe%25" },
             { std::string_view("\0\xff", 2), "%00%FF" } })
        EXPECT_EQ(query_escape(text), escaped) << text;
}

TEST(CellQuery, PutsColumnAndRowInDecimal)
{
    EXPECT_EQ(cell_query(".uno:AutoFilterValues", 2, 0), ".uno:AutoFilterValues?col=2&row=0");
    EXPECT_EQ(cell_query(".uno:DataSelectValues", 16383, 1048575), ".uno:DataSelectValues?col=16383&row=1048575");
}

}
}

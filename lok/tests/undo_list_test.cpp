/*
 * Checks that undo_list_length counts 0 when "actions" is a string, counts the entries when it is
 * an array, and returns an error when the JSON breaks off.
 */
#include <gtest/gtest.h>

#include "lok/worker/undo_list.h"

namespace ulvo_lok::worker {
namespace {

// Lists as 25.2 answered ".uno:Undo" on a sheet: empty, then after "42" and "7" were entered.
constexpr std::string_view EMPTY = "{\n    \"actions\": \"\"\n}\n";
constexpr std::string_view TWO_INPUTS = R"({
    "actions": [
        { "index": "0", "comment": "Input", "viewId": "0", "dateTime": "2026-12-17T22:30:01,073192525" },
        { "index": "1", "comment": "Input", "viewId": "0", "dateTime": "2026-12-17T22:30:01,066090968" }
    ]
})";

TEST(UndoListLength, CountsTheEngineListsEntries)
{
    EXPECT_EQ(undo_list_length(EMPTY), 0u);
    EXPECT_EQ(undo_list_length(TWO_INPUTS), 2u);
    auto bad = undo_list_length("{\"actions\": [");
    ASSERT_FALSE(bad);
    // Only the prefix is compared; what follows it is not fixed here.
    EXPECT_TRUE(bad.error().text().starts_with("a bad undo list: ")) << bad.error().text();
}

}
}

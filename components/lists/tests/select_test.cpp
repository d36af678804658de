/*
 * Runs the two row searches over one set of disabled flags, from starts inside the list, at its
 * ends and beyond them, and over an empty and an all-disabled list. A case's search runs while the
 * table is being built, so the loop only compares what it found with what is wanted.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "components/lists/select.h"

namespace ulvo_ivra_component::lists::select {
namespace {

TEST(RowSearch, TheHighlightSkipsDisabledRowsAndStaysWhenNoneIsLeft)
{
    // Rows 0 and 3 are disabled, 1, 2 and 4 are not.
    std::vector<bool> const disabled { true, false, false, true, false };
    struct Case {
        char const* key;
        std::optional<std::size_t> found;
        std::optional<std::size_t> want;
    };
    // previous_enabled looks strictly below its argument, so the up cases pass the cursor's own
    // row: from 4 it skips the disabled 3 and gives 2.
    for (auto const& [key, found, want] : std::initializer_list<Case> {
             { "home", next_enabled(disabled, 0), 1 },
             { "down from 2 over the disabled 3", next_enabled(disabled, 3), 4 },
             { "down from the last", next_enabled(disabled, 5), std::nullopt },
             { "down from far beyond the end", next_enabled(disabled, 99), std::nullopt },
             { "end", previous_enabled(disabled, 5), 4 },
             { "up from 4 over the disabled 3", previous_enabled(disabled, 4), 2 },
             { "up from 1 onto the disabled 0", previous_enabled(disabled, 1), std::nullopt },
             { "up from the first", previous_enabled(disabled, 0), std::nullopt },
             { "end of a list shorter than asked", previous_enabled(disabled, 99), 4 },
             { "home of an empty list", next_enabled({}, 0), std::nullopt },
             { "end of an all-disabled list", previous_enabled({ true, true }, 2), std::nullopt },
         })
        EXPECT_EQ(found, want) << key;
}

}
}

/*
 * Checks both readers of the environment against tables of values, setting one variable per case
 * through ScopedEnv, and compares the exact warnings the switch reader logs.
 */
#include <gtest/gtest.h>

#include "platform/env/env.h"
#include "platform/tests/support.h"

namespace ulvo_platform::env {
namespace {

using testing::MemoryLog;
using testing::ScopedEnv;

TEST(Env, ReadsTextAsItStands)
{
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> text;
    };
    // An empty value is distinct from an unset one. The literals are split before "b", which a hex
    // escape would otherwise read as another digit.
    for (auto const& [value, text] : std::initializer_list<Case> {
             { std::nullopt, std::nullopt },
             { "", "" },
             { " dark ", " dark " },
             { "a\xff"
               "b",
                 "a\xEF\xBF\xBD"
                 "b" },
         }) {
        ScopedEnv v("ULVO_SMOKE", value);
        EXPECT_EQ(text_var("ULVO_SMOKE"), text) << value.value_or("(unset)");
    }
}

TEST(Env, AcceptsOnlyZeroAndOneAsSwitches)
{
    auto& log = MemoryLog::install();
    struct Case {
        std::optional<std::string> value;
        std::optional<bool> flag;
        bool warned;
    };
    for (auto const& [value, flag, warned] : std::initializer_list<Case> {
             { std::nullopt, std::nullopt, false },
             { "1", true, false },
             { "0", false, false },
             { "true", std::nullopt, true },
             { "yes", std::nullopt, true },
             { "", std::nullopt, true },
             { " 1", std::nullopt, true },
             { "01", std::nullopt, true },
         }) {
        // The log is shared by the cases, so a warning left from the one before would spoil the
        // comparison.
        log.clear();
        ScopedEnv v("ULVO_STALLS", value);
        EXPECT_EQ(flag_var("ULVO_STALLS"), flag) << value.value_or("(unset)");
        // value is dereferenced only where a warning is expected, so an unset case must have
        // warned as false.
        auto expected = warned ? std::vector<std::string> { "env: ULVO_STALLS=" + *value + " is not 0 or 1, ignored" } : std::vector<std::string> {};
        EXPECT_EQ(log.messages(), expected);
    }
}

}
}

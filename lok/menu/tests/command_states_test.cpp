/*
 * Pins down how a list of requested commands becomes a query and how the engine's JSON reply is
 * read back against that same list. The list drives the parsing: a command it names must be in the
 * reply as a boolean, and one it does not name is dropped. A failure is InvalidData and, where the
 * reply is readable JSON, quotes the reply.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/menu/command_states.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::client {
namespace {

using sheet::testing::fails_with;

std::vector<std::string> const copy_paste { ".uno:Copy", ".uno:Paste" };

TEST(CommandStatesQuery, JoinsTheCommandsUnescaped)
{
    EXPECT_EQ(command_states_query(copy_paste), ".uno:CommandStates?commands=.uno:Copy,.uno:Paste");
    // An empty list gives the bare prefix, not an error.
    EXPECT_EQ(command_states_query({}), ".uno:CommandStates?commands=");
}

TEST(ParseCommandStates, StoresTheRequestedStates)
{
    auto states = parse_command_states(R"({"commandStates":{".uno:Paste":false,".uno:Copy":true,".uno:Cut":true}})", copy_paste);
    ASSERT_TRUE(states) << states.error().text();
    EXPECT_EQ(states->enabled.size(), 2u);
    EXPECT_TRUE(states->is_enabled(".uno:Copy"));
    EXPECT_FALSE(states->is_enabled(".uno:Paste"));
    // Not requested, so not stored, even though the engine told.
    EXPECT_FALSE(states->is_enabled(".uno:Cut"));

    // A command asked for twice takes one entry, as the states are keyed by command.
    std::vector<std::string> twice { ".uno:Copy", ".uno:Copy" };
    EXPECT_EQ(parse_command_states(R"({"commandStates":{".uno:Copy":true}})", twice)->enabled.size(), 1u);
}

TEST(ParseCommandStates, FailsWithTheWholeReplyText)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    // The string "true" is no boolean, and one missing command fails the whole reply. The odd
    // white space in two of the replies comes back in the error, so the text is quoted raw and not
    // written out again.
    for (auto const& [reply, error] : std::vector<Case> {
             { R"({"commandStates":{".uno:Copy":"true",".uno:Paste":true}})", R"(no state for .uno:Copy: {"commandStates":{".uno:Copy":"true",".uno:Paste":true}})" },
             { R"({"commandStates": {".uno:Copy":true}})", R"(no state for .uno:Paste: {"commandStates": {".uno:Copy":true}})" },
             { R"({"commandStates":[]})", R"(no command states: {"commandStates":[]})" },
             { R"( [] )", R"(no command states:  [] )" },
             { "{", "a bad kernel list: " + sheet::testing::reader_message("{") },
         })
        EXPECT_TRUE(fails_with(parse_command_states(reply, copy_paste), base::ErrorKind::InvalidData, error)) << reply;
}

}
}

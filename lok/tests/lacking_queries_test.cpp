/*
 * Checks the worker helpers that answer queries by working on text: splitting and decoding query
 * parameters, judging a defined name, building the command-states answer and reading a sheet's
 * protection from flat XML. The tests pass literals in and compare the results, mostly from tables
 * of cases, so a new rule usually needs just a new row. The command-states test also feeds the
 * JSON it built to the client's parser, which holds both ends to one format.
 */
#include <gtest/gtest.h>

#include "lok/menu/command_states.h"
#include "lok/worker/lacking_queries.h"
#include "lok/worker/model/model.h"

namespace ulvo_lok::worker {
namespace {

TEST(QueryParameters, SplitsAndDecodesTheValues)
{
    using Map = std::map<std::string, std::string, std::less<>>;
    struct Case {
        std::string_view query;
        Map expected;
    };
    // The first "?" starts the parameters, so the last row keeps "?x" inside its value. In the row
    // with flag, x appears twice and the later value 2 wins, while the trailing "&" adds no entry.
    Case const cases[] = {
        { ".uno:Validation", {} },
        { ".uno:AutoFilterValues?col=2&row=0", { { "col", "2" }, { "row", "0" } } },
        { ".uno:DefinedNames?name=Sum%201%2F2", { { "name", "Sum 1/2" } } },
        { ".uno:DefinedNames?name=%C3%A9t%C3%A9", { { "name", "\xC3\xA9t\xC3\xA9" } } },
        // A broken escape stays as it stands; a key without "=" has an empty value.
        { ".uno:NumberFormatCode?code=%G1%2", { { "code", "%G1%2" } } },
        { ".uno:X?flag&x=1&x=2&", { { "flag", "" }, { "x", "2" } } },
        { ".uno:CommandStates?commands=.uno:Copy,.uno:Paste?x", { { "commands", ".uno:Copy,.uno:Paste?x" } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(query_parameters(c.query), c.expected) << c.query;
}

TEST(NameVerdict, FollowsTheEnginesRuleForNames)
{
    struct Case {
        std::string_view name;
        std::string_view verdict;
    };
    // xfd1048576 is the last cell written in lower case, so the address check ignores case; XFE1
    // lies one column further and passes as a name. R1C1 notation counts as an address too, even
    // with numbers left out, as in rc and R12C.
    Case const cases[] = {
        { "Items", "valid" },
        { "_total", "valid" },
        { "net.price2", "valid" },
        { "Pr\xC3\xA9vu", "valid" },
        // Past the last column (XFD) or row 0 is no cell.
        { "XFE1", "valid" },
        { "A0", "valid" },
        { "", "characters" },
        { "2nd", "characters" },
        { "net price", "characters" },
        { "a-b", "characters" },
        { ".x", "characters" },
        { "B7", "address" },
        { "xfd1048576", "address" },
        { "R1C1", "address" },
        { "rc", "address" },
        { "R12C", "address" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(name_verdict(c.name), c.verdict) << c.name;
}

TEST(CommandStatesAnswer, TakesReportedStatesFirstAndReadsBackThroughTheClient)
{
    ReportedStates reported { { ".uno:Bold", "true" }, { ".uno:Copy", "disabled" }, { ".uno:Undo", "enabled" }, { ".uno:Paste", "false" } };
    std::vector<std::string> commands { ".uno:Bold", ".uno:Copy", ".uno:Undo", ".uno:Paste", ".uno:Sort", ".uno:Sort", ".uno:Gone" };

    // .uno:Sort is listed twice but asked for once, in the order of the list. .uno:Gone still
    // appears in the JSON below, as false, because neither the reported states nor the looked-up
    // ones hold it.
    EXPECT_EQ(unreported_commands(commands, reported), (std::vector<std::string> { ".uno:Sort", ".uno:Gone" }));

    auto json = command_states_json(commands, reported, { { ".uno:Sort", true } });
    EXPECT_EQ(json, R"({"commandStates":{".uno:Bold":true,".uno:Copy":false,".uno:Gone":false,".uno:Paste":true,".uno:Sort":true,".uno:Undo":true}})");
    auto states = client::parse_command_states(json, commands);
    ASSERT_TRUE(states) << states.error().text();
    // A toggle reported off ("false") can still run; only "disabled" cannot.
    EXPECT_TRUE(states->is_enabled(".uno:Paste"));
    EXPECT_FALSE(states->is_enabled(".uno:Copy"));
}

TEST(RequestedCommands, DropsEmptyEntries)
{
    EXPECT_EQ(requested_commands(",.uno:Copy,,.uno:Paste,"), (std::vector<std::string> { ".uno:Copy", ".uno:Paste" }));
    EXPECT_TRUE(requested_commands("").empty());
}

TEST(ProtectionJson, ReadsTheSheetsTagAndItsOptionsFromTheFlatFile)
{
    // As the engine writes a flat file: the protected sheet's tag, then its options.
    std::string_view flat = R"(<office:spreadsheet><table:table table:name="Data" table:style-name="ta1">
<table:table-column/></table:table><table:table table:name="Data2" table:style-name="ta1" table:protected="true" table:protection-key="OvNH" table:protection-key-digest-algorithm="http://www.w3.org/2000/09/xmldsig#sha256"><loext:table-protection loext:select-protected-cells="true" loext:insert-rows="true" loext:delete-columns="false"/>
<table:table-column/></table:table><table:table table:name="Tom &amp; Jerry&apos;s" table:protected="true"><table:table-column/></table:table>)";
    struct Case {
        std::string_view sheet;
        std::string_view json;
    };
    // Sheet names are compared after entity decoding: "Tom & Jerry's" must find the tag that holds
    // &amp; and &apos;. For Data2 the key attribute gives password true, and the options that are
    // "true" become the allow list, so delete-columns, written as "false", is left out.
    Case const cases[] = {
        { "Data2", R"({"allow":["selectLocked","insertRows"],"password":true,"protected":true})" },
        // No options element: nothing stays allowed.
        { "Tom & Jerry's", R"({"allow":[],"password":false,"protected":true})" },
        // A sheet the file does not hold keeps the bare protected answer.
        { "Gone", R"({"allow":[],"password":false,"protected":true})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(model::protection_json(flat, c.sheet), c.json) << c.sheet;
}

}
}

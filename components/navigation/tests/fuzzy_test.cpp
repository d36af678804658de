/*
 * Checks the palette's matcher first against scores worked by hand and then against a Python
 * program, and after that how palette_sections turns groups, recent ids and a query into ordered
 * sections. The section tests reduce each result to its titles and row ids, so a whole list can be
 * compared at once; matched ranges and shortcuts are checked separately. Log checks read the
 * captured lines right after the call that should have written them.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/navigation/palette/fuzzy.h"
#include "components/navigation/palette/kinds.h"
#include "components/navigation/palette/panel.h"
#include "components/overlays/tests/overlay_fixture.h"
#include "components/theme/theme.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation::palette {
namespace {

using ivra::SharedString;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Ranges are half-open byte offsets into the label, and neighbouring letters join into one: "sa"
// in "Save As" is {0, 2}. A letter may span several bytes, as é does in "Café" with {3, 5}.
TEST(FuzzyMatch, ScoresWordStartsAndRunsAndGivesByteRanges)
{
    struct Case {
        char const* query;
        char const* label;
        // nullopt means the label is refused. A query with no letters matches with a default
        // FuzzyMatch instead, so it filters nothing out.
        std::optional<FuzzyMatch> expected;
    };
    // The scores add up letter by letter: the first gives 32 at a word start and 16 elsewhere, a
    // letter directly after the previous match 20, and a later one 16, plus 8 at a word start,
    // less a cost for the gap. For "sa" in "Paste Values" the inner s gives 16 and the a, four
    // letters on, 16 - 6, which makes 26.
    Case const cases[] = {
        { "sa", "Save As", FuzzyMatch { { { 0, 2 } }, 52 } },
        { "sa", "Paste Values", FuzzyMatch { { { 2, 3 }, { 7, 8 } }, 26 } },
        { "s a", "Save As", FuzzyMatch { { { 0, 2 } }, 52 } },
        { "  S\tA ", "Save As", FuzzyMatch { { { 0, 2 } }, 52 } },
        { "SA", "save as", FuzzyMatch { { { 0, 2 } }, 52 } },
        { "SAVE", "save as", FuzzyMatch { { { 0, 4 } }, 32 + 3 * 20 } },
        // Both words begin a match: the second start is a word start after the space.
        { "sas", "Save As", FuzzyMatch { { { 0, 1 }, { 5, 7 } }, 32 + (16 + 8 - 6) + 20 } },
        // Lower to upper inside a word starts a word; the latest start for the earliest end wins.
        { "fb", "fooBar", FuzzyMatch { { { 0, 1 }, { 3, 4 } }, 32 + (16 + 8 - 4) } },
        { "é", "Café", FuzzyMatch { { { 3, 5 } }, 16 } },
        { "É", "café", FuzzyMatch { { { 3, 5 } }, 16 } },
        { "日", "Open 日本", FuzzyMatch { { { 5, 8 } }, 32 } },
        { "", "anything", FuzzyMatch {} },
        { "   ", "anything", FuzzyMatch {} },
        { "x", "Save As", std::nullopt },
        { "sav", "Sa", std::nullopt },
        { "as", "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fuzzy_match(c.query, c.label), c.expected) << '"' << c.query << "\" in \"" << c.label << '"';
}

TEST(FuzzyMatch, FoldsQueriesDroppingWhiteSpaceAndLowerCasing)
{
    // The result holds code points, not bytes. The wide space U+3000 is dropped like an ASCII one,
    // and the next check lowers letters outside ASCII too.
    EXPECT_EQ(fold_query("s a\u3000V e"), (std::vector<char32_t> { U's', U'a', U'v', U'e' }));
    EXPECT_EQ(fold_query("ÄÖÜ Σ"), (std::vector<char32_t> { U'ä', U'ö', U'ü', U'σ' }));
    EXPECT_TRUE(fold_query(" \t\n").empty());
}

// Two digits make one byte, so "5361" gives "Sa"; an odd last digit is ignored and an empty string
// stays empty. Hex keeps tabs or line breaks inside a query or label from being taken for the
// separators of the output.
std::string unhex(std::string const& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// An independent Python reading of the same rules, on pairs it draws itself from a fixed seed.
TEST(FuzzyMatch, AgreesWithAnIndependentPortOnTenThousandSeededPairs)
{
    // The 10000 asked for here has to equal the number of cases checked at the end.
    std::string command = fmt::format("/usr/bin/python3 {}/components/navigation/tests/fuzzy_oracle.py 10000 57", ULVO_SOURCE_DIR);
    // pclose as the deleter closes the pipe on every way out, a failed assertion included. popen
    // starts a shell, so a script that cannot run still gives a valid pipe and shows up only as
    // too few cases.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    // All output is gathered before it is split, so a line cut at a buffer's end is whole again. A
    // read of 0 bytes ends the loop.
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, read);
    std::istringstream lines(output);
    std::string line;
    int cases = 0, matched = 0, mismatches = 0;
    while (std::getline(lines, line)) {
        ++cases;
        std::vector<std::string> fields;
        std::istringstream split(line);
        // The fields are the query, the label, the score or "none", and the ranges. getline drops
        // an empty last field, so a match without ranges may leave only three; the size is tested
        // below before the fourth is read.
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 3u) << line;
        std::string query = unhex(fields[0]), label = unhex(fields[1]);
        std::optional<FuzzyMatch> expected;
        if (fields[2] != "none") {
            ++matched;
            expected = FuzzyMatch { {}, std::stoi(fields[2]) };
            std::istringstream ranges(fields.size() > 3 ? fields[3] : "");
            // Ranges come as "0-1,5-7", which gives {0, 1} and {5, 7}.
            for (std::string range; std::getline(ranges, range, ',');) {
                auto dash = range.find('-');
                expected->ranges.emplace_back(std::stoul(range.substr(0, dash)), std::stoul(range.substr(dash + 1)));
            }
        }
        // The counter goes up for each mismatch, but only the first five are printed, so a broken
        // rule does not flood the log.
        if (fuzzy_match(query, label) != expected && mismatches++ < 5)
            ADD_FAILURE() << "\"" << query << "\" in \"" << label << "\": " << line;
    }
    EXPECT_EQ(cases, 10000);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(matched, 5000) << "most pairs exercise the scoring, not only the refusal";
}

PaletteEntry entry(char const* id, char const* label, std::optional<char const*> shortcut = std::nullopt)
{
    PaletteEntry out { SharedString(id), SharedString(label), std::nullopt, std::nullopt };
    if (shortcut)
        out.shortcut = SharedString(*shortcut);
    return out;
}

struct Shown {
    std::optional<std::string> title;
    std::vector<std::string> ids;
    friend bool operator==(Shown const&, Shown const&) = default;
};

// A section without a title keeps nullopt, so it differs from one whose title is empty.
std::vector<Shown> shown(std::vector<PaletteSection> const& sections)
{
    std::vector<Shown> out;
    for (auto const& section : sections) {
        Shown s;
        if (section.title)
            s.title = std::string(section.title->view());
        for (auto const& row : section.rows)
            s.ids.emplace_back(row.id.view());
        out.push_back(std::move(s));
    }
    return out;
}

// Stands in the namespace of Shown so that gtest finds it by argument-dependent lookup and prints
// readable sections on failure.
std::ostream& operator<<(std::ostream& os, Shown const& s)
{
    os << (s.title ? *s.title : "(none)") << ":";
    for (auto const& id : s.ids)
        os << " " << id;
    return os;
}

std::vector<PaletteGroup> const& sample_groups()
{
    // The Edit labels tie on purpose: each of the first three has an s, one other letter, then an
    // a. The longest is listed first, so the test sees it move behind the shorter ones.
    static std::vector<PaletteGroup> const groups {
        { SharedString("File"), { entry("file.paste", "Paste Values"), entry("file.save_as", "Save As", "secondary-shift-s"), entry("file.open", "Open") } },
        { SharedString("Edit"), { entry("edit.sa3", "Sza x"), entry("edit.sa1", "Sxa"), entry("edit.sa2", "Sya"), entry("edit.undo", "Undo") } },
        { SharedString("View"), { entry("view.zoom", "Zoom In") } },
    };
    return groups;
}

TEST(PaletteSections, RanksMatchesBestFirstWithStableTiesAndGroupsByTheirBest)
{
    struct Case {
        char const* query;
        std::vector<Shown> expected;
    };
    Case const cases[] = {
        // "Save As" scores 52 and ranks over "Paste Values" (26), and File (52) over Edit (45); in
        // Edit the three score alike (32 + 16 - 3): the longer label goes last, the others keep
        // their order.
        { "sa", { { "File", { "file.save_as", "file.paste" } }, { "Edit", { "edit.sa1", "edit.sa2", "edit.sa3" } } } },
        { "s a", { { "File", { "file.save_as", "file.paste" } }, { "Edit", { "edit.sa1", "edit.sa2", "edit.sa3" } } } },
        // Open's first letter scores 32; Undo's and Zoom's inner o score 16 each and keep the host's
        // order of their groups.
        { "o", { { "File", { "file.open" } }, { "Edit", { "edit.undo" } }, { "View", { "view.zoom" } } } },
        { "zi", { { "View", { "view.zoom" } } } },
        { "qq", {} },
    };
    std::vector<SharedString> recent;
    for (auto const& c : cases)
        EXPECT_EQ(shown(palette_sections(sample_groups(), recent, c.query, SharedString("Recent"), ivra::ElementId::name(SharedString("p")))), c.expected) << c.query;

    auto sa = palette_sections(sample_groups(), recent, "sa", SharedString("Recent"), ivra::ElementId::name(SharedString("p")));
    // Ranges and shortcut must travel with their entry when rows are reordered: "Save As" is
    // second in its group but first here.
    EXPECT_EQ(sa[0].rows[0].ranges, (Ranges { { 0, 2 } }));
    EXPECT_EQ(sa[0].rows[0].shortcut, SharedString("secondary-shift-s"));
    EXPECT_EQ(sa[0].rows[1].ranges, (Ranges { { 2, 3 }, { 7, 8 } }));
}

TEST(PaletteSections, AnEmptyQueryShowsTheRecentEntriesThenEveryGroupAndLogsIdsThatAreGone)
{
    ivra::testing::capture_logs();
    // Drops lines logged before this point, so the first case sees only its own.
    ivra::testing::take_logs();
    auto id = ivra::ElementId::name(SharedString("command-palette"));
    struct Case {
        char const* query;
        std::vector<SharedString> recent;
        std::vector<std::string> logs;
        std::vector<Shown> expected;
    };
    std::vector<Shown> groups { { "File", { "file.paste", "file.save_as", "file.open" } }, { "Edit", { "edit.sa3", "edit.sa1", "edit.sa2", "edit.undo" } }, { "View", { "view.zoom" } } };
    // Recent goes in front and takes nothing out of the groups: view.zoom is then listed twice,
    // once under Recent and once under View.
    auto with_recent = [&](Shown recent) {
        auto out = groups;
        out.insert(out.begin(), std::move(recent));
        return out;
    };
    // A recent id that no entry has is logged and skipped; when none is left, the Recent section
    // is absent rather than empty.
    Case const cases[] = {
        { "", {}, {}, groups },
        { "  \t ", {}, {}, groups },
        { "", { SharedString("view.zoom"), SharedString("file.open") }, {}, with_recent({ "Recent", { "view.zoom", "file.open" } }) },
        { "   ", { SharedString("old.command"), SharedString("file.open") }, { "ERROR command palette Name(\"command-palette\"): recent old.command is gone" },
            with_recent({ "Recent", { "file.open" } }) },
        { "", { SharedString("old.command") }, { "ERROR command palette Name(\"command-palette\"): recent old.command is gone" }, groups },
        // With a query the recent list plays no part, and is not resolved.
        { "zoom", { SharedString("old.command") }, {}, { { "View", { "view.zoom" } } } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(shown(palette_sections(sample_groups(), c.recent, c.query, SharedString("Recent"), id)), c.expected) << '"' << c.query << '"';
        EXPECT_EQ(ulvo_ivra_component::testing::ComponentFixture::logs(std::string(KINDS_LOG_TARGET)), c.logs) << '"' << c.query << '"';
    }
}

}
}

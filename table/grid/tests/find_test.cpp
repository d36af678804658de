#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "table/grid/find.h"

namespace ulvo_table::grid::find {
namespace {

bool logged(std::vector<std::string> const& records, std::string const& text)
{
    for (auto const& record : records)
        if (record.find(text) != std::string::npos)
            return true;
    return false;
}

struct Recorder final : Effects {
    std::vector<Command> sent;
    std::vector<Rect> revealed;
    struct Follow {
        std::uint64_t tab;
        std::uint64_t edits;
        bool fresh;
        bool operator==(Follow const&) const = default;
    };
    std::vector<Follow> follows;
    int changes = 0;

    void send(Command command) override { sent.push_back(std::move(command)); }
    void reveal(Rect rect) override { revealed.push_back(rect); }
    void follow(std::uint64_t tab, std::uint64_t edits, bool fresh) override { follows.push_back({ tab, edits, fresh }); }
    void changed() override { ++changes; }
};

constexpr Rect A1 { 0, 0, 1280, 256 };
constexpr Rect A3 { 0, 512, 1280, 256 };
constexpr Rect C2 { 2560, 256, 1280, 256 };
constexpr Rect Z9 { 99999, 9999, 1280, 256 };

Fields shown(std::string_view query = "apple", std::optional<std::string_view> replacement = std::nullopt)
{
    return { 7, query, replacement };
}

// A bar open on tab 7 whose full search for "apple" found A1, C2 and A3 (outcome 1).
State searched(Recorder& effects)
{
    auto state = State::opened(7, 0, 0);
    restart_search(state, shown(), effects);
    take_outcome(state, { 0, 1, { A1, C2, A3 }, {}, 3 }, shown(), effects);
    effects = {};
    return state;
}

TEST(Find, ArgumentsFollowTheOptions)
{
    struct Case {
        Options options;
        std::vector<std::string> expected;
    };
    for (auto const& [options, expected] : std::initializer_list<Case> {
             { {}, { "apple", "false", "1", "256", "0", "1" } },
             { { true, false, false }, { "apple", "false", "1", "0", "0", "1" } },
             { { false, true, false }, { "apple", "false", "1", "256", "16", "1" } },
             { { false, false, true }, { "apple", "false", "1", "256", "0", "2" } },
             { { true, true, true }, { "apple", "false", "1", "0", "16", "2" } },
         }) {
        Recorder effects;
        auto state = State::opened(7, 0, 0);
        state.options = options;
        restart_search(state, shown(), effects);
        ASSERT_EQ(effects.sent.size(), 1u);
        EXPECT_EQ(effects.sent[0], (Command { "find.run", expected }));
    }
    EXPECT_EQ(search_arguments("ap+le", true, SearchCommand::Step, {}, std::nullopt),
        (std::vector<std::string> { "ap+le", "true", "0", "256", "0", "1" }));
    EXPECT_EQ(search_arguments("apple", false, SearchCommand::ReplaceAll, {}, "pear"),
        (std::vector<std::string> { "apple", "false", "3", "256", "0", "1", "pear" }));
}

TEST(Find, OutcomesAnswerTheirRequests)
{
    Recorder effects;
    auto state = searched(effects);
    EXPECT_EQ(state.matches, (std::vector<Rect> { A1, C2, A3 }));
    EXPECT_FALSE(state.current);

    // A step onto a known match makes it current, while the engine's selection stays on it.
    find_next(state, shown(), effects, true);
    EXPECT_EQ(effects.sent.back(), (Command { "find.run", { "apple", "false", "0", "256", "0", "1" } }));
    take_outcome(state, { 0, 2, { C2 }, C2, 3, 2 }, shown(), effects);
    EXPECT_EQ(state.current, 1u);
    EXPECT_EQ(effects.revealed, (std::vector<Rect> { C2 }));

    // The cursor moved away.
    take_outcome(state, { 0, 2, { C2 }, A1 }, shown(), effects);
    EXPECT_FALSE(state.current);

    // A step rectangle that is not among the matches leaves none current, but is revealed.
    find_next(state, shown(), effects, false);
    EXPECT_EQ(effects.sent.back().arguments[1], "true");
    take_outcome(state, { 0, 3, { Z9 }, Z9, 3, 0 }, shown(), effects);
    EXPECT_FALSE(state.current);
    EXPECT_EQ(effects.revealed.back(), Z9);
    EXPECT_EQ(state.count, 3u);

    // A step that finds nothing empties the matches.
    find_next(state, shown(), effects, true);
    take_outcome(state, { 0, 4, {}, {} }, shown(), effects);
    EXPECT_TRUE(state.matches.empty());
    EXPECT_EQ(state.count, 0u);
}

// The engine joins touching matches into one rectangle: the count is the cells the worker counted
// for the outcome, and a step's place is its cell's among them, not a rectangle's.
TEST(Find, TheCountAndPlacesAreOfCellsNotRectangles)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::take_logs();
    constexpr Rect A1_TO_B3 { 0, 0, 2560, 768 };
    Recorder effects;
    auto state = State::opened(7, 0, 0);
    restart_search(state, shown(), effects);
    take_outcome(state, { 0, 1, { A1_TO_B3, Z9 }, {}, 7 }, shown(), effects);
    EXPECT_EQ(state.count, 7u);
    EXPECT_TRUE(logged(ivra::testing::take_logs(), "ulvo-table: 7 matches, at none"));
    find_next(state, shown(), effects, true);
    // B2, inside the joined rectangle: the fourth cell row by row.
    constexpr Rect B2 { 1280, 256, 1280, 256 };
    take_outcome(state, { 0, 2, { B2 }, B2, 7, 4 }, shown(), effects);
    EXPECT_EQ(state.current, 3u);
    EXPECT_TRUE(logged(ivra::testing::take_logs(), "ulvo-table: 7 matches, at 4"));
    // A place past the count (a step's cell counted against a newer search) is no place.
    find_next(state, shown(), effects, true);
    take_outcome(state, { 0, 3, { Z9 }, Z9, 7, 8 }, shown(), effects);
    EXPECT_FALSE(state.current);
}

TEST(Find, ASupersededOutcomeIsNobodys)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::take_logs();
    Recorder effects;
    auto state = State::opened(7, 0, 0);
    restart_search(state, shown("app"), effects);
    restart_search(state, shown("apple"), effects);
    // The first search's outcome comes: it belongs to a dead request.
    take_outcome(state, { 0, 1, { A1, C2, A3, Z9 }, {}, 4 }, shown(), effects);
    EXPECT_TRUE(state.matches.empty());
    EXPECT_TRUE(logged(ivra::testing::take_logs(), "ulvo_office::find: ulvo-table: a search outcome nobody asked for"));
    take_outcome(state, { 0, 2, { A1, C2, A3 }, {}, 3 }, shown(), effects);
    EXPECT_EQ(state.matches.size(), 3u);
    EXPECT_TRUE(logged(ivra::testing::take_logs(), "ulvo-table: 3 matches, at none"));
    // A snapshot without a new outcome changes nothing.
    take_outcome(state, { 0, 2, { Z9 }, {} }, shown(), effects);
    EXPECT_EQ(state.matches.size(), 3u);
}

TEST(Find, StepsWaitForTheFullSearchAndRunOldestFirst)
{
    Recorder effects;
    auto state = State::opened(7, 0, 0);
    restart_search(state, shown(), effects);
    find_next(state, shown(), effects, true);
    find_next(state, shown(), effects, false);
    ASSERT_EQ(effects.sent.size(), 1u);
    EXPECT_EQ(state.steps, (std::deque<bool> { true, false }));
    take_outcome(state, { 0, 1, { A1, C2, A3 }, {} }, shown(), effects);
    ASSERT_EQ(effects.sent.size(), 3u);
    EXPECT_EQ(effects.sent[1].arguments[1], "false");
    EXPECT_EQ(effects.sent[2].arguments[1], "true");
    EXPECT_TRUE(state.steps.empty());
    EXPECT_EQ(state.marks, (std::deque<Sent> { { Mark::Step, true }, { Mark::Step, true } }));
}

TEST(Find, ReplaceWithoutACurrentMatchOnlyMoves)
{
    Recorder effects;
    auto state = searched(effects);
    replace(state, shown("apple", "pear"), effects, false);
    ASSERT_EQ(effects.sent.size(), 1u);
    EXPECT_EQ(effects.sent[0].arguments[2], "0");

    take_outcome(state, { 0, 2, { A1 }, A1, 3, 1 }, shown(), effects);
    replace(state, shown("apple", "pear"), effects, false);
    ASSERT_EQ(effects.sent.size(), 3u);
    EXPECT_EQ(effects.sent[1], (Command { "find.replace", { "apple", "false", "2", "256", "0", "1", "pear" } }));
    // Then a fresh search.
    EXPECT_EQ(effects.sent[2].arguments[2], "1");

    // Without the replace row nothing happens.
    replace(state, shown(), effects, true);
    EXPECT_EQ(effects.sent.size(), 3u);
}

// A replace brings an outcome of its own (the replaced cells, or the next match) before the fresh
// search's: the count is the fresh search's, and the replace's outcome is nobody's.
TEST(Find, AReplaceLeavesTheCountToTheSearchAfterIt)
{
    for (bool all : { false, true }) {
        SCOPED_TRACE(all ? "all" : "one");
        Recorder effects;
        auto state = searched(effects);
        find_next(state, shown(), effects, true);
        take_outcome(state, { 0, 2, { C2 }, C2, 3, 2 }, shown(), effects);
        ASSERT_EQ(state.current, 1u);
        effects = {};
        replace(state, shown("apple", "pear"), effects, all);
        ASSERT_EQ(effects.sent.size(), 2u);
        EXPECT_EQ(effects.sent[0].arguments[2], all ? "3" : "2");
        EXPECT_EQ(effects.sent[1].arguments[2], "1");
        take_outcome(state, { 1, 3, { A3 }, A3 }, shown(), effects);
        EXPECT_EQ(state.count, 3u) << "the replace's outcome is no count";
        EXPECT_TRUE(state.full_search_unanswered());
        take_outcome(state, { 1, 4, { A1, A3 }, A3, 2 }, shown(), effects);
        EXPECT_EQ(state.matches, (std::vector<Rect> { A1, A3 }));
        EXPECT_EQ(state.count, 2u);
        EXPECT_TRUE(state.marks.empty());
    }
}

TEST(Find, AnotherTabShownStopsStepsAndReplaces)
{
    Recorder effects;
    auto state = searched(effects);
    Fields other { 8, "apple", "pear" };
    find_next(state, other, effects, true);
    replace(state, other, effects, true);
    EXPECT_TRUE(effects.sent.empty());
    EXPECT_EQ(state.matches.size(), 3u);
    // A restart there finds nothing to search and clears the matches.
    restart_search(state, other, effects);
    EXPECT_TRUE(effects.sent.empty());
    EXPECT_TRUE(state.matches.empty());
}

TEST(Find, AnEmptyQueryClearsTheMatchesAndSendsNothing)
{
    Recorder effects;
    auto state = searched(effects);
    restart_search(state, shown(""), effects);
    find_next(state, shown(""), effects, true);
    EXPECT_TRUE(effects.sent.empty());
    EXPECT_TRUE(state.matches.empty());
    EXPECT_GT(effects.changes, 0);
}

TEST(Find, AnEditUnderTheBarMakesTheCountStale)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::take_logs();
    Recorder effects;
    auto state = State::opened(7, 0, 0);
    // The check started at opening answers first.
    EXPECT_TRUE(take_edit_check(state, 7, 0, false, ""));
    restart_search(state, shown(), effects);
    take_outcome(state, { 0, 1, { A1, C2, A3 }, {} }, shown(), effects);
    EXPECT_EQ(effects.follows.back(), (Recorder::Follow { 7, 0, true }));
    EXPECT_TRUE(take_edit_check(state, 7, 0, true, ""));
    EXPECT_FALSE(state.stale);

    // The user types into a cell: the view counts an edit, the check reads a new undo text.
    take_outcome(state, { 1, 1, { A1, C2, A3 }, {} }, shown(), effects);
    EXPECT_EQ(effects.follows.back(), (Recorder::Follow { 7, 1, false }));
    EXPECT_TRUE(take_edit_check(state, 7, 1, false, "Input"));
    EXPECT_TRUE(state.stale);
    EXPECT_TRUE(logged(ivra::testing::take_logs(), "ulvo-table: the text changed under the finder"));

    // The next step searches again instead.
    effects.sent.clear();
    find_next(state, shown(), effects, true);
    ASSERT_EQ(effects.sent.size(), 1u);
    EXPECT_EQ(effects.sent[0].arguments[2], "1");
    take_outcome(state, { 1, 2, { A1, A3 }, {} }, shown(), effects);
    EXPECT_FALSE(state.stale);
    EXPECT_EQ(state.applied_serial, 1u);
}

TEST(Find, OldOrForeignEditChecksAreDropped)
{
    auto state = State::opened(7, 0, 5);
    EXPECT_FALSE(take_edit_check(state, 7, 4, false, "Input"));
    EXPECT_FALSE(take_edit_check(state, 8, 9, false, "Input"));
    EXPECT_FALSE(state.undo_text);
    EXPECT_TRUE(take_edit_check(state, 7, 5, false, "Input"));
    // The same text at a newer count is no change.
    EXPECT_TRUE(take_edit_check(state, 7, 6, false, "Input"));
    EXPECT_FALSE(state.stale);
}

}
}

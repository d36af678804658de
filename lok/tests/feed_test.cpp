/*
 * Checks the feed that holds the newest snapshot of each document until a caller polls for it.
 * update() stores a snapshot or merges it into one not yet taken; poll() hands it out if its
 * sequence is above the caller's, and otherwise parks the caller's waker. Updates, closing a
 * document and losing the worker wake the parked callers, who then poll again and get a snapshot
 * or an error. Merging, polling results and waking are tested separately, then together across two
 * threads.
 */
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "lok/client/feed.h"
#include "lok/tests/support.h"

namespace ulvo_lok::client {
namespace {

using protocol::Rect;
using protocol::StateChange;

// Leaves everything but the sequence at its default, so a test case shows only the fields it is
// about.
DocSnapshot snapshot(std::uint64_t seq)
{
    DocSnapshot s;
    s.seq = seq;
    return s;
}

// The number makes rectangles distinguishable, which lets a check see their order as well as their
// count.
Rect rect(std::int32_t n)
{
    return { n, n, 1, 1 };
}

// Takes the snapshot out of the feed, which leaves none behind. Throws when the poll is pending or
// returns an error, so a failed precondition ends the test instead of dereferencing nothing.
DocSnapshot take(Feed& feed, std::uint64_t doc, std::uint64_t last_seq = 0)
{
    auto polled = feed.poll(doc, last_seq, [] {});
    if (!polled || !*polled)
        throw std::runtime_error("no snapshot to take");
    return std::move(**polled);
}

TEST(FeedMerge, FoldsAnUntakenSnapshotIntoTheNewerOne)
{
    // One merge rule per case: older and newer fill the two snapshots, and check looks at what a
    // single poll returns after both.
    struct Case {
        char const* name;
        std::function<void(DocSnapshot&)> older;
        std::function<void(DocSnapshot&)> newer;
        std::function<void(DocSnapshot const&)> check;
    };
    std::vector<Case> cases {
        { "rectangles of both, older first; invalidate-all of either",
            [](DocSnapshot& s) { s.invalid_rects = { rect(1) }, s.invalidate_all = true; },
            [](DocSnapshot& s) { s.invalid_rects = { rect(2), rect(3) }; },
            [](DocSnapshot const& s) {
                EXPECT_EQ(s.invalid_rects, (std::vector { rect(1), rect(2), rect(3) }));
                EXPECT_TRUE(s.invalidate_all);
            } },
        { "notices and window notices of both, older first",
            [](DocSnapshot& s) { s.notices = { "a" }, s.window_notices = { "w1" }; },
            [](DocSnapshot& s) { s.notices = { "b" }, s.window_notices = { "w2" }; },
            [](DocSnapshot const& s) {
                EXPECT_EQ(s.notices, (std::vector<std::string> { "a", "b" }));
                EXPECT_EQ(s.window_notices, (std::vector<std::string> { "w1", "w2" }));
            } },
        { "the newer state of a command wins",
            [](DocSnapshot& s) { s.state_changes = { { "A", "on" }, { "B", "x" } }; },
            [](DocSnapshot& s) { s.state_changes = { { "A", "off" } }; },
            [](DocSnapshot const& s) { EXPECT_EQ(s.state_changes, (std::vector<StateChange> { { "B", "x" }, { "A", "off" } })); } },
        { "an older context menu survives a newer snapshot without one, with its states",
            [](DocSnapshot& s) { s.context_menu = "old", s.menu_states = "old states"; },
            [](DocSnapshot&) {},
            [](DocSnapshot const& s) {
                EXPECT_EQ(s.context_menu, "old");
                // The menu and its states move as a pair: both survive here, and in the next case
                // a new menu drops the older states, which describe another menu.
                EXPECT_EQ(s.menu_states, "old states");
            } },
        { "a newer context menu replaces the older, and a menu without states keeps none of the older's",
            [](DocSnapshot& s) { s.context_menu = "old", s.menu_states = "old states"; },
            [](DocSnapshot& s) { s.context_menu = "new"; },
            [](DocSnapshot const& s) {
                EXPECT_EQ(s.context_menu, "new");
                EXPECT_FALSE(s.menu_states);
            } },
        { "lasting fields take the newer value, even when it is none",
            [](DocSnapshot& s) { s.cursor = rect(4), s.sheet.cell_address = "A1", s.fonts_missing = { "F" }, s.search_results = { rect(5) }; },
            [](DocSnapshot& s) { s.sheet.cell_address = "B2"; },
            [](DocSnapshot const& s) {
                // The newer snapshot has no cursor, and that absence wins over the older rect(4):
                // a lasting field describes the present state, so an old value must not come back.
                EXPECT_FALSE(s.cursor);
                EXPECT_EQ(s.sheet.cell_address, "B2");
                EXPECT_TRUE(s.fonts_missing.empty());
                EXPECT_TRUE(s.search_results.empty());
            } },
        { "rectangles past the bound become invalidate-all",
            [](DocSnapshot& s) { s.invalid_rects.assign(MERGED_RECTS_CAP, rect(1)); },
            [](DocSnapshot& s) { s.invalid_rects = { rect(2) }; },
            [](DocSnapshot const& s) {
                EXPECT_TRUE(s.invalidate_all);
                // One rectangle over the bound empties the list; the flag covers them all, so
                // keeping some would add nothing.
                EXPECT_TRUE(s.invalid_rects.empty());
            } },
        { "rectangles up to the bound stay",
            [](DocSnapshot& s) { s.invalid_rects.assign(MERGED_RECTS_CAP - 1, rect(1)); },
            [](DocSnapshot& s) { s.invalid_rects = { rect(2) }; },
            [](DocSnapshot const& s) {
                EXPECT_FALSE(s.invalidate_all);
                // One less than the bound plus one more gives exactly MERGED_RECTS_CAP, which is
                // still allowed.
                EXPECT_EQ(s.invalid_rects.size(), MERGED_RECTS_CAP);
                EXPECT_EQ(s.invalid_rects.back(), rect(2));
            } },
        { "notices past the bound lose the oldest",
            [](DocSnapshot& s) { s.notices.assign(MERGED_NOTICES_CAP, "old"), s.notices.front() = "oldest"; },
            [](DocSnapshot& s) { s.notices = { "new" }; },
            [](DocSnapshot const& s) {
                EXPECT_EQ(s.notices.size(), MERGED_NOTICES_CAP);
                // The list was full, so "new" pushes out the one entry named "oldest" and an "old"
                // one moves to the front.
                EXPECT_EQ(s.notices.front(), "old");
                EXPECT_EQ(s.notices.back(), "new");
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed;
        feed.add_document(1);
        auto older = snapshot(5);
        c.older(older);
        auto newer = snapshot(6);
        c.newer(newer);
        // There is no poll between the two updates, so the second must fold in the first. The
        // result carries the newer sequence, 6.
        feed.update(1, older);
        feed.update(1, newer);
        auto merged = take(feed, 1);
        EXPECT_EQ(merged.seq, 6u);
        c.check(merged);
    }
}

TEST(FeedPolling, FollowsTheDocumentsAndTheWorker)
{
    using Step = std::function<void(Feed&)>;
    struct Case {
        char const* name;
        Step setup;
        std::uint64_t last_seq;
        // The expected seq of the snapshot handed out, or the error, or neither (pending).
        std::optional<std::uint64_t> seq;
        std::optional<std::string> error;
    };
    // The rows also fix the effect of call order: an update ahead of add_document() is kept, while
    // one after remove_document() is dropped.
    std::vector<Case> cases {
        { "a newer snapshot is handed out", [](Feed& f) { f.add_document(1), f.update(1, snapshot(3)); }, 2, 3, {} },
        { "nothing newer than the caller saw", [](Feed& f) { f.add_document(1), f.update(1, snapshot(3)); }, 3, {}, {} },
        { "an open document without news", [](Feed& f) { f.add_document(1); }, 0, {}, {} },
        { "a document never added", [](Feed&) {}, 0, {}, "no such document" },
        { "a snapshot before the open reply makes the entry", [](Feed& f) { f.update(1, snapshot(2)), f.add_document(1); }, 0, 2, {} },
        { "a closed document", [](Feed& f) { f.add_document(1), f.update(1, snapshot(2)), f.remove_document(1); }, 0, {}, "no such document" },
        { "a snapshot after the close is dropped", [](Feed& f) { f.add_document(1), f.remove_document(1), f.update(1, snapshot(2)); }, 0, {}, "no such document" },
        { "a gone worker, even with a pending snapshot", [](Feed& f) { f.add_document(1), f.update(1, snapshot(2)), f.mark_gone(); }, 0, {}, "the lok worker is gone" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed;
        c.setup(feed);
        auto polled = feed.poll(1, c.last_seq, [] {});
        if (c.error) {
            // The result has two layers: an empty outer one means pending, and a filled one holds
            // either a snapshot or an error.
            ASSERT_TRUE(polled && !*polled);
            EXPECT_EQ(polled->error().text(), *c.error);
        } else if (c.seq) {
            ASSERT_TRUE(polled && *polled);
            EXPECT_EQ((*polled)->seq, *c.seq);
        } else {
            EXPECT_FALSE(polled);
        }
    }
}

TEST(FeedPolling, TakingLeavesNothingAndAnOlderSeqStaysInPlace)
{
    Feed feed;
    feed.add_document(1);
    feed.update(1, snapshot(4));
    // Sequence 4 is not newer than 4, so the poll is pending and the snapshot stays; the next
    // line, asking from 3, still gets it.
    EXPECT_FALSE(feed.poll(1, 4, [] {}));
    EXPECT_EQ(take(feed, 1, 3).seq, 4u);
    // Even asking from 0 finds nothing now, because the snapshot was taken and not merely read.
    EXPECT_FALSE(feed.poll(1, 0, [] {}));

    Feed gone;
    gone.add_document(1);
    gone.mark_gone();
    auto polled = gone.poll(1, 0, [] {});
    ASSERT_TRUE(polled && !*polled);
    EXPECT_EQ(polled->error().kind(), base::ErrorKind::BrokenPipe);
}

TEST(FeedWakers, AreWokenOnceByChangesAndNotByOpensOrDroppedSnapshots)
{
    Feed feed;
    feed.add_document(1);
    int woken = 0;
    Waker count = [&] { ++woken; };
    // The same task may park twice; both copies are woken together.
    EXPECT_FALSE(feed.poll(1, 0, count));
    EXPECT_FALSE(feed.poll(1, 0, count));
    feed.add_document(2);
    EXPECT_EQ(woken, 0);
    feed.update(1, snapshot(1));
    // Two parked copies make two calls. The next update leaves the count at 2, since nobody has
    // polled again.
    EXPECT_EQ(woken, 2);
    feed.update(1, snapshot(2));
    EXPECT_EQ(woken, 2) << "wakers are used up";

    EXPECT_FALSE(feed.poll(1, 2, count));
    // Closing document 2 wakes a caller parked on document 1: wakers are not sorted by document,
    // so a woken caller has to poll again to learn whether anything concerns it.
    feed.remove_document(2);
    EXPECT_EQ(woken, 3);
    EXPECT_FALSE(feed.poll(1, 2, count));
    feed.update(2, snapshot(3));
    EXPECT_EQ(woken, 3) << "a snapshot of a closed document wakes nobody";
    feed.mark_gone();
    EXPECT_EQ(woken, 4);
}

TEST(FeedWakers, RunOutsideTheFeedLock)
{
    Feed feed;
    feed.add_document(1);
    std::vector<std::uint64_t> seen;
    // A waker that polls again at once takes the feed lock itself.
    std::function<void()> repoll;
    // Captures itself by reference so that it can park itself again. If wakers ran while the feed
    // lock was held, the poll inside would need the lock its own caller holds.
    repoll = [&] {
        if (auto polled = feed.poll(1, 0, repoll); polled && *polled)
            seen.push_back((*polled)->seq);
    };
    EXPECT_FALSE(feed.poll(1, 0, repoll));
    feed.update(1, snapshot(7));
    EXPECT_EQ(seen, std::vector<std::uint64_t> { 7 });

    EXPECT_FALSE(feed.poll(1, 7, repoll));
    // The waker parked above runs here and polls a document that is gone. Nothing is checked
    // afterwards; it is enough that both calls return.
    feed.remove_document(1);
    feed.mark_gone();
}

TEST(FeedWakers, AViewOnAnotherThreadMissesNoSnapshot)
{
    Feed feed;
    feed.add_document(1);
    // The count at the end needs each untaken run to stay within MERGED_RECTS_CAP, because merging
    // empties the list beyond it.
    constexpr std::uint64_t LAST = 2000;
    // This thread feeds the snapshots without pausing while the test's own thread polls, so
    // several may be merged between two polls.
    std::thread reader([&] {
        for (std::uint64_t seq = 1; seq <= LAST; ++seq) {
            auto s = snapshot(seq);
            s.invalid_rects = { rect(static_cast<std::int32_t>(seq)) };
            feed.update(1, std::move(s));
        }
    });

    std::uint64_t last_seq = 0;
    std::vector<Rect> rects;
    while (last_seq < LAST) {
        auto next = testing::poll_until_ready(feed, 1, last_seq);
        ASSERT_TRUE(next);
        // A merge may skip sequence numbers but must not go back, so each snapshot is newer than
        // the last.
        ASSERT_GT(next->seq, last_seq);
        last_seq = next->seq;
        rects.insert(rects.end(), next->invalid_rects.begin(), next->invalid_rects.end());
    }
    reader.join();
    // Every rectangle arrives once and in order, however the snapshots were merged.
    ASSERT_EQ(rects.size(), LAST);
    for (std::uint64_t i = 0; i < LAST; ++i)
        ASSERT_EQ(rects[i], rect(static_cast<std::int32_t>(i + 1)));
}

}
}

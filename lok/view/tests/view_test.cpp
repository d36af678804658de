/*
 * Drives a document view frame by frame and checks what it asks of its engine, what it keeps and
 * what it plans to paint. A planned frame or a queued input gives the lane work, settling the
 * dispatcher brings the answers back, and the view's state and the engine's record are then
 * compared with tables of cases. Tests that need a moment in between hold the engine, wait until a
 * call has reached it, look, and release it before settling. Snapshots go through the feed, with
 * an invalidation count that is weighed against the count each tile was painted at. The last tests
 * cover the limit on cached pixels and the quads that painting produces.
 */
#include <algorithm>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "framework/window/tests/window_fixture.h"
#include "lok/tests/support.h"
#include "lok/view/tests/view_fixture.h"

// The document view against a recording stand-in for its engine, on a headless App: the lane's
// order, the tile cache's bookkeeping and what snapshots do to it.
namespace ulvo_lok::view {
namespace {

using testing::ViewFixture;

// Matches by prefix, so "tile" counts every paint call while "tile 0 0 256" picks out one tile at
// one size.
std::size_t count_of(std::vector<std::string> const& calls, std::string_view prefix)
{
    return std::size_t(std::ranges::count_if(calls, [&](auto const& call) { return call.starts_with(prefix); }));
}

TEST(Lane, ServesEveryQueuedInputBeforeAnyTile)
{
    ViewFixture fx;
    // The lane is busy with the frame's client area while its 20 tiles and 50 keys queue behind it.
    fx.engine->hold();
    // One pixel short of 5 by 4 tiles, which shows columns 0 to 4 and rows 0 to 3. A canvas of the
    // full 1280 pixels would also show column 5.
    fx.frame(5 * 256 - 1, 4 * 256 - 1);
    // Makes sure the client area is the call in progress before any key is queued; otherwise the
    // order checked below would depend on timing.
    fx.engine->wait_for_calls(1);
    for (int i = 0; i < 50; ++i)
        fx.with_view([](LokView& view, auto&) { view.queue_input(ViewInput::Key { 0, 1024 }); });
    fx.engine->release();
    fx.settle();

    auto calls = fx.engine->calls();
    // One client area, 50 keys and 20 tiles.
    ASSERT_EQ(calls.size(), 71u);
    EXPECT_EQ(calls[0], "client area");
    for (std::size_t i = 1; i <= 50; ++i)
        EXPECT_EQ(calls[i], "key") << i;
    EXPECT_EQ(count_of({ calls.begin() + 51, calls.end() }, "tile 0 0 256"), 1u);
    EXPECT_EQ(count_of({ calls.begin() + 51, calls.end() }, "tile"), 20u);
    // Inputs are counted and tiles are not: the client area and the 50 keys.
    EXPECT_EQ(fx.state().served_input, 51u);
    EXPECT_EQ(fx.state().tiles.size(), 20u);
}

TEST(Lane, HoldsTheMainThreadAwakeWhileItServesAKeyOrPaintsATileButNotForAMove)
{
    ViewFixture fx;
    fx.frame(255, 255);
    fx.settle();
    auto const& dispatcher = *fx.app.dispatcher;
    ASSERT_EQ(dispatcher.awake_holds(), 0);

    // The key's snapshot comes while the engine answers it; a moving pointer would hold the
    // main thread awake the whole time it moves.
    struct Case {
        ViewInput input;
        int holds;
    };
    for (auto const& [input, holds] : { Case { ViewInput::Key { 0, 1024 }, 1 }, Case { ViewInput::Mouse { MouseKind::Move, 100, 100, 1, 0, 0 }, 0 } }) {
        fx.engine->hold();
        // Clears the record of the earlier frame and case, so that the wait below is met by this
        // input's call and not by an old one.
        fx.engine->clear_calls();
        fx.with_view([&](LokView& view, auto&) { view.queue_input(input); });
        // Once the call is recorded it stays blocked in the engine, so the number of holds can be
        // read without a race.
        fx.engine->wait_for_calls(1);
        EXPECT_EQ(dispatcher.awake_holds(), holds) << kind_name(input);
        fx.engine->release();
        fx.settle();
        EXPECT_EQ(dispatcher.awake_holds(), 0) << kind_name(input) << ": let go once it is served";
    }

    fx.engine->hold();
    fx.engine->clear_calls();
    protocol::DocSnapshot snapshot;
    snapshot.doc = ViewFixture::DOC;
    snapshot.seq = ++fx.seq;
    snapshot.invalidations = 1;
    snapshot.invalidate_all = true;
    // Goes to the feed directly because send also settles, and settling includes the lane's work,
    // which cannot finish while the engine is held.
    fx.feed->update(ViewFixture::DOC, std::move(snapshot));
    // The main thread has to take in the snapshot before a tile is requested, so it is pumped
    // until a request is in flight.
    fx.app.dispatcher->run_until([&] { return !fx.state().in_flight.empty(); });
    {
        std::unique_lock lock(fx.engine->mutex);
        // In flight means asked for, not yet begun. This waits on the engine's own condition until
        // the paint call has been entered.
        fx.engine->changed.wait(lock, [&] { return count_of(fx.engine->made, "tile") == 1; });
    }
    EXPECT_EQ(dispatcher.awake_holds(), 1);
    fx.engine->release();
    fx.settle();
    EXPECT_EQ(dispatcher.awake_holds(), 0) << "let go once the tile is back";
}

TEST(Lane, ServesTextsQueuedTogetherInOneRunAndEveryOtherInputAlone)
{
    ViewFixture fx;
    fx.engine->hold();
    fx.frame(255, 255);
    fx.engine->wait_for_calls(1);
    // All eight inputs are queued while the client area is held, so the lane finds them together
    // and its grouping does not depend on timing.
    fx.with_view([](LokView& view, auto&) {
        view.queue_input(ViewInput::Text { "a", client::TextInputType::Text });
        view.queue_input(ViewInput::Text { "", client::TextInputType::End });
        view.queue_input(ViewInput::Key { 0, 1024 });
        view.queue_input(ViewInput::Key { 0, 1025 });
        view.queue_input(ViewInput::Text { "b", client::TextInputType::Text });
        view.queue_input(ViewInput::Text { "", client::TextInputType::End });
        // Longer than a run may carry: it goes alone.
        view.queue_input(ViewInput::Text { std::string(20000, 'c'), client::TextInputType::Text });
        view.queue_input(ViewInput::Text { "", client::TextInputType::End });
    });
    fx.engine->release();
    fx.settle();

    std::lock_guard lock(fx.engine->mutex);
    // The client area, "a" with its end, two keys one by one, "b" with its end, the long text, and
    // the end of the long text: nine inputs in seven runs.
    EXPECT_EQ(fx.engine->runs, (std::vector<std::size_t> { 1, 2, 1, 1, 2, 1, 1 }));
    ASSERT_EQ(fx.engine->served.size(), 9u);
    std::vector<std::string> order;
    for (auto const& input : fx.engine->served)
        order.push_back(std::string(kind_name(input)));
    EXPECT_EQ(order, (std::vector<std::string> { "client area", "text", "text", "key", "key", "text", "text", "text", "text" }));
    EXPECT_EQ(fx.state().served_input, 9u);
}

TEST(Lane, SendsATypedCharacterAndTheEndOfItTogetherWhileTheLaneIsIdle)
{
    ViewFixture fx;
    fx.frame(255, 255);
    fx.settle();
    // The lane sleeps between keys, so each character's text would wake it before its end was in.
    for (int i = 0; i < 200; ++i) {
        fx.with_view([](LokView& view, auto&) { view.replace_text_in_range(std::nullopt, "8"); });
        // Settling after each character empties the queue, so every character meets an idle lane;
        // without it, several could be grouped and the test would not show what it is for.
        fx.settle();
    }
    // A composition that the input method drops ends the same way.
    fx.with_view([](LokView& view, auto&) { view.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt); });
    fx.settle();
    // Replacing the marked "n" with nothing drops the composition, which reaches the engine as two
    // inputs in one run.
    fx.with_view([](LokView& view, auto&) { view.replace_and_mark_text_in_range(ivra::platform::TextRange { 0, 1 }, "", std::nullopt); });
    fx.settle();

    std::lock_guard lock(fx.engine->mutex);
    ASSERT_EQ(fx.engine->runs.size(), 203u) << "the client area, 200 characters, the composition and its end";
    // The 200 characters and the dropped composition come as pairs; the client area and the marked
    // text come alone.
    EXPECT_EQ(std::ranges::count(fx.engine->runs, 2), 201);
    EXPECT_EQ(fx.engine->runs.back(), 2u);
}

// A tile is 256 pixels of 15 twips, so 3840 twips a side. Edges are half open: a rectangle that
// starts at 3840 belongs to column 1 alone, one that ends at 3840 stays in column 0, and one that
// ends at 3841 touches both.
TEST(TileCache, AnInvalidationMarksExactlyTheTilesItOverlapsAndAsksForTheVisibleOnes)
{
    struct Case {
        char const* what;
        std::vector<Rect> rects;
        bool all;
        std::vector<std::pair<int, int>> stale;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "touching the right edge of (0, 0) only", { { 3840, 0, 100, 100 } }, false, { { 1, 0 } } },
             { "ending on the edge", { { 0, 0, 3840, 3840 } }, false, { { 0, 0 } } },
             { "one twip over the edge", { { 0, 0, 3841, 10 } }, false, { { 0, 0 }, { 1, 0 } } },
             { "whole document", {}, true, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } } },
         }) {
        ViewFixture fx;
        fx.frame(3 * 256 - 1, 2 * 256 - 1);
        fx.settle();
        ASSERT_EQ(fx.state().tiles.size(), 6u) << c.what;
        fx.engine->clear_calls();
        // Answers painted before the invalidation are dropped, so the stale marks stay to be seen.
        protocol::DocSnapshot snapshot;
        snapshot.invalidations = 1;
        snapshot.invalid_rects = c.rects;
        snapshot.invalidate_all = c.all;
        fx.send(snapshot);
        std::vector<std::pair<int, int>> stale;
        for (auto const& [key, cached] : fx.state().tiles)
            if (cached.stale)
                stale.emplace_back(key.column, key.row);
        // Puts both lists in order of row, then column, so the comparison does not depend on the
        // order in which the cache is walked.
        std::ranges::sort(stale, [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        auto expected = c.stale;
        std::ranges::sort(expected, [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        EXPECT_EQ(stale, expected) << c.what;
        auto calls = fx.engine->calls();
        // The record was cleared after the first paint, so these are the repeat requests alone,
        // and each stale tile gives exactly one.
        EXPECT_EQ(count_of(calls, "tile"), expected.size()) << c.what << ": every stale visible tile is asked for again";
    }
}

TEST(TileCache, AFailedTileIsNotAskedForAgainUntilTheCountMovesAndItsNoticeComesOncePerCountAndText)
{
    ViewFixture fx;
    // All six tiles fail with the same text at the same count, which is why one notice is expected
    // and not six.
    fx.engine->tile_error = "the lok worker is gone";
    fx.frame(3 * 256 - 1, 2 * 256 - 1);
    fx.settle();
    EXPECT_EQ(fx.state().failed.size(), 6u);
    EXPECT_EQ(fx.notices(), (std::vector<std::string> { "a page failed to paint: the lok worker is gone" }));

    fx.engine->clear_calls();
    fx.frame(3 * 256 - 1, 2 * 256 - 1);
    fx.settle();
    EXPECT_EQ(count_of(fx.engine->calls(), "tile"), 0u) << "same count, same area: nothing asked";

    protocol::DocSnapshot moved;
    // Names no rectangle, so the higher count by itself is what makes the failed tiles worth
    // asking for again.
    moved.invalidations = 4;
    fx.send(moved);
    fx.frame(3 * 256 - 1, 2 * 256 - 1);
    fx.settle();
    // Covers both the snapshot and the frame after it, since the record was not cleared between
    // them: each tile is asked for once, not twice.
    EXPECT_EQ(count_of(fx.engine->calls(), "tile"), 6u);
    EXPECT_EQ(fx.notices().size(), 2u) << "a new count tells again, once";
}

// An answer is weighed in two ways. Its size must be at least side x side x 4 bytes, so 262143
// bytes are refused for a 256 pixel tile and 16 bytes too many are accepted. Its count is compared
// with the snapshot's 3: a tile painted at 2 is kept as stale when the cache has nothing, but does
// not replace a picture that is there.
TEST(TileCache, KeepsOnlyWholeTilesAndStoresAnOlderPictureStaleOnlyWhereItHasNone)
{
    struct Case {
        char const* what;
        std::int64_t size_error;
        std::uint64_t painted_at;
        bool cached_before;
        bool stored;
        bool stale;
    };
    (void)ulvo_lok::testing::gui_log_text();
    for (auto const& c : std::initializer_list<Case> {
             { "whole and current", 0, 3, false, true, false },
             { "larger than a tile", 16, 3, false, true, false },
             { "a byte short", -1, 3, false, false, false },
             { "older, nothing cached", 0, 2, false, true, true },
             { "older, a picture cached", 0, 2, true, true, true },
         }) {
        ViewFixture fx;
        fx.engine->invalidations = 3;
        // The first picture is painted at count 3. The engine's count and size error change after
        // that, so they affect the second answer alone.
        if (c.cached_before) {
            fx.frame(255, 255);
            fx.settle();
        }
        protocol::DocSnapshot snapshot;
        snapshot.invalidations = 3;
        snapshot.invalidate_all = true;
        fx.engine->invalidations = c.painted_at;
        fx.engine->size_error = c.size_error;
        // Keeps the cached picture itself, so that the check below can tell the same image from a
        // new one of equal content.
        auto before = c.cached_before ? fx.state().tiles.at({ 0, 0 }).image : nullptr;
        // Without a frame before it, this snapshot finds no visible area to ask for, and the frame
        // below makes the request. With a cached tile, the snapshot marks it stale and asks at
        // once.
        fx.send(snapshot);
        fx.frame(255, 255);
        fx.settle();
        auto const& tiles = fx.state().tiles;
        auto found = tiles.find({ 0, 0 });
        if (!c.stored) {
            EXPECT_EQ(found, tiles.end()) << c.what;
            EXPECT_NE(ulvo_lok::testing::gui_log_text().find("lok: a tile came back the wrong size"), std::string::npos) << c.what;
            continue;
        }
        ASSERT_NE(found, tiles.end()) << c.what;
        EXPECT_EQ(found->second.stale, c.stale) << c.what;
        if (c.cached_before) {
            EXPECT_EQ(found->second.image, before) << c.what << ": the older answer does not replace a cached picture";
        }
    }
}

TEST(TileCache, ReplacingAndDroppingTilesRetiresTheirImages)
{
    ViewFixture fx;
    fx.frame(3 * 256 - 1, 2 * 256 - 1);
    fx.settle();
    auto first = fx.state().tiles.at({ 0, 0 }).image;
    // The new answers must carry the snapshot's count; at 0 they would be older than it and would
    // not replace the cached pictures.
    fx.engine->invalidations = 1;
    protocol::DocSnapshot snapshot;
    snapshot.invalidations = 1;
    snapshot.invalidate_all = true;
    fx.send(snapshot);
    auto const& retired = fx.state().retired;
    EXPECT_NE(std::ranges::find(retired, first), retired.end()) << "the replaced picture waits on the retire list";

    auto images = fx.with_view([](LokView& view, auto&) { return view.take_retired(); });
    // The six replaced pictures and the six that had taken their place: take_retired empties the
    // cache as well as the retire list.
    EXPECT_EQ(images.size(), 12u);
    EXPECT_TRUE(fx.state().tiles.empty());
    EXPECT_TRUE(fx.state().retired.empty());
}

// A tile the worker painted into a slot of the shared memory is drawn from that slot, which stays
// taken while the cache or the retire list holds its picture and comes back with the last of them.
TEST(TileCache, APictureInSharedMemoryIsDrawnFromItsSlotUntilItsLastHolderLetsGo)
{
    ViewFixture fx;
    // Has to cover two tiles at once, because the replaced picture still holds its slot while the
    // new one is painted.
    constexpr std::size_t UNITS = 16;
    fx.engine->pool = client::TilePool::make(ulvo_ipc::SharedBuffer::create(UNITS * client::TilePool::UNIT).value(), 0);
    auto const& pool = *fx.engine->pool;
    auto const* memory = pool.staging().data();
    fx.frame(255, 255);
    fx.settle();
    auto first = fx.state().tiles.at({ 0, 0 }).image;
    ASSERT_EQ(first->frames.size(), 1u);
    // The frame has no bytes of its own; pixels() reaches into the shared memory instead.
    EXPECT_TRUE(first->frames[0].bgra.empty());
    EXPECT_EQ(first->frames[0].pixels().data(), memory) << "no copy of the pixels";
    EXPECT_EQ(first->frames[0].pixels().size(), 256u * 256u * 4u);
    auto per_tile = 256u * 256u * 4u / client::TilePool::UNIT;
    EXPECT_EQ(pool.free_units(), UNITS - per_tile);

    fx.engine->invalidations = 1;
    protocol::DocSnapshot snapshot;
    snapshot.invalidations = 1;
    snapshot.invalidate_all = true;
    fx.send(snapshot);
    fx.frame(255, 255);
    fx.settle();
    auto second = fx.state().tiles.at({ 0, 0 }).image;
    ASSERT_NE(second, first);
    // The second tile starts right behind the first, which shows that the first slot was not
    // reused.
    EXPECT_EQ(second->frames[0].pixels().data(), memory + per_tile * client::TilePool::UNIT);
    // Drops the test's own share, leaving the retire list as the one holder of the first picture.
    first.reset();
    EXPECT_EQ(pool.free_units(), UNITS - 2 * per_tile) << "the retired picture keeps its slot";

    auto images = fx.with_view([](LokView& view, auto&) { return view.take_retired(); });
    // After this the vector of handed over pictures is all that keeps the two slots taken, so
    // clearing it must give back every unit.
    second.reset();
    EXPECT_EQ(pool.free_units(), UNITS - 2 * per_tile) << "handed over, the pictures still hold their slots";
    images.clear();
    EXPECT_EQ(pool.free_units(), UNITS);
}

TEST(TileCache, ARepaintedTileIsDrawnOverThePictureBeforeItAndChangedOnlyWhereItWasInvalidated)
{
    // Makes the changed area relative to the tile's corner, so the expected numbers do not depend
    // on where the tile lies on the canvas.
    auto relative = [](PaintPlan::PlannedTile const& tile) {
        return std::array { tile.changed.origin.x.value - tile.bounds.origin.x.value, tile.changed.origin.y.value - tile.bounds.origin.y.value,
            tile.changed.size.width.value, tile.changed.size.height.value };
    };
    struct Case {
        char const* what;
        std::vector<std::vector<Rect>> snapshots;
        bool all;
        std::array<float, 4> changed;
    };
    for (auto const& c : std::initializer_list<Case> {
             // 15 twips a pixel, and a pixel more around.
             { "one cell", { { { 0, 0, 1920, 255 } } }, false, { 0, 0, 129, 18 } },
             { "a cell inside the tile", { { { 1500, 1500, 300, 150 } } }, false, { 99, 99, 22, 12 } },
             { "two cells of one edit", { { { 1500, 1500, 300, 150 }, { 3000, 3600, 300, 240 } } }, false, { 99, 99, 122, 157 } },
             { "two edits with no frame between them", { { { 1500, 1500, 300, 150 } }, { { 3000, 3600, 300, 240 } } }, false, { 99, 99, 122, 157 } },
             { "a cell reaching into the next tile", { { { 3700, 0, 500, 255 } } }, false, { 245, 0, 11, 18 } },
             { "the whole document", { {} }, true, { 0, 0, 256, 256 } },
         }) {
        ViewFixture fx;
        fx.frame(255, 255);
        fx.settle();
        // The first frame merely asked for the tile. This one draws it, and a picture must have
        // been drawn before a later one can be drawn over it.
        fx.frame(255, 255);
        auto before = fx.state().tiles.at({ 0, 0 }).image;
        // No frame between two edits: the picture on screen is still the first one.
        std::uint64_t count = 0;
        for (auto const& rects : c.snapshots) {
            protocol::DocSnapshot snapshot;
            snapshot.invalidations = ++count;
            snapshot.invalid_rects = rects;
            snapshot.invalidate_all = c.all;
            // The engine paints at the count of the snapshot about to be sent, so each answer is
            // current and replaces the picture before it.
            fx.engine->invalidations = count;
            fx.send(snapshot);
        }
        ASSERT_NE(fx.state().tiles.at({ 0, 0 }).image, before) << c.what;
        auto plan = fx.frame(255, 255);
        ASSERT_EQ(plan.tiles.size(), 1u) << c.what;
        EXPECT_EQ(plan.tiles[0].replaces, before) << c.what;
        EXPECT_EQ(relative(plan.tiles[0]), c.changed) << c.what;
        // The replacement is reported by one frame; after that the new picture is the one on
        // screen.
        EXPECT_EQ(fx.frame(255, 255).tiles[0].replaces, nullptr) << c.what << ": the frame after draws the same picture";
    }
}

TEST(TileCache, APictureOfAnotherPartOrOfATileNotDrawnBeforeReplacesNothingNarrowly)
{
    ViewFixture fx;
    fx.frame(255, 255);
    fx.settle();
    fx.frame(255, 255);
    auto before = fx.state().tiles.at({ 0, 0 }).image;
    // A part change comes with no rectangles to narrow the repaint by, so the whole tile is
    // expected as changed.
    fx.with_view([](LokView& view, auto&) { view.set_part(1); });
    fx.settle();
    // The stale picture is drawn until the next frame's request brings the other sheet's.
    fx.frame(255, 255);
    fx.settle();
    ASSERT_NE(fx.state().tiles.at({ 0, 0 }).image, before);
    auto plan = fx.frame(255, 255);
    ASSERT_EQ(plan.tiles.size(), 1u);
    EXPECT_EQ(plan.tiles[0].replaces, before);
    EXPECT_EQ(plan.tiles[0].changed.size.width.value, 256) << "another sheet differs anywhere";
    EXPECT_EQ(plan.tiles[0].changed.size.height.value, 256);

    // A tile that no frame drew before its picture came has nothing to be drawn over.
    ViewFixture fresh;
    fresh.frame(255, 255);
    fresh.settle();
    EXPECT_EQ(fresh.frame(255, 255).tiles.at(0).replaces, nullptr);
}

TEST(Lane, EndsAfterItsCurrentRequestWhenTheViewGoes)
{
    ViewFixture fx;
    fx.engine->hold();
    fx.frame(5 * 256 - 1, 4 * 256 - 1);
    fx.engine->wait_for_calls(1);
    // Leaves fx.view empty, so with_view and state must not be used in the rest of this test.
    fx.app.update([&](ivra::App&) { fx.view.reset(); });
    fx.engine->release();
    fx.settle();
    auto calls = fx.engine->calls();
    // The client area was in the engine when the view went; the 20 tiles behind it are never asked
    // for.
    EXPECT_EQ(count_of(calls, "tile") + count_of(calls, "client area"), 1u) << "only the request being served";
    // What is left is the fixture's own pointer, so nothing that shared the engine has outlived
    // the view.
    EXPECT_EQ(fx.engine.use_count(), 1) << "the lane, the feed task and their engine are gone";
}

TEST(Feed, AWorkerThatDiesGivesOneNoticeAndTheTilesStay)
{
    ViewFixture fx;
    fx.frame(255, 255);
    fx.settle();
    fx.feed->mark_gone();
    fx.settle();
    EXPECT_EQ(fx.notices(), (std::vector<std::string> { "the document engine stopped: the lok worker is gone" }));
    EXPECT_EQ(fx.state().tiles.size(), 1u);
}

TEST(Feed, ASnapshotWithoutInvalidationChangesNoTileAndASizeIsReadOncePerCount)
{
    ViewFixture fx;
    fx.frame(255, 255);
    fx.settle();
    fx.engine->clear_calls();
    protocol::DocSnapshot snapshot;
    snapshot.size_changes = 1;
    fx.send(snapshot);
    // The same size count under a new sequence number: the count decides whether to read, not the
    // arrival of a snapshot.
    fx.send(snapshot);
    EXPECT_EQ(count_of(fx.engine->calls(), "size"), 1u);
    EXPECT_FALSE(fx.state().tiles.at({ 0, 0 }).stale);
    EXPECT_EQ(fx.state().doc_width, 100000);

    // 2^33 is 8589934592, too large for a signed 32-bit width, which therefore stops at
    // 2147483647.
    fx.engine->size.size.width = std::uint64_t { 1 } << 33;
    snapshot.size_changes = 2;
    fx.send(snapshot);
    EXPECT_EQ(fx.state().doc_width, 2147483647) << "a size past 32 bits saturates instead of turning negative";
}

// The view starts at a width of 100000 while the engine would answer 50000, so the width shows
// whether a read took place. The read counts add up over the snapshots: made at 3 and sent 3, 4,
// 4, the view reads 0, 1 and still 1 times. Made without a count, it reads at the first snapshot
// even though that says 0.
TEST(Feed, TheSizeAViewIsMadeWithStandsUntilTheCountMovesPastIt)
{
    struct Case {
        char const* what;
        std::optional<std::uint64_t> opened_at;
        std::vector<std::uint64_t> counts;
        // Size reads after each snapshot.
        std::vector<std::size_t> reads;
    };
    std::vector<Case> cases {
        { "made without a count", std::nullopt, { 0, 0 }, { 1, 1 } },
        { "made at the first snapshot's count", 0, { 0, 0, 1 }, { 0, 0, 1 } },
        { "a size changed since it was read", 0, { 1 }, { 1 } },
        { "made at a later count", 3, { 3, 4, 4 }, { 0, 1, 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ViewFixture fx(client::DocumentKind::Spreadsheet, 100000, 200000, c.opened_at);
        fx.engine->size.size.width = 50000;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            protocol::DocSnapshot snapshot;
            snapshot.size_changes = c.counts[i];
            fx.send(snapshot);
            EXPECT_EQ(count_of(fx.engine->calls(), "size"), c.reads[i]) << "after snapshot " << i;
            EXPECT_EQ(fx.state().doc_width, c.reads[i] == 0 ? 100000 : 50000);
        }
    }
}

// Moving, copying, pointer input and changes of the view are not edits, while text, deletions,
// paste and named actions are. A batch of actions is an edit as soon as it holds something other
// than selecting all, and an empty batch is not one.
TEST(Input, NumbersClassifiesAndStartsTheClockOnEdits)
{
    struct Case {
        char const* what;
        ViewInput input;
        bool edit;
    };
    std::vector<Case> cases;
    cases.push_back({ "down", ViewInput::Key { 0, 1024 }, false });
    cases.push_back({ "shift down", ViewInput::Key { 0, 5120 }, false });
    cases.push_back({ "page down", ViewInput::Key { 0, 1031 }, false });
    cases.push_back({ "control escape", ViewInput::Key { 0, 0x2000 | 1281 }, false });
    cases.push_back({ "backspace", ViewInput::Key { 0, 1283 }, true });
    cases.push_back({ "enter", ViewInput::Key { 0, 1280 }, true });
    cases.push_back({ "delete", ViewInput::Key { 0, 1286 }, true });
    cases.push_back({ "text", ViewInput::Text { "a", client::TextInputType::Text }, true });
    cases.push_back({ "copy", ViewInput::Copy { false }, false });
    cases.push_back({ "cut", ViewInput::Copy { true }, true });
    cases.push_back({ "paste", ViewInput::Paste {}, true });
    cases.push_back({ "action", ViewInput::Action { "edit.undo" }, true });
    cases.push_back({ "complete", ViewInput::Complete { "SUM" }, true });
    cases.push_back({ "theme", ViewInput::Theme { "COLOR_SCHEME_ULVO_DARK" }, false });
    cases.push_back({ "empty batch", ViewInput::Actions { std::nullopt, {} }, false });
    cases.push_back({ "select all", ViewInput::Actions { std::nullopt, { { "edit.select_all", {} } } }, false });
    cases.push_back({ "select all and more", ViewInput::Actions { std::nullopt, { { "edit.select_all", {} }, { "cells.clear", {} } } }, true });
    cases.push_back({ "graphic selection", ViewInput::GraphicSelection { 1, 2, 3, 4 }, true });
    cases.push_back({ "mouse", ViewInput::Mouse {}, false });
    cases.push_back({ "client area", ViewInput::ClientArea {}, false });
    cases.push_back({ "set part", ViewInput::SetPart { 1 }, false });
    for (auto const& c : cases) {
        EXPECT_EQ(is_edit(c.input), c.edit) << c.what;
        ViewFixture fx;
        // Held before the input is queued, because serving an edit moves the clock on from Started
        // to Armed.
        fx.engine->hold();
        fx.with_view([&](LokView& view, auto&) { view.queue_input(c.input); });
        EXPECT_EQ(fx.state().input_count, 1u) << c.what;
        // Inputs are numbered from 1 and each case has a new view, so an edit here is number 1 and
        // 0 means there has been none.
        EXPECT_EQ(fx.state().last_edit_input, c.edit ? 1u : 0u) << c.what;
        EXPECT_EQ(fx.state().clock.state == EditClock::State::Started, c.edit) << c.what;
        fx.engine->release();
    }
}

TEST(Input, AServedEditArmsTheClockAndASetPartMarksEveryTileStale)
{
    ViewFixture fx;
    fx.frame(2 * 256 - 1, 255);
    fx.settle();
    fx.with_view([](LokView& view, auto&) { view.queue_input(ViewInput::Text { "x", client::TextInputType::Text }); });
    fx.settle();
    EXPECT_EQ(fx.state().clock.state, EditClock::State::Armed);
    EXPECT_EQ(fx.state().edits_served, 1u);
    // The client area did not raise the engine's revision, so the text is what moved it, from 0 to
    // 1.
    EXPECT_EQ(fx.state().stamp.revision, fx.engine->revision) << "the served input's revision raises the stamp";

    fx.with_view([](LokView& view, auto&) { view.set_part(1); });
    fx.settle();
    // No frame is planned after the part change, so no new pictures have been requested and the
    // stale marks can still be seen.
    EXPECT_TRUE(std::ranges::all_of(fx.state().tiles, [](auto const& entry) { return entry.second.stale; }));
    EXPECT_TRUE(fx.state().failed.empty());
}

// A frame for every served input would send one for each hover move and hold back the frame that
// shows a typed character's tile: only what changes the painting notifies the view.
TEST(Input, AServedInputAloneAsksForNoFrameButAStoredTileAndAPartChangeDo)
{
    ViewFixture fx;
    fx.frame(2 * 256 - 1, 255);
    fx.settle();
    auto notified = std::make_shared<int>(0);
    auto watching = fx.app.update([&](ivra::App& app) {
        return app.observe(fx.view->entity_id(), [notified](ivra::App&) {
            ++*notified;
            return true;
        });
    });
    // Counting from here leaves out the frame's own client area.
    auto served = fx.state().served_input;

    fx.with_view([](LokView& view, auto&) {
        view.queue_input(ViewInput::Mouse { MouseKind::Move, 100, 100, 1, 0, 0 });
        view.queue_input(ViewInput::Text { "x", client::TextInputType::Text });
    });
    fx.settle();
    // Shows that both inputs really went through the engine, without which the zero below would
    // mean nothing.
    EXPECT_EQ(fx.state().served_input, served + 2);
    EXPECT_EQ(*notified, 0);

    // Lets the repainted tile count as current, so that it is stored and the view is notified for
    // it.
    fx.engine->invalidations = 1;
    protocol::DocSnapshot changed;
    changed.invalidations = 1;
    changed.invalid_rects = { { 0, 0, 100, 100 } };
    fx.send(changed);
    fx.settle();
    auto after_tile = *notified;
    EXPECT_GE(after_tile, 2) << "the snapshot and the tile it asked for";

    fx.with_view([](LokView& view, auto&) { view.set_part(1); });
    fx.settle();
    EXPECT_GT(*notified, after_tile);
}

// A chord becomes a base code plus its modifiers: shift adds 0x1000, control 0x2000 and alt
// 0x4000. Letters count up from 512 and digits from 256, so ctrl-shift-z is 8192 + 4096 + 512 + 25
// = 12825 and alt-5 is 16384 + 256 + 5 = 16645. Function keys count up from 768 for f1 and stop at
// f26; f0 and f27 give no code, with or without a modifier. A letter, digit or space without a
// modifier gives none either.
TEST(EngineKey, TranslatesKeystrokes)
{
    struct Case {
        char const* chord;
        std::optional<std::int32_t> code;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "a", std::nullopt },
             { "5", std::nullopt },
             { "space", std::nullopt },
             { "ctrl-a", 8704 },
             { "ctrl-shift-z", 12825 },
             { "alt-5", 16645 },
             { "ctrl-space", 9476 },
             { "f12", 779 },
             { "f26", 793 },
             { "f0", std::nullopt },
             { "f27", std::nullopt },
             { "ctrl-f0", std::nullopt },
             { "shift-down", 5120 },
             { "shift-tab", 5378 },
             { "enter", 1280 },
         }) {
        auto keystroke = ivra::Keystroke::parse(c.chord);
        ASSERT_TRUE(keystroke) << c.chord;
        auto key = engine_key(*keystroke);
        EXPECT_EQ(key ? std::optional(key->second) : std::nullopt, c.code) << c.chord;
    }
}

}
}

namespace ulvo_lok::view {
namespace {

// The six visible tiles take 256 KiB each, 1.5 MiB together, and the six added ones 96 MiB.
// Dropping two would leave 65.5 MiB, still over the cap of 64, and dropping the third leaves 49.5.
// Columns 6, 7 and 8 carry the lowest drawn_frame, so they are the ones to go.
TEST(TileCache, PastItsPixelCapTheLeastRecentlyDrawnTilesGoButNoneOfTheLastFrame)
{
    testing::ViewFixture fx;
    // 1280 px wide: tile columns 0 to 5 are visible, and cached tiles up to column 11 are near.
    fx.frame(1280, 255);
    fx.settle();
    ASSERT_EQ(fx.state().tiles.size(), 6u);
    // Six near tiles of 16 MiB each, last drawn in frames 1 to 6.
    fx.with_view([](LokView& view, auto&) {
        for (int column = 6; column <= 11; ++column) {
            auto image = std::make_shared<ivra::RenderImage>();
            image->id = ivra::next_image_id();
            image->frames.push_back(ivra::ImageFrame { std::vector<std::uint8_t>(2048u * 2048u * 4u), 2048, 2048 });
            // Column 6 gets frame 1 and column 11 gets frame 6, which makes the order of eviction
            // plain.
            view.tiles[{ column, 0 }] = CachedTile { .image = std::move(image), .drawn_frame = std::uint64_t(column - 5) };
        }
        // Puts the current frame well past those numbers, so none of the added tiles counts as
        // drawn in the last frame.
        view.frame_count = 10;
    });
    fx.frame(1280, 255);
    std::set<std::int32_t> kept;
    for (auto const& [key, cached] : fx.state().tiles)
        kept.insert(key.column);
    EXPECT_EQ(kept, (std::set<std::int32_t> { 0, 1, 2, 3, 4, 5, 9, 10, 11 })) << "97.5 MiB less the three least recently drawn is within 64 MiB";
    // Evicted pictures are not simply dropped: they go to the retire list, as replaced ones do.
    EXPECT_EQ(fx.state().retired.size(), 3u);
}

// The blanks computed without a view must equal, piece by piece, those that a new view plans, or
// the window would change when the view takes over.
TEST(Paint, TheWindowShowsThePageWhileTheDocumentOpensInThePiecesOfTheViewsFirstFrame)
{
    using ivra::px;
    auto box = [](float x, float y, float w, float h) { return ivra::Bounds<ivra::Pixels> { { px(x), px(y) }, { px(w), px(h) } }; };
    // The program's window; one a tile wide and two high, whose edges fall on the next tile's start;
    // one below a bar, of uneven size.
    for (auto bounds : { box(0, 0, 1100, 720), box(0, 0, 256, 512), box(0, 40, 300.5f, 200.25f) }) {
        SCOPED_TRACE(::testing::Message() << bounds.size.width.value << " x " << bounds.size.height.value);
        ViewFixture fx;
        // Planned without settling first, so no tile can have arrived and the whole canvas is
        // blank.
        auto plan = fx.with_view([&](LokView& state, auto&) { return state.plan_paint(bounds); });
        ASSERT_TRUE(plan.tiles.empty());
        EXPECT_EQ(LokView::opening_blanks(bounds), plan.blanks);
    }
}

TEST(Paint, FillsAroundThePagesAndThePageColourOnlyWhereNothingCoversThem)
{
    using ivra::px;
    auto box = [](float x, float y, float w, float h) { return ivra::Bounds<ivra::Pixels> { { px(x), px(y) }, { px(w), px(h) } }; };
    ViewColours colours { ivra::Hsla { 0, 0, 0.9f, 1 }, ivra::Hsla { 0, 0, 1, 1 }, ivra::Hsla { 0.6f, 1, 0.5f, 0.3f }, ivra::Hsla { 0.6f, 1, 0.5f, 1 },
        ivra::Hsla { 0, 0, 0.95f, 1 } };
    // A tile still missing at the top left: the page colour shows there, cut to each page.
    auto const blank = box(10, 10, 100, 100);
    struct Case {
        char const* what;
        std::vector<ivra::Bounds<ivra::Pixels>> pages;
        bool around;
        std::vector<ivra::Bounds<ivra::Pixels>> page_colour;
    };
    Case const cases[] = {
        { "a sheet's page reaching past every side", { box(-300, -900, 4000, 9000) }, false, { blank } },
        { "a page exactly the canvas", { box(0, 0, 800, 600) }, false, { blank } },
        { "a text page narrower than the canvas, away from the blank", { box(150, 0, 500, 1100) }, true, {} },
        { "a page that ends above the canvas's bottom and cuts the blank", { box(50, -200, 750, 700) }, true, { box(50, 10, 60, 100) } },
        { "no page", {}, true, {} },
    };
    // The page of the fourth case runs from y = -200 to 500 and from x = 50 to 800, so canvas
    // shows at its left and below it, and the surroundings must be filled. In the first two cases
    // the page reaches every side of the canvas and the fill is left out.
    for (auto const& one : cases) {
        ViewFixture fx;
        auto focus = fx.state().focus;
        fx.app.update([&](ivra::App& app) {
            auto window = ivra::testing::open_detached_window(fx.app, app);
            // Filled in by hand, so the test sets pages and blanks exactly and no tile takes part.
            PaintPlan plan;
            plan.pages = one.pages;
            plan.blanks = { blank };
            LokView::paint(box(0, 0, 800, 600), std::move(plan), *fx.view, colours, focus, 1.5f, *window, app);
            auto const& quads = window->next_frame().scene.quads();
            // Quads are told apart by their colour, so the surroundings and the page need colours
            // that no other quad in the scene shares.
            auto around = std::ranges::count_if(quads, [&](auto const& quad) { return quad.background.solid == colours.sunken; });
            EXPECT_EQ(around, one.around ? 1 : 0) << one.what;
            std::vector<ivra::scene::ScaledBounds> page_colour;
            for (auto const& quad : quads)
                if (quad.background.solid == colours.page)
                    page_colour.push_back(quad.bounds.intersect(quad.content_mask));
            // A failure here returns from the lambda and not from the test, so the remaining cases
            // still run.
            ASSERT_EQ(page_colour.size(), one.page_colour.size()) << one.what;
            for (std::size_t i = 0; i < page_colour.size(); ++i) {
                auto const& want = one.page_colour[i];
                EXPECT_EQ(page_colour[i], (ivra::scene::ScaledBounds { { want.origin.x.value, want.origin.y.value }, { want.size.width.value, want.size.height.value } }))
                    << one.what;
            }
        });
    }
}
}
}

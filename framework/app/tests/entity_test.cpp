/*
 * Tests the lifetime of entities: strong handles are counted in a table, weak handles must be
 * upgraded before use, and the state itself is kept by the app. Dropping the last strong handle
 * stops upgrades immediately, but the state is destroyed only by a later flush on the app. This
 * split lets handles be dropped on other threads while states are released through the app.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"

namespace ivra {
namespace {

using testing::AppFixture;
using testing::Trace;
using testing::Traced;

struct Counter {
    int value { 0 };
};

TEST(Entities, TheLastHandleStopsUpgradesAtOnceAndTheStateGoesAtTheNextFlush)
{
    // Declared before the fixture so that it outlives the Traced state, which writes to it when
    // destroyed.
    Trace trace;
    AppFixture fx;
    auto entity = fx.update([&](App& app) { return app.new_entity<Traced>([&](auto&) { return Traced(&trace, "a"); }); });
    auto weak = entity.downgrade();
    auto id = entity.entity_id();
    ASSERT_TRUE(weak.upgrade().has_value());
    {
        // Moves the only strong handle into a local that dies at the brace.
        auto gone = std::move(entity);
    }
    EXPECT_FALSE(weak.upgrade().has_value());
    auto app = fx.cell->borrow_mut();
    EXPECT_EQ(app->entities().state_count(), 1u);
    EXPECT_TRUE(trace.empty());
    // The empty update is here for its flush, which destroys the state that was still counted
    // above.
    app->update([](App&) {});
    EXPECT_EQ(trace, Trace({ "a destroyed" }));
    EXPECT_EQ(app->entities().state_count(), 0u);

    // The slot is reused with a new version: the old weak handle still names nothing.
    auto reused = app->new_entity<Counter>([](auto&) { return Counter {}; });
    EXPECT_EQ(reused.entity_id().index, id.index);
    EXPECT_NE(reused.entity_id().version, id.version);
    EXPECT_FALSE(weak.upgrade().has_value());
}

TEST(Entities, HandlesWithoutATableCopyAndDropAndNeverUpgrade)
{
    // The empty last argument leaves the handle without a table, so copying counts nothing and an
    // upgrade has nothing to ask.
    AnyEntity detached(EntityId { 3, 1 }, type_id<Counter>(), {});
    AnyEntity copy = detached;
    EXPECT_EQ(copy.entity_id(), detached.entity_id());
    EXPECT_FALSE(copy.downgrade().upgrade().has_value());

    std::optional<AnyWeakEntity> outliving;
    {
        AppFixture fx;
        auto entity = fx.update([](App& app) { return app.new_entity<Counter>([](auto&) { return Counter { 1 }; }); });
        outliving = entity.any().downgrade();
        EXPECT_TRUE(outliving->upgrade().has_value());
        // The strong handle is still alive here and is dropped at the brace, after its app, which
        // must be harmless.
        fx.cell.reset();
    }
    EXPECT_FALSE(outliving->upgrade().has_value());
}

TEST(Entities, UpdatesReadAndChangeTheStateAndMayCreateOtherEntities)
{
    AppFixture fx;
    auto app = fx.cell->borrow_mut();
    auto counter = app->new_entity<Counter>([](auto&) { return Counter { 1 }; });
    // Creates a second entity while the first one's state is still referenced: the value goes from
    // 1 to 2, and the new one starts at 2 * 10 = 20.
    auto inner = app->update_entity(counter, [](Counter& state, Context<Counter>& context) {
        state.value += 1;
        return context->new_entity<Counter>([&](auto&) { return Counter { state.value * 10 }; });
    });
    EXPECT_EQ(app->read(counter).value, 2);
    EXPECT_EQ(app->read(inner).value, 20);
}

TEST(Entities, SixteenThreadsCloneAndDropHandlesAndEveryEntityIsReleased)
{
    constexpr int THREADS = 16;
    constexpr int OPERATIONS = 1'000'000;
    AppFixture fx;
    std::vector<Entity<Counter>> shared;
    std::vector<std::vector<Entity<Counter>>> owned(THREADS);
    {
        // The borrow is scoped to the setup, so the threads work on handles alone with no borrow
        // of the app held.
        auto app = fx.cell->borrow_mut();
        for (int i = 0; i < 16; ++i)
            shared.push_back(app->new_entity<Counter>([&](auto&) { return Counter { i }; }));
        for (auto& mine : owned) {
            for (int i = 0; i < 4; ++i)
                mine.push_back(app->new_entity<Counter>([&](auto&) { return Counter { i }; }));
        }
    }
    std::atomic<int> failed_upgrades { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // Each thread takes over its four entities, while the shared vector is only read and must
        // not change until the join.
        threads.emplace_back([&, t, mine = std::move(owned[t])]() mutable {
            std::vector<AnyEntity> held;
            for (int i = 0; i < OPERATIONS; ++i) {
                // Every third step uses an own entity, the others a shared one shifted by the
                // thread number: thread 5 takes shared[6] at step 1 and mine[3] at step 3.
                auto const& source = (i % 3 == 0) ? mine[i % mine.size()].any() : shared[(i + t) % shared.size()].any();
                if (i % 7 == 0) {
                    // The source's strong handle exists throughout, so an upgrade failing here
                    // would mean a wrong count.
                    if (auto upgraded = source.downgrade().upgrade())
                        held.push_back(std::move(*upgraded));
                    else
                        ++failed_upgrades;
                } else {
                    held.push_back(source);
                }
                // At nine handles the oldest four go, leaving five, so clones and drops stay
                // interleaved across threads.
                if (held.size() > 8)
                    held.erase(held.begin(), held.begin() + 4);
            }
            held.clear();
            // The last handles of this thread's own entities go here, off the main thread.
            mine.clear();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed_upgrades, 0);

    auto app = fx.cell->borrow_mut();
    auto& counts = *app->entities().ref_counts();
    // The threads' 64 entities have no handles left but still count as live until a flush, giving
    // 16 + 64 = 80.
    EXPECT_EQ(counts.live_count(), 16u + THREADS * 4u);
    // One strong handle each, the one in the vector: every clone made by the threads was given
    // back.
    for (auto const& entity : shared)
        EXPECT_EQ(counts.strong_count(entity.entity_id()), 1u);
    shared.clear();
    app->update([](App&) {});
    EXPECT_EQ(counts.live_count(), 0u);
    EXPECT_EQ(app->entities().state_count(), 0u);
}

}
}

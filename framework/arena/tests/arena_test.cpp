/*
 * Exercises an arena through its public counters, handles and captured log lines: placement,
 * growth, clearing, scopes and reuse of memory. Objects that note their own destruction show when
 * a clear ran, how often and in which order. Handles are compared through their liveness flag,
 * which tells both whether they still count as alive and which arena they came from. The tests
 * that count allocations first run warm-up frames, since only a repeated frame is expected to
 * allocate nothing.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "framework/arena/arena.h"
#include "framework/value/tests/allocation_counter.h"

namespace ivra {
namespace {

// Writes its number to a shared list when destroyed.
struct Noted {
    // Null once the value was moved from.
    std::vector<int>* destroyed;
    int number;
    Noted(std::vector<int>* destroyed, int number)
        : destroyed(destroyed)
        , number(number)
    {
    }
    // Takes the list away from the source, so that of all the objects a value passes through only
    // the last one reports. Without this, the moved-from argument of `place_in_element_arena`
    // would add the number before the arena's own object is destroyed.
    Noted(Noted&& other) noexcept
        : destroyed(std::exchange(other.destroyed, nullptr))
        , number(other.number)
    {
    }
    ~Noted()
    {
        if (destroyed)
            destroyed->push_back(number);
    }
};

// Size equals alignment, so neighbours in a chunk lie 64 bytes apart without padding. It is
// trivially destructible and thus adds nothing to the drop list.
struct alignas(64) Wide {
    std::uint8_t bytes[64];
};

TEST(Arena, PlacesObjectsOneAfterAnotherAtTheirAlignment)
{
    Arena arena;
    // With a chunk that starts on a multiple of 64, the three land at offsets 0, 8 and 64: each
    // address is rounded up to the type's own alignment.
    auto* a = arena.alloc<std::uint8_t>(1);
    auto* b = arena.alloc<std::uint64_t>(2);
    auto* c = arena.alloc<Wide>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::uint64_t), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 64, 0u);
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(a), reinterpret_cast<std::uintptr_t>(b));
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(b), reinterpret_cast<std::uintptr_t>(c));
    EXPECT_EQ(arena.drop_count(), 0u) << "trivially destructible objects need no drop";
}

TEST(Arena, DestroysEveryObjectOnceInPlacementOrderAcrossChunks)
{
    std::vector<int> destroyed;
    // Small chunks force growth: at 16 bytes each, as on a 64-bit platform, 600 objects take 9600
    // bytes, more than two chunks of 4096.
    Arena arena(4096);
    std::vector<ArenaPointer<Noted>> refs;
    for (int i = 0; i < 600; ++i)
        refs.push_back(arena.alloc_ref<Noted>(&destroyed, i));
    ASSERT_GT(arena.chunk_count(), 1u);
    // Growth into new chunks moves nothing: every earlier reference still reaches its object.
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(refs[i]->number, i);
    arena.clear();
    ASSERT_EQ(destroyed.size(), 600u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(destroyed[i], i);
    // The handles outlive the clear; asking their flag is allowed, while `get()` would stop the
    // program.
    for (auto const& ref : refs)
        EXPECT_FALSE(ref.live().is_alive());
    arena.clear();
    EXPECT_EQ(destroyed.size(), 600u) << "a second clear destroys nothing again";
}

TEST(Arena, KeepsItsChunksAndStartsAgainAtTheFirst)
{
    // At most 16 objects of 64 bytes fit in 1024, so the 41 placed here need at least three
    // chunks.
    Arena arena(1024);
    auto* start = arena.alloc<Wide>();
    for (int i = 0; i < 40; ++i)
        arena.alloc<Wide>();
    auto chunks = arena.chunk_count();
    arena.clear();
    EXPECT_EQ(arena.current_chunk(), 0u);
    EXPECT_EQ(arena.chunk_count(), chunks);
    // The same address comes back because the clear rewinds the first chunk instead of replacing
    // it.
    EXPECT_EQ(arena.alloc<Wide>(), start);
}

TEST(Arena, LogsEachNewCapacityOnceAndNothingForAFrameThatReusesIt)
{
    ASSERT_TRUE(testing::capture_logs());
    // Drops lines captured earlier, as the checks below compare the whole log.
    testing::take_logs();
    Arena arena;
    auto frame = [&](int objects) {
        for (int i = 0; i < objects; ++i)
            arena.alloc<Wide>();
        arena.clear();
    };
    // 1048576 / 64 = 16384, so one object more needs a second chunk (2048kb), and twice that plus
    // one a third (3072kb).
    int per_chunk = Arena::CHUNK_SIZE / sizeof(Wide);
    frame(per_chunk + 1);
    EXPECT_EQ(testing::take_logs(), std::vector<std::string> { "TRACE ivra::arena: increased element arena capacity to 2048kb" });
    frame(per_chunk + 1);
    EXPECT_TRUE(testing::take_logs().empty());
    frame(2 * per_chunk + 1);
    EXPECT_EQ(testing::take_logs(), std::vector<std::string> { "TRACE ivra::arena: increased element arena capacity to 3072kb" });
}

TEST(Arena, DefersAClearWhileAScopeIsEntered)
{
    ASSERT_TRUE(testing::capture_logs());
    testing::take_logs();
    std::vector<int> destroyed;
    Arena arena;
    ArenaClearNeeded token(arena);
    {
        ElementArenaScope scope(arena);
        auto kept = place_in_element_arena(Noted(&destroyed, 7));
        // The scope is still entered, so this request only logs and the object stays usable.
        token.clear(arena);
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(kept->number, 7);
        // Leaving the scope without this call would log an error and break the exact comparison
        // below.
        scope.exit(arena);
    }
    EXPECT_EQ(testing::take_logs(), std::vector<std::string> { "DEBUG ivra::arena: deferring arena clear; 1 enclosing scope(s) still active" });
    // The deferred clear is not made up for when the scope ends; it has to be asked for again.
    token.clear(arena);
    EXPECT_EQ(destroyed, std::vector<int> { 7 });
}

TEST(Arena, ScopesNestAndRestoreTheThreadsArena)
{
    ASSERT_TRUE(testing::capture_logs());
    testing::take_logs();
    Arena outer;
    Arena inner;
    EXPECT_EQ(current_element_arena(), nullptr);
    {
        ElementArenaScope a(outer);
        {
            ElementArenaScope b(inner);
            EXPECT_EQ(current_element_arena(), &inner);
            // No arena is passed, so the shared flag is the proof that the innermost scope's arena
            // served the call.
            auto placed = place_in_element_arena(std::uint32_t(5));
            EXPECT_TRUE(placed.live().same_cell(inner.live()));
            b.exit(inner);
        }
        EXPECT_EQ(current_element_arena(), &outer);
        EXPECT_EQ(outer.scope_depth(), 1u);
        EXPECT_EQ(inner.scope_depth(), 0u);
        // Left without exit: the draw never asked for its clear.
    }
    EXPECT_EQ(current_element_arena(), nullptr);
    // One line only: `b` called exit, `a` did not.
    EXPECT_EQ(testing::take_logs(),
        std::vector<std::string> { "ERROR ivra::window: ElementArenaScope dropped without calling exit(); the arena clear for this draw was never requested" });
}

TEST(Arena, ServesAllocationsOutsideAScopeFromTheThreadsOwnArena)
{
    auto first = place_in_element_arena(std::uint64_t(1));
    auto second = place_in_element_arena(std::uint64_t(2));
    // Equal cells mean that both objects came from one arena, with no clear between them that gave
    // it a new flag.
    EXPECT_TRUE(first.live().same_cell(second.live()));
    EXPECT_EQ(*first + *second, 3u);
}

TEST(Arena, SteadyFrameOfFiveThousandObjectsAllocatesNothing)
{
    std::vector<int> destroyed;
    // Reserved up front, and `clear()` keeps the capacity, so the list itself adds nothing to the
    // count.
    destroyed.reserve(5000);
    Arena arena;
    auto frame = [&] {
        ElementArenaScope scope(arena);
        for (int i = 0; i < 5000; ++i)
            place_in_element_arena(Noted(&destroyed, i));
        scope.exit(arena);
        arena.clear();
        destroyed.clear();
    };
    // The warm-up frame pays for the chunk and for the growth of the drop list; the counter starts
    // after it.
    frame();
    ivra_test::AllocationCounter counter;
    frame();
    EXPECT_EQ(counter.allocations(), 0u);
}

}
}

namespace ivra {
namespace {

TEST(Arena, AHandleKeptOverClearsStaysRefusedWhileSteadyClearsAllocateNothing)
{
    Arena arena;
    // A handle from frame 0 and the one from the frame before are kept across each clear, so
    // every clear must retire a flag someone still holds.
    auto kept = arena.alloc_ref<int>(0);
    // Optional because a handle has no empty state of its own.
    std::optional<ArenaPointer<int>> previous;
    auto frame = [&](int n) {
        arena.clear();
        // Assigned after the clear, so the last frame's handle still holds its share while the
        // clear runs and lets go only here.
        previous = arena.alloc_ref<int>(n);
    };
    // Two warm-up frames: the first clear retires the flag that `kept` holds, the second the one
    // from frame 1, whose last share then goes and frees that cell for later clears.
    frame(1);
    frame(2);
    ivra_test::AllocationCounter counter;
    for (int n = 3; n < 10; ++n) {
        frame(n);
        EXPECT_FALSE(kept.live().is_alive()) << "frame " << n;
        EXPECT_TRUE(previous->live().is_alive()) << "frame " << n;
        // A cell still held by an old handle must not be reused, or that handle would look alive
        // again.
        EXPECT_FALSE(previous->live().same_cell(kept.live()));
    }
    if (ivra_test::AllocationCounter::available()) {
        EXPECT_EQ(counter.allocations(), 0u) << "a retired flag's cell serves a later clear";
    }
}

}
}

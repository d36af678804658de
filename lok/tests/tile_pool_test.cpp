#include <gtest/gtest.h>

#include "lok/client/tile_pool.h"

// The slots of the memory shared with the worker, without a worker: where each lies, when it
// comes back, and that the memory stays mapped while a slot is held.
namespace ulvo_lok::client {
namespace {

constexpr std::size_t UNIT = TilePool::UNIT;
constexpr std::size_t STAGING = 3 * UNIT;

std::shared_ptr<TilePool> pool_of(std::size_t units)
{
    return TilePool::make(ulvo_ipc::SharedBuffer::create(STAGING + units * UNIT).value(), STAGING);
}

TEST(TilePool, GivesTheLowestFreeRunAndTakesASlotBackWithItsLastHolder)
{
    auto pool = pool_of(8);
    auto const* memory = pool->staging().data();
    auto a = pool->take(1).value();
    auto b = pool->take(UNIT + 1).value();
    auto c = pool->take(UNIT).value();
    EXPECT_EQ(a.offset, STAGING);
    EXPECT_EQ(b.offset, STAGING + UNIT);
    EXPECT_EQ(c.offset, STAGING + 3 * UNIT);
    EXPECT_EQ(a.bytes.span().data(), memory + a.offset);
    EXPECT_EQ(b.bytes.size, UNIT + 1);
    EXPECT_EQ(pool->free_units(), 4u);

    auto copy = a.bytes;
    a = {};
    EXPECT_EQ(pool->free_units(), 4u) << "a copy still holds the slot";
    copy = {};
    EXPECT_EQ(pool->free_units(), 5u);
    EXPECT_FALSE(pool->take(5 * UNIT)) << "five units are free, but not in one run";
    EXPECT_EQ(pool->take(UNIT)->offset, STAGING) << "a slot let go at once comes back";
    EXPECT_FALSE(pool->take(0));
    b = {};
    auto long_run = pool->take(3 * UNIT);
    ASSERT_TRUE(long_run);
    EXPECT_EQ(long_run->offset, STAGING);
}

TEST(TilePool, AHeldSlotKeepsTheMemoryAfterThePoolIsLetGo)
{
    auto pool = pool_of(2);
    auto slot = pool->take(UNIT).value();
    std::weak_ptr<TilePool> gone = pool;
    pool.reset();
    EXPECT_FALSE(gone.expired());
    // Writable as the worker writes it; read back through the held bytes after the pool's owner went.
    auto* bytes = const_cast<std::uint8_t*>(slot.bytes.span().data());
    std::fill_n(bytes, UNIT, std::uint8_t { 0xAB });
    EXPECT_EQ(slot.bytes.span()[UNIT - 1], 0xAB);
    slot = {};
    EXPECT_TRUE(gone.expired());
}

}
}

#include <atomic>

#include <gtest/gtest.h>

#include "framework/app/tests/app_fixture.h"

namespace ivra {
namespace {

std::atomic<int> g_loads { 0 };

// Every source hashes alike, so only comparing the sources keeps them apart. Negative sources fail.
struct Doubled {
    using Source = int;
    using Output = base::Result<int>;
    static std::uint64_t hash(int) { return 7; }
    static Task<Output> load(int source)
    {
        ++g_loads;
        if (source < 0)
            co_return std::unexpected(base::Error::invalid_data("negative"));
        co_return source * 2;
    }
};

Task<Doubled::Output> wait(SharedTask<Doubled::Output> task)
{
    co_return co_await task;
}

TEST(AssetCache, LoadsEachSourceOnceAndRetriesAFailedLoad)
{
    testing::AppFixture fx;
    auto app = fx.cell->borrow_mut();
    auto const& executor = app->background_executor();
    g_loads = 0;

    auto first = app->fetch_asset<Doubled>(21);
    auto again = app->fetch_asset<Doubled>(21);
    auto other = app->fetch_asset<Doubled>(5);
    EXPECT_TRUE(first == again);
    EXPECT_FALSE(first == other);
    EXPECT_EQ(executor.block(wait(first)), 42);
    EXPECT_EQ(executor.block(wait(again)), 42);
    EXPECT_EQ(executor.block(wait(other)), 10);
    EXPECT_EQ(g_loads, 2);

    auto failed = app->fetch_asset<Doubled>(-1);
    EXPECT_FALSE(executor.block(wait(failed)).has_value());
    auto retried = app->fetch_asset<Doubled>(-1);
    EXPECT_FALSE(failed == retried);
    EXPECT_FALSE(executor.block(wait(retried)).has_value());
    EXPECT_EQ(g_loads, 4);
    EXPECT_TRUE(app->fetch_asset<Doubled>(21) == first);
}

}
}

/*
 * Pins down how load_memory_limit picks the memory a load may use and the text that says why. The
 * limit is 1000 times the file's size, kept between 1024 MiB and the budget, with the memory held
 * before the load added on top but still within the budget. A budget set through
 * ULVO_LOK_MEMORY_MB replaces all of that.
 */
#include <gtest/gtest.h>

#include "lok/worker/load_guard.h"

namespace ulvo_lok::worker {
namespace {

constexpr std::uint64_t MIB = 1024 * 1024;
// The 64-bit type matters: 12 * GIB is 12884901888, too large for 32 bits.
constexpr std::uint64_t GIB = 1024 * MIB;

TEST(LoadMemoryLimit, FollowsTheFileBetweenTheLeastALoadGetsAndHalfTheMachine)
{
    LoadBudget const half_of_24 { 12 * GIB, false, std::chrono::seconds(90) };
    LoadBudget const half_of_2 { GIB, false, std::chrono::seconds(90) };
    LoadBudget const set { 1536 * MIB, true, std::chrono::seconds(90) };
    struct Case {
        LoadBudget budget;
        std::optional<std::uint64_t> file_bytes;
        std::uint64_t limit;
        std::string chosen;
    };
    // The rows sit on the edges. GIB / 1000 is 1073741, and 1000 times that falls short of 1 GiB,
    // so the minimum holds; one byte more gives 1073742000 and passes it. 12 * GIB / 1000 rounds
    // down to 12884901 and already gets the whole budget. For 2^62 bytes the product would wrap in
    // 64 bits, yet the budget must come out. An unknown size gets the budget too.
    for (auto const& [budget, file_bytes, limit, chosen] : std::initializer_list<Case> {
             { half_of_24, 787, GIB, "1024 MiB, the least a load gets" },
             { half_of_24, 0, GIB, "1024 MiB, the least a load gets" },
             { half_of_24, GIB / 1000, GIB, "1024 MiB, the least a load gets" },
             { half_of_24, GIB / 1000 + 1, 1073742000, "1000 times its file of 1073742 bytes" },
             { half_of_24, 10'000'000, 10'000'000'000, "1000 times its file of 10000000 bytes" },
             { half_of_24, 12 * GIB / 1000, 12 * GIB, "half the machine's memory" },
             { half_of_24, 2 * GIB, 12 * GIB, "half the machine's memory" },
             { half_of_24, std::uint64_t { 1 } << 62, 12 * GIB, "half the machine's memory" },
             { half_of_24, std::nullopt, 12 * GIB, "half the machine's memory" },
             { half_of_2, 787, GIB, "half the machine's memory" },
             { set, 787, 1536 * MIB, "set by ULVO_LOK_MEMORY_MB" },
             { set, 10'000'000, 1536 * MIB, "set by ULVO_LOK_MEMORY_MB" },
             { set, std::nullopt, 1536 * MIB, "set by ULVO_LOK_MEMORY_MB" },
         }) {
        auto got = load_memory_limit(budget, file_bytes);
        EXPECT_EQ(got.bytes, limit) << file_bytes.value_or(0);
        EXPECT_EQ(got.chosen, chosen) << file_bytes.value_or(0);
    }
}

// A document already open keeps what it holds: a small file opened beside a large workbook gets its
// own room on top, within the same budget, so the workbook never costs the worker.
TEST(LoadMemoryLimit, AddsWhatTheWorkerHeldBeforeTheLoad)
{
    LoadBudget const half_of_24 { 12 * GIB, false, std::chrono::seconds(90) };
    LoadBudget const set { 1536 * MIB, true, std::chrono::seconds(90) };
    struct Case {
        LoadBudget budget;
        std::uint64_t file_bytes;
        std::uint64_t held;
        std::uint64_t limit;
        std::string chosen;
    };
    // With 3 GiB held, 1 + 3 = 4 GiB fits the budget; with 11 GiB, 1 + 11 reaches 12 and the
    // budget is named instead. Less than a whole MiB held adds nothing, and the 2 GiB file reaches
    // the budget by itself, so its text leaves the held memory out.
    for (auto const& [budget, file_bytes, held, limit, chosen] : std::initializer_list<Case> {
             { half_of_24, 787, MIB - 1, GIB, "1024 MiB, the least a load gets" },
             { half_of_24, 787, 3 * GIB, 4 * GIB, "1024 MiB, the least a load gets, and the 3072 MiB held before the load" },
             { half_of_24, 10'000'000, GIB, 10'000'000'000 + GIB, "1000 times its file of 10000000 bytes, and the 1024 MiB held before the load" },
             { half_of_24, 787, 11 * GIB, 12 * GIB, "half the machine's memory, with 11264 MiB held before the load" },
             { half_of_24, 2 * GIB, 3 * GIB, 12 * GIB, "half the machine's memory" },
             { set, 787, 3 * GIB, 1536 * MIB, "set by ULVO_LOK_MEMORY_MB" },
         }) {
        auto got = load_memory_limit(budget, file_bytes, held);
        EXPECT_EQ(got.bytes, limit) << held;
        EXPECT_EQ(got.chosen, chosen) << held;
    }
}

}
}

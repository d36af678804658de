/*
 * Checks that give_way_to_frames() holds a marked thread while any DrawingFrame lives and lets
 * unmarked threads straight through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "base/bulk_work.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(BulkWork, AThreadOfBulkWorkGoesOnOnlyOnceTheLastFrameEnds)
{
    std::optional<DrawingFrame> first(std::in_place), second(std::in_place);
    std::promise<void> passed;
    auto gone_on = passed.get_future();
    // Declared after the promise and the frames, so its join comes before they are destroyed.
    std::jthread bulk([&] {
        mark_bulk_thread();
        give_way_to_frames();
        passed.set_value();
    });
    // This wait must run out to pass, so it is short; the 30 s one below is only a limit for a
    // slow machine.
    EXPECT_EQ(gone_on.wait_for(100ms), std::future_status::timeout) << "went on while two frames were drawn";
    first.reset();
    EXPECT_EQ(gone_on.wait_for(100ms), std::future_status::timeout) << "went on while a frame was drawn";
    second.reset();
    EXPECT_EQ(gone_on.wait_for(30s), std::future_status::ready);
}

TEST(BulkWork, OtherThreadsNeverWaitForAFrame)
{
    DrawingFrame frame;
    // The thread that draws, then one of its own: neither is marked.
    give_way_to_frames();
    std::promise<void> passed;
    std::jthread other([&] {
        give_way_to_frames();
        passed.set_value();
    });
    EXPECT_EQ(passed.get_future().wait_for(30s), std::future_status::ready);
}

}
}

#include <gtest/gtest.h>

#include "framework/platform/x11/frame_pacer.h"

using ivra::platform::x11::FramePacer;
using namespace std::chrono_literals;

namespace {

// When each of `count` frames, asked for back to back from `start`, begins.
std::vector<FramePacer::Clock::duration> starts(FramePacer& pacer, FramePacer::Clock::time_point start, int count)
{
    std::vector<FramePacer::Clock::duration> begun;
    auto now = start;
    for (int i = 0; i < count; ++i) {
        now += pacer.delay(now);
        pacer.started(now);
        begun.push_back(now - start);
    }
    return begun;
}

}

TEST(FramePacer, AQuietWindowDrawsABurstAtOnceThenOneFramePerInterval)
{
    FramePacer pacer;
    auto start = FramePacer::Clock::time_point {} + 10s;
    auto begun = starts(pacer, start, 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(begun[std::size_t(i)], 0ns) << "frame " << i;
    for (int i = 4; i < 8; ++i) {
        double milliseconds = std::chrono::duration<double, std::milli>(begun[std::size_t(i)]).count();
        EXPECT_NEAR(milliseconds, (i - 3) * 16.667, 0.01) << "frame " << i;
    }
}

TEST(FramePacer, CreditComesBackOneFramePerIntervalUpToTheBurst)
{
    FramePacer pacer;
    auto start = FramePacer::Clock::time_point {} + 10s;
    starts(pacer, start, 4);
    auto later = start + FramePacer::INTERVAL * 2;
    auto again = starts(pacer, later, 3);
    EXPECT_EQ(again[0], 0ns);
    EXPECT_EQ(again[1], 0ns);
    EXPECT_GT(again[2], 0ns) << "two intervals give back two frames";
    auto much_later = later + 10s;
    auto burst = starts(pacer, much_later, 5);
    EXPECT_EQ(burst[3], 0ns);
    EXPECT_GT(burst[4], 0ns) << "a long rest gives back no more than the burst";
}

TEST(FramePacer, AFrameThatGaveNothingCostsNoCredit)
{
    FramePacer pacer;
    auto start = FramePacer::Clock::time_point {} + 10s;
    // A pointer's frames, each showing nothing, a millisecond apart: none waits, and none takes
    // from the frame after them.
    auto now = start;
    for (int i = 0; i < 40; ++i, now += 1ms) {
        EXPECT_EQ(pacer.delay(now), 0ns) << "frame " << i;
        pacer.started(now);
        pacer.drew(0);
    }
    auto shown = starts(pacer, now, 5);
    EXPECT_EQ(shown[3], 0ns);
    EXPECT_GT(shown[4], 0ns) << "frames that show something keep to the burst";
}

TEST(FramePacer, AFramePaysForTheShareOfTheWindowItDrew)
{
    FramePacer pacer;
    auto now = FramePacer::Clock::time_point {} + 10s;
    // A page scrolled: the whole window once, then its tiles an eighth of the window at a time,
    // none of them waiting behind the first.
    EXPECT_EQ(pacer.delay(now), 0ns);
    pacer.started(now);
    pacer.drew(1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pacer.delay(now), 0ns) << "tile frame " << i;
        pacer.started(now);
        pacer.drew(0.125);
    }
    // What they left is one more whole frame; the one after it waits an interval.
    EXPECT_EQ(pacer.delay(now), 0ns);
    pacer.started(now);
    pacer.drew(1);
    EXPECT_EQ(pacer.delay(now), FramePacer::INTERVAL);
}

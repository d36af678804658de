#pragma once

#include <algorithm>
#include <chrono>

namespace ivra::platform::x11 {

// How soon a window may draw its next frame. Frames keep to one per display interval on average,
// but a window that has been quiet may draw a few at once: one keystroke brings the caret, then
// the typed character's tile, a few milliseconds apart, and the tile must not wait for the next
// interval. Credit for one frame comes back each interval, up to the burst.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds INTERVAL { 16'666'667 };
    static constexpr double BURST = 4;

    // How long a frame asked for now waits.
    Clock::duration delay(Clock::time_point now)
    {
        refill(now);
        if (m_credit >= 1)
            return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(INTERVAL * (1 - m_credit));
    }

    // A frame starts now.
    void started(Clock::time_point now)
    {
        refill(now);
        m_credit = std::max(0.0, m_credit - 1);
    }

    // The frame that started last drew `share` of the window (0 for nothing, 1 for all of it) and
    // asked for no other: it pays for that share alone. Drawing in software costs by the pixels,
    // and a page that fills in a few tiles at a time draws a tile's worth in each frame: the
    // frames that bring its tiles, and the one that completes it, must not wait for an interval
    // behind the frame that drew the whole scrolled window. A pointer moving over the window asks
    // for frames that draw nothing all the time, and those pay nothing.
    void drew(double share) { m_credit = std::min(BURST, m_credit + 1 - std::clamp(share, 0.0, 1.0)); }

private:
    void refill(Clock::time_point now)
    {
        if (now > m_refilled)
            m_credit = std::min(BURST, m_credit + std::chrono::duration<double>(now - m_refilled) / INTERVAL);
        m_refilled = std::max(m_refilled, now);
    }

    double m_credit = BURST;
    Clock::time_point m_refilled {};
};

}

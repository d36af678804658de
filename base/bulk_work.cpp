#include "base/bulk_work.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace base {

namespace {

std::atomic<int> g_frames_drawing { 0 };
thread_local bool t_bulk = false;

}

DrawingFrame::DrawingFrame()
{
    g_frames_drawing.fetch_add(1, std::memory_order_relaxed);
}

DrawingFrame::~DrawingFrame()
{
    g_frames_drawing.fetch_sub(1, std::memory_order_relaxed);
}

void mark_bulk_thread()
{
    t_bulk = true;
}

void give_way_to_frames()
{
    if (!t_bulk)
        return;
    // Looked at again after a short sleep rather than woken when the frame ends: waking them would
    // cost the frame's thread a system call for every waiting thread and put them back on the
    // processors just as the next frame's GL threads want them.
    while (g_frames_drawing.load(std::memory_order_relaxed) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}

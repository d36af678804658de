#pragma once

namespace base {

// Frames first: bulk work (decoding images for later frames) runs on threads marked as bulk, and
// such a thread stops at its next `give_way_to_frames` for as long as any frame is being drawn.
// The GL draws a frame on threads of its own that all meet before the frame goes on, so a single
// one of them kept waiting for a processor delays the whole frame. Woken onto a processor that ran
// bulk work, even at the idle policy, such a thread waited over 0.3 ms in one wake-up in twelve,
// 1.7 ms on average; a processor whose bulk thread sleeps is free at once.
//
// Held while a frame is drawn; frames on several threads may overlap.
class DrawingFrame {
public:
    DrawingFrame();
    ~DrawingFrame();
    DrawingFrame(DrawingFrame const&) = delete;
    DrawingFrame& operator=(DrawingFrame const&) = delete;
};

// From now on the calling thread gives way to frames.
void mark_bulk_thread();

// Called between steps of bulk work, where the caller holds nothing that a frame may need (a row of
// pixels, a block of a file read): on a bulk thread, returns once no frame is being drawn; on any
// other thread at once, so a thread that draws a frame and decodes never waits for itself.
void give_way_to_frames();

}

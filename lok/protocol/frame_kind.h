#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "ipc/frame.h"

// The kinds of frame between the program and its worker: one per request, the event snapshot and
// the two reply kinds. The numbers are the wire's; a number no kind names is answered as unknown.
namespace ulvo_lok::protocol {

enum class FrameKind : std::uint8_t {
    Version = 1,
    Open = 2,
    Size = 3,
    SaveAs = 4,
    Close = 5,
    Shutdown = 6,
    Probe = 7,
    Mouse = 8,
    // Refused by every build the program ships: running a document's macro is a development probe.
    MacroProbe = 10,
    Key = 11,
    PaintTile = 12,
    // The worker's state snapshot of one document (id 0), never a request.
    Event = 13,
    RunAction = 14,
    TextInput = 15,
    Copy = 16,
    Paste = 17,
    Cut = 18,
    CommandValues = 19,
    PartRectangles = 20,
    GraphicSelection = 21,
    ExportPdf = 22,
    Parts = 23,
    SetPart = 24,
    SetViewArea = 25,
    SelectedText = 26,
    SetAuthor = 27,
    CompleteFunction = 28,
    OpenText = 29,
    SaveCsv = 30,
    // A whole part painted at a given pixel size (a slide's preview).
    PaintPart = 31,
    CheckRevision = 33,
    Revision = 34,
    // The next piece of a layer bitmap too large for one frame.
    LayerPiece = 35,
    Step = 36,
    // A tile painted into the memory the program shares with its worker; the reply holds only the
    // invalidation count. A worker without that memory refuses it and `PaintTile` serves.
    PaintTileShared = 37,
    // The commands whose states come with each context menu the engine asks to show over the
    // document, read after the engine has handled what brought the menu.
    MenuStates = 38,

    ReplyOk = 100,
    ReplyError = 101,
};

// The byte a kind travels as.
constexpr std::uint8_t wire(FrameKind kind)
{
    return std::to_underlying(kind);
}

// A frame's kind; a number no kind names stays as it came, for the worker to refuse.
constexpr FrameKind kind_of(ulvo_ipc::Frame const& frame)
{
    return static_cast<FrameKind>(frame.kind);
}

// The environment variable that tells the worker the descriptor number of the shared tile memory.
inline constexpr char const* SHARED_TILES_FD_ENV = "ULVO_LOK_TILE_FD";
// The size of the shared tile memory: a 1024 x 1024 tile's staging room at its start, then as
// much again as the view caches, given out in slots a tile each. Only the pages tiles touch take
// memory.
inline constexpr std::size_t SHARED_TILE_STAGING = std::size_t { 1024 } * 1024 * 4;
inline constexpr std::size_t SHARED_TILE_BYTES = SHARED_TILE_STAGING + std::size_t { 64 } * 1024 * 1024;
// What a worker answers `PaintTileShared` with when it has no shared tile memory.
inline constexpr char const* NO_SHARED_TILES = "no shared tile buffer";

}

// Logs and refusals name a kind by its number, the one thing both ends and a reader of the wire share.
template<>
struct fmt::formatter<ulvo_lok::protocol::FrameKind> : fmt::formatter<unsigned> {
    template<typename Context>
    auto format(ulvo_lok::protocol::FrameKind kind, Context& ctx) const
    {
        return fmt::formatter<unsigned>::format(ulvo_lok::protocol::wire(kind), ctx);
    }
};

#pragma once

#include <cstdint>

// Frame kinds between the program and its worker: one per request, the event snapshot and the
// two reply kinds.
namespace ulvo_lok::client::frame_kind {

inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::uint8_t OPEN = 2;
inline constexpr std::uint8_t SIZE = 3;
inline constexpr std::uint8_t SAVE_AS = 4;
inline constexpr std::uint8_t CLOSE = 5;
inline constexpr std::uint8_t SHUTDOWN = 6;
inline constexpr std::uint8_t PROBE = 7;
inline constexpr std::uint8_t MOUSE = 8;
inline constexpr std::uint8_t KEY = 11;
inline constexpr std::uint8_t PAINT_TILE = 12;
// The worker's state snapshot of one document (id 0), never a request.
inline constexpr std::uint8_t EVENT = 13;
inline constexpr std::uint8_t RUN_ACTION = 14;
inline constexpr std::uint8_t TEXT_INPUT = 15;
inline constexpr std::uint8_t COPY = 16;
inline constexpr std::uint8_t PASTE = 17;
inline constexpr std::uint8_t CUT = 18;
inline constexpr std::uint8_t COMMAND_VALUES = 19;
inline constexpr std::uint8_t PART_RECTANGLES = 20;
inline constexpr std::uint8_t GRAPHIC_SELECTION = 21;
inline constexpr std::uint8_t EXPORT_PDF = 22;
inline constexpr std::uint8_t PARTS = 23;
inline constexpr std::uint8_t SET_PART = 24;
inline constexpr std::uint8_t SET_VIEW_AREA = 25;
inline constexpr std::uint8_t SELECTED_TEXT = 26;
inline constexpr std::uint8_t SET_AUTHOR = 27;
inline constexpr std::uint8_t COMPLETE_FUNCTION = 28;
inline constexpr std::uint8_t OPEN_TEXT = 29;
inline constexpr std::uint8_t SAVE_CSV = 30;
inline constexpr std::uint8_t CHECK_REVISION = 33;
inline constexpr std::uint8_t REVISION = 34;
inline constexpr std::uint8_t STEP = 36;
// A tile painted into the memory the program shares with its worker; the reply holds only the
// invalidation count. A worker without that memory refuses it and kind 12 serves.
inline constexpr std::uint8_t PAINT_TILE_SHARED = 37;

inline constexpr std::uint8_t REPLY_OK = 100;
inline constexpr std::uint8_t REPLY_ERROR = 101;

// The environment variable that tells the worker the descriptor number of the shared tile memory.
inline constexpr char const* SHARED_TILES_FD_ENV = "ULVO_LOK_TILE_FD";
// What a worker answers kind 37 with when it has no shared tile memory.
inline constexpr char const* NO_SHARED_TILES = "no shared tile buffer";

}

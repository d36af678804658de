#pragma once

#include <cstdint>

// What the worker answers an open with when it refuses the file itself, before or in place of the
// engine, and what the program asks of an open.
namespace ulvo_lok::protocol {

inline constexpr char const* NOT_FOUND = "not found";
inline constexpr char const* UNREADABLE = "permission denied";
inline constexpr char const* NOT_A_FILE = "not a file";
// The engine knows no format for the file, or gave nothing for it.
inline constexpr char const* UNREADABLE_FORMAT = "the file is damaged or not in a format this program reads";
inline constexpr char const* NOT_A_SHEET = "the file is not a spreadsheet";
// The load passed its memory or time; the worker ends after this answer.
inline constexpr char const* TOO_LARGE = "the file is too large or damaged to open";

// The third field of an open request (absent from older programs: any).
enum class Wanted : std::uint64_t {
    Any = 0,
    Spreadsheet = 1,
};

}

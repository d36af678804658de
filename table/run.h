#pragma once

#include <span>

#include "lok/protocol/open_refusals.h"

namespace ulvo_table {

// With the program's arguments: becomes the app's single instance (or hands the files to the
// running one and returns 0), opens the spreadsheet window on the desktop's display with the files
// as tabs and runs until the window closes. A first file the engine cannot open, or not of the
// `wanted` kind, ends the program through the start-up failure, after the worker is gone; a later
// one is said in a notice.
int run(std::span<char const* const> argv, ulvo_lok::protocol::Wanted wanted = ulvo_lok::protocol::Wanted::Spreadsheet);

}

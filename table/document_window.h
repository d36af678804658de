#pragma once

#include <filesystem>
#include <span>

#include "lok/protocol/open_refusals.h"

// The one window the program opens for now: the documents from the command line and from later
// launches, the newest shown live.
namespace ulvo_table {

// With the program's arguments: becomes the app's single instance (or hands the files to the
// running one and returns 0), opens the first file in a window on the desktop's display and runs
// until the window closes. A first file the engine cannot open, or not of the `wanted` kind, ends
// the program through the start-up failure, after the worker is gone; a later one is logged.
int run_document_window(std::span<char const* const> argv, ulvo_lok::protocol::Wanted wanted = ulvo_lok::protocol::Wanted::Spreadsheet);

}

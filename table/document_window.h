#pragma once

#include <filesystem>

#include "lok/protocol/open_refusals.h"

// The one window the program opens for now: a document from the command line, shown live.
namespace ulvo_table {

// Opens `file` in a window on the desktop's display and runs until the window closes. A file the
// engine cannot open, or not of the `wanted` kind, ends the program through the start-up failure,
// after the worker is gone.
int run_document_window(std::filesystem::path const& file, ulvo_lok::protocol::Wanted wanted = ulvo_lok::protocol::Wanted::Spreadsheet);

}

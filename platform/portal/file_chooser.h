#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file_chooser.h"

// The desktop portal's file panel (org.freedesktop.portal.FileChooser): each question is one
// conversation on a thread of its own with its own session bus connection, so the asking thread
// never waits; its answer arrives through the returned receiver.
namespace ulvo_platform::portal {

std::shared_ptr<base::FileChooser> file_chooser();

// The local path a "file://" URI names, for every reader of them (a panel's answer, the system's
// open requests, the engine's lock files): an empty or "localhost" host, an absolute path, each
// "%" followed by exactly two hexadecimal digits. None for any other URI, a broken escape, an
// escape that decodes to a NUL, which no path can hold, and a URI with a query or a fragment: a
// "?" or "#" that belongs to a file's name is escaped, so a bare one ends the path and says the URI
// means more than a file. The bytes need not be valid text.
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

}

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

// The local path a panel's answer names: only an absolute "file://" URI (an empty or "localhost"
// host) whose percent escapes are whole and spell no NUL byte; none for anything else.
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

}

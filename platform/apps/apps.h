#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/app_kind.h"

// The family's programs are installed side by side: a sibling is found from where the running
// program lies, started on its own, and finished outputs go to the desktop's handler.
namespace ulvo_platform::apps {

// Where the member may be installed, relative to the running program's path, most likely first.
std::vector<std::filesystem::path> candidates(std::filesystem::path const& program, AppKind kind);

// The first candidate that is a regular file (links followed).
base::Result<std::optional<std::filesystem::path>> find(AppKind kind);
bool is_installed(AppKind kind);

// Starts the member with the arguments and lets it run on; "UlvoPDF is not installed" when it is
// nowhere to be found.
base::Result<void> launch(AppKind kind, std::vector<std::string> const& arguments);

// Hands a finished file to the desktop's default handler and waits for xdg-open to end.
base::Result<void> open_output(std::filesystem::path const& path);

// An export is opened by the family's PDF app when it is a PDF and that app is installed, else as
// any other output.
base::Result<void> open_export(std::filesystem::path const& path);

}

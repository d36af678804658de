#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"
#include "platform/app_kind.h"

namespace ulvo_platform::storage {

// The folder functions only build paths; whoever writes into a folder creates it.

// HOME when set and not empty, else the account database's home of the real user.
std::optional<std::filesystem::path> home_dir();
// XDG_DATA_HOME when it is absolute, else "~/.local/share"; "no home directory" without a home.
base::Result<std::filesystem::path> data_dir();
// "<data>/UlvoOffice", shared by the whole family.
base::Result<std::filesystem::path> product_dir();
// "<data>/UlvoOffice/<program name>".
base::Result<std::filesystem::path> app_dir(AppKind kind);
// ULVO_OMARCHY_DIR taken as it stands, else "~/.local/state/omarchy/current" when it is a folder.
std::optional<std::filesystem::path> omarchy_theme_dir();

// Creates a folder and its missing parents, each readable by this user alone (0700): the family's
// folders hold documents' recovery points, logs with paths in them and the engine's copies of open
// documents. Folders that exist are left as they are.
base::Result<void> create_dirs(std::filesystem::path const& folder);
// The app's folder, made with `create_dirs`; the product folder and the app's own are also
// tightened to 0700 when an earlier version left them open to others. One that another user owns
// is refused.
base::Result<std::filesystem::path> create_app_dir(AppKind kind);

}

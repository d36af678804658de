#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "lok/client/lok_client.h"
#include "lok/view/engine.h"
#include "office/files/document_profile.h"
#include "office/open/source.h"

// The background half of an opening: everything up to an engine document, with the worker lock
// held only for the engine's own requests.
namespace ulvo_office::open {

struct EngineOpened {
    ulvo_lok::client::LokDoc doc;
    ulvo_lok::view::SizeRead info;
    // The engine's ".uno:Undo" command values right after the load.
    std::string undo;
    bool macros { false };
    // The engine keeps the document read-only: another program holds the file's lock, or the file
    // cannot be written.
    bool read_only { false };
};

// Writes converted text for an import: created or emptied, private to this user (0600) whatever
// the umask, never through a link.
base::Result<void> write_import_copy(std::filesystem::path const& target, std::string const& bytes);

// Background thread. The import's copy is written first, a stale engine lock of this program
// removed (for a file), and then, under the worker lock, the engine opens it and its size, pages
// and undo state are read, while the file is checked for macros beside it. A password is wiped
// once sent. A document the engine opened and whose reads or macro check failed is closed again.
// The window shows sheets; the program's start may ask for any kind the engine reads.
base::Result<EngineOpened> engine_open(ulvo_lok::client::SharedClient const& worker, files::DocumentProfile const& profile,
    OpenSource& source, ulvo_lok::protocol::Wanted wanted = ulvo_lok::protocol::Wanted::Spreadsheet);

// Background thread. After a failed opening of a copy: its work folder goes, so a plaintext copy
// does not outlive the attempt; only a "doc-<n>" folder right under the work root is removed, and
// no link is followed.
void remove_failed_copy(std::filesystem::path const& work_root, OpenSource const& source);

}

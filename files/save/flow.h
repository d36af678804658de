#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "files/save/atomic.h"
#include "files/session/session.h"

namespace ulvo_files::save {

struct Saved {
    DiskStamp stamp;
    std::filesystem::path target;
    std::optional<std::filesystem::path> backup;
};
struct Conflict { };
struct Refused {
    session::SaveState state;
};
struct Failed {
    base::Error error;
};
using SaveOutcome = std::variant<Saved, Conflict, Refused, Failed>;

// A plain save (also autosave and save before closing) to the session's own file.
SaveOutcome save_to_path(session::Session& session, std::string_view bytes);
// Save as.
SaveOutcome save_to_new_path(session::Session& session, std::filesystem::path const& path, std::string_view bytes);
// The user keeps the local edits over an external change.
SaveOutcome save_keeping_local(session::Session& session, std::string_view bytes);

SaveOutcome save_unless_changed(session::Session& session, std::filesystem::path const& target, std::string_view bytes, bool non_atomic);
SaveOutcome run_save(session::Session& session, std::filesystem::path const& target, std::string_view bytes, bool non_atomic, bool keep_local);

}

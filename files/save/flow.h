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

// The same saves in three steps, so that the write and its flush leave the thread that owns the
// session: the checks and the session's ticket, then the write anywhere, then the outcome back
// into the session. Nothing but the begun record crosses threads.
enum class SaveKind { OwnFile,
    KeepLocal,
    NewPath };
struct Begun {
    session::SaveTicket ticket;
    std::filesystem::path target;
    bool non_atomic { false };
    std::uint64_t revision { 0 };
};
// The owning thread. An outcome when the save ends before writing (a conflict, a refusal, a
// target that cannot be resolved); `new_path` only for `NewPath`.
std::variant<Begun, SaveOutcome> begin_write(session::Session& session, SaveKind kind, std::filesystem::path const& new_path = {});
// Any thread.
base::Result<KeptWrite> write_begun(Begun const& begun, std::string_view bytes);
// The owning thread, with what `write_begun` returned.
SaveOutcome finish_write(session::Session& session, Begun const& begun, base::Result<KeptWrite> written);

}

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "files/save/disk_stamp.h"

namespace ulvo_files::session {

using save::DiskStamp;

enum class SaveState { Loading,
    LoadFailed,
    Saved,
    Dirty,
    Saving,
    ReadOnly,
    ExternalModified,
    SaveFailed };

// "loading", "load-failed", "saved", ...
std::string_view state_name(SaveState state);

// Whether the state alone means work the file lacks: every state but saved and read-only. A
// document the engine holds read-only has edits only as a saved one has them, in the engine's
// modified flag and the input not yet served; counted as edited, an untouched one showed
// "Edited" and its close asked to save changes that were never made.
inline bool unsaved_by_state(SaveState state) { return state != SaveState::Saved && state != SaveState::ReadOnly; }

// Handed out when a save begins and given back when it ends.
struct SaveTicket {
    std::uint64_t id;
    std::uint64_t epoch;
    std::uint64_t revision;
    bool operator==(SaveTicket const&) const = default;
};

enum class Finish { Done,
    Stale };

// What one open document knows of its file: the file as last loaded or saved, how far its edits
// have got, a running save, and an external change nobody has decided about yet.
struct Session {
    std::optional<SaveTicket> running;
    std::optional<DiskStamp> stamp;
    std::optional<std::filesystem::path> path;
    std::uint64_t epoch { 0 };
    std::uint64_t revision { 0 };
    std::uint64_t saved_revision { 0 };
    std::uint64_t next_ticket { 0 };
    bool conflict { false };
    bool load_running { false };
    bool loaded { true };
    SaveState state { SaveState::Saved };

    // A document just loaded from this file.
    static base::Result<Session> open(std::filesystem::path const& path);

    // The ticket, or the state that refuses the save.
    std::variant<SaveTicket, SaveState> begin_save(bool force);
    Finish finish_save(SaveTicket ticket, std::filesystem::path const& written, DiskStamp const& written_stamp);
    // True when the ticket was unknown or stale.
    bool save_failed(SaveTicket ticket);
    void failed_before_writing();
    base::Result<bool> check_external() const;
    void disk_version_seen(DiskStamp const& seen);
    void back_to_saved();
};

}

/*
 * Holds the save state of one document and allows one save at a time. begin_save hands out a
 * ticket, and finish_save or save_failed must give it back to free the slot. The epoch in the
 * ticket tells whether the result still belongs to the current content, and the revision tells
 * whether edits came in meanwhile. Nothing here locks, so calls on one session must not overlap.
 */
#include "files/session/session.h"

#include "base/log.h"
#include "base/utf8.h"

namespace ulvo_files::session {

namespace {
constexpr char const* TARGET = "ulvo_files::session";

std::string shown(std::filesystem::path const& path)
{
    return base::from_utf8_lossy(path.native());
}
}

std::string_view state_name(SaveState state)
{
    switch (state) {
    case SaveState::Loading: return "loading";
    case SaveState::LoadFailed: return "load-failed";
    case SaveState::Saved: return "saved";
    case SaveState::Dirty: return "dirty";
    case SaveState::Saving: return "saving";
    case SaveState::ReadOnly: return "read-only";
    case SaveState::ExternalModified: return "external-modified";
    case SaveState::SaveFailed: return "save-failed";
    }
    return "saved";
}

// The stamp is read first, so a missing or unreadable file gives an error and no session. The
// other fields keep their defaults: loaded, saved, revision 0.
base::Result<Session> Session::open(std::filesystem::path const& path)
{
    Session session;
    session.stamp = TRY(DiskStamp::read(path));
    session.path = path;
    return session;
}

// Refusals are tested in a fixed order and change nothing. force overrides only the conflict; a
// running load or save, missing content and a read-only view refuse regardless.
std::variant<SaveTicket, SaveState> Session::begin_save(bool force)
{
    if (load_running) {
        LOG_WARN(TARGET, "session: a load is still running");
        return SaveState::Loading;
    }
    if (running) {
        LOG_WARN(TARGET, "session: a save is already running");
        return SaveState::Saving;
    }
    if (!loaded) {
        LOG_WARN(TARGET, "session: nothing loaded yet to save");
        return SaveState::LoadFailed;
    }
    if (state == SaveState::ReadOnly) {
        LOG_WARN(TARGET, "session: a read-only view cannot save");
        return SaveState::ReadOnly;
    }
    if (conflict && !force) {
        LOG_WARN(TARGET, "session: an unresolved conflict refuses a plain save");
        return SaveState::ExternalModified;
    }
    // The ticket fixes the revision being written, so edits made during the write can be told
    // apart when it ends.
    SaveTicket ticket { next_ticket, epoch, revision };
    ++next_ticket;
    running = ticket;
    state = SaveState::Saving;
    return ticket;
}

Finish Session::finish_save(SaveTicket ticket, std::filesystem::path const& written, DiskStamp const& written_stamp)
{
    if (!running) {
        LOG_WARN(TARGET, "session: no save is running for {}", shown(written));
        return Finish::Stale;
    }
    if (running->id != ticket.id) {
        LOG_WARN(TARGET, "session: an unknown ticket for {} is dropped", shown(written));
        return Finish::Stale;
    }
    // The slot is freed before the epoch test; otherwise a stale ticket would block later saves
    // for good.
    running.reset();
    if (ticket.epoch != epoch) {
        LOG_WARN(TARGET, "session: a stale ticket for {} is dropped", shown(written));
        return Finish::Stale;
    }
    LOG_INFO(TARGET, "session: saved revision {} to {}", ticket.revision, shown(written));
    path = written;
    stamp = written_stamp;
    saved_revision = ticket.revision;
    // An open conflict outranks the rest. Otherwise, a ticket for revision 7 that returns when the
    // session is at 9 leaves it Dirty with saved_revision 7; still at 7, it is Saved.
    state = conflict ? SaveState::ExternalModified : ticket.revision == revision ? SaveState::Saved
                                                                                 : SaveState::Dirty;
    return Finish::Done;
}

// An unknown ticket leaves the running save alone, while a stale one frees the slot but keeps the
// state. Only a current failure sets SaveFailed.
bool Session::save_failed(SaveTicket ticket)
{
    if (!running || running->id != ticket.id) {
        LOG_WARN(TARGET, "session: a failure for an unknown save is dropped");
        return true;
    }
    running.reset();
    if (ticket.epoch != epoch) {
        LOG_WARN(TARGET, "session: a stale save failure is dropped");
        return true;
    }
    LOG_WARN(TARGET, "session: save failed at revision {}", revision);
    state = SaveState::SaveFailed;
    return false;
}

// For a failure with no ticket. Only Saved and Dirty give way, so a running save, a conflict or a
// read-only state is not hidden.
void Session::failed_before_writing()
{
    if (running || (state != SaveState::Saved && state != SaveState::Dirty))
        return;
    LOG_WARN(TARGET, "session: a save failed before writing");
    state = SaveState::SaveFailed;
}

base::Result<bool> Session::check_external() const
{
    // Without a path or a stamp there is nothing to compare, which counts as unchanged.
    if (!path || !stamp)
        return false;
    // A file deleted or moved away is a change too: a save that wrote it anew would bring back a
    // file someone removed, so the user decides.
    auto now = DiskStamp::read(*path);
    if (!now && now.error().kind() == base::ErrorKind::NotFound)
        return true;
    if (!now)
        return now.error();
    // Identity, time and size must all match, so a file replaced by another of equal size still
    // counts as changed.
    return *now != *stamp;
}

// Adopting the seen stamp makes check_external report no change until the disk differs again. The
// state becomes Dirty because the local edits are not in that version.
void Session::disk_version_seen(DiskStamp const& seen)
{
    stamp = seen;
    conflict = false;
    if (state != SaveState::ReadOnly)
        state = SaveState::Dirty;
    LOG_INFO(TARGET, "session: the disk version is seen; local edits stay");
}

// Only Dirty may return to Saved; a conflict, a failed save or a running one is not cleared by
// undoing edits.
void Session::back_to_saved()
{
    if (state != SaveState::Dirty)
        return;
    LOG_INFO(TARGET, "session: back to the saved content");
    state = SaveState::Saved;
}

}

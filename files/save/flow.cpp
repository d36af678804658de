/*
 * Carries a save from request to outcome in three steps: begin_write checks and takes a ticket
 * from the session, write_begun does the disk work without the session, and finish_write reports
 * back. The session counts as saving from the ticket on, so each Begun must reach finish_write or
 * later saves are refused. run_now chains the steps on one thread. A variant holding a SaveOutcome
 * means the save ended before anything was written.
 */
#include "files/save/flow.h"

#include "base/log.h"
#include "base/utf8.h"

namespace ulvo_files::save {

using base::Error;
using session::SaveState;
using session::Session;
namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_files::save";
constexpr char const* SESSION_TARGET = "ulvo_files::session";

std::string shown(fs::path const& path)
{
    return base::from_utf8_lossy(path.native());
}

struct Target {
    fs::path path;
    bool non_atomic;
};

// Resolves the path and asks about the volume without touching the session, so a failure here
// leaves its state as it was.
std::variant<Target, Failed> prepare(fs::path const& path)
{
    auto target = resolve_target(path);
    if (!target)
        return Failed { target.error() };
    auto atomic = volume_is_atomic(*target);
    if (!atomic)
        return Failed { atomic.error() };
    return Target { *target, !*atomic };
}

std::variant<Begun, SaveOutcome> begin_checked(Session& session, fs::path const& target, bool non_atomic, bool keep_local)
{
    auto begun = session.begin_save(keep_local);
    if (auto* refused = std::get_if<SaveState>(&begun))
        return Refused { *refused };
    // Cleared only after the ticket is granted, so a refused save keeps the conflict. Left set, it
    // would make finish_save end in ExternalModified although the user has decided.
    if (keep_local) {
        LOG_INFO(SESSION_TARGET, "session: keep-local overwrites the external change");
        session.conflict = false;
    }
    return Begun { std::get<session::SaveTicket>(begun), target, non_atomic, session.revision };
}

std::variant<Begun, SaveOutcome> begin_unless_changed(Session& session, fs::path const& target, bool non_atomic)
{
    auto changed = session.check_external();
    if (!changed)
        return Failed { changed.error() };
    if (*changed) {
        // ReadOnly must survive, because begin_save refuses on that state; replaced by
        // ExternalModified, a later forced save would be let through.
        if (session.state != SaveState::ReadOnly) {
            session.conflict = true;
            session.state = SaveState::ExternalModified;
        }
        LOG_WARN(TARGET, "files: save to {} meets an external change", shown(target));
        return Conflict {};
    }
    return begin_checked(session, target, non_atomic, false);
}

// Either passes on an outcome that already ended the save, or writes and finishes at once, so the
// ticket is given back whether or not the write succeeded.
SaveOutcome run_now(Session& session, std::variant<Begun, SaveOutcome> begun, std::string_view bytes)
{
    if (auto* ended = std::get_if<SaveOutcome>(&begun))
        return std::move(*ended);
    auto const& started = std::get<Begun>(begun);
    return finish_write(session, started, write_begun(started, bytes));
}

}

std::variant<Begun, SaveOutcome> begin_write(Session& session, SaveKind kind, fs::path const& new_path)
{
    // Only a save to a new path can do without the session's own path; the dereference below
    // relies on this check.
    if (kind != SaveKind::NewPath && !session.path)
        return Failed { Error::not_found("no path to save") };
    auto prepared = prepare(kind == SaveKind::NewPath ? new_path : *session.path);
    if (auto* failed = std::get_if<Failed>(&prepared))
        return *failed;
    auto target = std::get<Target>(prepared);
    switch (kind) {
    case SaveKind::OwnFile:
        if (target.non_atomic)
            LOG_WARN(TARGET, "files: {} sits on a non-atomic volume", shown(target.path));
        return begin_unless_changed(session, target.path, target.non_atomic);
    case SaveKind::KeepLocal:
        return begin_checked(session, target.path, target.non_atomic, true);
    case SaveKind::NewPath:
        break;
    }
    // Saving as the session's own file, perhaps through a link, is treated as a plain save, so an
    // external change is still noticed instead of overwritten.
    if (session.path) {
        auto same = same_file(*session.path, target.path);
        if (!same)
            return Failed { same.error() };
        if (*same)
            return begin_unless_changed(session, target.path, target.non_atomic);
    }
    LOG_INFO(TARGET, "files: save as {}", shown(target.path));
    // The target is a different file here, so a conflict over the old one need not block it. In
    // ExternalModified the save is forced, since begin_save would otherwise refuse.
    return begin_checked(session, target.path, target.non_atomic, session.state == SaveState::ExternalModified);
}

// Reads only the begun record and the bytes, which is what lets it run on another thread. The
// backup is empty on the atomic route.
base::Result<KeptWrite> write_begun(Begun const& begun, std::string_view bytes)
{
    if (begun.non_atomic)
        return write_keeping_previous(begun.target, bytes, begun.revision);
    return KeptWrite { TRY(write_atomic(begun.target, bytes, begun.revision)), std::nullopt };
}

SaveOutcome finish_write(Session& session, Begun const& begun, base::Result<KeptWrite> written)
{
    if (!written) {
        // True means the session did not recognise the ticket and kept its state. The caller gets
        // the write's own error either way.
        if (session.save_failed(begun.ticket))
            LOG_ERROR(TARGET, "files: the failed save left an unknown ticket");
        return Failed { written.error() };
    }
    // The bytes are already on disk at this point. Stale means the session did not take over the
    // path and stamp, so the save is not reported as Saved.
    if (session.finish_save(begun.ticket, begun.target, written->stamp) == session::Finish::Stale)
        return Failed { Error::invalid_data("stale save ticket") };
    return Saved { written->stamp, begun.target, written->backup };
}

SaveOutcome save_to_path(Session& session, std::string_view bytes)
{
    return run_now(session, begin_write(session, SaveKind::OwnFile), bytes);
}

SaveOutcome save_to_new_path(Session& session, fs::path const& path, std::string_view bytes)
{
    return run_now(session, begin_write(session, SaveKind::NewPath, path), bytes);
}

SaveOutcome save_keeping_local(Session& session, std::string_view bytes)
{
    return run_now(session, begin_write(session, SaveKind::KeepLocal), bytes);
}

SaveOutcome save_unless_changed(Session& session, fs::path const& target, std::string_view bytes, bool non_atomic)
{
    return run_now(session, begin_unless_changed(session, target, non_atomic), bytes);
}

SaveOutcome run_save(Session& session, fs::path const& target, std::string_view bytes, bool non_atomic, bool keep_local)
{
    return run_now(session, begin_checked(session, target, non_atomic, keep_local), bytes);
}

}

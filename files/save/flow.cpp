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

}

SaveOutcome save_to_path(Session& session, std::string_view bytes)
{
    if (!session.path)
        return Failed { Error::not_found("no path to save") };
    auto prepared = prepare(*session.path);
    if (auto* failed = std::get_if<Failed>(&prepared))
        return *failed;
    auto target = std::get<Target>(prepared);
    if (target.non_atomic)
        LOG_WARN(TARGET, "files: {} sits on a non-atomic volume", shown(target.path));
    return save_unless_changed(session, target.path, bytes, target.non_atomic);
}

SaveOutcome save_to_new_path(Session& session, fs::path const& path, std::string_view bytes)
{
    auto prepared = prepare(path);
    if (auto* failed = std::get_if<Failed>(&prepared))
        return *failed;
    auto target = std::get<Target>(prepared);
    if (session.path) {
        auto same = same_file(*session.path, target.path);
        if (!same)
            return Failed { same.error() };
        if (*same)
            return save_unless_changed(session, target.path, bytes, target.non_atomic);
    }
    LOG_INFO(TARGET, "files: save as {}", shown(target.path));
    return run_save(session, target.path, bytes, target.non_atomic, session.state == SaveState::ExternalModified);
}

SaveOutcome save_keeping_local(Session& session, std::string_view bytes)
{
    if (!session.path)
        return Failed { Error::not_found("no path to save") };
    auto prepared = prepare(*session.path);
    if (auto* failed = std::get_if<Failed>(&prepared))
        return *failed;
    auto target = std::get<Target>(prepared);
    return run_save(session, target.path, bytes, target.non_atomic, true);
}

SaveOutcome save_unless_changed(Session& session, fs::path const& target, std::string_view bytes, bool non_atomic)
{
    auto changed = session.check_external();
    if (!changed)
        return Failed { changed.error() };
    if (*changed) {
        if (session.state != SaveState::ReadOnly) {
            session.conflict = true;
            session.state = SaveState::ExternalModified;
        }
        LOG_WARN(TARGET, "files: save to {} meets an external change", shown(target));
        return Conflict {};
    }
    return run_save(session, target, bytes, non_atomic, false);
}

SaveOutcome run_save(Session& session, fs::path const& target, std::string_view bytes, bool non_atomic, bool keep_local)
{
    auto begun = session.begin_save(keep_local);
    if (auto* refused = std::get_if<SaveState>(&begun))
        return Refused { *refused };
    auto ticket = std::get<session::SaveTicket>(begun);
    if (keep_local) {
        LOG_INFO(SESSION_TARGET, "session: keep-local overwrites the external change");
        session.conflict = false;
    }
    base::Result<KeptWrite> written = non_atomic ? write_keeping_previous(target, bytes, session.revision) : [&]() -> base::Result<KeptWrite> {
        return KeptWrite { TRY(write_atomic(target, bytes, session.revision)), std::nullopt };
    }();
    if (!written) {
        if (session.save_failed(ticket))
            LOG_ERROR(TARGET, "files: the failed save left an unknown ticket");
        return Failed { written.error() };
    }
    if (session.finish_save(ticket, target, written->stamp) == session::Finish::Stale)
        return Failed { Error::invalid_data("stale save ticket") };
    return Saved { written->stamp, target, written->backup };
}

}

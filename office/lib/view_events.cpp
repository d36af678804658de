#include "office/lib/view_events.h"

#include <string>
#include <utility>

#include "office/lib/notices.h"
#include "office/lok/engine.h"

namespace ulvo_office::open {

void follow_modified_status(Office& office, std::uint64_t tab, std::uint64_t& seen, LokView const& view)
{
    // No state known yet counts as not modified.
    bool modified = view.command_state(".uno:ModifiedStatus") == "true";
    auto before = std::exchange(seen, view.edits_served);
    auto* found = office.find(tab);
    if (!found)
        return;
    auto& session = found->session;
    if (modified) {
        // One change per edit the engine took, not per report of the same state.
        if (!found->modified || seen != before) {
            ++session.revision;
            if (session.state == ulvo_files::session::SaveState::Saved)
                session.state = ulvo_files::session::SaveState::Dirty;
        }
    } else if (found->modified) {
        session.back_to_saved();
    }
    found->modified = modified;
}

void on_view_failure(Office& office, std::uint64_t tab, std::string_view text, ivra::App& app)
{
    if (!office.find(tab)) {
        LOG_INFO(EVENTS_TARGET, "office: tab {} failed after it closed", tab);
        return;
    }
    // Nothing was done: the user is told to try again, as a deferred question's stale answer
    // tells it, not that the engine refused.
    if (text.starts_with("stale: ")) {
        show_notice(office, t(app, "office.error.changed"), Tone::Warning, app);
        return;
    }
    show_engine_error(office, text, app);
}

namespace detail {

ivra::Task<void> ask_ended(SharedClient engine, std::shared_ptr<std::optional<std::string>> ended)
{
    lok::Hold held(engine, "the engine's end");
    *ended = held->exit_text();
    co_return;
}

void take_ended(Office& office, std::string reason)
{
    // Another check may have found the end first.
    if (office.stopped)
        return;
    LOG_ERROR("ulvo_office::stopped", "{}: the engine ended ({})", PROGRAM, reason);
    office.stopped = std::move(reason);
    office.restarting = false;
}

}

}

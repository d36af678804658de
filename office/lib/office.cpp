/*
 * Keeps a window's tabs, the shown id and the parked commands in step, and derives from a tab what
 * the status bar says. Tabs live by value in a vector, so a pointer or reference to one holds only
 * until the next add or removal; code that outlasts a turn keeps the id and looks it up again.
 * Parked commands leave either unrun, with their tab, or through release_deferred, which gives
 * each a task.
 */
#include "office/lib/office.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "lok/view/lok_view.h"
#include "office/lib/query.h"

namespace ulvo_office {

Office Office::create(SharedClient engine, std::filesystem::path work_root, ivra::App& app)
{
    return Office { .engine = std::move(engine), .work_root = std::move(work_root), .focus = app.new_focus_handle() };
}

Tab* Office::find(std::uint64_t id)
{
    auto found = std::ranges::find(tabs, id, &Tab::id);
    return found == tabs.end() ? nullptr : &*found;
}

Tab const* Office::find(std::uint64_t id) const
{
    auto found = std::ranges::find(tabs, id, &Tab::id);
    return found == tabs.end() ? nullptr : &*found;
}

Tab& Office::add_tab(Tab tab)
{
    // The id is read before the tab is moved into the vector.
    active = tab.id;
    return tabs.emplace_back(std::move(tab));
}

std::optional<Tab> Office::remove_tab(std::uint64_t id)
{
    auto found = std::ranges::find(tabs, id, &Tab::id);
    if (found == tabs.end())
        return std::nullopt;
    // Read before the removal: a stale `active` must not turn into the last tab.
    bool shown = active == id;
    // Moved out before the erase, which shifts the later tabs down over this place.
    Tab removed = std::move(*found);
    tabs.erase(found);
    // Parked commands of this tab are destroyed without running; those of other tabs keep their
    // order.
    std::erase_if(deferred, [&](Deferred const& entry) { return entry.tab == id; });
    std::erase_if(after_save, [&](Deferred const& entry) { return entry.tab == id; });
    if (removed.registry_id)
        registry.remove(*removed.registry_id);
    if (shown) {
        // With tabs 1, 2 and 3, removing the shown 2 shows 3; removing 1 while 3 is shown leaves
        // 3.
        if (tabs.empty())
            active.reset();
        else
            active = tabs.back().id;
    }
    return removed;
}

bool has_queued_input(Tab const& tab, ivra::App& app)
{
    auto const& view = app.read(tab.view);
    // With five inputs counted and three served, two still wait; equal counts mean the view has
    // caught up.
    return view.served_input < view.input_count;
}

std::string_view document_state_key(Tab const& tab, ivra::App& app)
{
    using ulvo_files::session::SaveState;
    if (tab.risk) {
        switch (*tab.risk) {
        case Risk::Macros: return "office.state.risk";
        case Risk::Signed: return "office.state.signed";
        case Risk::Repaired: return "office.state.repaired";
        }
    }
    // Asked before the session's state, so a new save after a failed one reads as saving, not as
    // failed.
    if (tab.saving)
        return "office.state.saving";
    switch (tab.session.state) {
    case SaveState::Saving: return "office.state.saving";
    case SaveState::ExternalModified: return "office.state.external";
    case SaveState::SaveFailed: return "office.state.failed";
    case SaveState::Saved:
    case SaveState::ReadOnly: {
        if (tab.modified)
            return "office.state.dirty";
        // Typed and not yet taken by the engine is an edit all the same.
        auto const& view = app.read(tab.view);
        // Compares with the last edit, not with all input: if edit 4 is served and inputs 5 and 6
        // edit nothing, the tab is not dirty.
        if (view.served_input < view.last_edit_input)
            return "office.state.dirty";
        return tab.session.state == SaveState::ReadOnly ? "office.state.read_only" : "office.state.saved";
    }
    default: return "office.state.dirty";
    }
}

bool still_shown(Office const& office, std::uint64_t tab)
{
    // The lookup is needed too, since `active` may still hold the id of a tab that is gone.
    if (office.active == tab && office.find(tab))
        return true;
    LOG_INFO(TARGET, "{}: tab {} left; its dialog is dropped", PROGRAM, tab);
    return false;
}

void release_deferred(Office& office, std::uint64_t tab, ivra::App& app)
{
    std::vector<Deferred> taken;
    std::vector<Deferred> kept;
    for (auto& entry : office.deferred)
        (entry.tab == tab ? taken : kept).push_back(std::move(entry));
    // Put back before a command runs, so one that parks itself again is appended to the new list
    // and not lost.
    office.deferred = std::move(kept);
    // Each on a turn of its own: a command that queues input cannot come back into the state
    // handler that released it.
    for (auto& entry : taken)
        app.spawn([run = std::move(entry.run)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
               run(async);
               co_return;
           })
            .detach();
}

namespace detail {

void log_dropped(std::uint64_t tab, base::Error const& error)
{
    LOG_INFO(TARGET, "{}: a reply for tab {} is dropped: {}", PROGRAM, tab, error.text());
}

void log_parked_dropped(std::uint64_t tab, base::Error const& error)
{
    LOG_INFO(TARGET, "{}: a parked command for tab {} is dropped: {}", PROGRAM, tab, error.text());
}

void log_parked(std::uint64_t tab)
{
    LOG_INFO(TARGET, "{}: tab {} waits for queued input", PROGRAM, tab);
}

}

}

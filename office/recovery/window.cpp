/*
 * Keeps a window's crash-recovery state in step with its tabs, from loading the index at start to
 * the checks at quit. When recovery could not be loaded, the functions that work on its state skip
 * that part. Closing a tab and the end of a point write cooperate through the released list, so a
 * folder still being written is removed again afterwards. The coroutines at the end do the engine
 * and file work, taking their arguments by value so that the coroutine frame owns them across a
 * suspension.
 */
#include "office/recovery/window.h"

#include <algorithm>
#include <unistd.h>

#include "lok/view/lok_view.h"
#include "office/open/stale_lock.h"

namespace ulvo_office::recover {

namespace fs = std::filesystem;

TabFacts tab_facts(Tab const& tab, ivra::App& app)
{
    auto const& view = app.read(tab.view);
    TabFacts facts;
    facts.id = tab.id;
    facts.modified = tab.modified;
    facts.state = tab.session.state;
    facts.saving = tab.saving;
    facts.queued = view.input_count;
    facts.served = view.served_input;
    facts.last_edit = view.last_edit_input;
    facts.edit_count = view.edits_served;
    facts.path = tab.session.path;
    facts.risk = tab.risk.has_value();
    // The view draws the text caret only while a cell is edited.
    facts.editing = view.cursor.has_value() && view.cursor_visible;
    // A view with no input yet counts as rested at once, and the time of its last input is not
    // consulted. Otherwise a full POINT_REST must have passed since that input.
    facts.rested = view.input_count == 0 || app.foreground_executor().now() - view.last_input_at >= POINT_REST;
    return facts;
}

std::vector<TabFacts> all_tab_facts(Office const& office, ivra::App& app)
{
    std::vector<TabFacts> facts;
    for (auto const& tab : office.tabs)
        facts.push_back(tab_facts(tab, app));
    return facts;
}

// On failure `office.recovery` is not assigned and the error text is kept in `recovery_off`, so a
// failed load does not stop the office from running.
void load_into(Office& office, ulvo_platform::AppKind kind)
{
    auto loaded = load_recovery_index(kind);
    if (loaded) {
        office.recovery = std::move(*loaded);
        return;
    }
    LOG_ERROR(TARGET, "recovery: off for this run: {}", loaded.error().text());
    office.recovery_off = loaded.error().text();
}

// The index is written first, so it is stored even when an unsaved tab ends the function early.
// One tab with unsaved work is enough to skip the clean-quit mark for the whole run.
void quit(Office& office, ivra::App& app)
{
    if (office.recovery)
        if (auto written = write_index_now(*office.recovery); !written)
            LOG_ERROR(TARGET, "recovery: the index is not saved at quit: {}", written.error().text());
    for (auto const& tab : office.tabs) {
        if (has_unsaved_work(tab_facts(tab, app))) {
            LOG_WARN(TARGET, "recovery: quit with unsaved tabs; points stay");
            return;
        }
    }
    if (office.recovery)
        mark_clean_quit(*office.recovery);
}

// Returns true when the tab had a slot and it was dropped, even if deleting its folder failed.
// False means there was nothing to drop.
bool tab_closed(Office& office, std::uint64_t tab)
{
    if (!office.recovery)
        return false;
    auto found = office.recovery->slots.find(tab);
    if (found == office.recovery->slots.end())
        return false;
    auto folder = slot_dir(office.recovery->data_dir, found->second.slot);
    // A point write is still under way and may put files back after the removal below. Listing the
    // slot here lets `point_ended` remove the folder a second time.
    if (found->second.writing)
        office.recovery->released.push_back(found->second.slot);
    // Erasing invalidates `found`, so the folder path and the slot name are taken from it
    // beforehand.
    office.recovery->slots.erase(found);
    // A folder that does not exist counts as removed. Other errors are only logged, since the slot
    // is already gone from the map.
    if (auto removed = remove_inside(folder, { recovery_dir(office.recovery->data_dir) }); !removed && removed.error().kind() != base::ErrorKind::NotFound)
        LOG_WARN(TARGET, "recovery: the closed tab's points stay: {}", removed.error().text());
    return true;
}

// Does nothing for a slot whose tab is still open, because only slots closed during a write are in
// `released`.
void point_ended(Recovery& recovery, std::string const& slot)
{
    auto found = std::ranges::find(recovery.released, slot);
    if (found == recovery.released.end())
        return;
    recovery.released.erase(found);
    if (auto removed = remove_inside(slot_dir(recovery.data_dir, slot), { recovery_dir(recovery.data_dir) }); !removed && removed.error().kind() != base::ErrorKind::NotFound)
        LOG_WARN(TARGET, "recovery: the closed tab's points stay: {}", removed.error().text());
}

namespace detail {

ivra::Task<base::Result<void>> store_task(fs::path path, std::string bytes)
{
    co_return store_index(path, bytes);
}

ivra::Task<std::optional<std::string>> probe_task(SharedClient engine)
{
    lok::Hold held(engine, "the engine check");
    co_return held->exit_text();
}

ivra::Task<base::Result<void>> capture_task(SharedClient engine, LokDoc doc, RecoveryCapture capture)
{
    co_return write_recovery_point(engine, doc, capture);
}

namespace {

// Under the worker lock. The running engine's own locks stay when `keep_own`.
void remove_ended_locks(ulvo_lok::client::LokClient const& held, std::vector<fs::path> const& files, bool keep_own)
{
    auto profile = held.profile().lexically_normal();
    // A trailing slash leaves an empty file name: for "/a/b/" the parent would be "/a/b" rather
    // than "/a". Dropping the slash first makes both spellings give the same parent below.
    if (profile.filename().empty())
        profile = profile.parent_path();
    // Each file is handled on its own, so one failed removal is logged and the rest still go
    // ahead.
    for (auto const& file : files)
        if (auto removed = open::remove_stale_engine_lock(file, open::profiles_folder(profile), keep_own ? profile.parent_path() : fs::path()); !removed)
            LOG_WARN(TARGET, "recovery: the ended engine's lock of {} stays: {}", file.string(), removed.error().text());
}

}

ivra::Task<base::Result<void>> restart_task(SharedClient engine, std::vector<fs::path> files)
{
    lok::Hold held(engine, "the engine restart");
    // No author cell of its own: the ended worker's author, else the account's name.
    if (auto restarted = lok::restart_worker(ulvo_platform::AppKind::UlvoTable, *held, lok::make_author_cell("")); !restarted)
        co_return restarted;
    // Reached only after a successful restart; a failed one returns its error with the lock files
    // untouched. The hold taken above lasts through both steps.
    remove_ended_locks(*held, files, false);
    co_return base::Result<void> {};
}

ivra::Task<void> crashed_locks_task(SharedClient engine, std::vector<fs::path> files)
{
    lok::Hold held(engine, "the crashed run's locks");
    // A tab of this run may hold one of the files by now: its lock is the running engine's.
    remove_ended_locks(*held, files, true);
    co_return;
}

ivra::Task<std::vector<ReopenOutcome>> restore_task(std::vector<ReopenJob> jobs, fs::path work_root, bool after_restart)
{
    std::vector<ReopenOutcome> outcomes;
    // The key is handed over as a callable, so nothing here fetches it before a job runs.
    auto key = [] { return ulvo_files::key::recovery_key(); };
    for (auto const& job : jobs)
        outcomes.push_back(restore_job(job, work_root, after_restart, key));
    co_return outcomes;
}

// Each pointer must refer to a live outcome that holds an error; `std::get` throws on one that
// holds a result.
void show_failures(Office const& office, std::vector<ReopenOutcome const*> const& failed, ivra::App& app)
{
    for (auto const* outcome : failed) {
        auto const& error = std::get<base::Error>(outcome->result);
        LOG_ERROR(TARGET, "recovery: a crashed copy cannot open ({})", base::error_kind_name(error.kind()));
        push_notice(office, t(app, "office.recovery.lost", { { "name", outcome->label }, { "error", error.text() } }), Tone::Danger, app);
    }
}

}

}

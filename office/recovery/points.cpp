/*
 * Picks the tabs whose unsaved work needs a recovery point, records how a capture ended, and
 * brings entries back into tabs after a crash or an engine restart. The functions share one
 * Recovery state, and an entry moves through it in a fixed order: plan_restart takes it out of
 * `slots`, begin_reopen puts it in `holding`, finish_reopen moves it to `pending`, and
 * take_pending makes it a slot again. restore_job runs between the two middle steps and touches
 * the disk but not the Recovery, so it can run away from the thread that owns the state.
 */
#include "office/recovery/points.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "office/files/work_folders.h"

namespace ulvo_office::recover {

namespace fs = std::filesystem;
using base::Error;
using ulvo_files::session::SaveState;

// The last test catches input still on its way: with served 2 and last_edit 3 the tab counts as
// unsaved although its state is still Saved and `modified` is false.
bool has_unsaved_work(TabFacts const& tab)
{
    return tab.modified || ulvo_files::session::unsaved_by_state(tab.state) || tab.served < tab.last_edit;
}

// The count in each pair is the tab's edit count at this moment. point_written stores such a count
// as the slot's point_revision, which is what stops the tab from being due again.
std::vector<std::pair<std::uint64_t, std::uint64_t>> due_tabs(Recovery const* recovery, std::span<TabFacts const> tabs)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> due;
    if (!recovery)
        return due;
    for (auto const& tab : tabs) {
        // Unserved input puts a point off: with queued 3 and served 2 the engine has yet to take a
        // key. With queued 5, served 5 and last_edit 6 nothing is waiting, so the tab can be due.
        if (!has_unsaved_work(tab) || tab.saving || tab.served < tab.queued || tab.editing || !tab.rested)
            continue;
        auto slot = recovery->slots.find(tab.id);
        if (slot == recovery->slots.end() || slot->second.writing || slot->second.held)
            continue;
        // Equality means this state was captured or refused for its input. A test for equality
        // makes a differing count due: count 4 against revision 3 gives a point, 4 against 4 does
        // not.
        if (slot->second.point_revision == tab.edit_count)
            continue;
        due.emplace_back(tab.id, tab.edit_count);
    }
    return due;
}

std::string point_format(std::string_view display_name)
{
    // The last dot decides, so "a.b.ODS" gives "ods". A name ending in a dot has an empty
    // extension and falls through to "xlsx".
    auto dot = display_name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string extension(display_name.substr(dot + 1));
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes of a UTF-8 name can be where char is signed.
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == "ods" || extension == "xls" || extension == "xlsx" || extension == "fods")
            return extension;
    }
    return "xlsx";
}

base::Result<void> add_slot(Recovery& recovery, std::uint64_t tab, std::uint32_t pid, std::string_view display_name, bool sealed)
{
    // Taken before anything is stored: if no name can be made, TRY returns the error and the slots
    // stay as they were.
    auto name = TRY(new_slot_name(recovery, pid, tab));
    RecoverySlot slot;
    slot.slot = std::move(name);
    slot.name = std::string(display_name);
    slot.format = point_format(display_name);
    slot.sealed = sealed;
    recovery.slots[tab] = std::move(slot);
    return {};
}

bool follow_paths(Recovery& recovery, std::span<TabFacts const> tabs)
{
    bool changed = false;
    for (auto const& tab : tabs) {
        auto slot = recovery.slots.find(tab.id);
        // Both sides of the comparison are optional, so a slot without a path differs from a tab
        // that has just got one, and the first save of an untitled tab counts as a change.
        if (slot == recovery.slots.end() || !tab.path || slot->second.path == tab.path)
            continue;
        slot->second.path = tab.path;
        changed = true;
    }
    return changed;
}

std::optional<std::string> remember_point_error(RecoverySlot& slot, std::uint64_t edit_count, Error const& error)
{
    // Marks the refused state as done, so due_tabs skips it until the edit count moves. Other
    // kinds leave the revision alone and the same state is tried again.
    if (error.kind() == base::ErrorKind::InvalidInput)
        slot.point_revision = edit_count;
    auto text = error.text();
    // The stored text outlives the attempt, so a repeated failure stays quiet. point_written
    // clears it on success, after which the same text is shown anew.
    if (slot.point_error == text)
        return std::nullopt;
    slot.point_error = text;
    return text;
}

PointReply point_written(Recovery& recovery, std::uint64_t tab, std::uint64_t edit_count, base::Result<void> const& outcome, Time now)
{
    PointReply reply;
    auto found = recovery.slots.find(tab);
    // The tab may have closed while its capture ran. Its slot is gone then, and the empty reply
    // shows nothing and asks for no index write.
    if (found == recovery.slots.end())
        return reply;
    auto& slot = found->second;
    // Cleared before the outcome is looked at: a failed capture that left it set would keep the
    // tab out of due_tabs for good.
    slot.writing = false;
    if (!outcome) {
        LOG_ERROR(TARGET, "recovery: tab {} point failed ({})", tab, base::error_kind_name(outcome.error().kind()));
        reply.notice = remember_point_error(slot, edit_count, outcome.error());
        return reply;
    }
    slot.point_revision = edit_count;
    slot.point_error.reset();
    recovery.last_point_at = now;
    // While an earlier index write stands as failed, each point that succeeds asks for another
    // try.
    reply.write_index = recovery.index_error.has_value();
    return reply;
}

fs::path copy_path(fs::path const& work_dir, std::string_view name, std::string_view format)
{
    // The name came from a file the program does not trust: only its last component is used.
    auto cut = one_component(name).value_or("recovered");
    fs::path file(cut);
    // Replaces an extension or adds one: "Plan.csv" with "ods" becomes "Plan.ods", and "Untitled
    // 1" with "xlsx" becomes "Untitled 1.xlsx".
    file.replace_extension(std::string(format));
    return work_dir / file;
}

RestartPlan plan_restart(Recovery* recovery, std::vector<RestartRecord> const& records)
{
    RestartPlan plan;
    for (auto const& record : records) {
        plan.close.push_back(record.tab);
        // A tab without unsaved work is opened again from its file. One that has no file either is
        // just closed and does not count as lost.
        if (!record.unsaved) {
            if (record.path)
                plan.reopen_files.push_back(*record.path);
            continue;
        }
        // With no recovery the iterator is an empty placeholder of the right type. The next test
        // must look at `recovery` first, since comparing that placeholder would not be valid.
        auto slot = recovery ? recovery->slots.find(record.tab) : decltype(recovery->slots.end()) {};
        if (!recovery || slot == recovery->slots.end()) {
            plan.lost.push_back(record.name);
            continue;
        }
        auto const& taken = slot->second;
        plan.reopen_points.push_back({ Kept { taken.slot, taken.name, taken.format, taken.sealed, taken.held, taken.path }, record.name });
        // Must stay last: `taken` refers into the slot that this erases.
        recovery->slots.erase(slot);
    }
    return plan;
}

std::vector<ReopenJob> begin_reopen(Recovery& recovery, std::vector<ReopenEntry> entries, std::uint64_t& next_tab_id)
{
    std::vector<ReopenJob> jobs;
    for (auto& entry : entries) {
        // `holding` takes its copy before the entry is moved into the job. In the braces below,
        // evaluation runs left to right, so slot_dir reads the slot name before the move empties
        // it.
        recovery.holding.push_back(entry.kept);
        jobs.push_back({ next_tab_id++, slot_dir(recovery.data_dir, entry.kept.slot), std::move(entry.kept), std::move(entry.label) });
    }
    return jobs;
}

ReopenOutcome restore_job(ReopenJob const& job, fs::path const& work_root, bool after_restart, KeySource const& key)
{
    ReopenOutcome outcome { job.kept, job.label, job.tab, NoPoint {} };
    auto attempt = [&]() -> base::Result<std::variant<Restored, NoPoint>> {
        std::optional<std::array<std::uint8_t, 32>> bytes;
        if (job.kept.sealed) {
            auto found = key();
            // A key that the store did not keep is accepted just after an engine restart. In other
            // cases the job ends here, before the store is opened, and its points stay.
            if (!found.stored && !after_restart)
                return Error::permission_denied("the recovery key is not in the key store");
            bytes = found.bytes;
        }
        ulvo_files::recovery::Store store(job.folder, bytes);
        auto points = TRY(store.points());
        if (points.empty())
            return NoPoint {};
        auto work_dir = TRY(ulvo_office::files::doc_work_dir(work_root, job.tab));
        auto target = copy_path(work_dir, job.kept.name, job.kept.format);
        TRY(store.restore(points.front(), target));
        return Restored { target, points.front().time };
    };
    auto result = attempt();
    if (!result) {
        outcome.result = result.error();
        return outcome;
    }
    if (std::holds_alternative<NoPoint>(*result)) {
        // Removal is limited to the folder that holds the slots. A folder already gone counts as
        // removed, while another failure becomes the result, so finish_reopen keeps the entry
        // held.
        auto removed = remove_inside(job.folder, { job.folder.parent_path() });
        if (!removed && removed.error().kind() != base::ErrorKind::NotFound)
            outcome.result = removed.error();
        return outcome;
    }
    outcome.result = std::get<Restored>(*result);
    return outcome;
}

// The lists in the result point into `outcomes`, which must therefore outlive it.
ReopenResult finish_reopen(Recovery& recovery, std::vector<ReopenOutcome> const& outcomes)
{
    ReopenResult result;
    // Takes out the entries of all finished jobs first, so that a failed one pushed back below is
    // held once and not twice. One without a point is not put back anywhere and so leaves the
    // index.
    std::erase_if(recovery.holding, [&](Kept const& kept) {
        return std::ranges::any_of(outcomes, [&](ReopenOutcome const& outcome) { return outcome.kept.slot == kept.slot; });
    });
    for (auto const& outcome : outcomes) {
        if (auto const* error = std::get_if<Error>(&outcome.result)) {
            (void)error;
            recovery.holding.push_back(outcome.kept);
            result.failed.push_back(&outcome);
        } else if (auto const* restored = std::get_if<Restored>(&outcome.result)) {
            recovery.pending.push_back({ restored->path, restored->at, outcome.kept });
            result.open.push_back(&outcome);
        } else {
            result.no_point.push_back(&outcome);
        }
    }
    return result;
}

std::optional<PendingReopen> take_pending(Recovery& recovery, fs::path const& path, std::uint64_t tab, bool sealed)
{
    auto found = std::ranges::find_if(recovery.pending, [&](PendingReopen const& pending) { return pending.path == path; });
    if (found == recovery.pending.end())
        return std::nullopt;
    // Moved out before the erase, which ends the iterator.
    auto pending = std::move(*found);
    recovery.pending.erase(found);
    RecoverySlot slot;
    slot.slot = pending.kept.slot;
    slot.name = pending.kept.name;
    slot.format = pending.kept.format;
    // Sealing is not undone by reopening: a sealed entry stays sealed even when the caller passes
    // false. `held` is not carried over, as due_tabs would skip the tab.
    slot.sealed = pending.kept.sealed || sealed;
    slot.path = pending.kept.path;
    recovery.slots[tab] = std::move(slot);
    // An older restored point does not move the time of the last point back.
    if (!recovery.last_point_at || *recovery.last_point_at < pending.at)
        recovery.last_point_at = pending.at;
    return pending;
}

std::vector<std::string> lost_after_restart(std::vector<std::string> lost, std::vector<ReopenOutcome> const& outcomes)
{
    for (auto const& outcome : outcomes) {
        if (auto const* error = std::get_if<Error>(&outcome.result)) {
            LOG_ERROR(TARGET, "office: a point does not open ({})", base::error_kind_name(error->kind()));
            lost.push_back(fmt::format("{} ({})", outcome.label, error->text()));
        } else if (std::holds_alternative<NoPoint>(outcome.result)) {
            lost.push_back(outcome.label);
        }
    }
    // The count covers the names handed in as well: one of those plus one failure and one empty
    // slot logs 3.
    LOG_INFO(TARGET, "ulvo-table: the engine is back, {} tab(s) lost", lost.size());
    return lost;
}

}

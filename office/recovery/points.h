#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "files/key/recovery_key.h"
#include "files/session/session.h"
#include "office/recovery/index.h"

// Which tabs get a recovery point, what a point failure shows, what an engine restart does with
// each tab, and how a kept entry becomes a copy in a work folder again.
namespace ulvo_office::recover {

// What the rules read of one tab and its view, in tab order.
struct TabFacts {
    std::uint64_t id { 0 };
    bool modified { false };
    ulvo_files::session::SaveState state { ulvo_files::session::SaveState::Saved };
    bool saving { false };
    // The view's inputs: queued, served, and the number of the last one that edits.
    std::uint64_t queued { 0 };
    std::uint64_t served { 0 };
    std::uint64_t last_edit { 0 };
    // Engine results that reported a change.
    std::uint64_t edit_count { 0 };
    std::optional<std::filesystem::path> path {};
    bool risk { false };
    // A cell being typed into: the engine's save would end its edit, and the keys typed so far into
    // the cell would be lost.
    bool editing { false };
    // No input for a while. The engine reports a cell's edit only some time after the key that
    // began it is served: until then a typed cell does not show as `editing`.
    bool rested { true };
};

// How long a tab's input must rest before a point of it is taken.
inline constexpr std::chrono::seconds POINT_REST { 2 };

// Modified, not saved, or typed and not yet taken by the engine.
bool has_unsaved_work(TabFacts const& tab);

// (tab id, edit count) of the tabs due for a point, in tab order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> due_tabs(Recovery const* recovery, std::span<TabFacts const> tabs);

// "ods", "xls", "xlsx" or "fods" from the name's extension in any case, else "xlsx".
std::string point_format(std::string_view display_name);

// The slot a newly opened tab gets; none with recovery off.
base::Result<void> add_slot(Recovery& recovery, std::uint64_t tab, std::uint32_t pid, std::string_view display_name, bool sealed);

// Slots take the files their tabs have now; true when one changed. A tab with no file keeps what
// its slot had (a copy brought back names the file it came from).
bool follow_paths(Recovery& recovery, std::span<TabFacts const> tabs);

// A size refusal is remembered at the edit count so the same state is not tried again. The text
// comes back when it differs from the last one shown for the slot.
std::optional<std::string> remember_point_error(RecoverySlot& slot, std::uint64_t edit_count, base::Error const& error);

// The end of a capture: the notice text to show, and whether the index is to be written again.
struct PointReply {
    std::optional<std::string> notice;
    bool write_index { false };
};
PointReply point_written(Recovery& recovery, std::uint64_t tab, std::uint64_t edit_count, base::Result<void> const& outcome, Time now);

// The work folder's copy "name" with the format as its extension.
std::filesystem::path copy_path(std::filesystem::path const& work_dir, std::string_view name, std::string_view format);

// What a restart does with one tab.
struct RestartRecord {
    std::string name;
    std::optional<std::filesystem::path> path;
    std::uint64_t tab { 0 };
    bool unsaved { false };
};
struct ReopenEntry {
    Kept kept;
    std::string label;
};
struct RestartPlan {
    // In tab order: every tab is closed.
    std::vector<std::uint64_t> close;
    // Clean files to open again.
    std::vector<std::filesystem::path> reopen_files;
    std::vector<ReopenEntry> reopen_points;
    std::vector<std::string> lost;
};
// Takes the slots of unsaved tabs out of the state.
RestartPlan plan_restart(Recovery* recovery, std::vector<RestartRecord> const& records);

// Reopening: the entries move to `holding` while their points are restored.
struct ReopenJob {
    std::uint64_t tab { 0 };
    std::filesystem::path folder;
    Kept kept;
    std::string label;
};
std::vector<ReopenJob> begin_reopen(Recovery& recovery, std::vector<ReopenEntry> entries, std::uint64_t& next_tab_id);

struct Restored {
    std::filesystem::path path;
    Time at {};
};
struct NoPoint { };
struct ReopenOutcome {
    Kept kept;
    std::string label;
    std::uint64_t tab { 0 };
    std::variant<Restored, NoPoint, base::Error> result;
};
using KeySource = std::function<ulvo_files::key::RecoveryKey()>;
// Background: the newest point of each job's slot into a copy in the tab's work folder. A slot
// with no point loses its folder. The store is opened with the fixed limits and never pruned here.
ReopenOutcome restore_job(ReopenJob const& job, std::filesystem::path const& work_root, bool after_restart, KeySource const& key);

// Back on the window: failed entries stay held, restored ones wait in `pending` for their tab.
struct ReopenResult {
    std::vector<ReopenOutcome const*> open;
    std::vector<ReopenOutcome const*> failed;
    std::vector<ReopenOutcome const*> no_point;
};
ReopenResult finish_reopen(Recovery& recovery, std::vector<ReopenOutcome> const& outcomes);

// A restored copy opened: its entry becomes the tab's slot. None when the path is not pending.
std::optional<PendingReopen> take_pending(Recovery& recovery, std::filesystem::path const& path, std::uint64_t tab, bool sealed);

// The lost names after a restart: the handed ones, then failures with their text and slots
// without a point.
std::vector<std::string> lost_after_restart(std::vector<std::string> lost, std::vector<ReopenOutcome> const& outcomes);

}

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lok/commands/command_table.h"
#include "lok/worker/event_parse.h"
#include "lok/worker/events.h"
#include "lok/worker/ffi.h"

// Runs one command of the table on a document and proves by the row's proof that it took effect;
// what fails its proof is taken back through the engine's undo history. The engine shows most
// effects only through callbacks it delivers between polls, so a run is posted first and checked
// on the polls that follow.
namespace ulvo_lok::worker {

using events::parse::UndoAction;

// How far the undo list grew from `before` to `after` (both newest first). The newest entry of
// `before` anchors the new ones: they are the entries in front of it. Without an anchor the count
// is only the growth in length, so a rollback never reaches entries older than the command.
struct UndoGrowth {
    std::size_t count { 0 };
    bool anchored { true };
    bool operator==(UndoGrowth const&) const = default;
};
UndoGrowth new_undo_entries(std::span<UndoAction const> before, std::span<UndoAction const> after);

// The state text a value argument shows once applied: a decimal in its shortest form ("12.50"
// shows as "12.5"), any other text as it is.
std::string expected_state_text(commands::ArgKind kind, std::string_view text);

// "{id}: {description}", the error of a command that did not prove its effect.
base::Error step_failure(commands::CommandSpec const& row, std::string_view description);

// A posted command whose proof is still open.
class CommandRun {
public:
    // True once the effect is proven; false while it may still show (never when `expired`); the
    // failure after any rollback.
    base::Result<bool> check(ffi::Document& document, bool expired);

private:
    friend base::Result<CommandRun> start_checked_command(events::EventTable& events, std::uint64_t id, ffi::Document& document,
        commands::CommandSpec const& row, std::span<std::string const> texts, std::optional<std::string> const& arguments);

    enum class Path { Proof,
        SheetHistory };

    base::Result<bool> check_proof(ffi::Document& document, bool expired);
    base::Result<bool> check_sheet_history(ffi::Document& document, bool expired);
    base::Error roll_back(ffi::Document& document, std::string_view description);

    events::EventTable* m_events { nullptr };
    std::uint64_t m_id { 0 };
    commands::CommandSpec const* m_row { nullptr };
    std::vector<std::string> m_texts;
    Path m_path { Path::Proof };
    std::string m_count_query;
    std::uint64_t m_count_before { 0 };
    std::vector<UndoAction> m_undo_before;
    std::string m_focus_before;
};

// Checks the row's font arguments against the engine's list, reads what the proof compares
// against and posts the command; nothing is posted when any of this fails. Runs with the
// document's view made current, under the docs lock.
base::Result<CommandRun> start_checked_command(events::EventTable& events, std::uint64_t id, ffi::Document& document,
    commands::CommandSpec const& row,
    std::span<std::string const> texts, std::optional<std::string> const& arguments);

}

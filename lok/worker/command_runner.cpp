/*
 * Posts one command to a document and decides over later polls whether it took effect.
 * start_checked_command checks font arguments, records the state beforehand and posts;
 * CommandRun::check is then called until it returns true or an error, false meaning not yet. The
 * row's proof selects which evidence counts. Passing expired turns missing evidence into a
 * failure, and failures that may have left edits behind go through roll_back, which posts undo
 * steps before returning the error.
 */
#include "lok/worker/command_runner.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "lok/commands/value_lists.h"
#include "lok/worker/events.h"
#include "lok/worker/undo_list.h"

namespace ulvo_lok::worker {

namespace {

using base::Error;
using base::Result;
using commands::ArgKind;
using commands::CommandSpec;
using commands::Proof;

constexpr char const* TARGET = "ulvo_lok::worker::input";
// The engine's document type of a spreadsheet.
constexpr std::int32_t SPREADSHEET = 1;
// The waits look at what the callbacks have delivered so far; the run itself returns between
// polls, so it never sleeps here.
constexpr std::chrono::milliseconds NOW { 0 };

bool list_contains(std::span<std::string const> list, std::string_view text)
{
    return std::ranges::find(list, text) != list.end();
}

// None, or Some("text") with quotation marks, backslashes and control characters escaped.
std::string print_state(std::optional<std::string> const& state)
{
    return state ? fmt::format("Some({:?})", *state) : std::string("None");
}

std::string print_result(std::optional<std::pair<std::string, bool>> const& result)
{
    return result ? fmt::format("Some(({:?}, {}))", result->first, result->second) : std::string("None");
}

Error left_the_event_watch()
{
    return Error::other("the document left the event watch");
}

}

// Counts the entries ahead of the old front entry, which relies on the newest coming first: [B, A]
// growing to [D, C, B, A] gives 2. The flag turns false when the old front entry is gone and the
// count is only an estimate.
UndoGrowth new_undo_entries(std::span<UndoAction const> before, std::span<UndoAction const> after)
{
    if (before.empty())
        return { after.size(), true };
    if (after.empty())
        return { 0, true };
    auto anchor = std::ranges::find(after, before.front());
    if (anchor != after.end())
        return { static_cast<std::size_t>(anchor - after.begin()), true };
    // Only the sizes are left to compare: 3 entries becoming 5 gives 2, and a list that did not
    // grow gives 0 instead of wrapping around.
    return { after.size() > before.size() ? after.size() - before.size() : 0, false };
}

// Rewrites a decimal in its shortest round-trip form so that it can be compared as text: "12.50"
// becomes "12.5" and "12.0" becomes "12". Other kinds, and text with anything left after the
// number such as "12pt", come back as given.
std::string expected_state_text(ArgKind kind, std::string_view text)
{
    if (kind != ArgKind::Decimal)
        return std::string(text);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::string(text);
    char buffer[64];
    auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, printed.ptr);
}

Error step_failure(CommandSpec const& row, std::string_view description)
{
    return Error::other(fmt::format("{}: {}", row.id, description));
}

Result<CommandRun> start_checked_command(events::EventTable& events, std::uint64_t id, ffi::Document& document, CommandSpec const& row,
    std::span<std::string const> texts, std::optional<std::string> const& arguments)
{
    // Fonts are checked before anything is posted, so an unknown one fails without the command
    // reaching the document. Surplus specs or texts have no partner and are skipped.
    auto checked = std::min(row.args.size(), texts.size());
    for (std::size_t i = 0; i < checked; ++i) {
        if (row.args[i].kind != ArgKind::Font)
            continue;
        auto families = TRY(commands::font_families(TRY(document.command_values(".uno:CharFontName"))));
        if (!list_contains(families, texts[i]))
            return step_failure(row, fmt::format("the kernel lists no font {}", texts[i]));
    }

    CommandRun run;
    // The run keeps pointers to the event table and the row, so both must outlive it; the texts
    // are copied.
    run.m_events = &events;
    run.m_id = id;
    run.m_row = &row;
    run.m_texts.assign(texts.begin(), texts.end());
    run.m_count_query = fmt::format("{}Count", row.uno);
    std::optional<std::string_view> posted_arguments;
    if (arguments)
        posted_arguments = *arguments;

    if (row.proof == Proof::StepsHistory) {
        run.m_count_before = TRY(command_count(document, run.m_count_query));
        if (document.type() == SPREADSHEET) {
            // Undo and redo also act on a cell being edited, which the history does not show.
            run.m_path = CommandRun::Path::SheetHistory;
            auto focus = events.read_focus_text(id);
            if (!focus)
                return left_the_event_watch();
            run.m_focus_before = std::move(*focus);
            TRY(document.post_uno_command(row.uno, posted_arguments, false));
            return run;
        }
        // With no step to take, the command is refused before it is posted. Spreadsheets have
        // already returned, since a count of 0 does not rule out a cell edit.
        if (run.m_count_before == 0)
            return step_failure(row, fmt::format("{} is 0", run.m_count_query));
    }
    // Must be read before the post: it is the baseline for the edit proof and for the number of
    // steps roll_back takes.
    run.m_undo_before = TRY(undo_actions_of(document));
    // Drops a result left by an earlier command, which check_proof could otherwise take for this
    // one's.
    events.clear_command_result(id);
    TRY(document.post_uno_command(row.uno, posted_arguments, true));
    return run;
}

Result<bool> CommandRun::check(ffi::Document& document, bool expired)
{
    if (m_path == Path::SheetHistory)
        return check_sheet_history(document, expired);
    return check_proof(document, expired);
}

Result<bool> CommandRun::check_sheet_history(ffi::Document& document, bool expired)
{
    auto count = TRY(command_count(document, m_count_query));
    // A step through the history lowers the count by exactly one, as from 3 to 2. Otherwise a
    // changed focus text is the proof.
    if (count + 1 == m_count_before)
        return true;
    auto focus = m_events->read_focus_text(m_id);
    if (!focus)
        return left_the_event_watch();
    if (*focus != m_focus_before) {
        LOG_INFO(TARGET, "lok-worker: {} in a cell edit", m_row->id);
        return true;
    }
    if (!expired)
        return false;
    return step_failure(*m_row, fmt::format("neither {} nor the cell edit moved", m_count_query));
}

Result<bool> CommandRun::check_proof(ffi::Document& document, bool expired)
{
    auto const& row = *m_row;
    std::string description;
    // Each case looks for its proof before it considers expired, so evidence that is there by the
    // last poll still counts.
    switch (row.proof) {
    case Proof::Succeeds: {
        auto result = m_events->take_command_result(m_id);
        if (result && result->second)
            return true;
        // A reported failure goes on to roll_back at once; only a missing result waits for
        // expired.
        if (!result && !expired)
            return false;
        description = fmt::format("the kernel reported {}", print_result(result));
        break;
    }
    case Proof::Completes:
        if (m_events->take_command_result(m_id))
            return true;
        if (!expired)
            return false;
        description = "the kernel reported no completion";
        break;
    case Proof::StepsHistory: {
        auto count = TRY(command_count(document, m_count_query));
        if (count + 1 == m_count_before)
            return true;
        if (!expired)
            return false;
        // The history is what moved wrongly: taking steps back through it would move it further.
        return step_failure(row, fmt::format("{} went {} to {}", m_count_query, m_count_before, count));
    }
    case Proof::ShowsValue: {
        auto expected = row.args.empty() || m_texts.empty() ? std::string() : expected_state_text(row.args[0].kind, m_texts[0]);
        auto state = m_events->wait_for_command_state(m_id, row.uno, expected, NOW);
        if (state == expected)
            return true;
        if (!expired)
            return false;
        description = fmt::format("the kernel reports {}, not {}", print_state(state), expected);
        break;
    }
    case Proof::Edits: {
        auto growth = new_undo_entries(m_undo_before, TRY(undo_actions_of(document)));
        // A lost anchor also counts as an edit, because the front of the list changed even if its
        // size did not.
        if (growth.count > 0 || !growth.anchored)
            return true;
        if (!expired)
            return false;
        description = "the undo history did not move";
        break;
    }
    case Proof::AddsStyle: {
        auto family = m_texts.size() > 1 ? std::string_view(m_texts[1]) : std::string_view();
        auto names = TRY(commands::style_names(TRY(document.command_values(".uno:StyleApply")), family, document.type() == SPREADSHEET));
        auto style = m_texts.empty() ? std::string_view() : std::string_view(m_texts[0]);
        if (list_contains(names, style))
            return true;
        if (!expired)
            return false;
        description = fmt::format("the style list lacks {}", style);
        break;
    }
    case Proof::EntersCrop:
        if (m_events->wait_for_crop_mode(m_id, NOW))
            return true;
        if (!expired)
            return false;
        description = "the image did not enter crop mode";
        break;
    }
    return roll_back(document, description);
}

// Posts one undo for each entry added since the snapshot, none if the list did not grow. It
// returns an error in every case: the step's own failure once the undos are posted, otherwise the
// error that stopped them.
Error CommandRun::roll_back(ffi::Document& document, std::string_view description)
{
    auto now = undo_actions_of(document);
    if (!now)
        return now.error();
    auto growth = new_undo_entries(m_undo_before, *now);
    for (std::size_t step = 0; step < growth.count; ++step)
        if (auto posted = document.post_uno_command(".uno:Undo", std::nullopt, false); !posted)
            return posted.error();
    if (growth.anchored)
        LOG_WARN(TARGET, "lok-worker: {} failed, {} steps undone", m_row->id, growth.count);
    else
        LOG_WARN(TARGET, "lok-worker: {} failed, {} steps undone; no earlier undo entry anchors the new ones, so only the growth of the list",
            m_row->id, growth.count);
    return step_failure(*m_row, description);
}

}

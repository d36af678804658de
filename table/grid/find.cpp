/*
 * Pairs the engine's search outcomes with the requests that caused them, and keeps the find bar's
 * count and current match in step. Requests append to State::marks and take_outcome removes one
 * mark from the front per outcome, so a command that yields an outcome needs its own mark, in
 * sending order. A restart keeps the old marks but makes them dead, since their outcomes still
 * arrive. Beside this, take_outcome starts edit checks through Effects::follow, and
 * take_edit_check sets the stale flag that makes the next step or replace search afresh.
 */
#include "table/grid/find.h"

#include <algorithm>

#include "base/log.h"

namespace ulvo_table::grid::find {

namespace {

constexpr std::string_view PROGRAM = "ulvo-table";

void clear_matches(State& state)
{
    state.matches.clear();
    state.count = 0;
    state.current.reset();
    state.current_rect.reset();
}

bool can_search(State const& state, Fields const& fields)
{
    return fields.active == state.tab && !fields.query.empty();
}

void send_search(State& state, Effects& effects, std::optional<Mark> mark, Command command)
{
    // No mark is given when the caller has already pushed one, as replace does; a second would
    // shift the pairing of later outcomes.
    if (mark)
        state.marks.push_back({ *mark, true });
    effects.send(std::move(command));
}

}

State State::opened(std::uint64_t tab, std::uint64_t outcomes, std::uint64_t edits)
{
    State state;
    state.tab = tab;
    state.seen_outcomes = outcomes;
    // Both counts start at the present edit, so edits made before the bar opened do not count as
    // changes.
    state.view_version = edits;
    state.applied_serial = edits;
    return state;
}

bool State::full_search_unanswered() const
{
    // Dead full searches are left out: their outcomes no longer set the count, so steps need not
    // wait for them.
    return std::ranges::any_of(marks, [](Sent sent) { return sent.live && sent.mark == Mark::Full; });
}

std::vector<std::string> search_arguments(std::string_view query, bool backward, SearchCommand command, Options options,
    std::optional<std::string_view> replacement)
{
    // The order is fixed. A plain forward search for all of "ab" with match case and whole words
    // gives ab, false, 1, 0, 16, 1.
    std::vector<std::string> arguments {
        std::string(query),
        backward ? "true" : "false",
        std::to_string(static_cast<int>(command)),
        options.match_case ? "0" : "256",
        options.whole_words ? "16" : "0",
        options.regex ? "2" : "1",
    };
    if (replacement)
        arguments.emplace_back(*replacement);
    return arguments;
}

void restart_search(State& state, Fields const& fields, Effects& effects)
{
    for (auto& sent : state.marks)
        sent.live = false;
    // Steps waiting for the replaced search are dropped with it.
    state.steps.clear();
    if (!can_search(state, fields)) {
        clear_matches(state);
        effects.changed();
        return;
    }
    send_search(state, effects, Mark::Full, { "find.run", search_arguments(fields.query, false, SearchCommand::All, state.options, std::nullopt) });
}

void find_next(State& state, Fields const& fields, Effects& effects, bool forward)
{
    if (fields.active != state.tab)
        return;
    if (state.stale) {
        restart_search(state, fields, effects);
        return;
    }
    if (state.full_search_unanswered()) {
        state.steps.push_back(forward);
        return;
    }
    if (fields.query.empty())
        return;
    send_search(state, effects, Mark::Step, { "find.run", search_arguments(fields.query, !forward, SearchCommand::Step, state.options, std::nullopt) });
}

void replace(State& state, Fields const& fields, Effects& effects, bool all)
{
    if (fields.active != state.tab || !fields.replacement)
        return;
    if (state.stale) {
        restart_search(state, fields, effects);
        return;
    }
    // Without a current match there is nothing to replace, so the first press only finds one and
    // the next replaces it.
    if (!all && !state.current) {
        find_next(state, fields, effects, true);
        return;
    }
    if (fields.query.empty())
        return;
    // The engine answers a replace with a search outcome of its own (the replaced cells, or the
    // next match after the one replaced): marked as a request nobody waits for, it leaves the
    // count to the fresh search after it.
    state.marks.push_back({ Mark::Full, false });
    send_search(state, effects, std::nullopt,
        { "find.replace", search_arguments(fields.query, false, all ? SearchCommand::ReplaceAll : SearchCommand::ReplaceOne, state.options, fields.replacement) });
    // The queue now ends with a dead mark and a live one: the replace's outcome is ignored and the
    // search's sets the count.
    restart_search(state, fields, effects);
}

void take_outcome(State& state, Outcome const& outcome, Fields const& fields, Effects& effects)
{
    // A view never counts fewer outcomes than it had when the bar opened.
    std::uint64_t arrived = outcome.count > state.seen_outcomes ? outcome.count - state.seen_outcomes : 0;
    Kind kind = Kind::Unasked;
    // One snapshot can cover several outcomes but carries the data of one, so the last mark
    // removed decides. With 4 seen and a count of 6, two marks go and the second gives the kind.
    for (std::uint64_t i = 0; i < arrived && !state.marks.empty(); ++i) {
        auto sent = state.marks.front();
        state.marks.pop_front();
        kind = sent.live ? static_cast<Kind>(sent.mark) : Kind::Unasked;
    }
    bool fresh = arrived > 0 && kind == Kind::Full;
    if (fresh || outcome.edits != state.view_version) {
        state.view_version = outcome.edits;
        if (fresh) {
            state.stale = false;
            state.applied_serial = outcome.edits;
        }
        effects.follow(state.tab, outcome.edits, fresh);
    }
    if (arrived > 0) {
        state.seen_outcomes = outcome.count;
        if (kind == Kind::Unasked) {
            LOG_INFO(TARGET, "{}: a search outcome nobody asked for", PROGRAM);
        } else if (outcome.rects.empty()) {
            clear_matches(state);
        } else if (kind == Kind::Full) {
            state.matches = outcome.rects;
            state.count = outcome.cells;
            state.current.reset();
            state.current_rect.reset();
        } else {
            state.current_rect = outcome.rects.front();
            // Places count from 1 and current from 0: place 3 of 5 gives 2. Place 0, or one beyond
            // the count, leaves no current match, yet the view still scrolls there.
            if (outcome.place > 0 && outcome.place <= state.count)
                state.current = outcome.place - 1;
            else
                state.current.reset();
            effects.reveal(outcome.rects.front());
        }
        if (state.current)
            LOG_INFO(TARGET, "{}: {} matches, at {}", PROGRAM, state.count, *state.current + 1);
        else
            LOG_INFO(TARGET, "{}: {} matches, at none", PROGRAM, state.count);
        effects.changed();
    }
    // The user moved the cursor off the match.
    if (state.current && (!outcome.selection || outcome.selection != state.current_rect)) {
        state.current.reset();
        state.current_rect.reset();
        effects.changed();
    }
    if (!state.full_search_unanswered() && !state.steps.empty()) {
        // The steps are taken out first, because find_next can clear or refill state.steps while
        // this loop runs.
        auto steps = std::exchange(state.steps, {});
        for (bool forward : steps)
            find_next(state, fields, effects, forward);
    }
}

bool take_edit_check(State& state, std::uint64_t tab, std::uint64_t edits, bool fresh, std::string undo_text)
{
    if (state.tab != tab || edits < state.applied_serial)
        return false;
    if (fresh)
        state.stale = false;
    // A fresh search's check only sets the undo text that later checks are compared with; so does
    // the first check, which has nothing to compare.
    if (state.undo_text && !fresh && edits > state.applied_serial && *state.undo_text != undo_text) {
        LOG_INFO(TARGET, "{}: the text changed under the finder", PROGRAM);
        state.stale = true;
    }
    state.applied_serial = edits;
    state.undo_text = std::move(undo_text);
    return true;
}

}

/*
 * Picks the tabs to save by comparing two ticks: is_candidate filters them, and autosave_due
 * returns those whose edit count was already seen at the last tick.
 */
#include "office/recovery/autosave.h"

#include <cctype>

namespace ulvo_office::autosave {

namespace {

bool saves_as_own_file(std::filesystem::path const& path)
{
    auto name = path.filename().string();
    // The last dot counts: "Book.v2.XLSX" gives "xlsx" and passes.
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "ods" || extension == "xlsx";
}

}

bool is_candidate(recover::TabFacts const& tab)
{
    return tab.path && saves_as_own_file(*tab.path) && !tab.risk && !tab.saving && tab.state == ulvo_files::session::SaveState::Dirty
        && tab.served >= tab.queued && !tab.editing;
}

std::vector<std::uint64_t> autosave_due(AutosaveState& state, TickFacts const& facts, std::span<recover::TabFacts const> tabs)
{
    std::vector<std::uint64_t> due;
    // A switch turned off and on again since the last tick counts as off at that tick.
    bool toggled = std::exchange(state.switch_seen, facts.switch_changes) != facts.switch_changes;
    // A toggle forgets the old candidates but does not return, so this tick records new ones and
    // the next may save them.
    if (!facts.enabled || facts.engine_stopped || facts.dialog_open || toggled) {
        state.candidates.clear();
        if (!facts.enabled || facts.engine_stopped || facts.dialog_open)
            return due;
    }
    std::set<std::pair<std::uint64_t, std::uint64_t>> now;
    for (auto const& tab : tabs) {
        if (!is_candidate(tab))
            continue;
        // Tab 3 seen at edit count 8 is due next tick if still at 8; at 9 it waits another tick.
        std::pair pair { tab.id, tab.edit_count };
        if (state.candidates.contains(pair))
            due.push_back(tab.id);
        now.insert(pair);
    }
    state.candidates = std::move(now);
    return due;
}

}

#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "office/recovery/points.h"

// Saving a changed document into its own file once nothing changed in it for one whole tick.
namespace ulvo_office::autosave {

inline constexpr char const* TARGET = "ulvo_office::autosave";

// A file of its own in .ods or .xlsx (any case), no risk, not saving, dirty, no queued input.
bool is_candidate(recover::TabFacts const& tab);

struct AutosaveState {
    std::set<std::pair<std::uint64_t, std::uint64_t>> candidates;
    std::uint64_t switch_seen { 0 };
};

// The switch as the settings hold it: its change counter lets a tick notice a switch turned off
// and on again between two ticks.
struct TickFacts {
    bool enabled { false };
    std::uint64_t switch_changes { 0 };
    bool engine_stopped { false };
    bool dialog_open { false };
};

// The tabs to save now, in tab order: candidates with the same edit count as at the last tick.
std::vector<std::uint64_t> autosave_due(AutosaveState& state, TickFacts const& facts, std::span<recover::TabFacts const> tabs);

}

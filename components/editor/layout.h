#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/elements/text.h"
#include "framework/value/highlight.h"

namespace ulvo_ivra_component::editor::layout {

using HighlightRun = std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>;

// Runs that may overlap made into runs that do not: each stretch between two run edges takes the
// styles of every run over it, later ones laid over earlier ones; uncovered stretches have none.
// Empty or inverted runs are dropped, with one debug line.
std::vector<HighlightRun> flatten_highlights(std::span<HighlightRun const> runs);

// The byte ranges that mean something: empty or inverted ones, as data from outside may hold, are
// dropped with one debug line naming `what`. Ranges past the text or inside a character are left
// to the text element, which holds them inside and widens them.
std::vector<std::pair<std::size_t, std::size_t>> usable_ranges(std::span<std::pair<std::size_t, std::size_t> const> ranges, std::string_view what);

}

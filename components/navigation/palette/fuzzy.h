#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvo_ivra_component::navigation::palette {

// Where a query matched a label: ascending byte ranges, neighbouring characters merged, and how
// well it matched.
struct FuzzyMatch {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::int32_t score = 0;

    friend bool operator==(FuzzyMatch const&, FuzzyMatch const&) = default;
};

// The query as compared: white space dropped, every character lower-cased.
std::vector<char32_t> fold_query(std::string_view text);

// The query's characters in order inside the label, case ignored, ending as early and then
// starting as late as they can; starts of words and runs of neighbours score higher, gaps lower.
std::optional<FuzzyMatch> fuzzy_match(std::string_view query, std::string_view label);
// The same with a query already folded, for a caller matching one query against many labels.
std::optional<FuzzyMatch> fuzzy_match_folded(std::span<char32_t const> query, std::string_view label);

}

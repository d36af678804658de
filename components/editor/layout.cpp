/*
 * Turns overlapping styled runs into ordered, separate ones, and filters byte ranges down to those
 * that start before they end. The two functions share no state and leave their input untouched;
 * each logs only when it dropped something.
 */
#include "components/editor/layout.h"

#include <algorithm>

#include "base/log.h"

namespace ulvo_ivra_component::editor::layout {

namespace {

constexpr std::string_view TARGET = "ulvo_ivra_component::editor::layout";

}

std::vector<HighlightRun> flatten_highlights(std::span<HighlightRun const> runs)
{
    std::vector<HighlightRun const*> kept;
    kept.reserve(runs.size());
    for (auto const& run : runs) {
        if (run.first.start < run.first.end)
            kept.push_back(&run);
    }
    if (kept.size() != runs.size())
        LOG_DEBUG(TARGET, "highlights: dropped {} empty or inverted of {}", runs.size() - kept.size(), runs.size());

    std::vector<std::size_t> edges;
    edges.reserve(kept.size() * 2);
    for (auto const* run : kept) {
        edges.push_back(run->first.start);
        edges.push_back(run->first.end);
    }
    std::ranges::sort(edges);
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<HighlightRun> out;
    // With no edges the first test is 1 < 0, so the result is empty.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        std::size_t a = edges[i], b = edges[i + 1];
        std::optional<ivra::HighlightStyle> style;
        for (auto const* run : kept) {
            // Segments lie between neighbouring edges, so a kept run covers one wholly or misses
            // it. Runs 0..6 and 3..9 give edges 0, 3, 6, 9, and both cover 3..6.
            if (run->first.start > a || run->first.end < b)
                continue;
            style = style ? ivra::HighlightStyle::overlay(*style, run->second) : run->second;
        }
        // Neighbouring segments with equal styles stay separate.
        if (style)
            out.push_back({ { a, b }, *style });
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> usable_ranges(std::span<std::pair<std::size_t, std::size_t> const> ranges, std::string_view what)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    out.reserve(ranges.size());
    for (auto range : ranges) {
        if (range.first < range.second)
            out.push_back(range);
    }
    if (out.size() != ranges.size())
        LOG_DEBUG(TARGET, "{}: dropped {} empty or inverted ranges of {}", what, ranges.size() - out.size(), ranges.size());
    return out;
}

}

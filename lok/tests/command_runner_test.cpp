#include <gtest/gtest.h>

#include "lok/worker/command_runner.h"

namespace ulvo_lok::worker {
namespace {

using commands::ArgKind;

UndoAction entry(std::string comment, std::string time)
{
    return { std::move(comment), std::move(time), {} };
}

TEST(UndoGrowth, CountsTheEntriesInFrontOfTheAnchorOrOnlyTheGrowth)
{
    auto b0 = entry("Input", "2026-12-17T22:30:01,073192525");
    auto b1 = entry("Input", "2026-12-17T22:30:01,066090968");
    auto n1 = entry("Attributes", "2026-12-17T22:36:03,026926022");
    auto n2 = entry("Attributes", "2026-12-17T22:36:03,033653935");
    // The same comment at another time is another entry.
    auto b0_later = entry("Input", "2026-12-17T22:40:00,000000000");
    struct Case {
        std::vector<UndoAction> before;
        std::vector<UndoAction> after;
        UndoGrowth growth;
    };
    for (auto const& [before, after, growth] : std::initializer_list<Case> {
             { {}, {}, { 0, true } },
             { {}, { n2, n1 }, { 2, true } },
             { { b0, b1 }, {}, { 0, true } },
             { { b0, b1 }, { b0, b1 }, { 0, true } },
             { { b0, b1 }, { n2, n1, b0, b1 }, { 2, true } },
             // The engine's list is full: the oldest entry went, the anchor still counts.
             { { b0, b1 }, { n1, b0 }, { 1, true } },
             { { b0, b1 }, { b0_later, b0, b1 }, { 1, true } },
             // b0 was undone and a new entry took its place: nothing older than the command may go.
             { { b0, b1 }, { n1, b1 }, { 0, false } },
             // The history was replaced: only the growth in length counts.
             { { b0 }, { n2, n1, b1 }, { 2, false } },
         }) {
        EXPECT_EQ(new_undo_entries(before, after), growth) << before.size() << " -> " << after.size();
    }
}

TEST(ExpectedState, ShowsDecimalsInTheirShortestForm)
{
    struct Case {
        ArgKind kind;
        std::string_view text;
        std::string_view shown;
    };
    for (auto const& [kind, text, shown] : std::initializer_list<Case> {
             { ArgKind::Decimal, "12.50", "12.5" },
             { ArgKind::Decimal, "12.0", "12" },
             { ArgKind::Decimal, "12.55", "12.55" },
             { ArgKind::Decimal, "999", "999" },
             { ArgKind::Decimal, "12.5x", "12.5x" },
             { ArgKind::Text, "12.50", "12.50" },
             { ArgKind::Font, "DejaVu Sans", "DejaVu Sans" },
         }) {
        EXPECT_EQ(expected_state_text(kind, text), shown) << text;
    }
}

}
}

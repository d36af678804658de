/*
 * Checks the sums and text rules behind the header strip, frozen panes, edge drags and cell rules,
 * using plain values without a window or an engine. The strip tests go through a local helper that
 * supplies the mapping from twips to pixels, then compare which lines are listed and where they
 * sit. The notice tests differ from the rest: their functions store what was last handled in a
 * variable the caller owns, so the order of calls matters there.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/grid/lines.h"
#include "table/grid/rules.h"

namespace ulvo_table::grid {
namespace {

using ulvo_lok::sheet::AxisRun;
using ulvo_lok::sheet::SheetAxis;

// A view at 15 twips a pixel, mapping as the document view does: the frozen stretch stays put,
// the rest is scrolled so that the first scrolled twip sits at the split, and what scrolls under
// the frozen stretch sits at the split.
StripInput strip(SheetAxis const& axis, std::int32_t frozen, std::int32_t first_scrolled, float extent)
{
    // The input holds the axis by address, so the axis must outlive the use of the result.
    return { &axis, frozen, first_scrolled, extent, [frozen, first_scrolled](std::int32_t offset) {
                if (offset < frozen)
                    return static_cast<float>(offset) / 15.f;
                // With 3000 frozen and 18000 scrolled first, offset 18000 maps to 3000, or 200 px,
                // while 16500 gives 1500 and is raised to 3000. Widening the offset first keeps
                // the subtraction in 64 bits.
                return static_cast<float>(std::max<std::int64_t>(std::int64_t { offset } - (first_scrolled - frozen), frozen)) / 15.f;
            } };
}

std::vector<std::uint32_t> indices(std::vector<HeaderEntry> const& entries)
{
    std::vector<std::uint32_t> out;
    for (auto const& entry : entries)
        out.push_back(entry.index);
    return out;
}

TEST(HeaderStrip, ListsTheEntriesInView)
{
    // Columns of 1500 twips: 100 px each.
    SheetAxis columns({ { 16383, 1500 } });
    struct Case {
        char const* what;
        SheetAxis axis;
        std::int32_t frozen;
        std::int32_t first;
        float extent;
        std::vector<std::uint32_t> expected;
    };
    // An entry starting right at the extent is left out: with two frozen, 12 and 13 start at 200
    // and 300 px, and 14 would start at 400. A run is its last index and its size, so rows 2 to
    // 999998 are the hidden ones.
    for (auto const& c : std::initializer_list<Case> {
             // The first entry is the one holding the first scrolled twip, though it starts before.
             { "scrolled into D", columns, 0, 4600, 350, { 3, 4, 5, 6 } },
             { "at the start", columns, 0, 0, 250, { 0, 1, 2 } },
             // A and B always, then the scrolled ones after B, never A or B again.
             { "two frozen", columns, 3000, 3000 + 1500 * 10, 400, { 0, 1, 12, 13 } },
             { "two frozen, unscrolled", columns, 3000, 3000, 400, { 0, 1, 2, 3 } },
             { "hidden rows give none", SheetAxis({ { 1, 256 }, { 999998, 0 }, { 1048575, 256 } }), 0, 0, 60, { 0, 1, 999999, 1000000 } },
             { "an empty axis", SheetAxis(), 0, 0, 400, {} },
             { "an empty axis, frozen", SheetAxis(), 3000, 3000, 400, {} },
             { "the last entry passes the end", SheetAxis({ { 2, 1500 } }), 0, 0, 250, { 0, 1, 2 } },
         }) {
        auto entries = visible_entries(strip(c.axis, c.frozen, c.first, c.extent));
        EXPECT_EQ(indices(entries), c.expected) << c.what;
        for (auto const& entry : entries)
            EXPECT_GT(entry.size, 0.f) << c.what;
    }
}

TEST(HeaderStrip, PlacesEntriesWhereTheViewMapsTheirOffsets)
{
    SheetAxis columns({ { 16383, 1500 } });
    // Column 5 starts at 7500, which maps to 7500 - 6000 = 1500, or 100 px, right after the frozen
    // column. Column 7 would start at the extent.
    auto entries = visible_entries(strip(columns, 1500, 1500 + 1500 * 4, 300));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (HeaderEntry { 0, 0, 100 }));
    EXPECT_EQ(entries[1], (HeaderEntry { 5, 100, 100 }));
    EXPECT_EQ(entries[2], (HeaderEntry { 6, 200, 100 }));
}

// The codes are separate bits sent as decimal text, so both flags give 4096 + 8192 = 12288. The
// select commands take indices counted from 0, while row labels count from 1.
TEST(HeaderStrip, ClickModifiers)
{
    EXPECT_EQ(modifier_code(false, false), "0");
    EXPECT_EQ(modifier_code(true, false), "4096");
    EXPECT_EQ(modifier_code(false, true), "8192");
    EXPECT_EQ(modifier_code(true, true), "12288");
    EXPECT_EQ(select_line_command(true, 3, "4096"), (Command { "select.column", { "3", "4096" } }));
    EXPECT_EQ(select_line_command(false, 9, "0"), (Command { "select.row", { "9", "0" } }));
    EXPECT_EQ(header_label(true, 26), "AA");
    EXPECT_EQ(header_label(false, 9), "10");
}

TEST(FrozenPanes, ReadsTheEngineState)
{
    struct Case {
        char const* text;
        std::optional<std::uint32_t> count;
    };
    // The count is the number before a slash, and a leading space or plus is accepted. Zero, a
    // minus, stray letters and values past 32 bits give no count.
    for (auto [text, count] : std::initializer_list<Case> {
             { "0", std::nullopt },
             { "", std::nullopt },
             { "x", std::nullopt },
             { "+", std::nullopt },
             { "3 / 0", 3u },
             { " 3", 3u },
             { "+3", 3u },
             { "-3", std::nullopt },
             { "3x", std::nullopt },
             { "4294967295", 4294967295u },
             { "4294967296", std::nullopt },
         })
        EXPECT_EQ(parse_frozen(text), count) << '"' << text << '"';
}

TEST(FrozenPanes, OffsetIsTheSizeOfTheFrozenLines)
{
    SheetAxis columns({ { 9, 1000 } });
    EXPECT_EQ(frozen_offset(std::string("3"), columns), 3000);
    EXPECT_EQ(frozen_offset(std::string("3/5"), columns), 3000);
    EXPECT_EQ(frozen_offset(std::string("0"), columns), 0);
    EXPECT_EQ(frozen_offset(std::nullopt, columns), 0);
    // Three lines of this size pass 32 bits, so the offset stops at the largest value instead of
    // wrapping to a negative one.
    EXPECT_EQ(frozen_offset(std::string("3"), SheetAxis({ { 1048575, 2147483647 } })), 2147483647);
}

TEST(EdgeDrag, SizesInHundredthsOfAMillimetre)
{
    struct Case {
        std::int32_t position;
        std::int32_t start;
        std::uint32_t size;
    };
    // The size is the distance times 2540 / 1440, kept within 1 to 65535. In the last two rows the
    // distance itself already overflows 32 bits, before any multiplying.
    for (auto [position, start, size] : std::initializer_list<Case> {
             // 1440 twips are an inch, 2540 hundredths.
             { 1440, 0, 2540 },
             { 3000 + 1440, 3000, 2540 },
             // Left of the line's start: the smallest size, never 0 or less.
             { 100, 3000, 1 },
             { 0, 0, 1 },
             // Past what 32 bits hold once multiplied, and past the range of the size.
             { 2000000, 0, 65535 },
             { 2147483647, -2147483647 - 1, 65535 },
             { -2147483647 - 1, 2147483647, 1 },
         })
        EXPECT_EQ(resized_size(position, start), size) << position << " from " << start;
    // The size goes first, then the line counted from 1, unlike in the select commands.
    EXPECT_EQ(resize_command(true, 4, 2540), (Command { "columns.width", { "2540", "5" } }));
    EXPECT_EQ(resize_command(false, 0, 1), (Command { "rows.height", { "1", "1" } }));
}

TEST(CellRules, ListSourceText)
{
    // Quoted items become lines, with a doubled quote read as one. Text without an opening quote
    // gets an equals sign, and a missing closing quote still yields the item.
    EXPECT_EQ(validation_list_text(R"("a";"b""c")"), "a\nb\"c");
    EXPECT_EQ(validation_list_text("A1:A5"), "=A1:A5");
    EXPECT_EQ(validation_list_text(R"("only")"), "only");
    EXPECT_EQ(validation_list_text(R"("open)"), "open");
}

TEST(CellRules, NoticesActOncePerGeneration)
{
    // A call that returns true also stores the generation, so the same one is refused next time.
    // Starting from 0 makes generation 0 nothing new.
    std::uint64_t handled = 0;
    EXPECT_FALSE(take_generation(handled, 0));
    EXPECT_TRUE(take_generation(handled, 1));
    EXPECT_FALSE(take_generation(handled, 1));
    EXPECT_TRUE(take_generation(handled, 2));

    std::optional<std::string> shown;
    EXPECT_TRUE(take_new_text(shown, "no such sheet"));
    EXPECT_FALSE(take_new_text(shown, "no such sheet"));
    EXPECT_TRUE(take_new_text(shown, "the engine stopped"));
}

TEST(CellRules, ToastKinds)
{
    EXPECT_EQ(toast_kind("info"), ToastKind::Information);
    EXPECT_EQ(toast_kind("warning"), ToastKind::Warning);
    EXPECT_EQ(toast_kind("stop"), ToastKind::Error);
    // The whole word must match: this one is not "info", so it falls to an error.
    EXPECT_EQ(toast_kind("information"), ToastKind::Error);
    EXPECT_EQ(entry_notice_text("Amount", "Whole numbers only"), "Amount: Whole numbers only");
}

}
}

/*
 * Checks the snapshot codec in two ways. Randomly filled snapshots go through encode_snapshot and
 * decode_snapshot and must come back equal, and two fixed snapshots must give the same bytes as
 * WireSnapshot, a second statement of the layout. The round trip alone would still pass if encoder
 * and decoder changed in the same way, which the byte comparison is there to catch. Each random
 * snapshot draws from one seeded engine, so the seed printed on a failure rebuilds it in the same
 * build.
 */
#include <random>

#include <gtest/gtest.h>

#include "lok/protocol/snapshot_codec.h"
#include "lok/protocol/snapshot_encode.h"
#include "lok/tests/support.h"

namespace ulvo_lok::protocol {
namespace {

// Values across the whole range the record allows, with the edges weighted in.
class Random {
public:
    explicit Random(std::uint32_t seed)
        : m_engine(seed)
    {
    }

    // Three draws in four give an edge value. A plain 32-bit draw would hit a given edge about
    // once in four billion tries, so 2000 seeds would hardly meet one.
    std::int32_t i32()
    {
        switch (pick(4)) {
        case 0: return -1;
        case 1: return std::numeric_limits<std::int32_t>::min();
        case 2: return std::numeric_limits<std::int32_t>::max();
        default: return static_cast<std::int32_t>(m_engine());
        }
    }
    std::uint32_t u32() { return pick(3) == 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(m_engine()); }
    std::uint64_t u64() { return pick(3) == 0 ? ~std::uint64_t { 0 } : (std::uint64_t(m_engine()) << 32) | m_engine(); }
    // Values the wire can tell apart from "absent" (-1).
    std::uint64_t non_negative() { return u64() >> 1; }
    // Like the other draws, this advances the shared engine, so adding, removing or moving a call
    // changes what every later field gets for the same seed.
    bool flag() { return pick(2) == 1; }
    // Zero to three elements, so about one list in four is empty.
    std::size_t count() { return pick(4); }
    // The distribution includes both of its bounds, hence n - 1. n must be at least 1, since 0
    // would wrap to the largest value.
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_engine); }

    std::string text()
    {
        // The explicit length 6 keeps the leading NUL and the five letters after it. Built from
        // the bare literal, the string would stop at the NUL and be empty.
        static std::string const samples[] = { "", "A1", "=SUM(A1:B2)", "\u00e9t\u00e9 \u2603", std::string("\0mixed", 6), "a\nb" };
        return samples[pick(std::size(samples))];
    }
    // Braces evaluate the draws from left to right, so a seed gives the same rectangle; function
    // call arguments have no such fixed order.
    Rect rect() { return { i32(), i32(), i32(), i32() }; }
    std::vector<Rect> rects()
    {
        std::vector<Rect> out(count());
        for (auto& r : out)
            r = rect();
        return out;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out(count());
        for (auto& t : out)
            t = text();
        return out;
    }
    std::optional<Rect> maybe_rect() { return flag() ? std::optional(rect()) : std::nullopt; }

    TableAxis axis()
    {
        TableAxis axis { i32(), i32(), i32(), std::nullopt, {} };
        if (flag())
            axis.limits = TableLimits { i32(), i32(), i32(), i32() };
        for (std::size_t i = count(); i > 0; --i)
            axis.entries.push_back({ i32(), i32(), i32(), flag() });
        return axis;
    }

    CellPopup popup()
    {
        // A draw of 0 falls to the default, so having no popup is as likely as each of the three
        // kinds.
        switch (pick(4)) {
        case 1: return FilterMenu { u32(), u32() };
        case 2: return ChoiceList { u32(), u32() };
        case 3: return EntryNotice { text(), text(), text(), flag() };
        default: return std::monostate {};
        }
    }

    // A new field of DocSnapshot needs a draw here. Left at its default, it would compare equal
    // after the round trip even if the codec dropped it.
    DocSnapshot snapshot()
    {
        DocSnapshot s;
        s.doc = u64();
        s.revision = u64();
        s.seq = u64();
        s.invalidations = u64();
        s.invalidate_all = flag();
        s.invalid_rects = rects();
        s.cursor = maybe_rect();
        s.cursor_visible = flag();
        s.mouse_pointer = text();
        s.text_selection = rects();
        s.graphic_selection = maybe_rect();
        s.crop_mode = flag();
        s.comment_changes = u64();
        s.search_changes = u64();
        s.size_changes = u64();
        s.search_results = rects();
        s.search_cells = u64();
        s.search_place = u64();
        // An empty draw leaves the field untouched, so the test does not ask for a menu that is
        // set but empty to come back as such. The menu states below follow the same rule.
        if (auto menu = text(); !menu.empty())
            s.context_menu = menu;
        if (auto states = text(); !states.empty())
            s.menu_states = states;
        s.notices = texts();
        s.fonts_missing = texts();
        for (std::size_t i = count(); i > 0; --i)
            s.state_changes.push_back({ text(), text() });
        s.window_notices = texts();
        for (std::size_t i = count(); i > 0; --i)
            s.ruler_tabs.push_back(i32());
        s.focus_text = text();
        if (flag())
            s.a11y_caret = non_negative();
        if (flag())
            s.a11y_selection = std::pair { non_negative(), non_negative() };
        // A cell cursor of negative width reads as none on the other side.
        if (flag())
            s.sheet.cell_cursor = Rect { i32(), i32(), static_cast<std::int32_t>(u32() >> 1), i32() };
        s.sheet.cell_formula = text();
        s.sheet.cell_address = text();
        s.sheet.parts_changes = u64();
        s.sheet.header_changes = u64();
        for (std::size_t i = count(); i > 0; --i)
            s.sheet.reference_marks.push_back({ rect(), u32(), u64() });
        for (std::size_t i = count(); i > 0; --i)
            s.sheet.function_list.push_back({ text(), text(), text() });
        s.sheet.formula_usage = text();
        s.sheet.popup_seq = u64();
        s.sheet.cell_popup = popup();
        s.sheet.cell_cursor_at = u64();
        if (flag())
            s.table = TableHandles { axis(), axis() };
        return s;
    }

private:
    std::mt19937 m_engine;
};

TEST(SnapshotEncoding, TheClientDecodesWhatTheWorkerEncodes)
{
    // The seeds are fixed, so each run tests the same 2000 snapshots.
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        Random random(seed);
        auto snapshot = random.snapshot();
        auto encoded = encode_snapshot(snapshot);
        auto decoded = decode_snapshot(encoded);
        // ASSERT_TRUE leaves the test on a failed decode, so the next line does not dereference a
        // result that holds an error.
        ASSERT_TRUE(decoded) << "seed " << seed << ": " << decoded.error().text();
        ASSERT_EQ(*decoded, snapshot) << "seed " << seed;
    }
}

// The first comparison pins how unset fields are written; the second goes on with the same two
// objects and sets fields on both sides. Comparing hex text makes a mismatch readable in the test
// output.
TEST(SnapshotEncoding, MatchesTheFieldByFieldLayout)
{
    // A document whose only change is one zoom change.
    DocSnapshot snapshot;
    snapshot.doc = 9;
    snapshot.seq = 1;
    snapshot.size_changes = 1;
    testing::WireSnapshot wire;
    wire.doc = 9;
    wire.seq = 1;
    wire.size_changes = 1;
    EXPECT_EQ(testing::to_hex(encode_snapshot(snapshot)), testing::to_hex(wire.encode()));

    snapshot.cursor = Rect { -1, 2, 3, 4 };
    snapshot.a11y_caret = 5;
    snapshot.sheet.cell_cursor = Rect { 0, 0, 1280, 256 };
    snapshot.sheet.cell_popup = ChoiceList { 1, 2 };
    snapshot.state_changes = { { ".uno:Bold", "true" } };
    // The cursor's -1 must be sign-extended to 64 bits, so all 64 bits are set and not just the
    // low 32.
    wire.cursor = { { ~std::uint64_t { 0 }, 2, 3, 4 } };
    wire.a11y_caret = 5;
    wire.cell_cursor = { 0, 0, 1280, 256 };
    // The innermost call runs first, so the numbers go in as 2, 1, 2. The last two are the values
    // of the ChoiceList.
    wire.cell_popup = ulvo_ipc::put_u64(ulvo_ipc::put_u64(ulvo_ipc::put_u64({}, 2), 1), 2);
    wire.state_changes = { { ".uno:Bold", "true" } };
    EXPECT_EQ(testing::to_hex(encode_snapshot(snapshot)), testing::to_hex(wire.encode()));
}

}
}

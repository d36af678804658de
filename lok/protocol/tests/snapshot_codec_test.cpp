/*
 * Tests the snapshot decoder against payloads built from a `WireSnapshot`, which holds raw wire
 * values, so a test can send what `encode_snapshot` would not write. `busy_wire` gives one
 * well-formed payload; the first test compares its decoded form field by field, and the
 * table-driven tests change one detail of a new copy and look at the outcome. The last two tests
 * cover a false count and payloads that end too early. A change to the layout has to be carried
 * into `busy_wire` and the expected record together.
 */
#include <functional>
#include <gtest/gtest.h>

#include "lok/protocol/snapshot_codec.h"
#include "lok/tests/support.h"

namespace ulvo_lok::protocol {
namespace {

using testing::WireSnapshot;
using ulvo_ipc::Payload;
using ulvo_ipc::put_text;
using ulvo_ipc::put_u64;

constexpr std::uint64_t NONE = WireSnapshot::NONE;

// Gives the two's complement form of a negative number, so -1 becomes all ones.
std::uint64_t wire(std::int64_t value)
{
    return static_cast<std::uint64_t>(value);
}

// Strings bare u64 values together, for blocks without texts and for payloads written out by hand.
Payload put_all(std::initializer_list<std::uint64_t> values)
{
    Payload payload;
    for (auto value : values)
        payload = put_u64(std::move(payload), value);
    return payload;
}

// A payload that uses every block, with distinct values.
WireSnapshot busy_wire()
{
    WireSnapshot w;
    w.doc = 42;
    w.revision = 7;
    w.seq = 9;
    w.invalidations = 3;
    w.invalidate_all = 1;
    // The second rectangle shows the cut to 32 bits: 4294967301 is 2^32 + 5 and must come out as
    // 5, and all ones as -1.
    w.invalid_rects = { { 1, 2, 3, 4 }, { 4294967301ULL, NONE, 0, 7 } };
    // Three rectangles are sent where one is expected; the first must win and the other two must
    // still be consumed, or the fields after them would shift.
    w.cursor = { { 10, 20, 30, 40 }, { 1, 1, 1, 1 }, { 2, 2, 2, 2 } };
    w.cursor_visible = 1;
    w.mouse_pointer = "text";
    w.text_selection = { { 5, 6, 7, 8 } };
    w.crop_mode = 1;
    w.comment_changes = 11;
    w.search_changes = 12;
    w.size_changes = 13;
    w.search_results = { { 9, 9, 9, 9 } };
    w.search_cells = 14;
    w.search_place = 15;
    w.context_menu = "{\"menu\":[]}";
    w.menu_states = "{\"commandStates\":{}}";
    w.notices = { "a notice" };
    w.fonts_missing = { "Foo Sans", "Bar Serif" };
    // The length is given because the text starts with a NUL byte, at which a plain literal would
    // end. It checks that texts are carried by length.
    w.state_changes = { { ".uno:Bold", "true" }, { ".uno:Italic", std::string("\0mixed", 6) } };
    w.window_notices = { "window" };
    // The high half of the first tab is noise that the decoder drops, leaving 5.
    w.ruler_tabs = { 0xFFFFFFFF00000005ULL, NONE };
    w.focus_text = "focus";
    w.a11y_caret = 4;
    w.a11y_sel_start = 3;
    w.a11y_sel_end = 9;
    // Width and height are 0 here, which still counts as a cursor; only a negative width means
    // none.
    w.cell_cursor = { 5, 7, 0, 0 };
    w.cell_formula = "=SUM(A1:A3)";
    w.cell_address = "B2";
    w.parts_changes = 2;
    w.header_changes = 5;
    w.reference_marks = { { { wire(-1), 2, 3, 4, 0xFF0000, 1 } } };
    w.function_list = { { "SUM", "SUM(Number 1; ...)", "Adds" } };
    w.formula_usage = "usage";
    w.popup_seq = 6;
    // Kind 3 is an entry notice: the tag, then title, message and style, then 1 for accepted. The
    // innermost call writes first.
    w.cell_popup = put_u64(put_text(put_text(put_text(put_u64({}, 3), "Title"), "Message"), "stop"), 1);
    w.cell_cursor_at = 1234567890123;
    // Columns with limits and one entry, rows without limits and no entries.
    w.table = put_all({ 1, wire(-10), 20, 30, 1, 1, 11, 12, 13, 14, 100, 90, 110, 1,
        5, 6, 7, 0, 0 });
    return w;
}

// Fields of the same type mostly hold different values, so two reads that changed places would
// show up in the comparison.
TEST(SnapshotDecoding, ReadsEveryFieldInWireOrder)
{
    auto payload = busy_wire().encode();
    payload.push_back(0xAB); // bytes after the table block are ignored

    auto decoded = decode_snapshot(payload);
    ASSERT_TRUE(decoded) << decoded.error().text();

    DocSnapshot expected;
    expected.doc = 42;
    expected.revision = 7;
    expected.seq = 9;
    expected.invalidations = 3;
    expected.invalidate_all = true;
    expected.invalid_rects = { { 1, 2, 3, 4 }, { 5, -1, 0, 7 } };
    expected.cursor = Rect { 10, 20, 30, 40 };
    expected.cursor_visible = true;
    expected.mouse_pointer = "text";
    expected.text_selection = { { 5, 6, 7, 8 } };
    // `busy_wire` leaves this field alone, so the absent form is covered here too.
    expected.graphic_selection = std::nullopt;
    expected.crop_mode = true;
    expected.comment_changes = 11;
    expected.search_changes = 12;
    expected.size_changes = 13;
    expected.search_results = { { 9, 9, 9, 9 } };
    expected.search_cells = 14;
    expected.search_place = 15;
    expected.context_menu = "{\"menu\":[]}";
    expected.menu_states = "{\"commandStates\":{}}";
    expected.notices = { "a notice" };
    expected.fonts_missing = { "Foo Sans", "Bar Serif" };
    expected.state_changes = { { ".uno:Bold", "true" }, { ".uno:Italic", std::string("\0mixed", 6) } };
    expected.window_notices = { "window" };
    expected.ruler_tabs = { 5, -1 };
    expected.focus_text = "focus";
    expected.a11y_caret = 4;
    // The two ends are separate values on the wire and become one pair.
    expected.a11y_selection = std::pair<std::uint64_t, std::uint64_t> { 3, 9 };
    expected.sheet.cell_cursor = Rect { 5, 7, 0, 0 };
    expected.sheet.cell_formula = "=SUM(A1:A3)";
    expected.sheet.cell_address = "B2";
    expected.sheet.parts_changes = 2;
    expected.sheet.header_changes = 5;
    expected.sheet.reference_marks = { { { -1, 2, 3, 4 }, 0xFF0000, 1 } };
    expected.sheet.function_list = { { "SUM", "SUM(Number 1; ...)", "Adds" } };
    expected.sheet.formula_usage = "usage";
    expected.sheet.popup_seq = 6;
    expected.sheet.cell_popup = EntryNotice { "Title", "Message", "stop", true };
    expected.sheet.cell_cursor_at = 1234567890123;
    TableHandles table;
    // From the wire values after the leading 1: -10, 20 and 30 are the offsets, then come an entry
    // count of 1, a limits flag of 1, the limits 11 to 14, and the entry 100, 90, 110 with its
    // hidden flag.
    table.columns = { -10, 20, 30, TableLimits { 11, 12, 13, 14 }, { { 100, 90, 110, true } } };
    // The rows are 5, 6, 7, then a count of 0 and a flag of 0, so there are neither entries nor
    // limits.
    table.rows = { 5, 6, 7, std::nullopt, {} };
    expected.table = table;

    // The records' defaulted equality compares all members, so a field added to `DocSnapshot` is
    // covered as soon as both sides set it.
    EXPECT_EQ(*decoded, expected);
}

// Covers the different ways a field says it is absent, and beside them values that look absent but
// are not, such as a cursor at -1, -1 with a width of 10.
TEST(SnapshotDecoding, ReadsAbsentValuesAsNone)
{
    struct Case {
        char const* name;
        std::function<void(WireSnapshot&)> change;
        std::function<void(DocSnapshot const&)> check;
    };
    std::vector<Case> cases {
        { "an empty cursor list", [](WireSnapshot& w) { w.cursor = {}; },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.cursor); } },
        { "an empty context menu", [](WireSnapshot& w) { w.context_menu = ""; },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.context_menu); } },
        { "a menu without states", [](WireSnapshot& w) { w.menu_states = ""; },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.menu_states); } },
        { "a negative caret", [](WireSnapshot& w) { w.a11y_caret = wire(-5); },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.a11y_caret); } },
        { "a selection without an end", [](WireSnapshot& w) { w.a11y_sel_start = 3, w.a11y_sel_end = NONE; },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.a11y_selection); } },
        { "a cell cursor of -1s", [](WireSnapshot& w) { w.cell_cursor = { NONE, NONE, NONE, NONE }; },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.sheet.cell_cursor); } },
        { "a cell cursor at -1, -1", [](WireSnapshot& w) { w.cell_cursor = { NONE, NONE, 10, 10 }; },
            [](DocSnapshot const& s) { EXPECT_EQ(s.sheet.cell_cursor, (Rect { -1, -1, 10, 10 })); } },
        { "no pop-up", [](WireSnapshot& w) { w.cell_popup = put_u64({}, 0); },
            [](DocSnapshot const& s) { EXPECT_EQ(s.sheet.cell_popup, CellPopup {}); } },
        { "a filter menu", [](WireSnapshot& w) { w.cell_popup = put_all({ 1, 4, 4294967295ULL }); },
            [](DocSnapshot const& s) { EXPECT_EQ(s.sheet.cell_popup, CellPopup(FilterMenu { 4, 4294967295U })); } },
        { "a choice list", [](WireSnapshot& w) { w.cell_popup = put_all({ 2, 3, 8 }); },
            [](DocSnapshot const& s) { EXPECT_EQ(s.sheet.cell_popup, CellPopup(ChoiceList { 3, 8 })); } },
        { "no table handles", [](WireSnapshot& w) { w.table = put_u64({}, 0); },
            [](DocSnapshot const& s) { EXPECT_FALSE(s.table); } },
    };
    for (auto const& c : cases) {
        // Each case starts from a new full payload, so changes do not pile up and the blocks after
        // the changed field must still decode.
        auto w = busy_wire();
        c.change(w);
        auto decoded = decode_snapshot(w.encode());
        // This has to be an assertion that stops the test, because the check below dereferences
        // the result.
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().text();
        // The checks are lambdas that do not know their case, so the trace adds its name to their
        // failures.
        SCOPED_TRACE(c.name);
        c.check(*decoded);
    }
}

TEST(SnapshotDecoding, RefusesMalformedPayloads)
{
    auto const out_of_range = "out of range integral type conversion attempted";
    struct Case {
        char const* name;
        std::function<void(WireSnapshot&)> change;
        base::ErrorKind kind;
        std::string message;
    };
    // The range cases sit one past a limit, such as 2147483648 for an i32 and 4294967296 for a
    // u32. The table that stops early has its leading 1 and five zeros, which make up a complete
    // column axis, so the shortage appears at the first value of the rows.
    std::vector<Case> cases {
        { "a pointer that is no UTF-8", [](WireSnapshot& w) { w.mouse_pointer = "\xFF\xFE"; },
            base::ErrorKind::InvalidData, "payload is no text" },
        { "a notice that is no UTF-8", [](WireSnapshot& w) { w.notices = { "ok", "\xC3" }; },
            base::ErrorKind::InvalidData, "payload is no text" },
        { "a cell cursor past i32", [](WireSnapshot& w) { w.cell_cursor[0] = 2147483648ULL; },
            base::ErrorKind::Other, out_of_range },
        { "a cell cursor below i32", [](WireSnapshot& w) { w.cell_cursor[3] = wire(-2147483649LL); },
            base::ErrorKind::Other, out_of_range },
        { "a mark colour past u32", [](WireSnapshot& w) { w.reference_marks[0][4] = 4294967296ULL; },
            base::ErrorKind::Other, out_of_range },
        { "a filter menu row past u32", [](WireSnapshot& w) { w.cell_popup = put_all({ 1, 0, 4294967296ULL }); },
            base::ErrorKind::Other, out_of_range },
        { "an unknown pop-up kind", [](WireSnapshot& w) { w.cell_popup = put_u64({}, 7); },
            base::ErrorKind::Other, "no request 7" },
        { "a table offset past i32", [](WireSnapshot& w) { w.table = put_all({ 1, 0, 0, 2147483648ULL }); },
            base::ErrorKind::Other, out_of_range },
        { "a table that stops after its columns", [](WireSnapshot& w) { w.table = put_all({ 1, 0, 0, 0, 0, 0 }); },
            base::ErrorKind::InvalidData, "a short frame" },
    };
    for (auto const& c : cases) {
        auto w = busy_wire();
        c.change(w);
        auto decoded = decode_snapshot(w.encode());
        ASSERT_FALSE(decoded) << c.name;
        // Kind and text are both compared: a value out of range is `Other`, while broken text or a
        // short payload is `InvalidData`.
        EXPECT_EQ(decoded.error().kind(), c.kind) << c.name;
        EXPECT_EQ(decoded.error().text(), c.message) << c.name;
    }
}

TEST(SnapshotDecoding, RefusesAHugeRectangleCountWithoutReservingForIt)
{
    // Only room for a bounded number of rectangles is taken from a count read off the wire.
    auto payload = put_all({ 1, 0, 1, 0, 0, std::uint64_t { 1 } << 40, 1, 2, 3, 4 });
    // The first five values fill the fields up to `invalidate_all`, and 2^40 is then the count of
    // invalid rectangles. One rectangle follows, so reading the second must fail.
    auto decoded = decode_snapshot(payload);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), "a short frame");
}

// A cut may fall inside a number, a text or between two fields, and it must be reported as a short
// frame in each case, never as bad text or a valid record.
TEST(SnapshotDecoding, RefusesEveryCutOfAWholePayload)
{
    auto payload = busy_wire().encode();
    // The full length is left out because that payload decodes; length 0 covers the empty one.
    for (std::size_t length = 0; length < payload.size(); ++length) {
        auto decoded = decode_snapshot(std::span(payload).first(length));
        ASSERT_FALSE(decoded) << length;
        ASSERT_EQ(decoded.error().text(), "a short frame") << length;
    }
}

}
}

/*
 * Decodes the worker's event payload by pulling one field after another from a single reader.
 * `decode_snapshot` sets the order and hands that reader to the block readers, and each must
 * consume exactly its own values for the next field to line up. The layout carries no field names,
 * so a field added or moved here needs the same change in `encode_snapshot`. The first read that
 * fails ends the decode, and its error reaches the caller in place of a half-filled record.
 */
#include "lok/protocol/snapshot_codec.h"

#include <limits>

#include <fmt/format.h>

namespace ulvo_lok::protocol {

using base::Error;
using base::Result;
using ulvo_ipc::PayloadReader;

namespace {

Error out_of_range()
{
    return Error::other("out of range integral type conversion attempted");
}

// For fields that are cut rather than checked: 4294967301 (2^32 + 5) comes out as 5 and all ones
// as -1. Fields that must be refused when they do not fit go through `read_i32_in_range`.
std::int32_t low_i32(std::uint64_t value)
{
    return ulvo_ipc::to_i32(value);
}

Result<bool> read_bool(PayloadReader& reader)
{
    // Any value but 0 counts as true, not just the 1 the encoder writes.
    return TRY(reader.u64()) != 0;
}

Result<Rect> read_rect(PayloadReader& reader)
{
    Rect rect;
    rect.x = low_i32(TRY(reader.u64()));
    rect.y = low_i32(TRY(reader.u64()));
    rect.width = low_i32(TRY(reader.u64()));
    rect.height = low_i32(TRY(reader.u64()));
    return rect;
}

// The worker sends an optional rectangle as a list of none or one; only the first counts.
Result<std::optional<Rect>> read_first_rect(PayloadReader& reader)
{
    // The whole list is read even though one rectangle is kept, because the reader has to stand
    // behind the last one for the next field.
    auto rects = TRY(read_rects(reader));
    if (rects.empty())
        return std::optional<Rect> {};
    return std::optional<Rect> { rects.front() };
}

Result<std::vector<std::string>> read_texts(PayloadReader& reader)
{
    auto count = TRY(reader.u64());
    std::vector<std::string> texts;
    // The room is a fixed guess and not the count, which comes off the wire and may be far larger
    // than the payload. A false count then fails at the first missing text instead of in the
    // allocation.
    texts.reserve(4);
    for (std::uint64_t i = 0; i < count; ++i)
        texts.push_back(TRY(reader.text()));
    return texts;
}

Result<std::vector<StateChange>> read_state_changes(PayloadReader& reader)
{
    auto count = TRY(reader.u64());
    std::vector<StateChange> changes;
    changes.reserve(4);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto command = TRY(reader.text());
        auto state = TRY(reader.text());
        changes.push_back({ std::move(command), std::move(state) });
    }
    return changes;
}

Result<std::vector<std::int32_t>> read_ruler_tabs(PayloadReader& reader)
{
    auto count = TRY(reader.u64());
    std::vector<std::int32_t> tabs;
    tabs.reserve(4);
    // The tabs are cut to 32 bits, so an odd high half does not fail the snapshot.
    for (std::uint64_t i = 0; i < count; ++i)
        tabs.push_back(low_i32(TRY(reader.u64())));
    return tabs;
}

// Absent values travel as -1.
std::optional<std::uint64_t> non_negative(std::uint64_t value)
{
    // The top bit decides, so -5 is taken as absent just like -1.
    if (static_cast<std::int64_t>(value) < 0)
        return std::nullopt;
    return value;
}

Result<CellPopup> read_cell_popup(PayloadReader& reader)
{
    auto kind = TRY(reader.u64());
    // The enum has a fixed 64-bit type, so casting an unknown number is well defined. It matches
    // no case and falls out of the switch to the error below.
    switch (static_cast<CellPopupKind>(kind)) {
    case CellPopupKind::None:
        return CellPopup {};
    case CellPopupKind::FilterMenu: {
        auto column = TRY(read_u32_in_range(reader));
        auto row = TRY(read_u32_in_range(reader));
        return CellPopup { FilterMenu { column, row } };
    }
    case CellPopupKind::ChoiceList: {
        auto column = TRY(read_u32_in_range(reader));
        auto row = TRY(read_u32_in_range(reader));
        return CellPopup { ChoiceList { column, row } };
    }
    case CellPopupKind::EntryNotice: {
        EntryNotice notice;
        notice.title = TRY(reader.text());
        notice.message = TRY(reader.text());
        notice.style = TRY(reader.text());
        notice.accepted = TRY(read_bool(reader));
        return CellPopup { std::move(notice) };
    }
    }
    // The fields behind an unknown kind have no known length, so the reader could not find the
    // next field and the decode has to stop.
    return Error::other(fmt::format("no request {}", kind));
}

}

Result<std::vector<Rect>> read_rects(PayloadReader& reader)
{
    auto count = TRY(reader.u64());
    std::vector<Rect> rects;
    // The cap bounds only the first allocation, not the list: 5000 rectangles reserve 1024 and
    // grow from there, while a count of 2^40 over a short payload stops at the first missing
    // value.
    rects.reserve(static_cast<std::size_t>(std::min(count, RECT_RESERVE_CAP)));
    for (std::uint64_t i = 0; i < count; ++i)
        rects.push_back(TRY(read_rect(reader)));
    return rects;
}

Result<std::int32_t> read_i32_in_range(PayloadReader& reader)
{
    // Seen as signed, all ones is -1 and passes, while 2147483648 is one past the maximum and is
    // refused.
    auto value = static_cast<std::int64_t>(TRY(reader.u64()));
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return out_of_range();
    return static_cast<std::int32_t>(value);
}

Result<std::uint32_t> read_u32_in_range(PayloadReader& reader)
{
    auto value = TRY(reader.u64());
    // There is no signed view here, so a -1 on the wire is far above the maximum and is refused.
    if (value > std::numeric_limits<std::uint32_t>::max())
        return out_of_range();
    return static_cast<std::uint32_t>(value);
}

Result<std::optional<Rect>> read_cell_rect(PayloadReader& reader)
{
    Rect rect;
    rect.x = TRY(read_i32_in_range(reader));
    rect.y = TRY(read_i32_in_range(reader));
    rect.width = TRY(read_i32_in_range(reader));
    rect.height = TRY(read_i32_in_range(reader));
    // The width alone tells absence, since a cursor at -1, -1 with a real size is valid. The test
    // comes after all four reads so that an absent cursor takes up as many values as a present
    // one.
    if (rect.width < 0)
        return std::optional<Rect> {};
    return std::optional<Rect> { rect };
}

Result<SheetBlock> read_sheet_block(PayloadReader& reader)
{
    SheetBlock sheet;
    sheet.cell_cursor = TRY(read_cell_rect(reader));
    sheet.cell_formula = TRY(reader.text());
    sheet.cell_address = TRY(reader.text());
    sheet.parts_changes = TRY(reader.u64());
    sheet.header_changes = TRY(reader.u64());
    auto marks = TRY(reader.u64());
    // Nothing is reserved from the count; the list grows only as marks are really read. Unlike the
    // rectangles of `read_rects`, a mark's coordinates are range-checked, and one bad value fails
    // the whole snapshot.
    for (std::uint64_t i = 0; i < marks; ++i) {
        ReferenceMark mark;
        mark.rect.x = TRY(read_i32_in_range(reader));
        mark.rect.y = TRY(read_i32_in_range(reader));
        mark.rect.width = TRY(read_i32_in_range(reader));
        mark.rect.height = TRY(read_i32_in_range(reader));
        mark.colour = TRY(read_u32_in_range(reader));
        mark.part = TRY(reader.u64());
        sheet.reference_marks.push_back(mark);
    }
    auto hints = TRY(reader.u64());
    for (std::uint64_t i = 0; i < hints; ++i) {
        FunctionHint hint;
        hint.name = TRY(reader.text());
        hint.signature = TRY(reader.text());
        hint.description = TRY(reader.text());
        sheet.function_list.push_back(std::move(hint));
    }
    sheet.formula_usage = TRY(reader.text());
    sheet.popup_seq = TRY(reader.u64());
    sheet.cell_popup = TRY(read_cell_popup(reader));
    sheet.cell_cursor_at = TRY(reader.u64());
    return sheet;
}

Result<TableAxis> read_table_axis(PayloadReader& reader)
{
    TableAxis axis;
    axis.left = TRY(read_i32_in_range(reader));
    axis.right = TRY(read_i32_in_range(reader));
    axis.table_offset = TRY(read_i32_in_range(reader));
    // The entry count stands before the limits on the wire but the entries themselves come after
    // them, so it is kept until the loop below.
    auto count = TRY(reader.u64());
    if (TRY(read_bool(reader))) {
        TableLimits limits;
        limits.left_min = TRY(read_i32_in_range(reader));
        limits.left_max = TRY(read_i32_in_range(reader));
        limits.right_min = TRY(read_i32_in_range(reader));
        limits.right_max = TRY(read_i32_in_range(reader));
        axis.limits = limits;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        TableEntry entry;
        entry.position = TRY(read_i32_in_range(reader));
        entry.min = TRY(read_i32_in_range(reader));
        entry.max = TRY(read_i32_in_range(reader));
        entry.hidden = TRY(read_bool(reader));
        axis.entries.push_back(entry);
    }
    return axis;
}

Result<std::optional<TableHandles>> read_table_block(PayloadReader& reader)
{
    // A 0 is the whole block; any other value means that both axes follow, columns first.
    if (TRY(reader.u64()) == 0)
        return std::optional<TableHandles> {};
    TableHandles table;
    table.columns = TRY(read_table_axis(reader));
    table.rows = TRY(read_table_axis(reader));
    return std::optional<TableHandles> { std::move(table) };
}

Result<DocSnapshot> decode_snapshot(std::span<std::uint8_t const> payload)
{
    PayloadReader reader(payload);
    DocSnapshot s;
    s.doc = TRY(reader.u64());
    s.revision = TRY(reader.u64());
    s.seq = TRY(reader.u64());
    s.invalidations = TRY(reader.u64());
    s.invalidate_all = TRY(read_bool(reader));
    s.invalid_rects = TRY(read_rects(reader));
    s.cursor = TRY(read_first_rect(reader));
    s.cursor_visible = TRY(read_bool(reader));
    s.mouse_pointer = TRY(reader.text());
    s.text_selection = TRY(read_rects(reader));
    s.graphic_selection = TRY(read_first_rect(reader));
    s.crop_mode = TRY(read_bool(reader));
    s.comment_changes = TRY(reader.u64());
    s.search_changes = TRY(reader.u64());
    s.size_changes = TRY(reader.u64());
    s.search_results = TRY(read_rects(reader));
    s.search_cells = TRY(reader.u64());
    s.search_place = TRY(reader.u64());
    auto menu = TRY(reader.text());
    // The wire has no separate mark for a missing menu, so an empty text stands for none.
    if (!menu.empty())
        s.context_menu = std::move(menu);
    auto states = TRY(reader.text());
    if (!states.empty())
        s.menu_states = std::move(states);
    s.notices = TRY(read_texts(reader));
    s.fonts_missing = TRY(read_texts(reader));
    s.state_changes = TRY(read_state_changes(reader));
    s.window_notices = TRY(read_texts(reader));
    s.ruler_tabs = TRY(read_ruler_tabs(reader));
    s.focus_text = TRY(reader.text());
    s.a11y_caret = non_negative(TRY(reader.u64()));
    // Both ends are read before either is judged, which keeps the reader in place; a selection
    // with only one valid end is then dropped whole.
    auto selection_start = non_negative(TRY(reader.u64()));
    auto selection_end = non_negative(TRY(reader.u64()));
    if (selection_start && selection_end)
        s.a11y_selection = std::pair { *selection_start, *selection_end };
    s.sheet = TRY(read_sheet_block(reader));
    s.table = TRY(read_table_block(reader));
    // Bytes left over after the table block are not looked at and cause no error.
    return s;
}

}

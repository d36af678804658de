/*
 * Writes a document's snapshot as one flat run of values for the event frame. `encode_snapshot`
 * creates a `Writer`, passes it through the sheet and table helpers, and takes the finished
 * payload from it at the end. Nothing on the wire says which field a value belongs to, so the
 * order of the calls is the format and must match `decode_snapshot` step by step. Lists lead with
 * their count, and absent values use a flag, a count of 0, an empty text or all ones, depending on
 * the field.
 */
#include "lok/protocol/snapshot_encode.h"

#include <optional>
#include <span>

namespace ulvo_lok::protocol {

namespace {

using ulvo_ipc::from_i32;

// Appends fields in wire order; every value is a u64 or a length-prefixed text.
class Writer {
public:
    // The payload is moved into the helper and its result stored back, so the buffer is handed
    // along rather than copied for each field.
    void u64(std::uint64_t value) { m_payload = ulvo_ipc::put_u64(std::move(m_payload), value); }
    // `read_i32_in_range` takes a negative number only in 64-bit form: -1 has to arrive as all
    // ones, since 0xFFFFFFFF would read as 4294967295 and be refused.
    void i32(std::int32_t value) { u64(from_i32(value)); }
    void flag(bool value) { u64(value ? 1 : 0); }
    void text(std::string_view value) { m_payload = ulvo_ipc::put_text(std::move(m_payload), value); }

    void rect(Rect const& rect)
    {
        i32(rect.x);
        i32(rect.y);
        i32(rect.width);
        i32(rect.height);
    }

    void rects(std::span<Rect const> rects)
    {
        u64(rects.size());
        for (auto const& one : rects)
            rect(one);
    }

    // Travels as a list of none or one.
    void optional_rect(std::optional<Rect> const& value)
    {
        u64(value ? 1 : 0);
        if (value)
            rect(*value);
    }

    void texts(std::span<std::string const> values)
    {
        u64(values.size());
        for (auto const& value : values)
            text(value);
    }

    // Empties the writer, so this is its last call.
    ulvo_ipc::Payload take() { return std::move(m_payload); }

private:
    ulvo_ipc::Payload m_payload;
};

// The decoder sees this as -1 and takes any value with the top bit set as absent, so a real caret
// or selection offset must stay below 2^63.
constexpr std::uint64_t ABSENT = ~std::uint64_t { 0 };

void write_cell_popup(Writer& out, CellPopup const& popup)
{
    if (auto const* menu = std::get_if<FilterMenu>(&popup)) {
        out.u64(static_cast<std::uint64_t>(CellPopupKind::FilterMenu));
        out.u64(menu->column);
        out.u64(menu->row);
    } else if (auto const* list = std::get_if<ChoiceList>(&popup)) {
        out.u64(static_cast<std::uint64_t>(CellPopupKind::ChoiceList));
        out.u64(list->column);
        out.u64(list->row);
    } else if (auto const* notice = std::get_if<EntryNotice>(&popup)) {
        out.u64(static_cast<std::uint64_t>(CellPopupKind::EntryNotice));
        out.text(notice->title);
        out.text(notice->message);
        out.text(notice->style);
        out.flag(notice->accepted);
    } else {
        // This kind has no fields, so the tag is the whole block.
        out.u64(static_cast<std::uint64_t>(CellPopupKind::None));
    }
}

void write_sheet_block(Writer& out, SheetBlock const& sheet)
{
    if (sheet.cell_cursor) {
        out.rect(*sheet.cell_cursor);
    } else {
        // An absent cursor still fills four places, because no flag precedes it. The -1 in the
        // width's place is what the decoder goes by.
        for (int i = 0; i < 4; ++i)
            out.u64(ABSENT);
    }
    out.text(sheet.cell_formula);
    out.text(sheet.cell_address);
    out.u64(sheet.parts_changes);
    out.u64(sheet.header_changes);
    out.u64(sheet.reference_marks.size());
    for (auto const& mark : sheet.reference_marks) {
        out.rect(mark.rect);
        out.u64(mark.colour);
        out.u64(mark.part);
    }
    out.u64(sheet.function_list.size());
    for (auto const& hint : sheet.function_list) {
        out.text(hint.name);
        out.text(hint.signature);
        out.text(hint.description);
    }
    out.text(sheet.formula_usage);
    out.u64(sheet.popup_seq);
    write_cell_popup(out, sheet.cell_popup);
    out.u64(sheet.cell_cursor_at);
}

void write_table_axis(Writer& out, TableAxis const& axis)
{
    out.i32(axis.left);
    out.i32(axis.right);
    out.i32(axis.table_offset);
    out.u64(axis.entries.size());
    // The flag sits between the entry count and the entries, and the limits follow it only when it
    // is 1. An axis with neither limits nor entries ends in two zeros.
    out.flag(axis.limits.has_value());
    if (axis.limits) {
        out.i32(axis.limits->left_min);
        out.i32(axis.limits->left_max);
        out.i32(axis.limits->right_min);
        out.i32(axis.limits->right_max);
    }
    for (auto const& entry : axis.entries) {
        out.i32(entry.position);
        out.i32(entry.min);
        out.i32(entry.max);
        out.flag(entry.hidden);
    }
}

}

ulvo_ipc::Payload encode_snapshot(DocSnapshot const& s)
{
    Writer out;
    out.u64(s.doc);
    out.u64(s.revision);
    out.u64(s.seq);
    out.u64(s.invalidations);
    out.flag(s.invalidate_all);
    out.rects(s.invalid_rects);
    out.optional_rect(s.cursor);
    out.flag(s.cursor_visible);
    out.text(s.mouse_pointer);
    out.rects(s.text_selection);
    out.optional_rect(s.graphic_selection);
    out.flag(s.crop_mode);
    out.u64(s.comment_changes);
    out.u64(s.search_changes);
    out.u64(s.size_changes);
    out.rects(s.search_results);
    out.u64(s.search_cells);
    out.u64(s.search_place);
    // A menu that is present but empty looks the same on the wire as none and is decoded as none.
    out.text(s.context_menu.value_or(std::string()));
    out.text(s.menu_states.value_or(std::string()));
    out.texts(s.notices);
    out.texts(s.fonts_missing);
    out.u64(s.state_changes.size());
    for (auto const& change : s.state_changes) {
        out.text(change.command);
        out.text(change.state);
    }
    out.texts(s.window_notices);
    out.u64(s.ruler_tabs.size());
    for (auto tab : s.ruler_tabs)
        out.i32(tab);
    out.text(s.focus_text);
    out.u64(s.a11y_caret.value_or(ABSENT));
    // Both places are written even without a selection, so the sheet block starts where the
    // decoder expects it.
    out.u64(s.a11y_selection ? s.a11y_selection->first : ABSENT);
    out.u64(s.a11y_selection ? s.a11y_selection->second : ABSENT);
    write_sheet_block(out, s.sheet);
    out.u64(s.table ? 1 : 0);
    if (s.table) {
        write_table_axis(out, s.table->columns);
        write_table_axis(out, s.table->rows);
    }
    return out.take();
}

}

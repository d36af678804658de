#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "office/lok/commands.h"
#include "table/slot/handlers.h"

// The handlers of the window's own dialogs (the sheet dialogs, the size and merge dialogs, page
// setup) and of the text import dialog, each one of the five families.
namespace ulvo_table::slot {

// The first character of a choice's id; none for the empty id or bytes that are not UTF-8.
std::optional<char32_t> first_char(std::string_view id);

// The encodings and column kinds the import pickers list, by position.
inline constexpr std::size_t ENCODINGS = base::text::LAST_TEXT_ENCODING + 1;
inline constexpr std::size_t COLUMN_KINDS = 6;

// Show Sheet: the pick is the sheet's name; the button shows it on the dialog's tab.
template<SlotWindow W>
Pick<W> show_sheet_pick()
{
    return text_picker<ShowSheet, W>(field<&ShowSheet::chosen>, as_is);
}

template<SlotWindow W>
Press<W> show_sheet_go(std::uint64_t tab)
{
    return apply_button<ShowSheet, W>([tab](W& window, ShowSheet shown, ivra::Window&, ivra::Context<W>& cx) {
        ulvo_office::lok::run_command_in(window.office, tab, "sheet.show", { std::move(shown.chosen) }, cx.app());
    });
}

// Delete Sheet's confirm: the sheet by its 1-based index, at the state the dialog was read from,
// so a document changed since refuses it.
template<SlotWindow W>
Press<W> delete_sheet_go()
{
    return apply_button<DeleteSheet, W>([](W& window, DeleteSheet asked, ivra::Window&, ivra::Context<W>& cx) {
        ulvo_office::lok::run_command_on(window.office, asked.tab, asked.doc, "sheet.delete", { fmt::format("{}", asked.index + 1) }, cx.app());
    });
}

// Merge's two choices: every value moved into the first cell ("true") or kept hidden ("false").
template<SlotWindow W>
Press<W> merge_choice(std::uint64_t tab, bool move)
{
    return closing_button<W>([tab, move](W& window, ivra::Window&, ivra::Context<W>& cx) {
        ulvo_office::lok::run_command_in(window.office, tab, "cells.merge", { move ? "true" : "false" }, cx.app());
    });
}

// Text import: a new encoding, separator or quote reads the preview again in the same event; a
// column's kind does not.
template<SlotWindow W>
After<W> reread_preview()
{
    return [](W& window, ivra::Context<W>& cx) { window.refresh_import_preview(cx); };
}

template<SlotWindow W>
Pick<W> import_encoding_pick()
{
    return index_picker<TextImport, W>([](TextImport& shown) { return &shown.entry->encoding; }, ENCODINGS, nullptr, reread_preview<W>());
}

template<SlotWindow W>
Pick<W> import_separator_pick()
{
    return text_picker<TextImport, W>([](TextImport& shown) { return &shown.entry->separator; }, first_char, reread_preview<W>());
}

template<SlotWindow W>
Pick<W> import_quote_pick()
{
    return text_picker<TextImport, W>([](TextImport& shown) { return &shown.entry->quote; },
        [](std::string_view id) { return std::optional<std::optional<char32_t>>(first_char(id)); }, reread_preview<W>());
}

// The kind of the column the picker was built for; a preview read again with fewer columns since
// leaves that column out.
template<SlotWindow W>
Pick<W> import_kind_pick(std::size_t column)
{
    return index_picker<TextImport, W>(
        [column](TextImport& shown) { return column < shown.entry->column_kinds.size() ? &shown.entry->column_kinds[column] : nullptr; }, COLUMN_KINDS);
}

template<SlotWindow W>
Press<W> import_go()
{
    return operation_button<W>([](W& window, ivra::Window&, ivra::Context<W>& cx) { window.confirm_text_import(cx); });
}

// Page setup: the orientation by its segment's key; a scale mode chosen starts from its own
// numbers ("pages" 1, "fit" 1 wide and 1 tall, any other key 100 percent), never from those of
// the mode it replaces.
template<SlotWindow W>
Pick<W> page_orientation_pick()
{
    return text_picker<PageSetup, W>(field<&PageSetup::landscape>, [](std::string_view key) { return std::optional(key == "landscape"); });
}

inline PageSetup::Scale fresh_page_scale(std::string_view key)
{
    if (key == "pages")
        return PageSetup::Pages { 1 };
    if (key == "fit")
        return PageSetup::FitTo { 1, 1 };
    return PageSetup::Percent { 100 };
}

template<SlotWindow W>
Pick<W> page_scale_pick()
{
    return text_picker<PageSetup, W>(field<&PageSetup::scale>, [](std::string_view key) { return std::optional(fresh_page_scale(key)); });
}

// The scale's numbers: a percent or a page count sets its mode; pages wide or tall change only a
// fit, and nothing under another mode.
using PageNumber = void (*)(PageSetup::Scale& scale, std::uint16_t value);
inline void page_percent(PageSetup::Scale& scale, std::uint16_t value) { scale = PageSetup::Percent { value }; }
inline void page_count(PageSetup::Scale& scale, std::uint16_t value) { scale = PageSetup::Pages { value }; }
inline void page_wide(PageSetup::Scale& scale, std::uint16_t value)
{
    if (auto* fit = std::get_if<PageSetup::FitTo>(&scale))
        fit->wide = value;
}
inline void page_tall(PageSetup::Scale& scale, std::uint16_t value)
{
    if (auto* fit = std::get_if<PageSetup::FitTo>(&scale))
        fit->tall = value;
}

template<SlotWindow W>
Set<W, std::uint16_t> page_number_set(PageNumber set)
{
    return field_setter<PageSetup, std::uint16_t, W>([set](PageSetup& shown, std::uint16_t value) { set(shown.scale, value); });
}

}

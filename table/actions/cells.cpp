/*
 * Builds the cells menu and handles the cell actions that need more than one fixed engine command:
 * merging, row height and column width. Setting a size opens a dialog whose text parse_size()
 * checks, and apply_size_dialog() then runs the command on the tab the dialog was opened for.
 * Merging first queries cell contents, and the merge dialog offers a choice between keeping and
 * moving them. The open dialog lives in the book's dialog slot, which cells_dialog() reads to
 * decide what to draw.
 */
#include "table/actions/cells.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "components/buttons/button.h"
#include "components/overlays/dialog.h"
#include "components/overlays/dialogs.h"
#include "framework/element/view.h"
#include "framework/window/window.h"
#include "office/chart/white_space.h"
#include "office/lib/notices.h"
#include "office/lib/worker_calls.h"
#include "office/lok/commands.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/slot/rows.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::cells {

namespace {

using ivra::App;
using ivra::Window;
using ulvo_ui::i18n::t;
using Book = book::Book;
namespace dialog = ulvo_ivra_component::overlays::dialog;

constexpr char const* TARGET = "ulvo_table::cells";
// The largest std::uint16_t, the type parse_size() returns, so the range test there keeps its cast
// from overflowing.
constexpr double LARGEST = 65535;

ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

template<typename A>
ivra::MenuItem item(char const* key, App& app)
{
    return actions::menu_item<A>(key, app);
}

// The prompt is made anew for each frame; the text typed so far survives because it lives in the
// input entity held by the slot.
ivra::ElementBox size_dialog(slot::RowColumnSize const& asked, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    using namespace ulvo_ivra_component::overlays::dialogs;
    auto validator = std::make_shared<std::function<std::optional<ivra::SharedString>(std::string_view)> const>([&app](std::string_view text) -> std::optional<ivra::SharedString> {
        if (parse_size(text))
            return std::nullopt;
        return t(app, "table.size.bad");
    });
    // The prompt empties the slot before it confirms, so what the size applies to comes with the call.
    auto submit = std::make_shared<std::function<void(std::string const&, Window&, App&)> const>([weak, asked](std::string const& text, Window&, App& a) {
        auto size = parse_size(text);
        // The validator uses the same parse_size() and has let this text through, so a failure
        // here is a bug in the program, not bad input.
        if (!size)
            base::fatal("checked");
        if (auto alive = weak.upgrade())
            a.update_entity(*alive, [&](Book& state, ivra::Context<Book>& cx) { apply_size_dialog(state, asked, *size, cx); });
    });
    auto title = t(app, asked.axis == slot::RowColumnSize::Axis::Row ? "table.size.row" : "table.size.column");
    // Its field is named once: the same input comes back on every frame.
    auto label = t(app, "table.size.label");
    // Written only when it differs, so drawing a frame with the same label does not touch the
    // entity.
    if (app.read(*asked.input).label_text().view() != label.view())
        app.update_entity(*asked.input, [&](slot::TextInput& input, ivra::Context<slot::TextInput>&) { input.label(label); });
    return PromptDialog(named("table-size"), std::move(title), *asked.input, actions::dialog_closer(weak))
        .submit_label(t(app, "table.size.apply"))
        .validator(std::move(validator))
        .on_submit(std::move(submit))
        .render(window, app);
}

ivra::ElementBox merge_dialog(std::uint64_t tab, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    using ulvo_ivra_component::buttons::ButtonVariant;
    // Both answers carry the tab the question was about, with false for keeping and true for
    // moving.
    auto choice = [&](bool move) { return slot::on_press(weak, slot::merge_choice<Book>(tab, move)); };
    return dialog::Dialog(named("table-merge"), t(app, "table.merge.title"), actions::dialog_closer(weak))
        .description(t(app, "table.merge.detail"))
        .footer_item(actions::dialog_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}))
        .footer_item(actions::dialog_button("table-merge-keep", t(app, "table.merge.keep"), ButtonVariant::Secondary, choice(false)))
        .footer_item(actions::dialog_button("table-merge-move", t(app, "table.merge.move"), ButtonVariant::Primary, choice(true)))
        .render(window, app);
}

}

std::optional<std::uint16_t> parse_size(std::string_view text)
{
    std::string typed(ulvo_office::trim_white_space(text));
    for (auto& c : typed)
        if (c == ',')
            c = '.';
    // The reader takes no plus sign of its own.
    std::string_view number = typed;
    if (number.starts_with('+'))
        number.remove_prefix(1);
    double value = 0;
    auto [end, failed] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be used up, which refuses "12 cm" and also "1.234,5", which has two dots
    // by now. std::from_chars also reads "inf" and "nan", hence the test for a finite value.
    if (number.empty() || failed != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    auto rounded = std::round(value * 1000);
    // A huge finite number can become infinite in the product; it fails this test before the cast.
    if (!(rounded >= 1 && rounded <= LARGEST))
        return std::nullopt;
    return static_cast<std::uint16_t>(rounded);
}

// Counts the non-empty cells of a text with tabs between cells and newlines between rows. A first
// row of "a", nothing and "b" gives 2, an empty row 0 and a last row of "c" 1, so 3 in all. A cell
// of spaces counts as filled.
std::size_t count_filled_cells(std::string_view text)
{
    std::size_t filled = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A carriage return belongs to the line break only before a newline. Left in place, it
        // would make an empty last cell count as filled.
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        for (;;) {
            auto tab = line.find('\t');
            if (!line.substr(0, tab).empty())
                ++filled;
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return filled;
}

// Order and separators are the menu's own, while the label keys repeat those of the engine action
// table. Merge, RowHeight and ColumnWidth have no row there and get their listeners from
// register_cells_actions().
ivra::Menu build_cells_menu(App& app)
{
    using namespace table;
    std::vector<ivra::MenuItem> items;
    items.push_back(item<RowsAbove>("table.cells.rows_above", app));
    items.push_back(item<RowsBelow>("table.cells.rows_below", app));
    items.push_back(item<ColumnsBefore>("table.cells.columns_before", app));
    items.push_back(item<ColumnsAfter>("table.cells.columns_after", app));
    items.push_back(item<InsertDown>("table.cells.insert_down", app));
    items.push_back(item<InsertRight>("table.cells.insert_right", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(item<DeleteRows>("table.cells.delete_rows", app));
    items.push_back(item<DeleteColumns>("table.cells.delete_columns", app));
    items.push_back(item<DeleteUp>("table.cells.delete_up", app));
    items.push_back(item<DeleteLeft>("table.cells.delete_left", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(item<Merge>("table.cells.merge", app));
    items.push_back(item<Split>("table.cells.split", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(item<RowHeight>("table.cells.row_height", app));
    items.push_back(item<ColumnWidth>("table.cells.column_width", app));
    items.push_back(item<FitRows>("table.cells.fit_rows", app));
    items.push_back(item<FitColumns>("table.cells.fit_columns", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(item<HideRows>("table.cells.hide_rows", app));
    items.push_back(item<ShowRows>("table.cells.show_rows", app));
    items.push_back(item<HideColumns>("table.cells.hide_columns", app));
    items.push_back(item<ShowColumns>("table.cells.show_columns", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(item<Freeze>("table.cells.freeze", app));
    return ivra::Menu { t(app, "menu.cells"), std::move(items) };
}

// Does not merge by itself once a tab is found: it asks for the cell contents and leaves the next
// step to answers::merge_contents(), which gets the id of the tab that was asked.
void merge_cells(Book& book, std::optional<std::uint64_t> tab, ivra::Context<Book>& cx)
{
    if (!tab) {
        // The command path says there is no document.
        ulvo_office::lok::run_command(book.office, "cells.merge", { "false" }, cx.app());
        return;
    }
    // The id may belong to a tab that was closed after it was taken.
    if (!book.office.find(*tab)) {
        LOG_INFO(TARGET, "table: tab {} is gone; nothing to merge", *tab);
        return;
    }
    answers::ask(book, *tab, cx, ulvo_office::query_cell_contents,
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::merge_contents(asked, std::move(answer), state); });
}

void open_size_dialog(Book& book, slot::RowColumnSize::Axis axis, Window& window, ivra::Context<Book>& cx)
{
    auto* tab = ulvo_office::gated_tab(book.office, cx.app());
    if (!tab)
        return;
    // Each opening gets a new input, so no text is left from an earlier one. The slot keeps the
    // tab's id, not the pointer, and the size later goes to that tab even if another one is shown
    // by then.
    auto input = cx->new_entity<slot::TextInput>([&](ivra::Context<slot::TextInput>& c) { return slot::TextInput(window, c); });
    book.show_dialog(slot::RowColumnSize { .input = std::move(input), .tab = tab->id, .axis = axis }, cx);
}

// The request is read again after the dialog may have been closed, so a caller passes its own
// copy, as size_dialog() does, and not a reference into the slot.
void apply_size_dialog(Book& book, slot::RowColumnSize const& asked, std::int32_t size, ivra::Context<Book>& cx)
{
    // Checked again because a caller other than the prompt may pass any number; on a refusal this
    // function leaves the dialog as it is.
    if (size < 1 || size > LARGEST) {
        ulvo_office::show_notice(book.office, t(cx.app(), "table.size.bad"), ulvo_office::Tone::Warning, cx.app());
        return;
    }
    // Confirmed by other than the prompt (which closed itself), the dialog still shows.
    if (book.dialogs.dialog && std::holds_alternative<slot::RowColumnSize>(*book.dialogs.dialog))
        book.close_dialog(cx);
    auto id = asked.axis == slot::RowColumnSize::Axis::Row ? "rows.height_selected" : "columns.width_selected";
    ulvo_office::lok::run_command_in(book.office, asked.tab, id, { fmt::format("{}", size) }, cx.app());
}

void register_cells_actions(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book)
{
    using Axis = slot::RowColumnSize::Axis;
    // With no active tab the call still goes to merge_cells(), so that the command path can say
    // there is no document.
    actions::listen<table::Merge>(root, book, [](Book& state, Window&, ivra::Context<Book>& cx) {
        auto const* shown = state.office.active_tab();
        merge_cells(state, shown ? std::optional(shown->id) : std::nullopt, cx);
    });
    actions::listen<table::RowHeight>(root, book, [](Book& state, Window& window, ivra::Context<Book>& cx) { open_size_dialog(state, Axis::Row, window, cx); });
    actions::listen<table::ColumnWidth>(root, book, [](Book& state, Window& window, ivra::Context<Book>& cx) { open_size_dialog(state, Axis::Column, window, cx); });
}

// Gives none for an empty slot, for a size dialog without its input and for a dialog of another
// kind.
std::optional<ivra::ElementBox> cells_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    if (auto const* size = std::get_if<slot::RowColumnSize>(&*book.dialogs.dialog); size && size->input)
        return size_dialog(*size, cx.weak_entity(), window, cx.app());
    if (auto const* merge = std::get_if<slot::MergeCells>(&*book.dialogs.dialog))
        return merge_dialog(merge->tab, cx.weak_entity(), window, cx.app());
    return std::nullopt;
}

}

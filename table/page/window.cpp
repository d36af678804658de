/*
 * Moves the print layout between the engine and the page-setup dialog. Opening the dialog and
 * removing a break both ask the engine for the layout of the gated tab, and functions in `answers`
 * decide what the reply does. Applying reads the fields back, lets `apply_page_fields` compare
 * them with the layout kept in the dialog, and runs the resulting commands.
 */
#include "table/page/window.h"

#include <string>
#include <utility>
#include <variant>

#include "framework/app/app.h"
#include "office/lib/notices.h"
#include "office/lok/commands.h"
#include "table/actions/actions.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/page/setup.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::page {

namespace {

using book::Book;
using ulvo_lok::sheet::PageScale;
using Scale = slot::PageSetup::Scale;

// Both wait for the input typed before them: the layout is the one the cursor has reached.
template<typename Decide>
void ask_layout(Book& book, ivra::Context<Book>& cx, Decide decide)
{
    // With no tab from the gate, nothing is asked and the caller gets no sign of it.
    if (auto const* tab = ulvo_office::gated_tab(book.office, cx.app()))
        answers::ask(book, tab->id, cx, ulvo_office::query_print_layout, std::move(decide));
}

template<typename A>
ivra::MenuItem item(char const* key, ivra::App& app)
{
    return ivra::MenuItem::command(ulvo_ui::i18n::t(app, key), A {});
}

}

// Percent is the remaining case, and `std::get` throws on anything else, so a new kind of scale
// needs its own branch here and in `engine_scale`.
Scale dialog_scale(PageScale const& scale)
{
    if (auto const* fit = std::get_if<PageScale::Fit>(&scale.kind))
        return slot::PageSetup::FitTo { fit->width, fit->height };
    if (auto const* pages = std::get_if<PageScale::Pages>(&scale.kind))
        return slot::PageSetup::Pages { pages->count };
    return slot::PageSetup::Percent { std::get<PageScale::Percent>(scale.kind).scale };
}

// The inverse of `dialog_scale`: a fit of 0 by 2 comes back as 0 by 2, with no check of the
// numbers here.
PageScale engine_scale(Scale const& scale)
{
    if (auto const* fit = std::get_if<slot::PageSetup::FitTo>(&scale))
        return PageScale { PageScale::Fit { fit->wide, fit->tall } };
    if (auto const* pages = std::get_if<slot::PageSetup::Pages>(&scale))
        return PageScale { PageScale::Pages { pages->total } };
    return PageScale { PageScale::Percent { std::get<slot::PageSetup::Percent>(scale).percent } };
}

void page_setup(Book& book, ivra::Context<Book>& cx)
{
    ask_layout(book, cx, [](std::uint64_t tab, auto answer, answers::WindowState const& state) { return answers::page_layout(tab, std::move(answer), state); });
}

void remove_page_break(Book& book, answers::Direction direction, ivra::Context<Book>& cx)
{
    // `direction` is captured by value because the reply may come after this call has returned.
    ask_layout(book, cx, [direction](std::uint64_t tab, auto answer, answers::WindowState const& state) {
        return answers::break_layout(tab, direction, std::move(answer), state);
    });
}

void apply_page_setup(Book& book, ivra::Window&, ivra::Context<Book>& cx)
{
    auto* shown = book.dialogs.dialog ? std::get_if<slot::PageSetup>(&*book.dialogs.dialog) : nullptr;
    if (!shown)
        return;
    auto& app = cx.app();
    // Returns a copy, and a missing field reads as empty. The three results need names of their
    // own, since `Typed` only views them.
    auto text = [&](std::optional<ivra::Entity<slot::TextInput>> const& input) { return input ? app.read(*input).text() : std::string(); };
    auto area = text(shown->area);
    auto rows = text(shown->rows);
    auto columns = text(shown->columns);
    auto applied = apply_page_fields(Typed { area, rows, columns, shown->landscape, engine_scale(shown->scale) }, shown->layout);
    if (auto const* refused = std::get_if<Refusal>(&applied)) {
        ulvo_office::show_notice(book.office, ulvo_ui::i18n::t(app, refused->key), ulvo_ivra_component::feedback::Tone::Warning, app);
        return;
    }
    // Copied first: `shown` points into the slot that `close_dialog` acts on, so it must not be
    // read afterwards.
    auto tab = shown->tab;
    book.close_dialog(cx);
    // Commands run in list order, the print areas before the page setup, and go to the dialog's
    // tab even if another one is shown by now.
    for (auto& command : std::get<std::vector<PageCommand>>(applied))
        ulvo_office::lok::run_command_in(book.office, tab, command.id, std::move(command.arguments), app);
}

ivra::Menu build_page_menu(ivra::App& app)
{
    std::vector<ivra::MenuItem> items;
    items.push_back(item<table::PageSetup>("table.page.setup", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(item<table::RowBreak>("table.page.row_break", app));
    items.push_back(item<table::ColumnBreak>("table.page.column_break", app));
    items.push_back(item<table::RemoveRowBreak>("table.page.remove_row_break", app));
    items.push_back(item<table::RemoveColumnBreak>("table.page.remove_column_break", app));
    return ivra::Menu { ulvo_ui::i18n::t(app, "menu.page"), std::move(items) };
}

}

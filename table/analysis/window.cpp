/*
 * Connects the chart and pivot actions of the window with the engine. An action reaches its
 * listener, which asks the engine what sits at the cursor and leaves the decision on the reply to
 * `answers::chart_or_pivot`. Dialogs opened from such replies go into the book's slot. Applying
 * one takes it out of the slot, closes it and sends a single command to the tab stored in the
 * dialog.
 */
#include "table/analysis/window.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "framework/app/app.h"
#include "office/chart/white_space.h"
#include "office/lok/commands.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/analysis/arguments.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::analysis {

namespace {

using book::Book;

constexpr char const* TARGET = "ulvo_table::analysis";

char const* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::MakePivot: return "Pivot";
    case Kind::RefreshPivot: return "Refresh";
    case Kind::MakeChart: break;
    }
    return "Chart";
}

template<typename A>
void gated(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book, Kind kind)
{
    // `kind` is captured by value because the listener runs long after this call has returned.
    actions::gated<A>(root, book, [kind](Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<Book>& cx) { chart_or_pivot_command(state, tab.id, kind, cx); });
}

}

ivra::Menu insert_menu(ivra::App& app)
{
    std::vector<ivra::MenuItem> items;
    items.push_back(actions::menu_item<table::MakePivot>("table.pivot.make", app));
    items.push_back(actions::menu_item<table::RefreshPivot>("table.pivot.refresh", app));
    items.push_back(actions::menu_item<table::MakeChart>("table.chart.make", app));
    return ivra::Menu { ulvo_ui::i18n::t(app, "menu.insert"), std::move(items) };
}

void analysis_listeners(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book)
{
    gated<table::MakePivot>(root, book, Kind::MakePivot);
    gated<table::RefreshPivot>(root, book, Kind::RefreshPivot);
    gated<table::MakeChart>(root, book, Kind::MakeChart);
}

void chart_or_pivot_command(Book& book, std::uint64_t tab, Kind kind, ivra::Context<Book>& cx)
{
    // The first function asks the engine, the second turns its reply into an outcome; both carry
    // `kind`, as the reply alone does not say which action asked.
    answers::ask(
        book, tab, cx, [kind](auto const& engine, auto const& doc) { return ulvo_office::query_charts_and_pivots(engine, doc, kind); },
        [kind](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::chart_or_pivot(asked, kind, std::move(answer), state); });
}

void open_analysis_dialog(Book& book, answers::dialogs::Analysis analysis, ivra::Window& window, ivra::Context<Book>& cx)
{
    // Logged before the next line moves `analysis` away.
    LOG_INFO(TARGET, "table: {} from {}", kind_name(analysis.kind), analysis.area.reading.data);
    answers::show_dialog(book, std::move(analysis), window, cx);
}

void open_chart_dialog(Book& book, answers::dialogs::Chart chart, ivra::Window& window, ivra::Context<Book>& cx)
{
    answers::show_dialog(book, std::move(chart), window, cx);
}

void apply_chart_dialog(Book& book, ivra::Context<Book>& cx)
{
    // Taken before the dialog is closed, so that its inputs can still be read; `taken` owns the
    // dialog and `chart` points into it until the end.
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* chart = taken ? std::get_if<slot::Chart>(&*taken) : nullptr;
    // An empty slot, another kind of dialog or missing inputs end here, with the dialog already
    // closed and nothing sent.
    if (!chart || !chart->range || !chart->titles)
        return;
    auto& app = cx.app();
    auto settings = ulvo_office::chart::read_fields(*chart->titles, chart->settings, app);
    auto range = std::string(ulvo_office::trim_white_space(app.read(*chart->range).text()));
    auto command = chart_command(chart->editing, range, engine_settings(settings));
    LOG_INFO(TARGET, "table: {} over {}", command.id, range);
    ulvo_office::lok::run_command_in(book.office, chart->tab, command.id, std::move(command.texts), app);
}

void apply_pivot_dialog(Book& book, ivra::Context<Book>& cx)
{
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* pivot = taken ? std::get_if<slot::PivotTable>(&*taken) : nullptr;
    // The dialog is closed by now even when its layout cannot make a table.
    if (!pivot || !can_make_pivot(pivot->layout))
        return;
    auto command = pivot_command(pivot->layout, pivot->source, pivot->editing);
    // Both branches are string views so that the conditional has one type; the view of `source`
    // holds because `taken` still owns the string.
    LOG_INFO(TARGET, "table: {} over {}", command.id, pivot->editing ? std::string_view("the table at the cursor") : std::string_view(pivot->source));
    ulvo_office::lok::run_command_in(book.office, pivot->tab, command.id, std::move(command.texts), cx.app());
}

}

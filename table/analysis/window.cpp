#include "table/analysis/window.h"

#include <utility>
#include <vector>

#include "framework/app/app.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::analysis {

namespace {

using book::Book;

template<typename A>
void gated(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book, Kind kind)
{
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
    answers::ask(
        book, tab, cx, [kind](auto const& engine, auto const& doc) { return ulvo_office::query_charts_and_pivots(engine, doc, kind); },
        [kind](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::chart_or_pivot(asked, kind, std::move(answer), state); });
}

}

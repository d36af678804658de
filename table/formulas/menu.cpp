/*
 * Builds the Formula menu and hooks its actions to the window's root. The menu items carry action
 * types, and the listeners registered here answer them. The plain engine commands go to the book
 * with their id and arguments as they came, while Automatic Calculation, Define Name and Names run
 * handlers of their own.
 */
#include "table/formulas/menu.h"

#include <string>
#include <utility>
#include <vector>

#include "framework/app/app.h"
#include "lok/view/lok_view.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/book.h"
#include "table/formulas/calculation.h"
#include "table/formulas/names.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::formulas {

ivra::Menu formula_menu(ivra::App& app)
{
    using namespace table;
    std::vector<ivra::MenuItem> items;
    items.push_back(actions::menu_item<AutoCalculate>("table.calc.auto", app));
    items.push_back(actions::menu_item<Recalculate>("table.calc.now", app));
    items.push_back(actions::menu_item<RecalculateAll>("table.calc.all", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<DefineName>("table.names.define", app));
    items.push_back(actions::menu_item<ManageNames>("table.names.manage", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<TraceError>("table.trace.error", app));
    items.push_back(actions::menu_item<TracePrecedents>("table.trace.precedents", app));
    items.push_back(actions::menu_item<TraceDependents>("table.trace.dependents", app));
    items.push_back(actions::menu_item<RemoveArrows>("table.trace.clear", app));
    return ivra::Menu { ulvo_ui::i18n::t(app, "menu.formula"), std::move(items) };
}

void register_formula_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book)
{
    // The weak handle is captured by copy: the reference parameter may be gone when a command
    // arrives, and the listener must not keep the book alive.
    actions::listen_for_commands(root, actions::formula_engine_actions(), [book](std::string_view id, std::vector<std::string> arguments, ivra::Window&, ivra::App& app) {
        book::send_command(book, id, std::move(arguments), app);
    });
    // The switch follows the engine's state, which the worker reports; the window keeps none.
    actions::gated<table::AutoCalculate>(root, book, [](book::Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<book::Book>& cx) {
        // The state is read at the press, not at registration, so a view that last heard "false"
        // sends "true". Two presses before the view hears of a change send the same argument
        // twice.
        auto now = auto_calculation(cx.app().read(tab.view).command_state(AUTOMATIC_CALCULATION));
        state.send_command("calc.auto", { std::string(toggled(now)) }, cx.app());
    });
    // No dialog is opened here: define_name puts a question for this tab, and the dialog depends
    // on its answer.
    actions::gated<table::DefineName>(root, book, [](book::Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<book::Book>& cx) { define_name(state, tab.id, cx); });
    actions::gated<table::ManageNames>(root, book, [](book::Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<book::Book>& cx) { manage_names(state, tab.id, cx); });
}

}

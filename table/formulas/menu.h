#pragma once

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/elements/div.h"

namespace ivra {
class App;
}

namespace ulvo_table::book {
struct Book;
}

// The Formula menu and the listeners of its actions on the window's root.
namespace ulvo_table::formulas {

// Calculation, the two name dialogs and formula tracing, in three groups.
ivra::Menu formula_menu(ivra::App& app);

// Recalculate, Recalculate All, the four tracing commands, Automatic Calculation, Define Name and
// Names, in that order.
void register_formula_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

}

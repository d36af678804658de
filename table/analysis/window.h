#pragma once

#include <cstdint>

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/elements/div.h"
#include "office/lib/worker_calls.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The window's charts and pivot tables: the Insert menu, its three actions, and the question to
// the engine of what sits at the cursor that each of them starts with.
namespace ulvo_table::analysis {

using Kind = ulvo_office::ChartOrPivot::Kind;

// Pivot Table…, Refresh Pivot Table, Chart….
ivra::Menu insert_menu(ivra::App& app);

// The analysis group's listeners on the window's root: Pivot Table, Refresh Pivot Table, Chart.
void analysis_listeners(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

// The chart or pivot table at the cursor, asked for once the input typed before is served: its
// reply edits it, refreshes the pivot table, or asks for the data area to make a new one.
void chart_or_pivot_command(book::Book& book, std::uint64_t tab, Kind kind, ivra::Context<book::Book>& cx);

}

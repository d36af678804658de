#pragma once

#include <cstdint>
#include <optional>

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "office/lib/worker_calls.h"
#include "table/answers/answers.h"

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

// The data area's reply: a new chart over it, or a new pivot table with its columns as fields.
void open_analysis_dialog(book::Book& book, answers::dialogs::Analysis analysis, ivra::Window& window, ivra::Context<book::Book>& cx);
// The chart at the cursor, with its own settings and range.
void open_chart_dialog(book::Book& book, answers::dialogs::Chart chart, ivra::Window& window, ivra::Context<book::Book>& cx);

// The chart or pivot dialog the slot holds, drawn; none for another kind.
std::optional<ivra::ElementBox> analysis_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

// Insert (or Apply): the dialog out of the slot and its one command sent to its tab, "chart.change"
// for the chart it edits, else "chart.insert" over the typed range, with the typed titles trimmed.
void apply_chart_dialog(book::Book& book, ivra::Context<book::Book>& cx);
// Create (or Apply): the same for "pivot.make"; nothing while the layout cannot make a table.
void apply_pivot_dialog(book::Book& book, ivra::Context<book::Book>& cx);

}

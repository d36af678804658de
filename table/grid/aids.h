#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "components/menus/model.h"
#include "framework/app/app.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"
#include "lok/sheet/data.h"
#include "lok/view/lok_view.h"

namespace ivra {
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// What the grid shows over the cursor cell from its validation rule (the choice button, the list
// of choices and the input help), and what the engine's cell requests (a choice list, a filter
// list, an entry notice) make the window do.
namespace ulvo_table::grid {

inline constexpr char const* RULES_TARGET = "ulvo_table::rules";

// The cursor cell's rule as last read, with the address of the cell it was read for.
struct CellRule {
    std::string cell;
    ulvo_lok::sheet::data::ValidationRule rule;
};

// What a rule was asked for: the cursor cell's address, its sheet and the view's revision. New
// content from the engine for the same cell asks again.
struct RuleKey {
    std::string cell;
    std::uint64_t sheet { 0 };
    std::uint64_t revision { 0 };
    bool operator==(RuleKey const&) const = default;
};

// A loaded choice list: its entries, the tab it belongs to, the window point where it opens, and
// a generation that a newer list raises, so that the menu opens once for each.
struct CellChoices {
    std::vector<std::string> entries;
    std::uint64_t tab { 0 };
    std::uint64_t generation { 0 };
    float x { 0 };
    float y { 0 };
};

// Which aids the cursor cell shows: a rule read for another cell, or with the view showing no
// cell cursor, shows none.
struct CursorAids {
    bool choices { false };
    bool help { false };
    bool operator==(CursorAids const&) const = default;
};
CursorAids cursor_aids(CellRule const* rule, ulvo_lok::protocol::SheetBlock const& cursor);

// The choice button's height beside a cursor cell of the given height: at least 16 px.
float choice_button_height(float cursor_height);

// A menu opened at a window point once per stamp, from a spot of no size: the cells under it
// stay the view's.
ivra::ElementBox menu_at(ivra::SharedString id, ulvo_ivra_component::menus::model::Items items, std::uint64_t stamp, float x, float y, ivra::Window& window, ivra::App& app);

// The choice button and the input help over the document area, as the cursor cell's rule asks.
void add_cursor_aids(ivra::elements::div::Div& area, book::Book& book, ulvo_lok::view::LokView const& view, ivra::Window& window, ivra::Context<book::Book>& cx);
// The loaded choice list of the shown tab, as a menu at its point.
std::optional<ivra::ElementBox> choices_menu(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

// Whether a background aid's failure at `now` is logged: the first one, then one a second at
// most; `last` keeps the time of the one logged.
bool warning_due(std::optional<std::chrono::steady_clock::time_point>& last, std::chrono::steady_clock::time_point now);

// Asks the engine for the allowed values of a cell of a tab; the answer opens them as a list
// under the cell. A failure shows no notice: the query runs as the cursor moves, so the user
// hears only of the commands they gave, and the log gets a warning at most once a second.
void load_cell_choices(book::Book& book, std::uint64_t tab, std::uint32_t column, std::uint32_t row, ivra::Context<book::Book>& cx);

// Asks the engine for the rule of the tab's cursor cell, unless the view shows no cell, a
// question for the tab still runs, or the rule was asked for this cell, sheet and revision
// already. The answer asks again, so a cursor that moved meanwhile gets its own question. A
// failure is only logged, as for the choices: the question runs as the cursor moves.
void refresh_cell_rule(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);

// The view's cell request, once per request: a choice list is loaded, a filter list asked for,
// an entry notice shown as a toast.
void act_on_cell_request(book::Book& book, std::uint64_t tab, ulvo_lok::view::LokView const& view, ivra::Context<book::Book>& cx);

}

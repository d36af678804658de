#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "table/slot/rows.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The page-setup dialog drawn from the slot: every control writes straight into the dialog's
// state, and nothing reaches the engine before Apply.
namespace ulvo_table::page {

// The dialog while the slot holds page setup.
std::optional<ivra::ElementBox> page_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

namespace dialogs {

// One number of the scale, within `min` to `max` by the input's own range, named for the screen
// reader by the label of `label_key`.
ivra::ElementBox page_number_input(char const* id, char const* label_key, ivra::WeakEntity<book::Book> weak, std::uint16_t value, std::uint16_t min, std::uint16_t max, slot::PageNumber set,
    ivra::Window& window, ivra::App& app);

}

}

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/value/shared_string.h"
#include "lok/sheet/names.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_office {
struct Tab;
}

namespace ulvo_table::book {
struct Book;
}

// Defined names: Define Name… starts from the selection, Names… lists the workbook's names to
// change what one refers to, delete it or go to it. Both ask the engine first, once the input
// typed before is served.
namespace ulvo_table::formulas {

void define_name(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);
void manage_names(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx);

// Names…: another entry chosen; its formula replaces whatever "refers to" held.
void pick_name(book::Book& book, std::size_t position, ivra::Context<book::Book>& cx);
enum class NamesButton : std::uint8_t { Apply = 0,
    GoTo = 1,
    Delete = 2 };
// The dialog closes whatever the button; the chosen entry's command goes to the dialog's tab.
void apply_names_dialog(book::Book& book, NamesButton button, ivra::Context<book::Book>& cx);
// Define: the typed name checked against the names and the engine's rule first; a refusal keeps
// the dialog with its texts.
void read_define_name(book::Book& book, ivra::Context<book::Book>& cx);

// The scopes a new name may have: the workbook's (the empty text), then every sheet by name.
std::vector<std::string> scope_texts(ulvo_office::Tab const& tab);

// Names… or Define Name… as the slot holds it; none for another kind.
std::optional<ivra::ElementBox> names_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

namespace dialogs {

// "Workbook" for the empty scope, else the sheet's name.
ivra::SharedString scope_label(std::string_view scope, ivra::App& app);
// "{name} ({scope})  {formula}", with "Invalid reference" after a broken one.
ivra::SharedString entry_text(ulvo_lok::sheet::DefinedName const& entry, ivra::App& app);

}

}

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// Sheet protection and cell locks: the dialog that protects the shown sheet with an optional
// password and what stays allowed, or takes its protection off again. The passwords live only in
// the dialog's two masked fields and in the one argument handed to the worker, each wiped as it
// goes; no log line ever carries them.
namespace ulvo_table::protect {

// What a protected sheet may still allow, in the order the dialog lists them; each is labelled by
// "table.protect.{name}".
inline constexpr std::array<std::string_view, 8> OPTIONS { "selectLocked", "selectUnlocked", "insertColumns", "insertRows", "deleteColumns", "deleteRows", "autofilter", "pivot" };

// Sheet Protection, Lock Cells and Unlock Cells on the window's root.
void register_protect_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book);

// The shown sheet's protection read once the input typed before is served; its reply opens the
// dialog in protect or unprotect mode.
void protect_sheet(book::Book& book, ivra::Context<book::Book>& cx);

// `allow` without `name`, then with it at the end when it is switched on: the engine gets the
// names in the order they were kept or switched on.
std::vector<std::string> toggled(std::vector<std::string> allow, std::string_view name, bool on);
// The allow switch of one option: the dialog's list changed as `toggled` says.
void toggle_allow(std::string_view name, bool on, book::Book& book, ivra::Context<book::Book>& cx);

// The confirm. Protect: the two passwords must match, else the dialog stays with both texts; then
// the dialog closes and the sheet is protected with the password and the allow list. Unprotect:
// the dialog closes and the password is tried; a wrong one says so.
void apply_protect_dialog(book::Book& book, ivra::Context<book::Book>& cx);

// Empties the dialog's password fields, if the slot holds the protection dialog.
void wipe_fields(book::Book& book, ivra::App& app);

// The dialog as the slot holds it; none for another kind.
std::optional<ivra::ElementBox> protect_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);

}

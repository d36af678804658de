#pragma once

#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "lok/sheet/page.h"
#include "table/answers/answers.h"
#include "table/slot/slot.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_table::book {
struct Book;
}

// The window's side of Page Setup and of removing a manual break: each asks the engine for the
// shown sheet's print layout once the input typed before it is served.
namespace ulvo_table::page {

// The layout into the page-setup dialog of the slot; its reply shows the dialog.
void page_setup(book::Book& book, ivra::Context<book::Book>& cx);
// Apply: every field checked, a refusal shown with the dialog left as the user left it; else the
// dialog closed and only what changed sent to the dialog's tab. Nothing unless the slot holds the
// page-setup dialog.
void apply_page_setup(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx);
// The manual break of that kind at the cursor removed, or "No manual break here".
void remove_page_break(book::Book& book, answers::Direction direction, ivra::Context<book::Book>& cx);

// The dialog's scale and the engine's.
slot::PageSetup::Scale dialog_scale(ulvo_lok::sheet::PageScale const& scale);
ulvo_lok::sheet::PageScale engine_scale(slot::PageSetup::Scale const& scale);

// Page Setup…, then inserting and removing row and column breaks.
ivra::Menu build_page_menu(ivra::App& app);

}

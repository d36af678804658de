#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/executor/task.h"
#include "framework/image/decoded_image.h"
#include "lok/protocol/open_refusals.h"
#include "lok/sheet/axis.h"
#include "lok/view/engine.h"
#include "office/files/document_profile.h"
#include "office/lib/office.h"
#include "office/lib/print.h"
#include "office/open/open.h"
#include "office/save/save.h"
#include "table/actions/sheet_window.h"
#include "table/answers/answers.h"
#include "table/bars.h"
#include "table/format/panel.h"
#include "table/grid/aids.h"
#include "table/grid/find_bar.h"
#include "table/grid/grid.h"
#include "table/grid/header_menu.h"
#include "table/slot/slot.h"
#include "ui/shell/root.h"

namespace ivra {
class Window;
}

// The spreadsheet window: the open documents as tabs, the name box and formula bar over the shown
// document, the strips about it and the status bar under it. Every holder but the window itself
// holds it weakly.
namespace ulvo_table::book {

using ulvo_office::Tab;
using ulvo_office::Then;

struct Book;

// What an engine opening brings back for a document shown outside the window's tabs.
struct Opened {
    std::filesystem::path file;
    ulvo_lok::client::LokDoc doc;
    ulvo_lok::view::SizeRead info;
    bool macros = false;
    // A new document made from the template: it has no file of its own.
    bool untitled = false;
};

struct Book {
    ulvo_office::Office office;
    bars::BarState bars;
    // Which documents the program shows: a document of another kind is refused before it loads.
    ulvo_lok::protocol::Wanted wanted = ulvo_lok::protocol::Wanted::Spreadsheet;
    // What the window keeps of each tab beside the tab itself: its links to other files and its
    // sheets' sizes as last read from the engine.
    struct Facts {
        std::uint64_t tab = 0;
        bool links_pending = false;
        std::optional<std::uint64_t> links_stamp {};
        std::vector<std::string> links {};
        bool geometry_in_flight = false;
        std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> geometry_read_for {};
        std::optional<ulvo_lok::sheet::SheetGeometry> axes {};
        std::size_t sheets = 0;
        // The cursor cell's validation rule, the cell, sheet and revision it was last asked for
        // (while one question runs, no other starts), and the view's last cell request acted on.
        std::optional<grid::CellRule> rule {};
        std::optional<grid::RuleKey> rule_asked_for {};
        bool rule_in_flight = false;
        std::uint64_t popup_seq = 0;
        // When a failed background aid of the tab was last logged.
        std::optional<std::chrono::steady_clock::time_point> aid_warned {};
    };
    std::vector<Facts> facts {};
    // One clear pixel painted until the first tile comes: it has the renderer build what the
    // first frame with tiles needs. Dropped once the view has drawn a tile beside it.
    std::shared_ptr<ivra::RenderImage const> warm_up {};
    bool compiler_released = false;
    // The pointer drag begun on a header edge or the fill handle.
    grid::Drag drag = grid::Idle {};
    // The choice list loaded for a cell, shown while its tab is.
    std::optional<grid::CellChoices> choices {};
    // The context menu of a right click into the document or on a header.
    grid::GridMenus grid_menu {};
    // The find and replace bar, while it is open for a tab.
    std::optional<grid::find::Bar> finder {};
    // Held, not detached: a window that quits within the wait ends the timer too.
    std::optional<ivra::Task<void>> compiler_release {};
    // The window's one dialog and the text imports waiting for it.
    slot::DialogSlot dialogs {};
    // The choice list and the context menu the engine's answers gave last.
    answers::Shown answered {};
    // Where the menu of a sheet tab's right press opens.
    std::optional<sheets::MenuAnchor> sheet_menu_anchor {};
    // Where a print goes once the engine wrote its PDF.
    ulvo_office::Printer printer = ulvo_office::portal_printer();
    // The format side panel beside the shown document, made with the window; Format Panel puts it
    // away and brings it back.
    std::optional<ivra::Entity<format::Panel>> panel {};
    bool panel_shown = true;

    // What a tab's view reported last: the bars, the links and the status bar follow it.
    void on_engine_state(std::uint64_t tab, ivra::Entity<ulvo_lok::view::LokView> const& view, ivra::Context<Book>& cx);
    // Where a save panel starts: the document's own folder, else the user's documents folder.
    std::optional<std::filesystem::path> default_save_folder(Tab const& tab) const;
    // The engine's half of every save: the document written into its work folder and read back,
    // with its undo list.
    ulvo_office::save::EngineStep save_step();
    // A tab closing: what the window keeps of it beside the tab goes, and its recovery points.
    void release_tab(std::uint64_t id, ivra::Window& window, ivra::Context<Book>& cx);
    // Autosave's save: the tab's plain save, run once the update that asked for it is over.
    void save(Tab& tab, ivra::Context<Book>& cx);

    ivra::ElementBox render(ivra::Window& window, ivra::Context<Book>& cx);

    // The bars show the shown tab's cursor cell.
    void sync_bars(ivra::App& app);
    // Return in a bar: "cell.enter" (formula bar) or "cell.goto" (name box), then the grid.
    void commit_bar(bool formula, std::string text, ivra::Context<Book>& cx);
    // Ends editing in the bars and gives the keyboard to the shown tab's grid.
    void focus_grid(ivra::Context<Book>& cx);

    // A new document in a new tab, from the blank template.
    void new_document(ivra::Context<Book>& cx);
    // The file the program's start opens with the engine: shown as opening until its outcome is
    // handed to `finish_early_open`.
    std::optional<ulvo_office::open::EarlyOpen> expect_first(std::filesystem::path const& file, ivra::Context<Book>& cx);
    // Opens a file in a new tab, or shows its tab when it is open already; a text file goes
    // through the import dialog first.
    void open_file(std::filesystem::path path, ivra::Context<Book>& cx);
    // Text imports (text/book_import.cpp): the file read in the background and queued for the
    // dialog slot, the dialog shown, its preview made again for new options, its confirm opening
    // a new tab.
    void read_text_import(std::filesystem::path path, ivra::Context<Book>& cx);
    void show_dialog(slot::TableDialog shown, ivra::Context<Book>& cx);
    void close_dialog(ivra::Context<Book>& cx);
    void show_next_import(ivra::Context<Book>& cx);
    void refresh_import_preview(ivra::Context<Book>& cx);
    void confirm_text_import(ivra::Context<Book>& cx);
    std::optional<ivra::ElementBox> book_dialog(ivra::Window& window, ivra::Context<Book>& cx);
    // A tab that has just opened and is shown: what the window keeps of it beside the tab.
    void on_tab_opened(std::uint64_t id, ivra::Context<Book>& cx);

    // The rest of the window's set-up once it and its root exist: where notices go, the window's
    // id, the quit handler (the quit closes every tab first) and the keyboard.
    void finish_window_setup(ivra::Window& window, ivra::WeakEntity<ulvo_ui::shell::root::Root> root, ivra::Context<Book>& cx);
    // The platform's close request (the window manager's or the drawn Close): with tabs open the
    // first is asked to close, the window following the last, and the answer is no.
    static bool on_window_should_close(ivra::WeakEntity<Book> const& book, ivra::Window& window, ivra::App& app);
    // The question left without a choice: the step that asked it is given up.
    void close_unsaved_dialog(ivra::Window& window, ivra::Context<Book>& cx);
    void close_conflict_dialog(Then then, ivra::Window& window, ivra::Context<Book>& cx);
    std::optional<ivra::ElementBox> office_dialog(ivra::Window& window, ivra::Context<Book>& cx);
    // The password prompt: an empty password is refused in place; Open starts the document's
    // opening with it, the field wiped.
    ivra::ElementBox locked_dialog(ulvo_office::dialog::Locked const& asked, ivra::Window& window, ivra::Context<Book>& cx);
    void open_locked(ivra::Window& window, std::filesystem::path path, ulvo_office::Password password, bool copy, ivra::Context<Book>& cx);
    // A copy brought back by recovery, opened into the tab id the reopening took for it.
    void open_recovered(std::uint64_t id, std::filesystem::path copy, ivra::Context<Book>& cx);
    // Takes a tab out whose engine document went with an ended worker.
    void drop_tab(std::uint64_t id, ivra::Context<Book>& cx);

    void show_engine_error(std::string_view error, ivra::App& app);
    void send_command(std::string_view id, std::vector<std::string> arguments, ivra::App& app);

    bars::Host bars_host(ivra::App& app);
    Facts* facts_of(std::uint64_t tab);
    void refresh_links(std::uint64_t tab, ivra::Context<Book>& cx);
    void refresh_geometry(std::uint64_t tab, ivra::Context<Book>& cx);
    void refresh_freeze(std::uint64_t tab, ivra::Context<Book>& cx);
};

// A document has edits the file lacks unless the engine says it is unmodified, its session saved,
// and no typed edit still waits for the engine.
bool has_edits(Tab const& tab, ivra::App& app);

// Background thread: the file opened by the engine, checked for macros first, with its size and
// pages read under the same hold of the worker lock.
base::Result<Opened> open_document(ulvo_lok::client::SharedClient const& client, std::filesystem::path const& file, ulvo_lok::protocol::Wanted wanted);

// The spreadsheet window's formats: saved in place, offered by Save As, and those that carry macros.
ulvo_office::files::DocumentProfile const& DocumentProfile();

// What the window's weak holders run: nothing at all, and nothing logged, once the window is gone.
void send_command(ivra::WeakEntity<Book> const& book, std::string_view id, std::vector<std::string> arguments, ivra::App& app);
void show_engine_error(ivra::WeakEntity<Book> const& book, std::string_view error, ivra::App& app);

// Everything the window needs from its first frame: the zoom keys and the View menu among them.
// With `first` the document the program's start opened, else a new one.
struct Built {
    ivra::Entity<Book> book;
    ivra::Entity<ulvo_ui::shell::root::Root> root;
};

// The View menu (and the shell's own), the Book with its office block, its bars and the keys of
// the zoom actions; the caller installs `root` as the window's root view.
Built build_window(ulvo_office::Office office, ulvo_lok::protocol::Wanted wanted, ivra::Window& window, ivra::App& app);

// The program's window keeps recovery points of its documents and reopens those a previous run
// left: the index of the app's data folder, the recovery timer and the quit hook.
void start_recovery(ivra::Entity<Book> const& book, ivra::App& app);

}

/*
 * Runs the spreadsheet window: it opens documents, keeps facts about each tab beside the tab
 * itself, reads engine state in the background and draws the window from what it holds.
 * `build_window` makes the `Book`, its bars and its panel; after that, actions and engine events
 * change the `Book`, and `render` turns it into elements. A tab's facts begin in `on_tab_opened`
 * and end in `release_tab` or `drop_tab`, so a background answer looks its tab up again by id and
 * stops when it is gone. Work that has to enter the window from inside an update is deferred.
 */
#include "table/book.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <malloc.h>
#include <thread>
#include <utility>

#include "base/cast.h"
#include "base/log.h"
#include "components/feedback/states.h"
#include "components/navigation/editor_tabs.h"
#include "components/overlays/dialogs.h"
#include "components/primitives/icon_kind.h"
#include "framework/app/async_context.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/keymap/binding.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/window/window.h"
#include "lok/sheet/data.h"
#include "lok/view/clip.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"
#include "office/files/macros.h"
#include "office/files/names.h"
#include "office/files/work_folders.h"
#include "office/lib/notices.h"
#include "office/lib/view_events.h"
#include "office/lok/commands.h"
#include "office/recovery/window.h"
#include "office/zoom/menu.h"
#include "office/zoom/zoom.h"
#include "table/actions/actions.h"
#include "table/actions/cells.h"
#include "table/actions/listen.h"
#include "table/analysis/window.h"
#include "table/banners.h"
#include "table/blank.h"
#include "table/data/window.h"
#include "table/figures.h"
#include "table/formulas/calculation.h"
#include "table/formulas/menu.h"
#include "table/formulas/names.h"
#include "table/grid/grid.h"
#include "table/grid/lines.h"
#include "table/marks.h"
#include "table/menus.h"
#include "table/notices.h"
#include "table/output/output.h"
#include "table/page/dialog.h"
#include "table/page/window.h"
#include "table/protect/protect.h"
#include "table/rules/window.h"
#include "table/status.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"
#include "ui/shell/shell.h"

namespace ulvo_table::book {

namespace {

namespace fs = std::filesystem;
using ivra::App;
using ivra::Window;
using ulvo_lok::view::LokView;
using ulvo_office::t;

constexpr char const* TARGET = "ulvo_table::book";

// What the spreadsheet window saves, offers and takes for macros by name.
constexpr std::array<std::string_view, 4> SAVE_FORMATS { "xlsx", "ods", "xls", "fods" };
// Two of the four formats above. The document profile and the risk strip take the same array, so
// the strip's advice and the profile agree.
constexpr std::array<std::string_view, 2> SAVE_AS_FORMATS { "xlsx", "ods" };
constexpr std::array<std::string_view, 2> MACRO_EXTENSIONS { "xlsm", "xltm" };

ivra_shared_string::SharedString named(char const* text)
{
    return ivra_shared_string::SharedString::from_static(text);
}

// Turns a strip key back into the tab id that `render` wrote with `std::to_string`. A key that is
// not one whole number is a programming error and goes to `base::fatal`.
std::uint64_t tab_key(ivra_shared_string::SharedString const& key)
{
    std::uint64_t id = 0;
    auto text = key.view();
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // `from_chars` stops at the first character that is no digit and reports no error for it, so
    // the end is compared too: "12" gives 12, while "12a" would read 12 with one character left
    // over. An empty key or a number beyond 64 bits sets the error itself.
    if (error != std::errc {} || end != text.data() + text.size())
        base::fatal("tab ids are numbers");
    return id;
}

// None when recovery is off or has made no point yet, which tells the stopped strip that it has no
// time to name.
std::optional<std::chrono::system_clock::time_point> last_point_at(ulvo_office::Office const& office)
{
    if (!office.recovery || !office.recovery->last_point_at)
        return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*office.recovery->last_point_at);
}

}

// Decides the unsaved mark on a tab. The modified flag and the session state answer first; the
// view's input counters cover an edit that neither of them shows yet.
bool has_edits(Tab const& tab, App& app)
{
    if (tab.modified || ulvo_files::session::unsaved_by_state(tab.session.state))
        return true;
    auto const& view = app.read(tab.view);
    // With the last edit sent as input 8 and 7 served, the edit is still on its way and the tab
    // counts as edited. Once 8 is served the flags above decide alone.
    return view.served_input < view.last_edit_input;
}

// Opens a file in the engine and reads its first facts while a second thread scans it for macros,
// and blocks the caller until both are done. A failure in the engine returns its error. A failed
// macro check is logged and leaves `opened.macros` at its default, and the document still opens.
base::Result<Opened> open_document(ulvo_lok::client::SharedClient const& client, fs::path const& file, ulvo_lok::protocol::Wanted wanted)
{
    Opened opened;
    opened.file = file;
    // Told from the file's bytes alone. It reads and scans the whole file, 30-60 ms for a sheet of
    // 10 000 rows, so it runs on a thread of its own beside the engine's open, which is longer: in
    // front of the open it lengthened every launch by its whole time.
    std::optional<base::Result<bool>> macros;
    {
        // The thread joins at the end of this block, on the early returns too, so `macros`
        // outlives the reference it writes through. It is declared before `held` and therefore
        // destroyed after it: the client's lock is given back before any wait for the scan.
        std::jthread check([&] { macros = ulvo_office::files::detect_macros(DocumentProfile(), file); });
        auto held = client->lock();
        auto doc = held->open(file, "", wanted);
        if (!doc)
            return doc.error();
        opened.doc = *doc;
        // Read under the lock that the open took, so no other user of the client comes between the
        // open and its facts.
        auto info = ulvo_lok::view::read_open_info(*held, opened.doc);
        if (!info)
            return info.error();
        opened.info = std::move(*info);
    }
    // The join above has filled `macros` by now. The first star opens the optional; the result
    // inside holds either the answer or the error.
    if (!*macros)
        LOG_WARN(TARGET, "table: the macro check failed: {}", macros->error().text());
    else
        opened.macros = **macros;
    return opened;
}

namespace {

// One clear pixel. Painted while the engine loads, it has the renderer build what the first frame
// with tiles needs: on a software renderer that frame otherwise compiles the image shader and
// clears a new atlas texture (10-20 ms) after the tiles have come. Nothing shows of it.
std::shared_ptr<ivra::RenderImage const> clear_pixel()
{
    auto image = std::make_shared<ivra::RenderImage>();
    image->id = ivra::next_image_id();
    // Four zero bytes are one pixel of four channels with alpha at zero, so it is drawn and still
    // cannot be seen.
    image->frames.push_back(ivra::ImageFrame { std::vector<std::uint8_t>(4, 0), 1, 1 });
    return image;
}

// The platform GL compiles the shaders of the first frames with a compiler that a window whose
// frames then draw with the same programs does not run again; on a software renderer that is most of
// what the program holds (LLVM's code, 40-50 MiB). Half a second after the first tile the first
// screen has settled (its last tiles come within 100 ms): the compiler's pages go back to the page
// cache, and a later frame reads in again what it runs (on llvmpipe 3 MiB of the driver at the first
// frame that draws anew, 5 of LLVM at the first zoom). The heap the load's replies and the first
// frames freed goes back to the system at the same moment (about 1 MiB on a small sheet): the
// allocator hands back only the free pages at the top of its heap by itself, not those among the
// blocks still in use.
ivra::Task<void> release_compiler_pages(ivra::AsyncContext cx)
{
    // The wait comes first because the early frames still run the compiler. Giving its pages back
    // sooner would have them read in again at once.
    co_await cx.background_executor().timer(std::chrono::milliseconds(500));
    (void)ivra::platform::gles::GlesRenderer::release_compiler_pages();
    ::malloc_trim(0);
}

// Picks the strip for a tab's own risk. Macros map to `Mode::Risk`, the other two to the mode of
// the same name, and a tab without a risk is plain.
banners::Mode mode_of(Tab const& tab)
{
    if (!tab.risk)
        return banners::Mode::Plain;
    switch (*tab.risk) {
    case ulvo_office::Risk::Macros: return banners::Mode::Risk;
    case ulvo_office::Risk::Signed: return banners::Mode::Signed;
    case ulvo_office::Risk::Repaired: return banners::Mode::Repaired;
    }
    // Reached for a value outside the cases above. With no default case in the switch, a compiler
    // can warn when a new risk is added and not handled.
    return banners::Mode::Plain;
}

}

ulvo_office::files::DocumentProfile const& DocumentProfile()
{
    // Built at first use and kept until the program ends, so the returned reference stays valid.
    // `open_document` asks for it from a second thread; the language makes a thread wait while
    // another initializes a local static.
    static ulvo_office::files::DocumentProfile const profile { SAVE_FORMATS, SAVE_AS_FORMATS, MACRO_EXTENSIONS };
    return profile;
}

// Gives the bars their way into this window. The callbacks hold `this` and `app` by address, so a
// host is made for the update at hand and must not be kept beyond it. They look the active tab up
// when they are called, so the answer follows a tab switch.
bars::Host Book::bars_host(App& app)
{
    return bars::Host {
        [this, &app]() -> std::optional<bars::Shown> {
            auto const* tab = office.active_tab();
            if (!tab)
                return std::nullopt;
            auto const& view = app.read(tab->view);
            return bars::Shown { view.sheet.cell_address, tab->id, view.sheet.cell_formula };
        },
        [this, &app](std::string_view command, std::vector<std::string> arguments) { ulvo_office::lok::run_command(office, command, std::move(arguments), app); },
        [this, &app] {
            // Without a tab or a window there is no grid to focus, and the keyboard stays where it
            // is.
            auto const* tab = office.active_tab();
            if (!tab || !office.window)
                return;
            // Given once the update that asked is over: a focus change tells the fields, whose
            // answers enter this window.
            app.defer([window = *office.window, focus = app.read(tab->view).focus](ivra::AppRef deferred) {
                (void)deferred.app->update_window(window, [&](Window& shown, App& in) { shown.focus(focus, in); });
            });
        },
    };
}

// Called at the start of each `render`. That is cheap, since `bars.sync` returns at once for a
// cell it has already shown. With no active tab the fields keep their last text.
void Book::sync_bars(App& app)
{
    auto host = bars_host(app);
    if (auto cursor = host.cursor())
        bars.sync(*cursor, app);
}

// Sends a bar's text with the same two commands that `BarState::on_event` uses for Return. The
// difference is in the end: `focus_grid` here stops editing at once and does not wait for the
// field's Blurred.
void Book::commit_bar(bool formula, std::string text, ivra::Context<Book>& cx)
{
    ulvo_office::lok::run_command(office, formula ? "cell.enter" : "cell.goto", { std::move(text) }, cx.app());
    focus_grid(cx);
}

void Book::focus_grid(ivra::Context<Book>& cx)
{
    auto host = bars_host(cx.app());
    // Editing ends before the keyboard moves, so the fields already show the cursor cell. The
    // focus change itself is deferred, and the Blurred it brings then finds no field being edited.
    bars.stop_editing(host, cx.app());
    host.focus_grid();
}

void Book::show_engine_error(std::string_view error, App& app)
{
    ulvo_office::show_notice(office, notices::engine_error_text(error, app), ulvo_office::Tone::Danger, app);
}

void Book::send_command(std::string_view id, std::vector<std::string> arguments, App& app)
{
    ulvo_office::lok::run_command(office, id, std::move(arguments), app);
}

// For callers that hold a weak handle. When the window is gone the call does nothing and the
// arguments are dropped.
void send_command(ivra::WeakEntity<Book> const& book, std::string_view id, std::vector<std::string> arguments, App& app)
{
    if (auto window = book.upgrade())
        app.update_entity(*window, [&](Book& state, ivra::Context<Book>& cx) { state.send_command(id, std::move(arguments), cx.app()); });
}

void show_engine_error(ivra::WeakEntity<Book> const& book, std::string_view error, App& app)
{
    if (auto window = book.upgrade())
        app.update_entity(*window, [&](Book& state, ivra::Context<Book>& cx) { state.show_engine_error(error, cx.app()); });
}

// Suggests a folder for the save panel: the document's own, then Documents in the home folder,
// then the home folder, then none. A new document with HOME at /home/user and no Documents folder
// there gets /home/user.
std::optional<fs::path> Book::default_save_folder(Tab const& tab) const
{
    // A path that is a bare file name has no parent, and an empty folder would be no suggestion,
    // so such a document falls through to the home folder.
    if (tab.session.path && tab.session.path->has_parent_path())
        return tab.session.path->parent_path();
    auto const* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    // The overload with an error code does not throw. A folder that cannot be looked at counts as
    // no folder, and the next choice is tried.
    std::error_code ignored;
    if (auto documents = fs::path(home) / "Documents"; fs::is_directory(documents, ignored))
        return documents;
    if (fs::is_directory(home, ignored))
        return fs::path(home);
    return std::nullopt;
}

ulvo_office::save::EngineStep Book::save_step() { return ulvo_office::save_through_engine; }

void Book::release_tab(std::uint64_t id, Window&, ivra::Context<Book>& cx)
{
    // With the facts gone, a link or geometry read still on its way finds nothing under this id
    // and drops its answer.
    std::erase_if(facts, [&](Facts const& kept) { return kept.tab == id; });
    ulvo_office::recover::release_tab(*this, id, cx);
}

// Asks for a save from places that have no window at hand. The deferred call carries the tab's id
// and not the `Tab&`, because the tab may have moved or closed by the time it runs.
void Book::save(Tab& tab, ivra::Context<Book>& cx)
{
    if (!office.window)
        return;
    // The save needs the window, whose update is the one asking.
    cx->defer([weak = cx.weak_entity(), id = tab.id, window = *office.window](ivra::AppRef deferred) {
        (void)deferred.app->update_window(window, [&](Window& shown, App& app) {
            if (auto book = weak.upgrade())
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) { ulvo_office::save::save_document(state, id, Then::Nothing, shown, c); });
        });
    });
}

// Brings what hangs on a view's state up to date. The link, geometry and freeze refreshes return
// early when nothing they watch has changed, so frequent calls cost little. On a fresh tab the
// freeze refresh has no axes to work with yet; the answer to the geometry read calls it again.
void Book::on_engine_state(std::uint64_t tab, ivra::Entity<LokView> const& view, ivra::Context<Book>& cx)
{
    refresh_links(tab, cx);
    refresh_geometry(tab, cx);
    refresh_freeze(tab, cx);
    grid::find::follow_view(*this, tab, cx);
    grid::refresh_cell_rule(*this, tab, cx);
    grid::act_on_cell_request(*this, tab, cx->read(view), cx);
    grid::act_on_context_menu(*this, tab, view, cx);
}

// The pointer leads into the `facts` vector, so adding or erasing any tab's facts can make it
// invalid. Use it at once and look it up again in a later callback.
Book::Facts* Book::facts_of(std::uint64_t tab)
{
    auto found = std::ranges::find(facts, tab, &Facts::tab);
    return found == facts.end() ? nullptr : &*found;
}

// Reads the document's links in the background when its revision has moved. One read runs per tab:
// if revision 6 arrives during the read for 5, the call for 6 returns at `links_pending`, and the
// call at the end of the answer then starts the read for 6.
void Book::refresh_links(std::uint64_t id, ivra::Context<Book>& cx)
{
    auto* tab = office.find(id);
    auto* kept = facts_of(id);
    if (!tab || !kept || kept->links_pending)
        return;
    auto revision = cx->read(tab->view).stamp.revision;
    if (kept->links_stamp == revision)
        return;
    kept->links_pending = true;
    // Noted at the start of the read and not at its end. A revision that arrives in between still
    // differs from it and is seen afterwards.
    kept->links_stamp = revision;
    ulvo_lok::view::off::read(
        cx, office.engine, tab->doc,
        [](ulvo_lok::client::LokClient& client, ulvo_lok::client::LokDoc const& doc) -> base::Result<std::vector<std::string>> {
            auto values = TRY(doc.command_values(client, ".uno:ExternalLinks"));
            return ulvo_lok::sheet::data::parse_links(values);
        },
        [id](Book& book, base::Result<std::vector<std::string>> sources, ivra::Context<Book>& context) {
            auto* again = book.facts_of(id);
            if (!again)
                return;
            // Cleared before the error check, so a failed read does not block later ones.
            again->links_pending = false;
            if (!sources) {
                // The earlier links stay on show after a failure. The stamp was noted at the
                // start, so the same revision is not read again and its error is not repeated.
                book.show_engine_error(sources.error().text(), context.app());
                return;
            }
            // Most edits leave the links alone, and an equal list asks for no new frame.
            if (again->links != *sources) {
                LOG_INFO(TARGET, "table: tab {} links {} sources", id, sources->size());
                again->links = std::move(*sources);
                context.notify();
            }
            book.refresh_links(id, context);
        });
}

// Reads the sheet list and the row and column axes in the background, one read at a time per tab
// like the links. A tab's first read goes ahead even while the screen is busy, because
// `geometry_read_for` is still empty. A read put off for the screen leaves that stamp untouched,
// so a later call still sees the need.
void Book::refresh_geometry(std::uint64_t id, ivra::Context<Book>& cx)
{
    auto* tab = office.find(id);
    auto* kept = facts_of(id);
    if (!tab || !kept || tab->doc.kind != ulvo_lok::client::DocumentKind::Spreadsheet || kept->geometry_in_flight)
        return;
    auto const& state = cx->read(tab->view);
    // Any of the three counters can mean a new geometry: if the stamp was 1, 4, 9, then an edit
    // that makes it 1, 4, 10 is enough for another read.
    std::tuple wanted { state.sheet.parts_changes, state.sheet.header_changes, state.stamp.revision };
    if (kept->geometry_read_for == wanted)
        return;
    // The read holds the worker for three requests: while the view still has inputs to send,
    // tiles to fetch or a scrolled screen to ask for, it would come between a key and the tiles
    // that show what it did.
    if (kept->geometry_read_for && state.screen_in_progress())
        return;
    kept->geometry_read_for = wanted;
    kept->geometry_in_flight = true;
    ulvo_lok::view::off::read(cx, office.engine, tab->doc, ulvo_lok::view::off::read_geometry,
        [id](Book& book, base::Result<ulvo_lok::view::off::Geometry> result, ivra::Context<Book>& context) {
            auto* again = book.facts_of(id);
            auto* tab = book.office.find(id);
            if (!again || !tab)
                return;
            // Cleared for a failed read too. The call at the end of this answer does not loop on
            // the failure, since the stamp it failed for is already noted and a new read needs a
            // different one.
            again->geometry_in_flight = false;
            if (!result) {
                LOG_WARN(TARGET, "table: the sheet geometry is unread: {}", result.error().text());
            } else {
                // The stamp moves with every edit; only a changed list needs a frame.
                bool listed = !tab->sheets || tab->sheets->parts != result->parts.parts || tab->sheets->current != result->parts.current;
                // Stored even when the list is the same, so that the stamp belongs to the newest
                // read. `listed` has to be worked out before this line, which overwrites the list
                // it compares with.
                tab->sheets = ulvo_office::Sheets { result->stamp, result->parts.parts, result->parts.current };
                if (listed) {
                    LOG_INFO(TARGET, "table: tab {} shows sheet {} of {}", id, result->parts.current, result->parts.parts.size());
                    context.notify();
                }
            }
            // The sheet count is compared beside the axes: going from two sheets to three counts
            // as a change even when the rows and columns of the shown sheet are equal.
            if (result && (again->axes != result->axes || again->sheets != result->parts.parts.size())) {
                // Every edit reads the geometry again; most leave it as it was, and a frame for
                // them would only come between the typed character and its tile.
                again->sheets = result->parts.parts.size();
                LOG_INFO(TARGET, "table: tab {} has {} sheets", id, again->sheets);
                again->axes = result->axes;
                // The view receives the axes before `refresh_freeze` hands it a split that was
                // worked out from them.
                context->update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& view_cx) { view.set_sheet_geometry(result->axes, view_cx); });
                // The split comes from the axes as well as from the freeze state, so new axes can
                // move it although the freeze itself did not change. It reads `again->axes`, which
                // must be set by now.
                book.refresh_freeze(id, context);
                context.notify();
            }
            book.refresh_geometry(id, context);
        });
}

// Turns the engine's freeze state into the view's split, one offset for columns and one for rows.
// Until the first geometry has come there are no axes to measure with, and nothing happens.
void Book::refresh_freeze(std::uint64_t id, ivra::Context<Book>& cx)
{
    auto* tab = office.find(id);
    auto* kept = facts_of(id);
    if (!tab || !kept || !kept->axes)
        return;
    auto const& state = cx->read(tab->view);
    ulvo_lok::view::IntPoint split { grid::frozen_offset(state.command_state(".uno:FreezePanesColumn"), kept->axes->columns),
        grid::frozen_offset(state.command_state(".uno:FreezePanesRow"), kept->axes->rows) };
    // This runs on each engine state of the tab. An equal split stops here, which spares the view
    // an update.
    if (split == state.freeze)
        return;
    cx->update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& view_cx) { view.set_frozen(split, view_cx); });
}

// A new document is a blank workbook written to the tab's work folder and opened as a copy. It
// takes the same opening path as a recovered document and has no file of its own until it is
// saved.
void Book::new_document(ivra::Context<Book>& cx)
{
    // Taken first because the work folder is made for this id, and the open below runs under it
    // too.
    auto id = office.take_tab_id();
    // The lambda is called on the spot, so a failed `TRY` on the folder returns into `made` and
    // not out of `new_document`. A failed write ends up in the same place.
    auto made = [&]() -> base::Result<fs::path> {
        auto folder = TRY(ulvo_office::files::doc_work_dir(office.work_root, id));
        return write_blank(folder, text::blank_workbook(cx.app()));
    }();
    if (!made) {
        // There is no document name at this point, so the failure is reported under the template's
        // file name.
        ulvo_office::open::report_open_failure(office, "blank.fods", made.error(), cx.app());
        cx.notify();
        return;
    }
    ulvo_office::open::start_open(*this, id, ulvo_office::OpenSource { ulvo_office::OpenSource::Copy { std::move(*made) } }, cx);
}

std::optional<ulvo_office::open::EarlyOpen> Book::expect_first(fs::path const& file, ivra::Context<Book>& cx)
{
    auto early = ulvo_office::open::expect_early_open(office, file, cx.app());
    cx.notify();
    return early;
}

void Book::open_file(fs::path path, ivra::Context<Book>& cx)
{
    // Text files take the import path, which reads them before a document is opened; other files
    // go straight to the shared open.
    if (base::text::is_text_file(path))
        read_text_import(std::move(path), cx);
    else
        ulvo_office::open::open_path(*this, std::move(path), {}, cx);
}

// Opens the copy under the id the caller gives, where `new_document` takes a fresh one. As a copy
// source, the file it was recovered to is not treated as the user's own.
void Book::open_recovered(std::uint64_t id, fs::path copy, ivra::Context<Book>& cx)
{
    ulvo_office::open::start_open(*this, id, ulvo_office::OpenSource { ulvo_office::OpenSource::Copy { std::move(copy) } }, cx);
}

// Takes out a tab whose engine worker has ended. Recovery hears of it first, then the tab and its
// facts go, and late background answers find neither.
void Book::drop_tab(std::uint64_t id, ivra::Context<Book>& cx)
{
    // Its engine document went with the ended worker: nothing is given back to the new one.
    ulvo_office::recover::tab_closed(office, id);
    office.remove_tab(id);
    std::erase_if(facts, [&](Facts const& kept) { return kept.tab == id; });
    cx.notify();
}

void Book::on_tab_opened(std::uint64_t id, ivra::Context<Book>& cx)
{
    auto const* tab = office.find(id);
    if (!tab)
        return;
    Facts kept;
    kept.tab = id;
    // The facts must be in place before `on_engine_state` below: the refreshes it calls return at
    // once for a tab without them, and the first reads would not start.
    facts.push_back(std::move(kept));
    // A failed engine request may mean the worker ended: the stopped strip need not wait for the
    // next recovery step.
    cx.template subscribe<ulvo_lok::view::Notice>(tab->view, [](Book& state, ivra::Entity<LokView> const&, ulvo_lok::view::Notice const&, ivra::Context<Book>& context) {
          // Each notice from the view leads to a check of the engine, whatever the notice says.
          ulvo_office::recover::check_engine(state, context);
      }).detach();
    grid::read_states_with_menus(*this, id, cx);
    ulvo_office::recover::tab_opened(*this, id, tab->sealed, cx);
    // Looked up again because the two calls above were handed the whole `Book`, so the earlier
    // pointer is not relied on.
    tab = office.find(id);
    if (tab->session.path)
        LOG_INFO(TARGET, "table: showing {}", tab->session.path->filename().string());
    else
        LOG_INFO(TARGET, "table: showing a new document");
    // The first pass for this tab, which starts its link and geometry reads.
    on_engine_state(id, tab->view, cx);
}

// Draws the whole window from the `Book`. It also does work tied to a frame: it syncs the bars,
// drops the warm-up image, starts the release of the compiler's pages and points the panel at the
// shown tab. The listeners it attaches hold a weak handle, so one that outlives the window does
// nothing.
ivra::ElementBox Book::render(Window& window, ivra::Context<Book>& cx)
{
    using ivra::Length;
    using ivra::StyleRefinement;
    using ivra::elements::div::div;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    // Done before the fields are drawn further down, so they match the cursor cell in this same
    // frame.
    sync_bars(app);
    auto* tab = office.active_tab();

    // The document tabs, and those still opening, always with a mark: nothing of them is saved.
    std::vector<ulvo_ivra_component::navigation::editor_tabs::EditorTab> items;
    for (auto const& open : office.tabs)
        items.push_back({ ivra_shared_string::SharedString(std::to_string(open.id)), open.name, ulvo_ivra_component::navigation::editor_tabs::EditorTab::NO_ICON, has_edits(open, app) });
    for (auto const& pending : office.pending_opens)
        items.push_back({ ivra_shared_string::SharedString(std::to_string(pending.tab)), pending.name, ulvo_ivra_component::navigation::editor_tabs::EditorTab::NO_ICON, true });
    auto strip = ulvo_ivra_component::navigation::editor_tabs::EditorTabs(ivra::ElementId::name(named("office-tabs")))
                     .tabs(std::move(items))
                     .active(tab ? std::optional(ivra_shared_string::SharedString(std::to_string(tab->id))) : std::nullopt)
                     .on_select(std::make_shared<std::function<void(ivra_shared_string::SharedString const&, Window&, App&)> const>(
                         [weak](ivra_shared_string::SharedString const& key, Window&, App& app) {
                             auto id = tab_key(key);
                             if (auto book = weak.upgrade())
                                 app.update_entity(*book, [&](Book& state, ivra::Context<Book>& context) {
                                     // The strip also lists documents that are still opening. An
                                     // id without an open tab leaves the active tab as it is.
                                     if (state.office.find(id)) {
                                         state.office.active = id;
                                         context.notify();
                                     }
                                 });
                         }));
    auto strip_box = marks::marked("office-tabs", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(strip)));

    // The status bar.
    status::Facts status;
    std::optional<ulvo_ivra_component::feedback::Handler> reopen;
    if (tab) {
        auto const& view = app.read(tab->view);
        status.state = t(app, ulvo_office::document_state_key(*tab, app));
        // Read every frame, so an odd state is not logged here; one not reported counts as automatic.
        status.manual = view.command_state(formulas::AUTOMATIC_CALCULATION) == std::optional<std::string>("false");
        // A state that is missing and one that is empty are treated alike: the bar gets no
        // figures.
        if (auto figures = view.command_state(".uno:StateTableCell"); figures && !figures->empty())
            status.figures = figures::formula_error_text(*figures, app);
        status.zoom = status::zoom_percent(view.zoom);
    } else if (!office.pending_opens.empty()) {
        // When several files are opening, the first in the queue gives its name to the status bar,
        // as it does to the empty page below.
        status.state = t(app, "office.loading", { { "name", office.pending_opens.front().name.view() } });
    }
    auto zoom_change = std::make_shared<std::function<void(ulvo_ivra_component::shell::status::ZoomStep, Window&, App&)> const>(
        [weak](ulvo_ivra_component::shell::status::ZoomStep step, Window&, App& app) {
            using ulvo_ivra_component::shell::status::ZoomStep;
            auto asked = step == ZoomStep::In ? ulvo_office::zoom::Step::In : step == ZoomStep::Out ? ulvo_office::zoom::Step::Out
                                                                                                    : ulvo_office::zoom::Step::ActualSize;
            ulvo_office::zoom::zoom_from_control(weak, asked, app);
        });

    // The page.
    ivra::ElementBox page = ivra::ElementBox::make(ivra::Empty {});
    // The exchange leaves `warm_up` empty, so the image is dropped once, after real tiles have
    // been drawn, and the empty page no longer paints it.
    if (tab && warm_up && app.read(tab->view).first_tile_drawn)
        window.drop_image(std::exchange(warm_up, nullptr));
    if (tab && !compiler_released && app.read(tab->view).first_tile_drawn) {
        // Set before the task is started, so later frames and later documents do not start a
        // second release.
        compiler_released = true;
        auto async = app.to_async();
        compiler_release = async.background_executor().spawn(release_compiler_pages(async));
    }
    if (tab) {
        auto column = div().size(Length::fraction(1), Length::fraction(1)).style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.min_size.height = Length::pixels(0);
        });
        banners::Facts strips;
        // The stop belongs to the window and not to one tab, so whichever tab is shown gets the
        // strip. The mode is filled in as well, and `banners::render` chooses between the two.
        if (office.stopped)
            strips.stopped = banners::Stopped { *office.stopped, office.restarting, last_point_at(office) };
        strips.mode = mode_of(*tab);
        strips.title = tab->name.to_string();
        // A span owns nothing. It may point at this array because a constant at file scope lives
        // as long as the program.
        strips.save_as_formats = SAVE_AS_FORMATS;
        if (auto const* kept = facts_of(tab->id))
            strips.link_sources = kept->links;
        auto restart = std::make_shared<std::function<void(Window&, App&)> const>([weak](Window&, App& app) {
            LOG_INFO(TARGET, "table: the engine's restart is asked for");
            if (auto book = weak.upgrade())
                app.update_entity(*book, [](Book& state, ivra::Context<Book>& context) { ulvo_office::recover::restart_engine(state, context); });
        });
        for (auto& banner : banners::render(strips, restart, window, app))
            column = std::move(column).child(std::move(banner));
        // Escape gives up what was typed: `focus_grid` stops editing, which refills the fields
        // from the cursor cell, and then asks for the keyboard to go to the grid.
        column = std::move(column).child(bars.render(
            [weak](Window&, App& app) {
                if (auto book = weak.upgrade())
                    app.update_entity(*book, [](Book& state, ivra::Context<Book>& context) { state.focus_grid(context); });
            },
            window, app));
        column = std::move(column).child(grid::grid_element(*this, window, cx));
        column = std::move(column).child(sheets::sheet_row(*this, window, cx));
        page = ivra::ElementBox::make(std::move(column));
    } else {
        // Without a tab the page either says that there is no document or names the first one
        // being opened.
        auto text = office.pending_opens.empty() ? t(app, "command.blocked.no_document") : t(app, "office.loading", { { "name", office.pending_opens.front().name.view() } });
        auto empty = div().size(Length::fraction(1), Length::fraction(1)).style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.justify_content = ivra::JustifyContent::Center;
        });
        if (warm_up) {
            empty = std::move(empty).child(LokView::placeholder(window, [image = warm_up](ivra::Bounds<ivra::Pixels> bounds, Window& window, App&) {
                // The placeholder's bounds are cut to one pixel at its corner, whatever space the
                // layout gave it.
                ivra::Bounds<ivra::Pixels> pixel { bounds.origin, { ivra::px(1), ivra::px(1) } };
                // A failed warm-up costs no more than the head start, so it is logged and the
                // frame goes on.
                if (auto painted = window.paint_image(pixel, pixel, {}, image, 0, false); !painted)
                    LOG_WARN(TARGET, "table: the renderer's warm-up failed: {}", painted.error().text());
            }));
        }
        empty = std::move(empty).child(marks::marked("table-empty", ivra::a11y::Role::Group, text,
            ulvo_ivra_component::feedback::states::EmptyState(ivra::ElementId::name(named("table-empty")), ulvo_ivra_component::primitives::icon::IconKind::Table, text).render(window, app)));
        page = ivra::ElementBox::make(std::move(empty));
    }

    // The panel follows the shown tab's view, and stands beside it.
    std::optional<ivra::AnyView> side;
    // The panel is told of the shown tab even while it is hidden, so it is up to date when it
    // appears. Without a tab it gets no view and an empty document, and does not go on following a
    // closed one.
    if (panel) {
        cx->update_entity(*panel, [&](format::Panel& shown, ivra::Context<format::Panel>& panel_cx) {
            shown.follow_view(tab ? std::optional(tab->view) : std::nullopt, tab ? tab->doc : ulvo_lok::client::LokDoc {}, panel_cx);
        });
        if (tab && panel_shown)
            side = ivra::AnyView::of(*panel);
    }

    auto title = tab ? tab->name : ivra_shared_string::SharedString(std::string(ulvo_platform::display_name(ulvo_platform::AppKind::UlvoTable)));
    // The panel comes and goes with the documents at once, and slides only when it is shown or
    // hidden beside one: at launch the first screen is whole with the document's first tiles,
    // not a slide later.
    auto panels_key = ivra::ElementId::name(named(tab ? "panels-with-document" : "panels-without-document"));
    auto shell = ulvo_ui::shell::Shell(std::move(title), office.focus)
                     .chrome()
                     .tabs(std::move(strip_box))
                     .status_bar(status::bar(std::move(status), zoom_change, app))
                     .panels(std::nullopt, std::move(side))
                     .panels_key(std::move(panels_key))
                     .child(std::move(page));

    // The context name must match the one in `bind_window_keys`; otherwise the keys bound there
    // would not apply here.
    auto root = div().size(Length::fraction(1), Length::fraction(1)).flex().key_context("office");
    // Handlers added with `listen` receive the `Book` alone and run without a document. Those
    // added with `gated` also receive the shown tab, so they have something to act on.
    actions::listen<office::New>(root, weak, [](Book& book, Window&, ivra::Context<Book>& context) { book.new_document(context); });
    actions::listen<office::Open>(root, weak, [](Book& book, Window&, ivra::Context<Book>& context) { ulvo_office::open::open_file_panel(book, context); });
    actions::gated<office::Save>(root, weak, [](Book& book, Tab& shown, Window& window, ivra::Context<Book>& context) { ulvo_office::save::save_document(book, shown.id, Then::Nothing, window, context); });
    actions::gated<office::SaveAs>(root, weak, [](Book& book, Tab& shown, Window&, ivra::Context<Book>& context) { ulvo_office::save::open_save_panel(book, shown.id, Then::Nothing, context); });
    // Nothing to close is nothing to say.
    actions::listen<office::CloseTab>(root, weak, [](Book& book, Window& window, ivra::Context<Book>& context) {
        if (auto const* shown = book.office.active_tab())
            ulvo_office::close::request_close(book, shown->id, Then::Tab, window, context);
    });
    actions::gated<office::Export>(root, weak, [](Book& book, Tab& shown, Window&, ivra::Context<Book>& context) { output::open_export(book, shown.id, context); });
    actions::gated<office::Print>(root, weak, [](Book& book, Tab& shown, Window&, ivra::Context<Book>& context) { output::print(book, shown.id, context); });
    actions::listen<office::ZoomIn>(root, weak, [](Book& book, Window&, ivra::Context<Book>& context) { ulvo_office::zoom::zoom_active(book, ulvo_office::zoom::Step::In, context); });
    actions::listen<office::ZoomOut>(root, weak, [](Book& book, Window&, ivra::Context<Book>& context) { ulvo_office::zoom::zoom_active(book, ulvo_office::zoom::Step::Out, context); });
    actions::listen<office::ActualSize>(root, weak, [](Book& book, Window&, ivra::Context<Book>& context) { ulvo_office::zoom::zoom_active(book, ulvo_office::zoom::Step::ActualSize, context); });
    actions::listen<office::FindReplace>(root, weak, [](Book& book, Window& shown, ivra::Context<Book>& context) { grid::find::open_find_bar(book, shown, context); });
    sheets::register_sheet_actions(root, weak);
    cells::register_cells_actions(root, weak);
    actions::listen_on_window(root, weak);
    data::register_data_actions(root, weak);
    analysis::analysis_listeners(root, weak);
    formulas::register_formula_actions(root, weak);
    protect::register_protect_actions(root, weak);
    rules::register_rule_actions(root, weak);
    actions::listen<::table::FormatPanel>(root, weak, [](Book& book, Window&, ivra::Context<Book>& context) {
        // The choice can be changed with no document open. The panel then appears, or stays away,
        // when the next one is shown.
        book.panel_shown = !book.panel_shown;
        context.notify();
    });
    root = ivra::elements::div::Div(std::move(root).child(ivra::into_element(std::move(shell))));
    // One dialog is drawn at a time. The chain takes the first that has something to show, so the
    // order is a ranking: the office's own questions stand in front of the sheet, cell and page
    // dialogs, and `book_dialog` comes last. A dialog further down waits until those before it
    // return none.
    if (auto asked = office_dialog(window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*asked)));
    else if (auto sheet = sheets::sheet_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*sheet)));
    else if (auto cells = cells::cells_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*cells)));
    else if (auto page_setup = page::page_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*page_setup)));
    else if (auto exporting = output::export_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*exporting)));
    else if (auto drawn = ulvo_table::data::data_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*drawn)));
    else if (auto charts = analysis::analysis_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*charts)));
    else if (auto rule = rules::validation_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*rule)));
    else if (auto format = rules::conditional_format_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*format)));
    else if (auto formats = rules::format_list_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*formats)));
    else if (auto protection = protect::protect_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*protection)));
    else if (auto names = formulas::names_dialog(*this, window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*names)));
    else if (auto shown = book_dialog(window, cx))
        root = ivra::elements::div::Div(std::move(root).child(std::move(*shown)));
    return ivra::ElementBox::make(std::move(root));
}

void start_recovery(ivra::Entity<Book> const& book, App& app)
{
    app.update_entity(book, [](Book& state, ivra::Context<Book>& cx) { ulvo_office::recover::start_recovery(state, cx); });
}

// Stops the build when `Book` no longer offers what the shared save code asks of a window.
static_assert(ulvo_office::save::SavesTabs<Book>);
namespace {

// The panel reaches the window only through its weak handle: a closed window makes its calls do
// nothing.
format::PanelHost format_host(ivra::WeakEntity<Book> weak)
{
    return format::PanelHost {
        .shown_tab = [weak](App& app) -> std::optional<std::uint64_t> {
            auto book = weak.upgrade();
            if (!book)
                return std::nullopt;
            // The tab is looked up at each call, so the panel's answer follows a tab switch. A
            // closed window and a window without a tab both give none.
            auto const* tab = app.read(*book).office.active_tab();
            return tab ? std::optional(tab->id) : std::nullopt;
        },
        .run = [weak](std::optional<std::uint64_t> tab, std::string_view id, std::vector<std::string> arguments, App& app) {
            if (auto book = weak.upgrade())
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& cx) {
                    // A command with a tab id goes to that tab even if the user has moved to
                    // another since. Without an id it goes to the active tab.
                    if (tab)
                        ulvo_office::lok::run_command_in(state.office, *tab, id, std::move(arguments), cx.app());
                    else
                        state.send_command(id, std::move(arguments), cx.app());
                }); },
        .notice = [weak](ivra_shared_string::SharedString text, ulvo_office::Tone tone, App& app) {
            if (auto book = weak.upgrade())
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& cx) { ulvo_office::show_notice(state.office, std::move(text), tone, cx.app()); }); },
    };
}

void bind_window_keys(App& app)
{
    std::vector<ivra::KeyBinding> bindings;
    bindings.push_back(ivra::KeyBinding::make("secondary-f", office::FindReplace {}, "office"));
    bindings.push_back(ivra::KeyBinding::make("secondary-shift-v", table::PasteValues {}, "office"));
    app.keymap()->write()->add_bindings(std::move(bindings));
}

}

// Builds the window's parts in the order they need each other: the `Book` with its bars, the panel
// that needs a handle to the `Book`, the keys and menus, the root that shows the `Book`, and last
// the setup that needs the root.
Built build_window(ulvo_office::Office office, ulvo_lok::protocol::Wanted wanted, Window& window, App& app)
{
    auto book = app.new_entity<Book>([&](ivra::Context<Book>& cx) {
        // The bars are made before the `Book` that will hold them, so their callback takes a weak
        // handle and looks the `Book` up when an event comes. After the window has closed, events
        // do nothing.
        auto bars = bars::BarState::make(window, app, [weak = cx.weak_entity()](bars::Bar bar, bars::TextInputEvent event, App& app) {
            if (auto alive = weak.upgrade())
                app.update_entity(*alive, [&](Book& state, ivra::Context<Book>& context) {
                    auto host = state.bars_host(context.app());
                    state.bars.on_event(bar, event, host, context.app());
                });
        });
        Book state { .office = std::move(office), .bars = std::move(bars) };
        state.wanted = wanted;
        // The id is kept and not the window itself. Deferred work, such as a save or a focus
        // change, uses it to enter the window in an update of its own.
        state.office.window = window.handle().id;
        // Made here so that the frames before the first document can paint it.
        state.warm_up = clear_pixel();
        return state;
    });
    // The engine is read back from the `Book` because `office` was moved into it above.
    auto panel = format::Panel::make(format_host(book.downgrade()), format::worker_engine(app.read(book).office.engine), window, app);
    app.update_entity(book, [&](Book& state, ivra::Context<Book>&) { state.panel = panel; });
    bind_window_keys(app);
    ulvo_office::zoom::bind_zoom_keys(app);
    std::vector<ivra::Menu> menus;
    menus.push_back(menus::view_menu(app));
    menus.push_back(sheets::build_sheet_menu(app));
    menus.push_back(cells::build_cells_menu(app));
    menus.push_back(analysis::insert_menu(app));
    menus.push_back(format::format_menu(app));
    menus.push_back(formulas::formula_menu(app));
    menus.push_back(data::build_data_menu(app));
    menus.push_back(page::build_page_menu(app));
    std::vector<ulvo_ui::commands::Command> commands;
    // This window takes the shared commands except the rename command.
    for (auto const& command : ulvo_ui::commands::COMMANDS)
        if (command.id != "file.rename")
            commands.push_back(command);
    auto root = ulvo_ui::shell::root::Root::create(ulvo_platform::AppKind::UlvoTable, ivra::AnyView::of(book), true, std::move(commands), std::move(menus), window, app);
    // The root already shows the `Book`, so the `Book` gets a weak handle to it. Strong handles
    // both ways could keep the two alive for each other.
    app.update_entity(book, [&](Book& state, ivra::Context<Book>& cx) { state.finish_window_setup(window, root.downgrade(), cx); });
    return Built { book, root };
}

}

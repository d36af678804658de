#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "files/save/flow.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/window/window.h"
#include "office/lib/notices.h"
#include "office/lib/office_view.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "office/open/open.h"
#include "office/recovery/confirm.h"

// Saving a tab, Save As, and closing tabs, the window and the app with unsaved work.
//
// The engine never writes the user's file: it writes the document into the tab's work folder, the
// bytes come back, and the tab's session replaces the file atomically, on a background thread,
// refusing when someone else changed the file since. Every save carries what follows it (`Then`):
// nothing, closing the tab, closing the window or quitting; a close or quit goes on only through a
// successful save, and a failed one stops it. One save of a tab runs at a time; the others wait
// behind it and run again from the start.
//
// What the window offers besides `OfficeView`: `save_step()`, the engine's half of a save (the
// real one is `save_through_engine`), and `open_file(path, cx)` for a reload. It may offer
// `release_tab(id, window, cx)`, called as a tab closes to drop what the window keeps for it, and
// `undo_step()`, which reads the undo list in place of `query_undo_text`.
namespace ulvo_office::save {

inline constexpr char const* SAVE_TARGET = "ulvo_office::save";
inline constexpr char const* CLOSE_TARGET = "ulvo_office::close";

using ulvo_files::save::SaveOutcome;
// Background thread, under the worker lock: the document as bytes of the format, and the undo
// list right after writing them.
using EngineStep = std::function<base::Result<Saved>(SharedClient const&, LokDoc const&, std::filesystem::path const&, std::string const&)>;

template<typename W>
concept SavesTabs = OfficeView<W> && requires(W& window, std::filesystem::path path, ivra::Context<W>& cx)
{
    {
        window.save_step()
        } -> std::convertible_to<EngineStep>;
    window.open_file(path, cx);
};

std::string_view then_name(Then then);
inline bool then_present(Then then) { return then != Then::Nothing; }

// A pending quit ends here; whatever was to happen at the quit does not.
void quit_stopped(ivra::App& app);

// The tab whose file is the path (by file identity), none, or the error of making it canonical.
base::Result<std::optional<std::uint64_t>> tab_holding_path(Office const& office, std::filesystem::path const& path);

// The notice of a failed save: the session is told (a save that failed before writing), and
// "office.error.save" names the tab and the error or the refusing state.
void show_save_failure(Office& office, std::uint64_t tab, SaveOutcome const& failure, ivra::App& app);

// Moves the tab onto the file it was saved as: a new registry entry, the file's macro check, its
// name. A file another tab holds is a failure that leaves the tab unregistered.
void rebind_tab(Office& office, std::uint64_t tab, std::filesystem::path const& path, ivra::App& app);

namespace detail {

// What a reply needs of the tab as its engine step began.
struct Started {
    std::uint64_t tab { 0 };
    Then then { Then::Nothing };
    std::uint64_t edits { 0 };
    std::uint64_t revision { 0 };
    // Save As: the target, made canonical, and whether the tab reopens from it.
    std::optional<std::filesystem::path> target {};
    bool reopen { false };
};

std::uint64_t edits_applied(Tab const& tab, ivra::App& app);
// Edits reached the engine since the count was taken, or some wait to be applied.
bool edited_since(Tab const& tab, std::uint64_t edits, ivra::App& app);
bool quiet(Tab const& tab, ivra::App& app);
void log_waits(std::uint64_t tab);
void log_closed_before(std::uint64_t tab);
void log_closed_during(std::uint64_t tab);
void log_close_asked(std::uint64_t tab, Then then);
void log_close_waits(std::uint64_t tab);
SaveOutcome failed(std::string text);
// The registry follows the file written, the undo list is remembered; logged "office: saved …".
void apply_saved(Office& office, std::uint64_t tab, ulvo_files::save::Saved const& saved, std::optional<std::string> undo, ivra::App& app);
// The own file's format, or the failure "cannot save .<extension>".
base::Result<std::string> own_format(Tab const& tab);
// Save As's checks of a target, in their order; the notice's text when one fails.
struct SaveAsTarget {
    std::filesystem::path path;
    std::string format;
};
std::variant<SaveAsTarget, ivra_shared_string::SharedString> check_save_as(Office& office, std::uint64_t tab, std::filesystem::path const& target, ivra::App& app);
// The session operation of a Save As reply, once its bytes are written in the work folder.
std::variant<ulvo_files::save::Begun, SaveOutcome> begin_save_as(Office& office, std::uint64_t tab, std::filesystem::path const& target);
// Takes the tab out of the office: its parked work, registry entry and (when under the work
// root, never through a link) its work folder go; logged "office: closed …".
std::optional<Tab> take_tab(Office& office, std::uint64_t tab);
base::Result<void> close_in_engine(SharedClient const& worker, LokDoc const& doc);
void log_release_failed(base::Error const& error);
std::vector<Deferred> take_after_save(Office& office, std::uint64_t tab);
void run_later(std::vector<Deferred> parked, ivra::App& app);

}

// The operations; each runs on the main thread inside an update of the window.
template<SavesTabs W>
void save_document(W& window, std::uint64_t tab, Then then, ivra::Window& shown, ivra::Context<W>& cx);
template<SavesTabs W>
void keep_local_and_save(W& window, std::uint64_t tab, Then then, ivra::Window& shown, ivra::Context<W>& cx);
template<SavesTabs W>
void reload_tab(W& window, std::uint64_t tab, ivra::Window& shown, ivra::Context<W>& cx);
template<SavesTabs W>
void open_save_panel(W& window, std::uint64_t tab, Then then, ivra::Context<W>& cx);
template<SavesTabs W>
void save_as(W& window, std::uint64_t tab, std::filesystem::path target, Then then, ivra::Window& shown, ivra::Context<W>& cx);
template<SavesTabs W>
void finish_save(W& window, std::uint64_t tab, SaveOutcome outcome, std::optional<std::string> undo, Then then, ivra::Window& shown, ivra::Context<W>& cx);

}

namespace ulvo_office::close {

using save::SavesTabs;

template<SavesTabs W>
void request_close(W& window, std::uint64_t tab, Then then, ivra::Window& shown, ivra::Context<W>& cx);
template<SavesTabs W>
void close_and_release(W& window, std::uint64_t tab, ivra::Window& shown, ivra::Context<W>& cx);
template<SavesTabs W>
void continue_closing(W& window, Then then, ivra::Window& shown, ivra::Context<W>& cx);

template<SavesTabs W>
void ask_unsaved(W& window, std::uint64_t tab, Then then, ivra::Context<W>& cx)
{
    set_dialog(window, OfficeDialog { dialog::Unsaved { tab, then } }, cx);
}

// The unsaved-changes dialog's buttons.
enum class Choice : std::uint8_t { Discard,
    Save,
    Cancel };
template<SavesTabs W>
void on_unsaved_choice(W& window, Choice choice, ivra::Window& shown, ivra::Context<W>& cx);

// The conflict dialog's buttons: reload the file, save a copy elsewhere, or keep ours over it.
enum class ConflictChoice : std::uint8_t { Reload,
    Copy,
    Keep };
template<SavesTabs W>
void on_conflict_choice(W& window, ConflictChoice choice, ivra::Window& shown, ivra::Context<W>& cx);

// The window's close request: true when it may close now (no tab); otherwise the tabs are asked
// to close one by one and the last close removes the window.
template<SavesTabs W>
bool on_close_request(W& window, ivra::Window& shown, ivra::Context<W>& cx);
// The app's quit request: the tabs close one by one and the app quits after the last.
template<SavesTabs W>
void on_quit_request(W& window, ivra::Window& shown, ivra::Context<W>& cx);

}

// ---- The save chain ----

namespace ulvo_office::save {

namespace detail {

// Runs the operation again once the tab's running save has come back.
template<SavesTabs W, typename Again>
void park_behind_save(W& window, std::uint64_t tab, ivra::Context<W>& cx, Again again)
{
    window.office.after_save.push_back(Deferred { tab, [tab, weak = cx.weak_entity(), again = std::move(again)](ivra::AsyncContext const& async) mutable {
                                                     auto ran = update_in_window(weak, async, [&](W& state, ivra::Window& shown, ivra::Context<W>& c) { again(state, shown, c); });
                                                     if (!ran)
                                                         ulvo_office::detail::log_parked_dropped(tab, ran.error());
                                                 } });
}

// Parks the operation while the tab's view has queued input or a save of it runs; true when the
// operation must not go on now.
template<SavesTabs W, typename Again>
bool park(W& window, std::uint64_t tab, ivra::Context<W>& cx, Again again)
{
    auto const* found = window.office.find(tab);
    if (!found)
        return false;
    if (has_queued_input(*found, cx.app()))
        return park_behind_input(window, tab, cx, std::move(again));
    if (!found->saving)
        return false;
    log_waits(tab);
    park_behind_save(window, tab, cx, std::move(again));
    return true;
}

template<SavesTabs W>
void conclude(W& window, Started const& started, SaveOutcome outcome, std::optional<std::string> undo, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto parked = take_after_save(window.office, started.tab);
    auto* tab = window.office.find(started.tab);
    if (!tab) {
        log_closed_during(started.tab);
        return;
    }
    tab->saving = false;
    bool saved = std::holds_alternative<ulvo_files::save::Saved>(outcome);
    if (saved && started.target) {
        rebind_tab(window.office, started.tab, std::get<ulvo_files::save::Saved>(outcome).target, cx.app());
        if (auto* moved = window.office.find(started.tab))
            moved->reopen_after_save = started.reopen;
    }
    bool edited = edited_since(*tab, started.edits, cx.app());
    // The engine owns the written file now and reports it unmodified; a close waiting behind the
    // save must not find the mark of before it.
    if (saved && !edited)
        tab->modified = false;
    if (edited && then_present(started.then) && saved) {
        // The newer edits are offered for saving rather than closed away.
        finish_save(window, started.tab, std::move(outcome), std::move(undo), Then::Nothing, shown, cx);
        close::request_close(window, started.tab, started.then, shown, cx);
    } else {
        finish_save(window, started.tab, std::move(outcome), std::move(undo), started.then, shown, cx);
    }
    run_later(std::move(parked), cx.app());
}

// The session's half on the main thread, the write on a background thread, and the outcome back
// on the main thread; the tab stays `saving` until then.
template<SavesTabs W, typename Begin>
void after_engine(W& window, Started started, base::Result<Saved> step, Begin begin, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto* tab = window.office.find(started.tab);
    if (!tab) {
        (void)take_after_save(window.office, started.tab);
        log_closed_during(started.tab);
        return;
    }
    if (!step) {
        conclude(window, started, failed(step.error().text()), std::nullopt, shown, cx);
        return;
    }
    auto begun = begin(window.office, *tab);
    if (auto* ended = std::get_if<SaveOutcome>(&begun)) {
        conclude(window, started, std::move(*ended), std::move(step->undo), shown, cx);
        return;
    }
    auto write = std::make_shared<ulvo_files::save::Begun>(std::get<ulvo_files::save::Begun>(std::move(begun)));
    // The bytes hold the document as the engine step found it. The engine's modified state comes
    // apart from its answer to the input, so an edit taken before the step may reach the session
    // only while the engine writes: when no edit reached the engine since the step began and the
    // engine says the document is what it wrote, the bytes hold every edit the session counts.
    // Otherwise edits that reached the session since may have come after them.
    bool whole = !edited_since(*tab, started.edits, cx.app()) && !tab->modified;
    write->ticket.revision = whole ? tab->session.revision : started.revision;
    auto bytes = std::make_shared<std::string>(std::move(step->bytes));
    cx->spawn([write, bytes, undo = std::move(step->undo), started, weak = cx.weak_entity()](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto written = co_await async.background_executor().spawn([](std::shared_ptr<ulvo_files::save::Begun> begun, std::shared_ptr<std::string> content) -> ivra::Task<base::Result<ulvo_files::save::KeptWrite>> {
              auto result = ulvo_files::save::write_begun(*begun, *content);
              content->clear();
              content->shrink_to_fit();
              co_return result;
          }(write, bytes));
          auto delivered = update_in_window(weak, async, [&](W& state, ivra::Window& shown_now, ivra::Context<W>& c) {
              auto* found = state.office.find(started.tab);
              if (!found) {
                  (void)take_after_save(state.office, started.tab);
                  log_closed_during(started.tab);
                  return;
              }
              auto outcome = ulvo_files::save::finish_write(found->session, *write, std::move(written));
              conclude(state, started, std::move(outcome), std::move(undo), shown_now, c);
          });
          if (!delivered)
              LOG_INFO(SAVE_TARGET, "office: the save of tab {} ended after its window: {}", started.tab, delivered.error().text());
      }).detach();
}

// Sets `saving`, captures what the reply needs and runs the engine's half in the background.
template<SavesTabs W, typename Begin>
void engine_step(W& window, Started started, std::string format, Begin begin, ivra::Context<W>& cx)
{
    auto* tab = window.office.find(started.tab);
    if (!tab)
        return;
    tab->saving = true;
    started.edits = edits_applied(*tab, cx.app());
    started.revision = tab->session.revision;
    cx.notify();
    auto step = window.save_step();
    start_query(
        window, started.tab, cx,
        [step = std::move(step), work = tab->work_dir, format = std::move(format)](SharedClient const& engine, LokDoc const& doc) { return step(engine, doc, work, format); },
        [started, begin = std::move(begin)](W& state, std::uint64_t, base::Result<Saved> outcome, ivra::Window& shown, ivra::Context<W>& c) mutable {
            after_engine(state, started, std::move(outcome), std::move(begin), shown, c);
        });
}

inline auto own_file_save()
{
    return [](Office&, Tab& tab) { return ulvo_files::save::begin_write(tab.session, ulvo_files::save::SaveKind::OwnFile); };
}

}

template<SavesTabs W>
void save_document(W& window, std::uint64_t tab, Then then, ivra::Window& shown, ivra::Context<W>& cx)
{
    if (detail::park(window, tab, cx, [tab, then](W& state, ivra::Window& s, ivra::Context<W>& c) { save_document(state, tab, then, s, c); }))
        return;
    auto* found = window.office.find(tab);
    if (!found) {
        detail::log_closed_before(tab);
        return;
    }
    // A new document, and one with macros, a signature or a repair, never goes over its own file.
    if (!found->session.path || found->risk) {
        open_save_panel(window, tab, then, cx);
        return;
    }
    auto format = detail::own_format(*found);
    if (!format) {
        finish_save(window, tab, detail::failed(format.error().text()), std::nullopt, then, shown, cx);
        return;
    }
    detail::engine_step(window, detail::Started { tab, then }, std::move(*format), detail::own_file_save(), cx);
}

template<SavesTabs W>
void keep_local_and_save(W& window, std::uint64_t tab, Then then, ivra::Window& shown, ivra::Context<W>& cx)
{
    if (detail::park(window, tab, cx, [tab, then](W& state, ivra::Window& s, ivra::Context<W>& c) { keep_local_and_save(state, tab, then, s, c); }))
        return;
    auto* found = window.office.find(tab);
    if (!found) {
        detail::log_closed_before(tab);
        return;
    }
    if (!found->session.path) {
        finish_save(window, tab, detail::failed("no path"), std::nullopt, then, shown, cx);
        return;
    }
    auto format = detail::own_format(*found);
    if (!format) {
        finish_save(window, tab, detail::failed(format.error().text()), std::nullopt, then, shown, cx);
        return;
    }
    if (auto stamp = ulvo_files::save::DiskStamp::read(*found->session.path)) {
        found->session.disk_version_seen(*stamp);
        detail::engine_step(window, detail::Started { tab, then }, std::move(*format), detail::own_file_save(), cx);
        return;
    }
    // The file is gone: ours is written at its path again.
    detail::engine_step(
        window, detail::Started { tab, then }, std::move(*format),
        [](Office&, Tab& t) { return ulvo_files::save::begin_write(t.session, ulvo_files::save::SaveKind::KeepLocal); }, cx);
}

template<SavesTabs W>
void reload_tab(W& window, std::uint64_t tab, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto* found = window.office.find(tab);
    if (!found || !found->session.path)
        return;
    auto path = *found->session.path;
    close::close_and_release(window, tab, shown, cx);
    window.open_file(std::move(path), cx);
}

template<SavesTabs W>
void open_save_panel(W& window, std::uint64_t tab, Then then, ivra::Context<W>& cx)
{
    auto* found = window.office.find(tab);
    if (!found)
        return;
    auto folder = window.default_save_folder(*found);
    if (!folder) {
        // No panel opens, so a close or quit waiting on this save does not go on: like any other
        // failed step of it, it stops the quit.
        show_notice(window.office, t(cx.app(), "office.error.panel", { { "error", "no documents folder" } }), Tone::Danger, cx.app());
        if (then_present(then))
            quit_stopped(cx.app());
        return;
    }
    auto name = std::string(found->name.view());
    if (auto dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    name += ".xlsx";
    LOG_INFO(SAVE_TARGET, "office: asks where to save tab {}", tab);
    auto answer = cx->prompt_for_new_path(std::move(*folder), std::move(name));
    cx->spawn([tab, then, weak = cx.weak_entity(), answer = std::move(answer)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto chosen = co_await std::move(answer);
          auto delivered = update_in_window(weak, async, [&](W& state, ivra::Window& shown, ivra::Context<W>& c) {
              if (!chosen) {
                  show_notice(state.office, t(c.app(), "office.error.panel", { { "error", chosen.error().text() } }), Tone::Danger, c.app());
                  if (then_present(then))
                      quit_stopped(c.app());
              } else if (!*chosen) {
                  LOG_INFO(SAVE_TARGET, "office: the save panel was cancelled");
                  if (then_present(then))
                      quit_stopped(c.app());
              } else {
                  save_as(state, tab, std::move(**chosen), then, shown, c);
              }
          });
          if (!delivered)
              LOG_INFO(SAVE_TARGET, "office: the save panel's answer came after its window: {}", delivered.error().text());
      }).detach();
}

template<SavesTabs W>
void save_as(W& window, std::uint64_t tab, std::filesystem::path target, Then then, ivra::Window&, ivra::Context<W>& cx)
{
    if (detail::park(window, tab, cx, [tab, target, then](W& state, ivra::Window& s, ivra::Context<W>& c) { save_as(state, tab, target, then, s, c); }))
        return;
    if (recover::ask_before_clear_write(window, tab, target, then, cx))
        return;
    auto checked = detail::check_save_as(window.office, tab, target, cx.app());
    if (auto* notice = std::get_if<ivra_shared_string::SharedString>(&checked)) {
        if (!notice->empty()) {
            show_notice(window.office, *notice, Tone::Danger, cx.app());
            if (then_present(then))
                quit_stopped(cx.app());
        }
        return;
    }
    auto& good = std::get<detail::SaveAsTarget>(checked);
    auto const* found = window.office.find(tab);
    bool reopen = found && (found->risk == Risk::Signed || found->risk == Risk::Repaired) && !then_present(then);
    detail::engine_step(
        window, detail::Started { tab, then, 0, 0, good.path, reopen }, std::move(good.format),
        [path = good.path, tab](Office& office, Tab&) { return detail::begin_save_as(office, tab, path); }, cx);
}

// The answer to the question before a password document's copy is written without its password.
template<SavesTabs W>
void on_clear_copy_choice(W& window, bool agreed, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto answer = recover::answer_clear_write(window, agreed, cx);
    if (!answer)
        return;
    if (answer->write)
        save_as(window, answer->question.tab, answer->question.target, answer->question.then, shown, cx);
    else if (then_present(answer->question.then))
        quit_stopped(cx.app());
    // A password prompt that came while the question was shown waits in the queue for the slot.
    if (!window.office.dialog)
        dialogs::dismiss_dialog(window, shown, cx);
}

template<SavesTabs W>
void finish_save(W& window, std::uint64_t tab, SaveOutcome outcome, std::optional<std::string> undo, Then then, ivra::Window& shown, ivra::Context<W>& cx)
{
    if (std::holds_alternative<ulvo_files::save::Conflict>(outcome)) {
        set_dialog(window, OfficeDialog { dialog::Conflict { tab, then } }, cx);
        return;
    }
    auto const* saved = std::get_if<ulvo_files::save::Saved>(&outcome);
    if (!saved) {
        show_save_failure(window.office, tab, outcome, cx.app());
        cx.notify();
        if (then_present(then))
            quit_stopped(cx.app());
        return;
    }
    detail::apply_saved(window.office, tab, *saved, std::move(undo), cx.app());
    // On the next turn: a tab moved onto a file it must reopen from does so once it is quiet.
    cx->spawn([tab, weak = cx.weak_entity()](ivra::AsyncContext async) -> ivra::Task<void> {
          (void)update_in_window(weak, async, [&](W& state, ivra::Window& shown_now, ivra::Context<W>& c) {
              auto const* found = state.office.find(tab);
              if (!found || !found->reopen_after_save)
                  return;
              if (detail::quiet(*found, c.app())) {
                  LOG_INFO(SAVE_TARGET, "office: tab {} reopens the file it wrote", tab);
                  reload_tab(state, tab, shown_now, c);
              } else {
                  LOG_INFO(SAVE_TARGET, "office: tab {} has edits since; it reopens after its next save", tab);
              }
          });
          co_return;
      }).detach();
    cx.notify();
    if (!then_present(then))
        return;
    close::close_and_release(window, tab, shown, cx);
    close::continue_closing(window, then, shown, cx);
}

}

// ---- Closing ----

namespace ulvo_office::close {

template<SavesTabs W>
void request_close(W& window, std::uint64_t tab, Then then, ivra::Window&, ivra::Context<W>& cx)
{
    save::detail::log_close_asked(tab, then);
    auto* found = window.office.find(tab);
    if (!found)
        return;
    auto again = [tab, then](W& state, ivra::Window& s, ivra::Context<W>& c) { request_close(state, tab, then, s, c); };
    if (has_queued_input(*found, cx.app())) {
        park_behind_input(window, tab, cx, std::move(again));
        return;
    }
    // A close asked while the tab saves (the window closed right after Ctrl+S) asks nothing of
    // the user for edits the running save is writing: it is asked again once the save is back.
    if (found->saving) {
        save::detail::log_close_waits(tab);
        save::detail::park_behind_save(window, tab, cx, std::move(again));
        return;
    }
    if (!save::detail::quiet(*found, cx.app())) {
        ask_unsaved(window, tab, then, cx);
        return;
    }
    // Looks clean: the engine's undo list tells whether it is back where it was saved.
    auto edits = save::detail::edits_applied(*found, cx.app());
    std::function<base::Result<std::string>(SharedClient const&, LokDoc const&)> read_undo = query_undo_text;
    if constexpr (requires { window.undo_step(); })
        read_undo = window.undo_step();
    start_query(window, tab, cx, std::move(read_undo), [then, edits](W& state, std::uint64_t id, base::Result<std::string> undo, ivra::Window& s, ivra::Context<W>& c) {
        auto* still = state.office.find(id);
        if (!still)
            return;
        if (save::detail::edits_applied(*still, c.app()) != edits) {
            request_close(state, id, then, s, c);
            return;
        }
        if (!undo) {
            LOG_ERROR(save::CLOSE_TARGET, "office: the undo history of tab {} is unreadable: {}", id, undo.error().text());
            ask_unsaved(state, id, then, c);
            return;
        }
        if (*undo != still->saved_undo || !save::detail::quiet(*still, c.app())) {
            ask_unsaved(state, id, then, c);
            return;
        }
        close_and_release(state, id, s, c);
        continue_closing(state, then, s, c);
    });
}

template<SavesTabs W>
void close_and_release(W& window, std::uint64_t tab, ivra::Window& shown, ivra::Context<W>& cx)
{
    if (!window.office.find(tab))
        return;
    if constexpr (requires { window.release_tab(tab, shown, cx); })
        window.release_tab(tab, shown, cx);
    auto closed = save::detail::take_tab(window.office, tab);
    cx.notify();
    if (!closed)
        return;
    cx->spawn([engine = window.office.engine, doc = closed->doc, weak = cx.weak_entity()](ivra::AsyncContext async) -> ivra::Task<void> {
          auto released = co_await async.background_executor().spawn([](SharedClient e, LokDoc d) -> ivra::Task<base::Result<void>> { co_return save::detail::close_in_engine(e, d); }(engine, doc));
          if (released)
              co_return;
          auto shown_there = update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) { show_engine_error(state.office, released.error(), c.app()); });
          if (!shown_there)
              save::detail::log_release_failed(released.error());
      }).detach();
}

template<SavesTabs W>
void continue_closing(W& window, Then then, ivra::Window& shown, ivra::Context<W>& cx)
{
    if (then == Then::Tab || then == Then::Nothing)
        return;
    if (!window.office.tabs.empty()) {
        request_close(window, window.office.tabs.front().id, then, shown, cx);
        return;
    }
    if (then == Then::Quit)
        cx.app().quit();
    else
        shown.remove_window();
}

template<SavesTabs W>
void on_unsaved_choice(W& window, Choice choice, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto const* asking = window.office.dialog ? std::get_if<dialog::Unsaved>(&*window.office.dialog) : nullptr;
    if (!asking)
        return;
    auto asked = *asking;
    switch (choice) {
    case Choice::Discard:
        set_dialog(window, std::nullopt, cx);
        close_and_release(window, asked.tab, shown, cx);
        continue_closing(window, asked.then, shown, cx);
        break;
    case Choice::Save:
        set_dialog(window, std::nullopt, cx);
        save::save_document(window, asked.tab, asked.then, shown, cx);
        break;
    case Choice::Cancel:
        save::quit_stopped(cx.app());
        break;
    }
    // The next step may have put a dialog of its own there (the next tab's question).
    if (!window.office.dialog || choice == Choice::Cancel)
        dialogs::dismiss_dialog(window, shown, cx);
}

template<SavesTabs W>
void on_conflict_choice(W& window, ConflictChoice choice, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto const* asking = window.office.dialog ? std::get_if<dialog::Conflict>(&*window.office.dialog) : nullptr;
    if (!asking)
        return;
    auto asked = *asking;
    dialogs::dismiss_dialog(window, shown, cx);
    switch (choice) {
    case ConflictChoice::Reload:
        // The reloaded tab is a new document: the close or quit that waited does not go on.
        if (save::then_present(asked.then))
            save::quit_stopped(cx.app());
        save::reload_tab(window, asked.tab, shown, cx);
        break;
    case ConflictChoice::Copy:
        save::open_save_panel(window, asked.tab, asked.then, cx);
        break;
    case ConflictChoice::Keep:
        save::keep_local_and_save(window, asked.tab, asked.then, shown, cx);
        break;
    }
}

template<SavesTabs W>
bool on_close_request(W& window, ivra::Window& shown, ivra::Context<W>& cx)
{
    if (window.office.tabs.empty())
        return true;
    request_close(window, window.office.tabs.front().id, Then::Window, shown, cx);
    return false;
}

template<SavesTabs W>
void on_quit_request(W& window, ivra::Window& shown, ivra::Context<W>& cx)
{
    shown.activate_window();
    if (window.office.tabs.empty()) {
        cx.app().quit();
        return;
    }
    request_close(window, window.office.tabs.front().id, Then::Quit, shown, cx);
}

}

/*
 * Holds the parts of saving and closing that do not depend on the window's type; the templates in
 * save.h call them around the engine's work. Save As is checked in `check_save_as` before the
 * engine writes and again in `begin_save_as` afterwards, since tabs may change in between. A
 * finished write then updates the tab through `rebind_tab` and `apply_saved`, and a closing tab
 * leaves through `take_tab`. The shared state is the `Office`: its tabs, the registry of open
 * files and the operations parked in `after_save`. Tabs are looked up by id at each step because
 * one may have closed meanwhile.
 */
#include "office/save/save.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "lok/view/lok_view.h"
#include "office/files/macros.h"
#include "office/files/names.h"
#include "office/lok/engine.h"
#include "office/open/open.h"
#include "platform/storage/remove_tree.h"
#include "ui/updates/updates.h"

namespace ulvo_office::save {

namespace fs = std::filesystem;
using ulvo_files::save::Begun;
using ulvo_files::save::Failed;
using ulvo_files::session::registry::Registration;

namespace {

// For logs and messages only: a path need not be valid UTF-8, so the text may not lead back to the
// file.
std::string shown(fs::path const& path)
{
    return base::from_utf8_lossy(path.native());
}

// Empty when the tab is gone, so a failure can still be reported after its tab closed.
std::string tab_name(Office const& office, std::uint64_t tab)
{
    auto const* found = office.find(tab);
    return found ? std::string(found->name.view()) : std::string();
}

ivra_shared_string::SharedString save_error(ivra::App& app, std::string name, std::string error)
{
    return t(app, "office.error.save", { { "name", std::move(name) }, { "error", std::move(error) } });
}

}

std::string_view then_name(Then then)
{
    switch (then) {
    case Then::Tab: return "Tab";
    case Then::Window: return "Window";
    case Then::Quit: return "Quit";
    case Then::Nothing: break;
    }
    return "none";
}

void quit_stopped(ivra::App& app)
{
    LOG_INFO(CLOSE_TARGET, "office: the quit stopped");
    ulvo_ui::updates::quit_stopped(app);
}

// Compares files rather than path text, so two spellings of one file count as the same. Only a
// target that cannot be made canonical is an error.
base::Result<std::optional<std::uint64_t>> tab_holding_path(Office const& office, fs::path const& path)
{
    auto target = TRY(canonical_target_path(path));
    for (auto const& tab : office.tabs) {
        if (!tab.session.path)
            continue;
        auto same = ulvo_files::save::same_file(*tab.session.path, target);
        if (!same) {
            // One tab whose file cannot be compared, for instance because it was deleted, must not
            // block saving the others; it counts as not holding the target.
            LOG_WARN(SAVE_TARGET, "office: tab {} has no file to compare: {}", tab.id, same.error().text());
            continue;
        }
        if (*same)
            return tab.id;
    }
    return std::nullopt;
}

void show_save_failure(Office& office, std::uint64_t tab, SaveOutcome const& failure, ivra::App& app)
{
    std::string text;
    if (auto const* refused = std::get_if<ulvo_files::save::Refused>(&failure))
        text = ulvo_files::session::state_name(refused->state);
    else if (auto const* failed = std::get_if<Failed>(&failure))
        text = failed->error.text();
    if (auto* found = office.find(tab))
        found->session.failed_before_writing();
    show_notice(office, save_error(app, tab_name(office, tab), std::move(text)), Tone::Danger, app);
}

void rebind_tab(Office& office, std::uint64_t tab, fs::path const& path, ivra::App& app)
{
    auto* found = office.find(tab);
    if (!found)
        base::fatal("the tab is open");
    // The old entry goes first: Save As may name the tab's own file, which would otherwise still
    // be registered when it is opened below. Clearing the id also leaves the tab unregistered if
    // that fails.
    if (found->registry_id) {
        office.registry.remove(*found->registry_id);
        found->registry_id.reset();
    }
    auto registered = office.registry.open(path, false);
    if (!registered) {
        show_save_failure(office, tab, Failed { registered.error() }, app);
    } else if (registered->kind == Registration::Kind::AlreadyOpen) {
        // Another tab's entry: taking its id would let this tab's close remove the other's.
        show_save_failure(office, tab, Failed { base::Error::other("already open by another session") }, app);
    } else {
        found->registry_id = registered->id;
    }
    // The risk is judged afresh from the written file, so an earlier signature or repair mark ends
    // here. A file that cannot be checked counts as having macros, which makes `save_document` ask
    // for a new path instead of writing over it.
    auto macros = files::detect_macros(open::table_profile(), path);
    if (!macros) {
        show_save_failure(office, tab, Failed { macros.error() }, app);
        found->risk = Risk::Macros;
    } else {
        found->risk = *macros ? std::optional(Risk::Macros) : std::nullopt;
    }
    found->name = ivra_shared_string::SharedString(files::display_name(path));
}

namespace detail {

std::uint64_t edits_applied(Tab const& tab, ivra::App& app)
{
    return app.read(tab.view).edits_served;
}

// The count alone misses input still on its way: with an unchanged count, a last edit at input 7
// and input served up to 5, an edit is waiting and the result is true.
bool edited_since(Tab const& tab, std::uint64_t edits, ivra::App& app)
{
    auto const& view = app.read(tab.view);
    return view.edits_served != edits || view.last_edit_input > view.served_input;
}

// Needs the engine's modified mark, the session's state and the input to agree, because they are
// updated apart. `request_close` takes this as a first sign only and then compares the undo list.
bool quiet(Tab const& tab, ivra::App& app)
{
    auto const& view = app.read(tab.view);
    return !tab.modified && !tab.saving && !ulvo_files::session::unsaved_by_state(tab.session.state) && view.served_input >= view.last_edit_input;
}

void log_waits(std::uint64_t tab)
{
    LOG_INFO(SAVE_TARGET, "office: a save of tab {} waits for the running one", tab);
}

void log_closed_before(std::uint64_t tab)
{
    LOG_INFO(SAVE_TARGET, "office: tab {} closed before its save", tab);
}

void log_closed_during(std::uint64_t tab)
{
    LOG_INFO(SAVE_TARGET, "office: tab {} closed during its save", tab);
}

void log_close_asked(std::uint64_t tab, Then then)
{
    LOG_INFO(CLOSE_TARGET, "office: closing tab {} asked, then {}", tab, then_name(then));
}

void log_close_waits(std::uint64_t tab)
{
    LOG_INFO(CLOSE_TARGET, "office: closing tab {} waits for its save", tab);
}

SaveOutcome failed(std::string text)
{
    return Failed { base::Error::other(std::move(text)) };
}

void apply_saved(Office& office, std::uint64_t tab, ulvo_files::save::Saved const& saved, std::optional<std::string> undo, ivra::App& app)
{
    LOG_INFO(SAVE_TARGET, "office: saved {}", shown(saved.target));
    auto* found = office.find(tab);
    if (!found)
        return;
    if (found->registry_id) {
        // The file is already written, so a registry failure is shown but does not undo the save.
        if (auto updated = office.registry.update_path(*found->registry_id, saved.target); !updated) {
            LOG_ERROR(SAVE_TARGET, "office: the saved file did not register: {}", updated.error().text());
            show_engine_error(office, updated.error(), app);
        }
    }
    // `request_close` compares the engine's undo list with this one; without a new list the
    // previous one stays.
    if (undo)
        found->saved_undo = std::move(*undo);
}

// The tab must have a path; callers check that before asking.
base::Result<std::string> own_format(Tab const& tab)
{
    return std::string(TRY(files::save_format_for(open::table_profile(), *tab.session.path)));
}

std::variant<SaveAsTarget, ivra_shared_string::SharedString> check_save_as(Office& office, std::uint64_t tab, fs::path const& target, ivra::App& app)
{
    auto name = tab_name(office, tab);
    auto canonical = canonical_target_path(target);
    if (!canonical)
        return save_error(app, name, canonical.error().text());
    auto format = files::save_as_format_for(open::table_profile(), *canonical);
    if (!format) {
        std::string formats;
        // Formats "a" and "b" give "a, .b": the first goes in without a dot.
        for (auto const& offered : open::table_profile().save_as_formats)
            formats += formats.empty() ? std::string(offered) : fmt::format(", .{}", offered);
        return t(app, "office.error.format", { { "formats", formats } });
    }
    auto const* found = office.find(tab);
    if (!found) {
        log_closed_before(tab);
        // An empty text means the tab has closed; `save_as` then ends without a notice.
        return ivra_shared_string::SharedString();
    }
    auto holder = tab_holding_path(office, *canonical);
    if (!holder)
        return save_error(app, name, holder.error().text());
    // The outer optional says whether a tab holds the file, the inner value which one.
    if (*holder && **holder != tab)
        return t(app, "office.error.taken", { { "name", files::display_name(*canonical) } });
    if (*holder) {
        // Its own file: only in its own format and without a risk; a conversion writes a new file.
        auto own = files::save_format_for(open::table_profile(), *found->session.path);
        if (!own || *own != *format || found->risk)
            return t(app, "office.error.convert");
    }
    return SaveAsTarget { std::move(*canonical), std::string(*format) };
}

std::variant<Begun, SaveOutcome> begin_save_as(Office& office, std::uint64_t tab, fs::path const& target)
{
    // A tab may have opened the target while the engine wrote.
    auto holder = tab_holding_path(office, target);
    if (!holder)
        return failed(holder.error().text());
    if (*holder && **holder != tab)
        return failed(fmt::format("{} is open in another tab", shown(target)));
    // The tab is dereferenced unchecked: `after_engine` has found it just before, in the same turn
    // of the main thread.
    return ulvo_files::save::begin_write(office.find(tab)->session, ulvo_files::save::SaveKind::NewPath, target);
}

namespace {

// Only a tab's own "doc-<n>" right under the work root goes, and nothing behind a link: a copy
// opened from elsewhere keeps its folder.
void remove_work_folder(fs::path const& root, fs::path const& folder)
{
    if (folder.empty())
        return;
    // Resolves ".." in the text before comparing: with root "/w", "/w/doc-1/../other" becomes
    // "/w/other" and fails the name check.
    auto normal = folder.lexically_normal();
    struct stat st { };
    bool own = !root.empty() && normal.parent_path() == root.lexically_normal() && normal.filename().native().starts_with("doc-");
    // `lstat` does not follow links, so a link named like a work folder is seen as a link and
    // stays. If the call itself fails, `remove_tree` is left to report it.
    if (own && ::lstat(normal.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        own = false;
    if (!own) {
        LOG_WARN(CLOSE_TARGET, "office: scratch {} stays: it is not a work folder of this run", shown(folder));
        return;
    }
    if (auto removed = ulvo_platform::storage::remove_tree(normal); !removed)
        LOG_WARN(CLOSE_TARGET, "office: scratch {} stays: {}", shown(folder), removed.error().text());
}

}

std::optional<Tab> take_tab(Office& office, std::uint64_t tab)
{
    // The tab leaves the office first; a folder that cannot be removed is logged and does not keep
    // it open. The caller still needs the returned tab's document to close it in the engine.
    auto removed = office.remove_tab(tab);
    if (!removed)
        return std::nullopt;
    remove_work_folder(office.work_root, removed->work_dir);
    LOG_INFO(CLOSE_TARGET, "office: closed {}", removed->name.view());
    return removed;
}

base::Result<void> close_in_engine(SharedClient const& worker, LokDoc const& doc)
{
    if (!worker)
        return {};
    lok::Hold held(worker, "the close");
    return doc.close(*held);
}

void log_release_failed(base::Error const& error)
{
    LOG_ERROR(CLOSE_TARGET, "office: closing a document failed after its window: {}", error.text());
}

// Splits the queue and keeps the order on both sides. `conclude` calls this before finishing the
// save, so operations parked during the finish wait for the next one.
std::vector<Deferred> take_after_save(Office& office, std::uint64_t tab)
{
    std::vector<Deferred> taken;
    std::vector<Deferred> kept;
    for (auto& entry : office.after_save)
        (entry.tab == tab ? taken : kept).push_back(std::move(entry));
    office.after_save = std::move(kept);
    return taken;
}

void run_later(std::vector<Deferred> parked, ivra::App& app)
{
    // Each operation gets a task of its own because the caller is still inside an update of the
    // window, and the operation needs an update itself.
    for (auto& entry : parked)
        app.spawn([run = std::move(entry.run)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
               run(async);
               co_return;
           })
            .detach();
}

}

}

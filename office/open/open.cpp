/*
 * Takes a document from a request to a tab, or undoes what the attempt had claimed. A file is
 * claimed in the registry, given a tab id and a pending entry, and chained behind the opening
 * before it; run_open_job then does the engine's part and leaves the result in the job.
 * finish_open turns that result into a tab, a request for a password, or a notice with a cleanup
 * in the background. The tab id ties these stages together, and the Office holds the state they
 * share. The last functions serve the password dialog: its queue, its field and the typed text.
 */
#include "office/open/open.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "components/forms/text/text_input.h"
#include "lok/view/clip.h"
#include "lok/view/lok_view.h"
#include "office/files/names.h"
#include "office/files/work_folders.h"
#include "office/lib/notices.h"
#include "office/lok/engine.h"
#include "platform/storage/remove_tree.h"

namespace ulvo_office::open {

namespace fs = std::filesystem;
using ulvo_files::session::SaveState;
using ulvo_files::session::Session;
using ulvo_files::session::registry::Registration;

namespace {

constexpr std::string_view MACRO_EXTENSIONS[] = { "xlsm", "xltm" };
constexpr std::string_view SAVE_FORMATS[] = { "xlsx", "ods", "xls", "fods" };
constexpr std::string_view SAVE_AS_FORMATS[] = { "xlsx", "ods" };

std::string_view risk_text(std::optional<Risk> risk)
{
    if (!risk)
        return "None";
    // Without a default, compilers can warn about a Risk that has no text here; the return after
    // the switch covers a value outside the enumerators.
    switch (*risk) {
    case Risk::Macros: return "Some(Macros)";
    case Risk::Signed: return "Some(Signed)";
    case Risk::Repaired: return "Some(Repaired)";
    }
    return "None";
}

// Held by value, so the job does not depend on the Office or the opening that failed. Either
// optional may be empty, and its step is then skipped.
struct Cleanup {
    SharedClient engine;
    fs::path root;
    std::optional<OpenSource> source;
    std::optional<LokDoc> doc;
};

ivra::Task<void> clean_up(std::shared_ptr<Cleanup> work)
{
    // The document is closed before its folder goes, and the guard ends with this block, so the
    // worker lock is not held while files are removed.
    if (work->doc && work->engine) {
        lok::Hold held(work->engine, "a failed opening");
        if (auto closed = work->doc->close(*held); !closed)
            LOG_WARN(OPEN_TARGET, "office: a document whose tab failed stays open in the engine: {}", closed.error().text());
    }
    if (work->source)
        remove_failed_copy(work->root, *work->source);
    co_return;
}

// Off the main thread: a failed copy's folder, and a document whose tab could not be made.
void clean_up_after_failure(Office const& office, OpenSource const& source, std::optional<LokDoc> doc, ivra::App& app)
{
    // A source that is no copy is the user's own file or otherwise not ours to remove, so it is
    // not passed on: for a file whose tab failed, only the document is closed.
    bool copy = source.is_copy();
    if (!copy && !doc)
        return;
    auto work = std::make_shared<Cleanup>(Cleanup { office.engine, office.work_root, copy ? std::optional<OpenSource>(source) : std::nullopt, doc });
    app.background_executor().spawn(clean_up(std::move(work))).detach();
}

}

files::DocumentProfile const& table_profile()
{
    // Built once, even if threads arrive together; run_open_job passes this reference on to the
    // engine's work, so the object must outlive every job.
    static files::DocumentProfile const profile { SAVE_FORMATS, SAVE_AS_FORMATS, std::span<std::string_view const>(MACRO_EXTENSIONS) };
    return profile;
}

// A path is bytes and need not be UTF-8. The result is for showing and logging; it may not lead
// back to the file.
std::string shown_path(fs::path const& path) { return base::from_utf8_lossy(path.native()); }

void report_open_failure(Office const& office, std::string_view name, base::Error const& error, ivra::App& app)
{
    LOG_ERROR(OPEN_TARGET, "{}: {} did not open: {}", PROGRAM, name, error.text());
    push_notice(office, t(app, "office.error.open", { { "name", std::string(name) }, { "error", error.text() } }), Tone::Danger, app);
}

namespace detail {

// An id means a new claim, which finish_open gives back if the opening fails. No value means the
// caller must stop: the failure is already reported, or the file is already open.
std::optional<std::uint64_t> register_file(Office& office, fs::path const& path, ivra::App& app)
{
    auto registered = office.registry.open(path, false);
    if (!registered) {
        report_open_failure(office, shown_path(path), registered.error(), app);
        return std::nullopt;
    }
    if (registered->kind == Registration::Kind::AlreadyOpen) {
        // Tabs of copies have no registry id, and an empty optional never equals one that holds a
        // value, so they cannot match.
        auto holder = std::ranges::find(office.tabs, std::optional<std::uint64_t>(registered->id), &Tab::registry_id);
        // While that file's own opening is pending no tab holds it: none is shown until it ends.
        if (holder == office.tabs.end())
            office.active.reset();
        else
            office.active = holder->id;
        return std::nullopt;
    }
    return registered->id;
}

// The entry stays until finish_open erases it by the same tab id.
void add_pending(Office& office, std::uint64_t tab, fs::path const& path)
{
    office.pending_opens.push_back(PendingOpen { tab, ivra_shared_string::SharedString(files::display_name(path)) });
}

std::shared_ptr<OpenJob> take_turn(Office& office, OpenSource source)
{
    auto job = std::make_shared<OpenJob>(std::move(source));
    // Must come before last_open is overwritten. With openings A then B, A leaves its done signal
    // in last_open, and B takes that as its before and leaves its own for the next.
    job->before = std::move(office.last_open);
    job->done = std::make_shared<ulvo_lok::view::Signal>();
    office.last_open = job->done;
    return job;
}

ivra::Task<void> run_open_job(SharedClient engine, std::shared_ptr<OpenJob> job)
{
    // engine_open works on the job's own source, so the password is wiped there, not in a copy.
    job->opened = engine_open(engine, table_profile(), job->source);
    co_return;
}

// tried is handed in because the source can no longer tell: engine_open wipes a file's password
// once it is sent.
Finished finish_open(Office& office, std::uint64_t id, OpenSource& source, bool tried, base::Result<EngineOpened> opened, ivra::App& app)
{
    std::erase_if(office.pending_opens, [&](PendingOpen const& entry) { return entry.tab == id; });
    auto const& path = source.path();
    auto fail = [&](base::Error const& error, std::optional<LokDoc> doc) -> Finished {
        // Without this the registry would go on reporting the file as already open, and a second
        // attempt would be refused.
        if (auto const* file = std::get_if<OpenSource::File>(&source.kind))
            office.registry.remove(file->registry_id);
        // Only the engine's own refusal leads to the prompt. With a document in hand, a permission
        // error comes from the work folder or the session. This return also skips the cleanup, so
        // a locked copy is still there for the next try.
        if (error.kind() == base::ErrorKind::PermissionDenied && !source.is_import() && !doc)
            return { std::nullopt, AskPassword { path, tried, source.is_copy() } };
        report_open_failure(office, shown_path(path), error, app);
        clean_up_after_failure(office, source, doc, app);
        return {};
    };
    if (!opened)
        return fail(opened.error(), std::nullopt);

    fs::path work_dir;
    std::optional<Session> session;
    std::optional<std::uint64_t> registry_id;
    if (auto const* file = std::get_if<OpenSource::File>(&source.kind)) {
        // A file gets a fresh work folder named by the tab id; a copy already lies in its own.
        auto folder = files::doc_work_dir(office.work_root, id);
        if (!folder)
            return fail(folder.error(), opened->doc);
        auto opened_session = Session::open(file->path);
        // The folder made just above is removed here because the common cleanup does not know it:
        // it is given no path for a file.
        if (!opened_session) {
            (void)ulvo_platform::storage::remove_tree(*folder);
            return fail(opened_session.error(), opened->doc);
        }
        work_dir = std::move(*folder);
        session = std::move(*opened_session);
        registry_id = file->registry_id;
        // The engine refuses edits of this document, so the session has to say the same.
        if (opened->read_only)
            session->state = SaveState::ReadOnly;
    } else {
        // parent_path() of a bare name is empty, and the tab would then have no work folder.
        if (!path.has_parent_path())
            base::fatal("a copy sits in its work dir");
        work_dir = path.parent_path();
        session = Session {};
    }

    auto view = ulvo_lok::view::LokView::create(office.engine, opened->doc,
        ulvo_lok::view::LokView::Opened { opened->info.size.width, opened->info.size.height, std::move(opened->info.pages), opened->info.size.size_changes },
        std::make_shared<ulvo_lok::view::clip::DesktopClipboard>(), app);

    std::string name;
    // The number rises only here, so a failed opening uses none up: with a count of 0 the first
    // copy is number 1. An import is named after its target instead.
    if (std::holds_alternative<OpenSource::Copy>(source.kind) || std::holds_alternative<OpenSource::LockedCopy>(source.kind)) {
        ++office.untitled_count;
        name = t(app, "office.untitled", { { "n", std::to_string(office.untitled_count) } }).to_string();
    } else {
        name = files::display_name(path);
    }
    std::optional<Risk> risk = opened->macros ? std::optional(Risk::Macros) : std::nullopt;
    LOG_INFO(OPEN_TARGET, "{}: opened {} as tab {}, risk {}", PROGRAM, name, id, risk_text(risk));

    // The undo state read right after the load is kept as saved_undo. The document handle goes to
    // both the view and the tab.
    Tab tab { .id = id,
        .session = std::move(*session),
        .registry_id = registry_id,
        .saved_undo = std::move(opened->undo),
        .work_dir = std::move(work_dir),
        .name = ivra_shared_string::SharedString(name),
        .view = std::move(view),
        .doc = opened->doc,
        .risk = risk,
        .sealed = tried };
    office.add_tab(std::move(tab));
    if (!office.find(id))
        base::fatal("just opened");
    if (opened->read_only) {
        // The engine takes no edit of it: the tab says so, and no save can claim to have kept one.
        LOG_WARN(OPEN_TARGET, "office: {} opens read-only", shown_path(path));
        push_notice(office, t(app, "office.read_only", { { "name", name } }), Tone::Warning, app);
    }
    return { id, std::nullopt };
}

}

void drop_refused_early_open(Office const& office, base::Result<EngineOpened> const& opened, ivra::App& app)
{
    if (!opened)
        return;
    LOG_INFO(OPEN_TARGET, "office: the engine lets go of a first file the window refused");
    // No source is passed, so only the document is closed and the user's file is left alone. A
    // failed opening returns above, as engine_open closes its document itself.
    auto work = std::make_shared<Cleanup>(Cleanup { office.engine, office.work_root, std::nullopt, opened->doc });
    app.background_executor().spawn(clean_up(std::move(work))).detach();
}

std::optional<EarlyOpen> expect_early_open(Office& office, fs::path const& path, ivra::App& app)
{
    // Registered first, so a refused file takes no tab id and leaves no pending entry or turn
    // behind.
    auto registry_id = detail::register_file(office, path, app);
    if (!registry_id)
        return std::nullopt;
    auto id = office.take_tab_id();
    detail::add_pending(office, id, path);
    return EarlyOpen { id, detail::take_turn(office, OpenSource { OpenSource::File { path, {}, *registry_id } }) };
}

}

namespace ulvo_office::dialogs {

namespace detail {

void log_locked(std::filesystem::path const& path, bool tried)
{
    LOG_INFO(DIALOGS_TARGET, "office: {} is locked, a password failed: {}", base::from_utf8_lossy(path.native()), tried ? "true" : "false");
}

std::optional<PasswordWait> next_waiting(Office& office)
{
    if (office.password_queue.empty())
        return std::nullopt;
    // First come, first served. The entry is moved out before the pop destroys its place in the
    // queue.
    auto next = std::move(office.password_queue.front());
    office.password_queue.pop_front();
    return next;
}

ivra::Entity<ulvo_ivra_component::forms::text::TextInput> password_input(ivra::Window& shown, ivra::App& app)
{
    using ulvo_ivra_component::forms::text::TextInput;
    // Translated before the entity is made, since the closure works with its own context rather
    // than the app.
    auto placeholder = t(app, "office.locked.empty");
    return app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
        TextInput field(shown, cx);
        field.masked(true);
        field.placeholder(placeholder);
        return field;
    });
}

}

// Gives an empty password when no dialog is open or another one is, which a caller cannot tell
// from an empty field.
Password take_password(Office& office, ivra::App& app)
{
    if (!office.dialog)
        return {};
    auto* locked = std::get_if<dialog::Locked>(&*office.dialog);
    if (!locked)
        return {};
    // Read before the field is cleared. Clearing it keeps the typed text from staying in the
    // dialog, which itself remains open.
    Password typed(app.read(locked->input).text());
    app.update_entity(locked->input, [](auto& field, auto& cx) { field.set_value("", cx); });
    return typed;
}

}

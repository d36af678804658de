/*
 * Starts the document engine's worker and keeps its author name in step with the settings.
 * begin_engine makes the work folder and adopts or spawns the worker; attach_engine then sends the
 * engine check and the first author to the background and watches the settings. The author travels
 * through a shared cell: the observer writes it, and apply_author reads it when a job gets its
 * turn. Where both locks are needed, the worker lock is taken first and the author lock only for a
 * moment inside it.
 */
#include "office/lok/engine.h"

#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/executor/task.h"
#include "lok/client/locate.h"
#include "office/files/work_folders.h"
#include "platform/startup/startup.h"
#include "platform/storage/folders.h"
#include "platform/user/user.h"
#include "ui/settings/current.h"

namespace ulvo_office::lok {

namespace {

namespace fs = std::filesystem;
using ulvo_platform::AppKind;

constexpr char const* TARGET = "ulvo_office::lok";

base::Result<std::string> find_user_name(UserName const& user_name)
{
    if (user_name)
        return user_name();
    return ulvo_platform::user::full_name();
}

std::string author_setting(ivra::App& app)
{
    return ulvo_ui::settings::current(app).shared.author;
}

// The parameters are taken by value because they live in the coroutine's frame: references would
// dangle once attach_engine has returned. The check comes first, so no author is sent to an engine
// that failed it.
ivra::Task<base::Result<void>> start_job(SharedClient worker, AuthorCell cell, UserName user_name)
{
    Hold held(worker, "the engine start");
    if (auto checked = held->engine_check(); !checked)
        co_return checked.error();
    co_return apply_author(*held, cell, user_name);
}

// Runs on the foreground executor and awaits the background job there, so the program is ended
// from that side and not from the worker's job.
ivra::Task<void> start_watch(ivra::Task<base::Result<void>> job, AppKind kind)
{
    auto started = co_await std::move(job);
    if (!started)
        ulvo_platform::startup::fail(kind, fmt::format("the document engine did not start: {}", started.error().text()));
}

ivra::Task<void> author_job(SharedClient worker, AuthorCell cell, UserName user_name)
{
    Hold held(worker, "the author");
    if (auto applied = apply_author(*held, cell, user_name); !applied)
        LOG_ERROR(TARGET, "lok: the new author name is not set: {}", applied.error().text());
    co_return;
}

}

AuthorCell make_author_cell(std::string author)
{
    return std::make_shared<base::NamedMutex<std::string>>("the author lock", std::move(author));
}

// The members are set in the order of their declaration, so the body logs once the lock is taken.
// The description is kept as a view and read again in the destructor, so its text must outlive the
// Hold, as a string literal does.
Hold::Hold(SharedClient const& worker, std::string_view what)
    : m_what(what)
    , m_since(std::chrono::steady_clock::now())
    , m_guard(worker->lock())
{
    LOG_DEBUG(TARGET, "office: {} holds the worker lock", m_what);
}

Hold::~Hold()
{
    auto held = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_since);
    // The guard is released after this body, so the line is logged while the lock is still held
    // and comes before the next holder's first line.
    LOG_DEBUG(TARGET, "office: {} lets the worker lock go after {} us", m_what, held.count());
}

base::Result<SharedClient> start_worker(AppKind kind, fs::path const& profile)
{
    auto engine = TRY(ulvo_lok::client::engine_dir());
    auto worker = TRY(ulvo_lok::client::spawn_worker(engine, profile, false));
    LOG_INFO(TARGET, "{}: worker from {}", ulvo_platform::program_name(kind), engine.string());
    return worker;
}

base::Result<Begun> begin_engine(AppKind kind, StartOptions& options)
{
    auto app_folder = ulvo_platform::storage::create_app_dir(kind);
    if (!app_folder)
        return base::Error::other(app_folder.error().text());
    auto work_root = TRY(files::fresh_work_root(*app_folder));
    if (options.handed) {
        auto handed = std::move(*options.handed);
        // Moving out of an optional leaves it engaged, so it is emptied by hand. A second call
        // with the same options then spawns a worker instead of adopting a spent one.
        options.handed.reset();
        auto worker = TRY(ulvo_lok::client::adopt_worker(std::move(handed)));
        LOG_INFO(TARGET, "{}: the worker started with the program", ulvo_platform::program_name(kind));
        return Begun { std::move(worker), std::move(work_root) };
    }
    return Begun { TRY(start_worker(kind, options.profile)), std::move(work_root) };
}

EngineStart attach_engine(AppKind kind, ivra::App& app, Begun begun, UserName user_name)
{
    auto cell = make_author_cell(author_setting(app));
    auto job = app.background_executor().spawn(start_job(begun.worker, cell, user_name));
    app.foreground_executor().spawn(start_watch(std::move(job), kind)).detach();

    app.observe_global<ulvo_ui::settings::Current>([worker = begun.worker, cell, user_name](ivra::App& app) {
           auto seen = author_setting(app);
           {
               auto stored = cell->lock();
               // The observer also runs when other settings change; only a new author is worth a
               // job.
               if (*stored == seen)
                   return true;
               *stored = std::move(seen);
           }
           // Started after the author lock is let go. The job reads the cell when it runs, so
           // after two quick changes even the earlier job may already send the newer name.
           app.background_executor().spawn(author_job(worker, cell, user_name)).detach();
           return true;
       })
        .detach();
    // Moved only now, after the job and the observer have taken their own copies of the shared
    // worker.
    return EngineStart { std::move(begun.worker), std::move(begun.work_root), std::move(cell) };
}

base::Result<EngineStart> start_engine(AppKind kind, ivra::App& app, StartOptions options)
{
    auto begun = TRY(begin_engine(kind, options));
    return attach_engine(kind, app, std::move(begun), std::move(options.user_name));
}

base::Result<void> apply_author(LokClient& client, AuthorCell const& cell, UserName const& user_name)
{
    // Copies the name and frees the author lock at the end of the statement, so the settings
    // observer does not wait while the engine is being called.
    auto stored = *cell->lock();
    if (stored.empty()) {
        auto found = find_user_name(user_name);
        if (!found) {
            LOG_WARN(TARGET, "lok: no author name: {}", found.error().text());
            return {};
        }
        stored = std::move(*found);
    }
    return client.set_author(stored);
}

base::Result<void> restart_worker(AppKind kind, LokClient& ended, AuthorCell const& cell, UserName const& user_name)
{
    // Read from the old client before the swap, so the new worker goes on under the name in use,
    // even if the cell holds another by now.
    auto author = ended.author();
    auto fresh = TRY(start_worker(kind, ended.profile()));
    // This is the new worker's own lock, not the one the caller holds. Whatever can fail is done
    // on the new client first, and the swap comes last.
    auto held = fresh->lock();
    TRY(held->engine_check());
    if (author.empty())
        TRY(apply_author(*held, cell, user_name));
    else
        TRY(held->set_author(author));
    // The old worker's teardown runs as `fresh` goes, holding it now.
    ended.swap(*held);
    return {};
}

}

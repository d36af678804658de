#include "ui/settings/current.h"

#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "platform/accessibility/motion.h"
#include "ui/opening/arrival.h"
#include "ui/settings/autosave.h"
#include "ui/settings/panels.h"
#include "ui/theme/theme.h"

namespace ulvo_ui::settings {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_ui::settings";

using ulvo_platform::settings::Json;
using ulvo_platform::settings::SaveTicket;

bool same_read(Current const& current, Loaded const& read)
{
    return current.shared == read.shared && current.read_error == read.read_error;
}

ivra::Task<Loaded> read_job()
{
    co_return load_shared();
}

ivra::Task<bool> motion_job(ulvo_platform::settings::Motion motion)
{
    co_return ulvo_platform::accessibility::reduce_motion(motion);
}

// The motion decision asks the desktop, which may take a while: it is asked while the file is
// written or the burst folds, for the motion in force, and asked again only when the file read
// back holds another.
ivra::Task<Reloaded> with_motion(Loaded loaded, ivra::Task<bool> asked, ulvo_platform::settings::Motion asked_for, ivra::AsyncContext cx)
{
    bool reduce = co_await std::move(asked);
    if (loaded.shared.motion != asked_for)
        reduce = co_await cx.background_executor().spawn(motion_job(loaded.shared.motion));
    co_return Reloaded { std::move(loaded), reduce };
}

ivra::Task<Reloaded> read_back(ivra::Task<bool> asked, ulvo_platform::settings::Motion asked_for, ivra::AsyncContext cx)
{
    auto loaded = co_await cx.background_executor().spawn(read_job());
    auto read = co_await with_motion(std::move(loaded), std::move(asked), asked_for, cx);
    co_return read;
}

ulvo_platform::settings::Motion motion_in_force(ivra::AsyncContext const& cx)
{
    return cx.update([](ivra::App& app) { return app.global<Current>().shared.motion; });
}

base::Result<bool> write_key(std::string const& key, Json value, std::optional<SaveTicket> guard)
{
    auto file = TRY(ulvo_platform::settings::shared_path());
    return ulvo_platform::settings::save_key_if_current(file, key, std::move(value), std::move(guard));
}

struct WrittenAndRead {
    base::Result<bool> written;
    Loaded loaded;
};

// The write and its read-back, whatever the write's outcome, in one trip to a worker thread: the
// main thread is woken once, when both are done, not once between them.
ivra::Task<WrittenAndRead> write_job(std::string key, Json value, std::optional<SaveTicket> guard)
{
    auto written = write_key(key, std::move(value), std::move(guard));
    co_return WrittenAndRead { std::move(written), load_shared() };
}

ivra::Task<bool> finish_setting(std::string key, ivra::Task<WrittenAndRead> job, ivra::Task<bool> asked, ulvo_platform::settings::Motion asked_for,
    ivra::AsyncContext cx)
{
    auto done = co_await std::move(job);
    auto read = co_await with_motion(std::move(done.loaded), std::move(asked), asked_for, cx);
    if (cx.app().expired())
        co_return false;
    auto const& written = done.written;
    cx.update([&](ivra::App& app) {
        apply_reloaded(read, app);
        if (!written) {
            LOG_ERROR(TARGET, "settings: {} not saved: {}", key, written.error().text());
            record_save_result("shared", written.error().text(), app);
        } else {
            record_save_result("shared", std::nullopt, app);
        }
    });
    co_return written&&* written;
}

// The watcher belongs to the app, not to the task that reads its events: that task waits on a
// waker its own receiver holds and so is never dropped, and a watcher it kept ran on after the
// app was gone, its thread logging into a program already ending.
struct FolderFollowing {
    std::unique_ptr<ulvo_platform::watch::FolderWatcher> watcher;
};

// Ends when the watcher's thread ends (its handler, the last sender, goes with it) or with the app.
ivra::Task<void> follow_changes(std::shared_ptr<base::Receiver<FileTouched>> touched, std::shared_ptr<opening::Arrival> arrival, ivra::AsyncContext cx)
{
    for (;;) {
        while (!touched->try_recv()) {
            if (touched->closed())
                co_return;
            co_await arrival->wait();
        }
        if (cx.app().expired())
            co_return;
        auto asked_for = motion_in_force(cx);
        auto asked = cx.background_executor().spawn(motion_job(asked_for));
        co_await cx.background_executor().timer(RELOAD_FOLD);
        while (touched->try_recv()) { }
        auto read = co_await read_back(std::move(asked), asked_for, cx);
        if (cx.app().expired())
            co_return;
        cx.update([&](ivra::App& app) { apply_reloaded(read, app); });
    }
}

base::Result<void> follow_folder(ivra::App& app)
{
    auto file = TRY(ulvo_platform::settings::shared_path());
    auto folder = file.parent_path();
    if (folder.empty())
        base::fatal("the settings folder");
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed)
        return base::Error::from_errno(failed.value(), fmt::format("cannot create {}", folder.string()));
    auto [sender, receiver] = base::channel<FileTouched>();
    auto watcher = TRY(ulvo_platform::watch::FolderWatcher::start(folder, [file, sender = std::move(sender)](base::Result<ulvo_platform::watch::Event> event) {
        on_watch_event(event, file, sender);
    }));
    auto touched = std::make_shared<base::Receiver<FileTouched>>(std::move(receiver));
    auto arrival = std::make_shared<opening::Arrival>();
    touched->set_waker(arrival->raiser());
    app.set_global(FolderFollowing { std::move(watcher) });
    app.foreground_executor().spawn(follow_changes(std::move(touched), std::move(arrival), app.to_async())).detach();
    return {};
}

}

Loaded load_shared()
{
    auto read = ulvo_platform::settings::load_shared();
    if (read)
        return { *read, std::nullopt };
    LOG_ERROR(TARGET, "settings: unreadable, defaults in force: {}", read.error().text());
    return { {}, read.error().text() };
}

void settings_init(ulvo_platform::AppKind kind, ivra::App& app)
{
    auto loaded = load_shared();
    app.set_global(Current { loaded.shared, loaded.read_error, {}, {} });
    panels::load_panels(kind, app);
    autosave::load_autosave(kind, app);
    if (auto followed = follow_folder(app); !followed)
        LOG_ERROR(TARGET, "settings: changes from other apps are not followed: {}", followed.error().text());
}

Current const& current(ivra::App& app)
{
    return app.global<Current>();
}

void apply_reloaded(Reloaded const& reloaded, ivra::App& app)
{
    auto const& read = reloaded.loaded;
    app.set_global(MotionAnswer { read.shared.motion, reloaded.reduce_motion });
    if (same_read(app.global<Current>(), read))
        return;
    LOG_INFO(TARGET, "settings: changed on disk");
    auto& current = app.global_mut<Current>();
    current.shared = read.shared;
    current.read_error = read.read_error;
    theme::apply_motion(app, reloaded.reduce_motion);
    app.set_global(theme::appearance_from_env(read.shared));
    theme::apply_theme(app, false);
    app.refresh_windows();
}

void record_save_result(std::string const& record, std::optional<std::string> error, ivra::App& app)
{
    // The shell's own tests and benchmarks run it without the settings model.
    if (!app.has_global<Current>())
        return;
    auto& current = app.global_mut<Current>();
    if (error) {
        current.unsaved[record] = std::move(*error);
    } else {
        current.unsaved.erase(record);
        current.unreadable.erase(record);
    }
    app.refresh_windows();
}

ivra::Task<bool> set_setting(std::string key, Json value, std::optional<SaveTicket> guard, ivra::App& app)
{
    auto job = app.background_executor().spawn(write_job(key, std::move(value), std::move(guard)));
    auto asked_for = app.global<Current>().shared.motion;
    // The motion key itself may change the answer; any other key leaves the last one standing
    // (the read back still asks again when the file holds another motion).
    auto const* known = app.has_global<MotionAnswer>() ? &app.global<MotionAnswer>() : nullptr;
    auto asked = key != "motion" && known && known->motion == asked_for ? ivra::Task<bool>::ready(known->reduce)
                                                                        : app.background_executor().spawn(motion_job(asked_for));
    return app.foreground_executor().spawn(finish_setting(std::move(key), std::move(job), std::move(asked), asked_for, app.to_async()));
}

void on_watch_event(base::Result<ulvo_platform::watch::Event> const& event, fs::path const& settings_file, base::Sender<FileTouched> const& touched)
{
    if (!event) {
        LOG_WARN(TARGET, "settings: watching failed: {}", event.error().text());
        return;
    }
    if (event->change == ulvo_platform::watch::Change::Overflow || event->path.filename() == settings_file.filename())
        (void)touched.send(FileTouched {});
}

}

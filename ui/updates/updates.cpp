/*
 * Takes a newer release from check to install: a check puts an offer into the Updates entity, the
 * banner starts the download, and the finished file waits there until the app quits. The stage
 * moves from Offered to Fetching to Fetched, and a failed download sets it back to Offered.
 * Fetches and downloads run on the background executor and hold the shared Service and plain
 * copies, while foreground tasks bring their results into Updates through a weak handle. The
 * launch function must have set the GlobalUpdates global before the functions that take just the
 * App find anything to work on; without it they do nothing.
 */
#include "ui/updates/updates.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/channel.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "components/shell/update.h"
#include "framework/app/async_context.h"
#include "platform/env/env.h"
#include "platform/logging/logging.h"
#include "platform/process.h"
#include "platform/storage/folders.h"
#include "platform/update/download.h"
#include "platform/update/install.h"
#include "ui/commands/actions.h"
#include "ui/opening/arrival.h"
#include "ui/quit.h"
#include "ui/settings/current.h"
#include "ui/updates/launch_check.h"

#ifndef ULVO_UPDATE_FEED
#define ULVO_UPDATE_FEED ""
#endif

namespace ulvo_ui::updates {

namespace {

namespace fs = std::filesystem;
using ulvo_platform::AppKind;
using CheckResult = base::Result<std::optional<Release>>;
namespace banner = ulvo_ivra_component::shell::update;

// Each wait for the server during a download; the download as a whole takes what it takes.
constexpr auto STALL_LIMIT = std::chrono::seconds(30);
// The banner shows whole percents: a step of a thousandth keeps it within a tenth of a percent of
// the bytes while a large download sends a thousand values, not one per piece.
constexpr float PROGRESS_STEP = 0.001f;
// How often at most the banner's progress moves: three quarters of a 60 Hz display's frame, so a
// display shows about one value a frame and a frame that comes a little early still finds the
// newest one applied.
constexpr auto PROGRESS_PACE = std::chrono::microseconds(12'500);

std::string version_of(Release const& release) { return release.version.text(); }

// The service comes by value, so the coroutine's frame keeps it alive for as long as the fetch
// runs on the background executor.
ivra::Task<CheckResult> fetch_job(std::shared_ptr<Service const> service, AppKind kind)
{
    co_return service->fetch(kind);
}

// Foreground half of a check: it waits for the background job, then hands the result to
// apply_check. The weak handle means a pending check does not keep the state alive.
ivra::Task<void> apply_when_fetched(ivra::Task<CheckResult> job, bool manual, ivra::WeakEntity<Updates> weak, ivra::AsyncContext cx)
{
    auto result = co_await std::move(job);
    // The app can go away while the job is awaited, so this is tested before the context is used
    // again.
    if (cx.app().expired())
        co_return;
    // A state that is gone shows nothing.
    (void)cx.update_entity(weak, [&](Updates& updates, ivra::Context<Updates>& context) { apply_check(updates, manual, result, context); });
}

// The download's progress on its way to the main thread, which applies about one value a frame:
// while it waits out the pace, a value sent wakes nobody; the end always does.
struct ProgressWake {
    std::shared_ptr<opening::Arrival> arrival = std::make_shared<opening::Arrival>();
    // Atomic because the waker reads it when a value is sent from the background job, while
    // follow_download writes it on the main thread.
    std::atomic<bool> quiet { false };
    // Main thread only: a timer will raise the arrival.
    bool timed = false;
};

// Runs the blocking download on the background executor and wakes the follower once the channel
// has closed.
ivra::Task<base::Result<fs::path>> download_job(std::shared_ptr<Service const> service, Release release, AppKind kind, base::Sender<float> sender,
    std::shared_ptr<ProgressWake> wake)
{
    // The sender goes with the download's end, so the channel closes before the result is taken.
    auto result = [&] {
        // Moved into a local of the inner lambda so that it dies when the lambda returns. Left as
        // a coroutine parameter it would live as long as the frame, and the follower could be
        // woken while the channel still looked open.
        auto held = std::move(sender);
        return service->download(release, kind, [&held](float progress) { return held.send(progress); });
    }();
    // Raised directly, past the waker and its quiet flag, so that a follower waiting out the pace
    // learns of the end at once.
    wake->arrival->raise();
    co_return result;
}

// Ends one pace wait. The shared pointer lets the timer outlive the follower, which may have
// finished by the time it fires.
ivra::Task<void> raise_after(ivra::Timer timer, std::shared_ptr<ProgressWake> wake)
{
    co_await std::move(timer);
    // Cleared before the raise, so the follower can start a new timer the next time it has to
    // wait.
    wake->timed = false;
    wake->arrival->raise();
}

// Loops on the foreground executor: it applies the newest progress, waits for the next arrival,
// and after the channel has closed takes the job's result to finish_download.
ivra::Task<void> follow_download(std::shared_ptr<base::Receiver<float>> progress, std::shared_ptr<ProgressWake> wake, ivra::Task<base::Result<fs::path>> job,
    Release release, ivra::WeakEntity<Updates> weak, ivra::AsyncContext cx)
{
    auto& arrival = *wake->arrival;
    std::optional<ivra::platform::Instant> applied_at;
    for (;;) {
        // Read before the values are drained. If the channel closes just after this, the loop goes
        // round once more, so the last value sent is still picked up.
        bool closed = progress->disconnected();
        // A display shows one value a frame: the values of a fast download that come within the
        // pace of the last one applied wait, unwoken, for the pace to pass.
        auto now = cx.foreground_executor().now();
        // The first value has no applied_at and shows at once. After that, with a value applied at
        // 0 ms and a wake at 4 ms, the timer is set for the remaining 8.5 ms. A closed channel
        // skips the wait.
        if (!closed && applied_at && now - *applied_at < PROGRESS_PACE) {
            wake->quiet = true;
            // The exchange keeps one timer outstanding at a time, even when the wait below ends
            // early and the loop comes back here.
            if (!std::exchange(wake->timed, true))
                cx.foreground_executor().spawn(raise_after(cx.foreground_executor().timer(*applied_at + PROGRESS_PACE - now), wake)).detach();
            co_await arrival.wait();
            wake->quiet = false;
            continue;
        }
        // Only the newest value waiting counts: the ones before it would be drawn over at once.
        std::optional<float> newest;
        // Empties the channel and keeps the last value: with 0.10, 0.11 and 0.12 waiting, 0.12
        // alone is applied.
        while (auto value = progress->try_recv())
            newest = *value;
        // A wake can come with nothing to read, as when the channel closes or a timer fires; then
        // nothing is redrawn.
        if (newest) {
            if (cx.app().expired())
                co_return;
            auto applied = cx.update_entity(weak, [&](Updates& updates, ivra::Context<Updates>& context) {
                // A stage other than Fetching leaves the value unapplied but keeps the loop going;
                // it is the failed update below that ends it.
                auto* fetching = std::get_if<Fetching>(&updates.stage);
                if (!updates.offer || !fetching)
                    return;
                fetching->progress = *newest;
                context.notify();
            });
            if (!applied)
                co_return;
            // Takes the time read at the top of this pass, so the pace counts from there.
            applied_at = now;
        }
        // Tested after the drain, so values sent before the close are shown first.
        if (closed)
            break;
        co_await arrival.wait();
    }
    auto result = co_await std::move(job);
    if (cx.app().expired())
        co_return;
    (void)cx.update_entity(weak, [&](Updates& updates, ivra::Context<Updates>& context) { finish_download(updates, release, result, context); });
}

// Runs work on the state if it still exists and does nothing otherwise. The banner's handlers and
// the quit callback go through here because they hold weak handles.
template<typename F>
void on_entity(ivra::WeakEntity<Updates> const& weak, ivra::App& app, F&& work)
{
    if (auto alive = weak.upgrade())
        app.update_entity(*alive, std::forward<F>(work));
}

// Adapts a handler that needs just the App to the banner's click type, dropping the event and the
// window.
banner::BannerClick click(std::function<void(ivra::App&)> handler)
{
    return std::make_shared<std::function<void(ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App&)> const>(
        [handler = std::move(handler)](ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App& app) { handler(app); });
}

// Standard error of the install copy: appended to this run's log, or nowhere without one.
base::Result<void> start_install_copy(std::vector<std::string> const& argv)
{
    // Owns the descriptor until this function returns, so it stays open across the start below and
    // is closed on every way out.
    base::UniqueFd log;
    if (auto file = ulvo_platform::logging::log_file()) {
        // Without O_CREAT the log must already exist. O_APPEND makes each write land at the
        // current end, so two processes writing to it do not overwrite each other.
        log = base::UniqueFd(::open(file->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
        // A log that is named but cannot be opened fails the whole start; having no log file at
        // all does not.
        if (log.get() < 0)
            return base::Error::from_errno(errno, fmt::format("cannot append to {}", file->native()));
    }
    TRY(ulvo_platform::process::start_detached_quiet(argv, log.get() < 0 ? std::nullopt : std::optional<int>(log.get())));
    return {};
}

// Clears the updates folder, downloads into it and returns the saved file's path. An earlier
// download and any failed.txt go with the old folder; the launch has read that note by then.
base::Result<fs::path> download_into_data_folder(Release const& release, AppKind kind, ProgressSink const& sink, ulvo_platform::update::ClientOptions const& options)
{
    auto data = TRY(ulvo_platform::storage::app_dir(kind));
    auto folder = data / "updates";
    std::error_code error;
    // A link in its place goes, not what it points to.
    fs::remove_all(folder, error);
    // A folder that does not exist is no error for remove_all, so a first download passes here.
    if (error)
        return base::Error::from_errno(error.value(), fmt::format("cannot remove {}", folder.native()));
    TRY(ulvo_platform::storage::create_dirs(folder));
    std::atomic<bool> stop { false };
    // Below any real fraction, so the first report is sent even when it is 0.
    float sent = -1;
    auto progress = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
        // An unknown or zero total gives 0, which also avoids dividing by zero.
        float fraction = total && *total ? float(double(bytes) / double(*total)) : 0.0f;
        // With 0.25 sent of 1,000,000 bytes, 250,500 bytes is a change of 0.0005 and is skipped,
        // while 252,000 bytes gets through. The full 1.0 passes however small its step.
        if (sent >= 0 && std::fabs(fraction - sent) < PROGRESS_STEP && fraction < 1.0f)
            return;
        // Keeps a repeated 1.0, which the test above lets through, from being sent twice.
        if (fraction == sent)
            return;
        // Remembered only when the sink took the value; after a refusal the next report is still
        // measured against the last accepted one.
        if (sink(fraction))
            sent = fraction;
    };
    // Two outcomes besides success: TRY passes an error on as it is, and an empty result becomes
    // the Interrupted error below.
    auto saved = TRY(ulvo_platform::update::download(release, folder, stop, STALL_LIMIT, progress, options));
    if (!saved)
        return base::Error(base::ErrorKind::Interrupted, "the download stopped");
    // The download hashed every byte as it wrote it and named the file only once the digest
    // matched; a second read of the whole file would prove nothing more.
    return *saved;
}

// Counts as off while no settings are loaded into the app.
bool check_updates_on(ivra::App& app)
{
    return app.has_global<settings::Current>() && app.global<settings::Current>().shared.check_updates;
}

// Reads and deletes the note in failed.txt, so it is reported once. A missing folder or file just
// means there is no note.
std::optional<std::string> read_failure_note(AppKind kind)
{
    auto data = ulvo_platform::storage::app_dir(kind);
    if (!data)
        return std::nullopt;
    auto path = *data / "updates" / "failed.txt";
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK keeps the open from
    // hanging the launch if a FIFO stands there.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return std::nullopt;
    // Caps the note at 4096 bytes. A character cut in two at that limit is dealt with by the lossy
    // conversion at the end.
    std::string text(4096, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        auto n = ::read(fd.get(), text.data() + got, text.size() - got);
        // A read interrupted by a signal is tried again; end of file or another error stops the
        // loop and keeps what was read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    text.resize(got);
    std::error_code ignored;
    // A failed removal is ignored: the text is still returned, and the next launch would find the
    // note again.
    fs::remove(path, ignored);
    return base::from_utf8_lossy(text);
}

}

// Compares the version, the address and the digest, so a release published again under the same
// version with another file counts as different.
bool same_release(Release const& a, Release const& b)
{
    return a.version == b.version && a.url == b.url && a.sha256 == b.sha256;
}

std::string stage_text(Stage const& stage)
{
    if (auto const* fetching = std::get_if<Fetching>(&stage))
        return fmt::format("Fetching({})", fetching->progress);
    if (auto const* fetched = std::get_if<Fetched>(&stage))
        return fmt::format("Fetched({})", fetched->path.native());
    return "Offered";
}

// Both lambdas copy the options, so the service does not depend on the caller's argument staying
// alive.
Service platform_service(ulvo_platform::update::ClientOptions options)
{
    Service service;
    service.fetch = [options](AppKind kind) { return fetch_manifest(kind, options); };
    service.download = [options](Release const& release, AppKind kind, ProgressSink const& sink) { return download_into_data_folder(release, kind, sink, options); };
    service.executable = ulvo_platform::update::running_executable;
    service.start = start_install_copy;
    service.can_install = ulvo_platform::update::CAN_INSTALL;
    return service;
}

base::Result<std::string> manifest_address(AppKind kind, ulvo_platform::update::ClientOptions const& options)
{
    // A non-empty variable wins over the built-in feed and is returned as it stands; a variable
    // set to nothing counts as unset.
    if (auto address = ulvo_platform::env::text_var("ULVO_UPDATE_MANIFEST"); address && !address->empty())
        return *address;
    std::string feed = ULVO_UPDATE_FEED;
    if (feed.empty())
        return base::Error(base::ErrorKind::Unsupported, "this build names no release feed");
    // The manifest's file name comes from the app kind: a program name of "abc" asks for
    // "abc.json".
    return ulvo_platform::update::manifest_location(feed, fmt::format("{}.json", ulvo_platform::program_name(kind)), options);
}

base::Result<std::optional<Release>> fetch_manifest(AppKind kind, ulvo_platform::update::ClientOptions const& options)
{
    auto address = TRY(manifest_address(kind, options));
    auto version = ulvo_platform::update::Version::parse(BUILD_VERSION);
    // A version that does not parse is a mistake in the build rather than a failed check, so it
    // ends the program instead of returning an error.
    if (!version)
        base::fatal("the build's version is a semantic version");
    return ulvo_platform::update::check(*version, address, options);
}

void check_for_update(Updates& updates, bool manual, ivra::Context<Updates>& cx)
{
    // Once a download has started or finished, a new check could replace the offer beneath it. In
    // the Offered stage another check may still run.
    if (updates.offer && !std::holds_alternative<Offered>(updates.stage)) {
        LOG_INFO(TARGET, "update: a release is already on its way");
        // Someone who asks by hand gets the dismissed banner back, since it already holds the
        // answer.
        if (manual) {
            updates.dismissed = false;
            cx.notify();
        }
        return;
    }
    auto& app = cx.app();
    auto job = app.background_executor().spawn(fetch_job(updates.service, updates.app_kind));
    app.foreground_executor().spawn(apply_when_fetched(std::move(job), manual, cx.weak_entity(), app.to_async())).detach();
}

// Settles a finished check: an error, no newer release, or a release to offer. For the first two a
// manual check answers with an event, while the launch check just logs.
void apply_check(Updates& updates, bool manual, base::Result<std::optional<Release>> const& result, ivra::Context<Updates>& cx)
{
    if (!result) {
        if (manual)
            cx.emit(UpdatesEvent { result.error().text() });
        else
            LOG_WARN(TARGET, "update: the launch check failed: {}", result.error().text());
        return;
    }
    if (!*result) {
        // An event without text tells listeners that the check worked and found nothing newer.
        if (manual)
            cx.emit(UpdatesEvent {});
        else
            LOG_INFO(TARGET, "update: nothing newer at launch");
        return;
    }
    auto const& release = **result;
    // Tested again although check_for_update did so, because a download may have started while the
    // fetch was running.
    if (updates.offer && !std::holds_alternative<Offered>(updates.stage)) {
        LOG_INFO(TARGET, "update: {} waits; a release is already on its way", version_of(release));
        return;
    }
    updates.offer = release;
    updates.stage = Offered {};
    // A found release brings the banner back even if an earlier offer was dismissed.
    updates.dismissed = false;
    cx.notify();
}

void check_now(ivra::App& app)
{
    // The global is missing when the launch function returned early, as for a dev build; the
    // action then does nothing.
    if (!app.has_global<GlobalUpdates>())
        return;
    auto entity = app.global<GlobalUpdates>().entity;
    app.update_entity(entity, [](Updates& updates, ivra::Context<Updates>& cx) { check_for_update(updates, true, cx); });
}

void on_check_for_updates(ivra::App& app)
{
    app.on_action<office::CheckForUpdates>([](office::CheckForUpdates const&, ivra::App& app) { check_now(app); });
}

// The handlers hold weak handles and look the state up again on click, so one from an older render
// acts on the current stage.
BannerHandlers banner_handlers(Updates const& updates, ivra::WeakEntity<Updates> const& weak)
{
    BannerHandlers handlers;
    handlers.dismiss = [weak](ivra::App& app) {
        on_entity(weak, app, [](Updates& updates, ivra::Context<Updates>& cx) {
            updates.dismissed = true;
            cx.notify();
        });
    };
    // Set in every stage; download_release itself ignores a click outside the Offered stage.
    handlers.download = [weak](ivra::App& app) { on_entity(weak, app, [](Updates& updates, ivra::Context<Updates>& cx) { download_release(updates, cx); }); };
    // Restart is offered only with a finished file and a service that can install it; otherwise
    // the optional stays empty and render adds no restart button.
    if (std::holds_alternative<Fetched>(updates.stage) && updates.service && updates.service->can_install)
        handlers.restart = [weak](ivra::App& app) { on_entity(weak, app, [](Updates& updates, ivra::Context<Updates>& cx) { install_and_quit(updates, cx); }); };
    return handlers;
}

ivra::ElementBox Updates::render(ivra::Window& window, ivra::Context<Updates>& cx)
{
    // Dismissing hides the banner alone; a running download goes on and keeps its stage.
    if (!offer || dismissed)
        return ivra::ElementBox::make(ivra::Empty {});
    banner::UpdateBannerState state = banner::Available {};
    if (auto const* fetching = std::get_if<Fetching>(&stage))
        state = banner::Downloading { fetching->progress };
    else if (std::holds_alternative<Fetched>(stage))
        state = banner::Ready {};
    auto handlers = banner_handlers(*this, cx.weak_entity());
    auto shown = banner::UpdateBanner(state, ivra::ElementId::name(ivra::SharedString::from_static("update-banner")), ivra::SharedString(version_of(*offer)))
                     .on_dismiss(click(std::move(handlers.dismiss)))
                     .on_download(click(std::move(handlers.download)));
    if (handlers.restart)
        return std::move(shown).on_restart(click(std::move(*handlers.restart))).render(window, cx.app());
    return std::move(shown).render(window, cx.app());
}

void download_release(Updates& updates, ivra::Context<Updates>& cx)
{
    // A second click finds the stage at Fetching and returns, so one offer does not start two
    // downloads.
    if (!updates.offer || !std::holds_alternative<Offered>(updates.stage))
        return;
    updates.stage = Fetching { 0 };
    cx.notify();
    auto [sender, receiver] = base::channel<float>();
    auto progress = std::make_shared<base::Receiver<float>>(std::move(receiver));
    auto wake = std::make_shared<ProgressWake>();
    // Set before the sender goes to the background job, so no value is sent without a waker. The
    // weak pointer keeps the waker from holding the wake state alive.
    progress->set_waker([raise = wake->arrival->raiser(), weak = std::weak_ptr<ProgressWake>(wake)] {
        if (auto held = weak.lock(); held && !held->quiet)
            raise();
    });
    auto& app = cx.app();
    // The job and its follower each get their own copy of the release, which finish_download later
    // compares with the current offer.
    auto job = app.background_executor().spawn(download_job(updates.service, *updates.offer, updates.app_kind, std::move(sender), wake));
    app.foreground_executor().spawn(follow_download(std::move(progress), std::move(wake), std::move(job), *updates.offer, cx.weak_entity(), app.to_async())).detach();
}

void finish_download(Updates& updates, Release const& release, base::Result<fs::path> const& result, ivra::Context<Updates>& cx)
{
    if (!updates.offer || !same_release(*updates.offer, release)) {
        LOG_WARN(TARGET, "update: a download for another release was dropped");
        return;
    }
    // After a failure the banner goes back to offering the release, so the download can be tried
    // again.
    if (result)
        updates.stage = Fetched { *result };
    else
        updates.stage = Offered {};
    LOG_INFO(TARGET, "update: {} is {}", version_of(release), stage_text(updates.stage));
    // A failure is emitted whether the release came from a launch check or a manual one, since the
    // download itself was asked for.
    if (!result)
        cx.emit(UpdatesEvent { result.error().text() });
    else if (!updates.service->can_install)
        LOG_INFO(TARGET, "update: {} is ready in {}; this build cannot install it", version_of(release), result->native());
    cx.notify();
}

void install_and_quit(Updates& updates, ivra::Context<Updates>& cx)
{
    auto const* fetched = std::get_if<Fetched>(&updates.stage);
    if (!updates.offer || !fetched)
        return;
    // Just notes the file; install_at_quit starts the installer from the app's quit callback.
    updates.install_at_quit = fetched->path;
    // The quit closes the documents first, outside this update.
    cx.app().defer([](ivra::AppRef app) { request_quit(app); });
}

// Forgets the pending install when a quit does not go through; otherwise a later, ordinary quit
// would install. The stage stays Fetched, so a restart can be asked for again.
void quit_stopped(ivra::App& app)
{
    if (!app.has_global<GlobalUpdates>())
        return;
    auto entity = app.global<GlobalUpdates>().entity;
    app.update_entity(entity, [](Updates& updates, ivra::Context<Updates>&) {
        if (std::exchange(updates.install_at_quit, std::nullopt))
            LOG_INFO(TARGET, "update: the quit stopped; nothing installs");
    });
}

// Called on every quit, but acts only when install_and_quit has left a path. Failures are logged
// and do not hold up the quit.
void install_at_quit(Updates& updates, ivra::App&)
{
    // Takes the path out, so a second call finds nothing and cannot start another installer.
    auto staged = std::exchange(updates.install_at_quit, std::nullopt);
    if (!staged)
        return;
    auto executable = updates.service->executable();
    if (!executable) {
        LOG_ERROR(TARGET, "update: the installer did not start: {}", executable.error().text());
        return;
    }
    auto started = updates.service->start(install_command(*executable, *staged, updates.app_folder, ::getpid()));
    if (!started) {
        LOG_ERROR(TARGET, "update: the installer did not start: {}", started.error().text());
        return;
    }
    LOG_INFO(TARGET, "update: installs after this quit");
}

// Hands the note out once; later calls get nullopt, as does an app without the updates global.
std::optional<std::string> take_failure_note(ivra::App& app)
{
    if (!app.has_global<GlobalUpdates>())
        return std::nullopt;
    auto entity = app.global<GlobalUpdates>().entity;
    return app.update_entity(entity, [](Updates& updates, ivra::Context<Updates>&) { return std::exchange(updates.failure_note, std::nullopt); });
}

// Builds an argument list rather than a shell line, so paths with spaces stay whole. The order is
// fixed: flag, staged file, app folder, then the quitting process's id in decimal, such as "4321".
std::vector<std::string> install_command(fs::path const& executable, fs::path const& staged, fs::path const& app_folder, pid_t quitting)
{
    return { executable.native(), "--ulvo-install-update", staged.native(), app_folder.native(), std::to_string(quitting) };
}

// Sets up the state for an installed app and starts the launch check. The two early returns leave
// no global, which turns the manual check off as well.
void launch_update_check(AppKind kind, ivra::App& app, fs::path const& executable, std::shared_ptr<Service const> service)
{
    auto bundle = ulvo_platform::update::bundle_of(executable);
    if (!bundle) {
        LOG_INFO(TARGET, "update: a dev build; no check");
        return;
    }
    if (ulvo_platform::update::is_package_managed(executable)) {
        LOG_INFO(TARGET, "update: the package manager updates this app");
        return;
    }
    // Read before any download can start, because a download empties the folder that holds the
    // note.
    auto note = read_failure_note(kind);
    auto entity = app.new_entity<Updates>([&](auto&) {
        Updates updates;
        updates.app_folder = *bundle;
        updates.failure_note = std::move(note);
        updates.app_kind = kind;
        updates.service = std::move(service);
        return updates;
    });
    // The weak handle keeps the quit callback from holding the state alive, and the ready task
    // gives the quit nothing to wait for.
    app.on_app_quit([weak = entity.downgrade()](ivra::App& app) {
           on_entity(weak, app, [](Updates& updates, ivra::Context<Updates>& cx) { install_at_quit(updates, cx.app()); });
           return ivra::Task<void>::ready();
       })
        .detach();
    // Set whatever the setting says, so a check by hand still works when launch checks are off.
    app.set_global(GlobalUpdates { entity });
    if (check_updates_on(app))
        app.update_entity(entity, [](Updates& updates, ivra::Context<Updates>& cx) { check_for_update(updates, false, cx); });
    else
        LOG_INFO(TARGET, "update: no check at launch; it is off in settings");
}

void launch_update_check(AppKind kind, ivra::App& app)
{
    auto executable = ulvo_platform::update::running_executable();
    if (!executable) {
        LOG_WARN(TARGET, "update: the running app is not found: {}", executable.error().text());
        return;
    }
    launch_update_check(kind, app, *executable, std::make_shared<Service const>(platform_service()));
}

}

#include "table/run.h"

#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/text/import.h"
#include "components/actions/actions.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "framework/app/application.h"
#include "framework/app/async_context.h"
#include "framework/platform/desktop.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/client/handover.h"
#include "lok/client/lok_client.h"
#include "lok/view/actions.h"
#include "lok/view/lok_view.h"
#include "lok/view/signal.h"
#include "office/lib/query.h"
#include "office/lok/engine.h"
#include "office/open/open.h"
#include "office/recovery/window.h"
#include "platform/env/env.h"
#include "platform/instance/instance.h"
#include "platform/logging/logging.h"
#include "platform/startup/startup.h"
#include "platform/storage/stored.h"
#include "table/actions/actions.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/profile.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/opening/opening.h"
#include "ui/run/launch_arguments.h"
#include "ui/run/smoke.h"
#include "ui/run/stalls.h"
#include "ui/run/window_options.h"
#include "ui/settings/current.h"
#include "ui/settings/frame.h"
#include "ui/settings/window.h"
#include "ui/shell/root.h"
#include "ui/theme/theme.h"
#include "ui/updates/install_mode.h"
#include "ui/updates/launch_check.h"
#include "ui/updates/updates.h"

namespace ulvo_table {

namespace {

namespace fs = std::filesystem;
using ulvo_lok::client::SharedClient;
using ulvo_platform::AppKind;

constexpr char const* TARGET = "ulvo_table::book";
constexpr AppKind KIND = AppKind::UlvoTable;

// What the engine start hands the window: the worker and its work folders (when it started) and
// the first file opened, or why there is neither.
struct Opening {
    std::optional<ulvo_office::lok::Begun> begun;
    std::optional<base::Result<ulvo_office::open::EngineOpened>> first;
    std::optional<base::Error> failure;
};

// With the worker the program's start handed over, or one of its own. The window's App takes the
// worker from `begun` as soon as it is there; the engine's check runs here, and then the first file
// opens, before the window's own work.
Opening start_engine(std::optional<fs::path> const& file, ulvo_office::lok::StartOptions options, ulvo_lok::protocol::Wanted wanted,
    std::promise<base::Result<ulvo_office::lok::Begun>>& begun)
{
    Opening opening;
    auto started = ulvo_office::lok::begin_engine(KIND, options);
    begun.set_value(started);
    if (!started) {
        opening.failure = started.error();
        return opening;
    }
    opening.begun = *started;
    {
        auto client = started->worker->lock();
        if (auto checked = client->engine_check(); !checked) {
            opening.failure = base::Error::other(fmt::format("the document engine did not start: {}", checked.error().text()));
            return opening;
        }
    }
    if (file) {
        // The window registers the file and names its tab; the engine's part needs neither.
        ulvo_office::OpenSource source { ulvo_office::OpenSource::File { *file, {}, 0 } };
        opening.first = ulvo_office::open::engine_open(started->worker, ulvo_office::open::table_profile(), source, wanted);
    }
    return opening;
}

void end_worker(SharedClient const& client)
{
    if (!client)
        return;
    auto held = client->lock();
    if (auto down = held->shutdown(); !down)
        LOG_WARN(TARGET, "table: the worker did not end cleanly: {}", down.error().text());
}

// A file the user named that the engine cannot open ends the start with the reason, said with the
// file it is about: the user may have named several.
std::string refusal(fs::path const& file, base::Error const& error)
{
    return fmt::format("{} cannot be opened: {}", file.string(), error.text());
}

// Ended from outside (Ctrl+C in a terminal, the session's end, `kill`), the program shuts down as
// when its window closes: the worker is ended and the engine's profile folder goes. The signals are
// blocked from the start, so every thread started later has them blocked too, and one thread of
// its own takes them and raises `ended`.
class EndSignals {
public:
    EndSignals()
    {
        m_set = end_signals();
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        std::thread([set = m_set, raise = ended->raiser()] {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0)
                return;
            LOG_INFO(TARGET, "table: ending on {}", sigabbrev_np(signal) ? sigabbrev_np(signal) : "a signal");
            raise();
        }).detach();
    }
    EndSignals(EndSignals const&) = delete;
    EndSignals& operator=(EndSignals const&) = delete;

    std::shared_ptr<ulvo_lok::view::Signal> ended { std::make_shared<ulvo_lok::view::Signal>() };

private:
    sigset_t m_set;
};

ivra::Task<void> quit_when_ended(std::shared_ptr<ulvo_lok::view::Signal> ended, ivra::AsyncContext cx)
{
    co_await ended->wait();
    cx.update([](ivra::App& app) { app.quit(); });
}

// The first file into its tab once the engine has opened it, or the end of the event loop with the
// reason. The engine's start raises `opened` once its answer is in, and this task on the main
// thread wakes from that: a thread of the background executor that waited for the answer cost
// another thread's wake-up (0.2-1.7 ms, now 0.06-0.11) before the document's first requests.
ivra::Task<void> show_when_open(std::shared_future<Opening> opening, std::shared_ptr<ulvo_lok::view::Signal> opened, std::optional<std::string>* failure,
    std::optional<ulvo_office::open::EarlyOpen> first, ivra::WeakEntity<book::Book> window, ivra::AsyncContext cx)
{
    while (opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        co_await opened->wait();
    Opening const& started = opening.get();
    if (started.failure) {
        *failure = started.failure->text();
        cx.update([](ivra::App& app) { app.quit(); });
        co_return;
    }
    if (started.first && !*started.first) {
        *failure = started.first->error().text();
        cx.update([](ivra::App& app) { app.quit(); });
        co_return;
    }
    if (first && started.first) {
        auto delivered = ulvo_office::update_in_window(window, cx, [&](book::Book& state, ivra::Window& shown, ivra::Context<book::Book>& context) {
            ulvo_office::open::finish_early_open(state, std::move(*first), std::move(*started.first), shown, context);
        });
        if (!delivered)
            LOG_INFO(TARGET, "table: the first file opened after its window: {}", delivered.error().text());
    } else if (started.first) {
        (void)cx.update_entity(window, [&](book::Book& state, ivra::Context<book::Book>& context) {
            ulvo_office::open::drop_refused_early_open(state.office, *started.first, context.app());
        });
    }
}

}

// This copy's door for later launches: the one the program's start kept across its exec, else the
// lock taken here; none when another copy runs and took the files.
std::optional<ulvo_platform::instance::door::Door> single_instance(std::vector<std::string> const& paths)
{
    auto adopted = ulvo_platform::instance::adopt_lock(KIND);
    if (!adopted)
        ulvo_platform::startup::fail(KIND, fmt::format("the door for other copies did not open: {}", adopted.error().text()));
    if (*adopted)
        return std::move(*adopted);
    auto taken = ulvo_platform::instance::take_lock(KIND, ulvo_platform::instance::door::Paths(paths.begin(), paths.end()));
    if (!taken)
        ulvo_platform::startup::fail(KIND, taken.error().text());
    if (!*taken)
        return std::nullopt;
    remove_stale_profiles();
    return std::move(**taken);
}

int run(std::span<char const* const> argv, ulvo_lok::protocol::Wanted wanted)
{
    // A copy started by a quitting one to install an update does only that.
    if (auto status = ulvo_ui::updates::install_mode(KIND, argv))
        return *status;
    ulvo_ui::commands::register_actions();
    ulvo_table::actions::register_actions();
    EndSignals signals;
    auto paths = ulvo_ui::run::launch_arguments(argv);
    if (!paths)
        ulvo_platform::startup::fail(KIND, fmt::format("a launch argument has no place: {}", paths.error().text()));
    auto door = single_instance(*paths);
    if (!door)
        return 0;
    auto listener = ulvo_ui::opening::start_open_listener(*paths, std::move(door));
    if (!listener)
        ulvo_platform::startup::fail(KIND, fmt::format("the door for other copies did not open: {}", listener.error().text()));
    if (auto started = ulvo_platform::logging::start(KIND); !started)
        std::fprintf(stderr, "ulvo-table: no log file: %s\n", started.error().text().c_str());
    // Before the engine's and the window's threads start: it changes the environment.
    auto handed = ulvo_lok::client::take_over();
    ulvo_platform::startup::install_panic_hook(KIND);
    auto profile_root = handed ? base::Result<fs::path>(handed->profile.parent_path()) : make_profile_root();
    if (!profile_root)
        ulvo_platform::startup::fail(KIND, profile_root.error().text());
    auto root = *profile_root;
    // The first file opens with the engine's start; named none, the program starts with a new
    // document, made once the window knows the user's language.
    // A text file is read by the window for its import dialog instead.
    std::optional<fs::path> file;
    if (!paths->empty() && !base::text::is_text_file(paths->front()))
        file = fs::path(paths->front());
    // The worker starts while the window opens (or started before, with the program); the window
    // shows the document once it is there.
    std::promise<Opening> promised;
    std::shared_future<Opening> opening = promised.get_future().share();
    std::promise<base::Result<ulvo_office::lok::Begun>> begun_promise;
    auto begun = begun_promise.get_future();
    auto engine_opened = std::make_shared<ulvo_lok::view::Signal>();
    std::jthread engine_start([promised = std::move(promised), begun = std::move(begun_promise), raise = engine_opened->raiser(), file,
                                  options = ulvo_office::lok::StartOptions { root / "profile", std::move(handed) }, wanted]() mutable {
        promised.set_value(start_engine(file, std::move(options), wanted, begun));
        raise();
    });
    auto worker_of = [](Opening const& started) { return started.begun ? started.begun->worker : SharedClient(); };
    auto give_up = [&](SharedClient const& client, std::string const& message) {
        end_worker(client);
        remove_profile(root);
        ulvo_platform::startup::fail(KIND, message);
    };

    auto connected = ivra::platform::connect_desktop();
    if (!connected)
        give_up(worker_of(opening.get()), connected.error().text());
    std::shared_ptr<ivra::platform::Platform> platform = std::move(*connected);
    ulvo_ivra_component::register_actions();
    ulvo_lok::view::register_actions();
    auto smoke = ulvo_ui::run::smoke_mode();
    ivra::Application application(platform);
    application.on_open_urls([open = listener->open_sender](std::vector<std::string> urls) { ulvo_ui::opening::open_system_urls(open, urls); });
    std::optional<std::string> failure;
    std::move(application).run([&](ivra::App& app) {
        app.set_global(ulvo_ui::opening::Asked { std::move(listener->open_receiver) });
        // The component library's files, fonts, theme and key tables, before the program's own keys,
        // which are bound after them. Without them the document still works: the failure is logged.
        app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
        if (auto components = ulvo_ivra_component::init(app); !components)
            LOG_ERROR("table", "the component library did not start: {}", components.error().text());
        ulvo_ui::settings::settings_init(KIND, app);
        // The recovery copies the user asked to clear go before anything reads them.
        if (auto cleared = ulvo_platform::storage::clear_marked(KIND); !cleared) {
            failure = fmt::format("the data you asked to clear could not be deleted, so it is not opened; the next start tries again: {}", cleared.error().text());
            app.quit();
            return;
        }
        // The worker is there within the process start; the window does not wait for its check.
        auto started = begun.get();
        if (!started) {
            failure = started.error().text();
            app.quit();
            return;
        }
        auto engine = ulvo_office::lok::attach_engine(KIND, app, std::move(*started));
        ulvo_ui::theme::init_theme(app);
        ulvo_ui::i18n::choose_locale(app, { i18n::en_us(), i18n::zh_cn() });
        ulvo_ui::updates::launch_update_check(KIND, app);
        ulvo_ui::updates::on_check_for_updates(app);
        ulvo_ui::commands::bind_keys(app);
        ulvo_ui::commands::on_quit(app);
        ulvo_ui::run::on_open_settings(KIND, app);
        ulvo_lok::view::LokView::bind_keys(app);
        auto options = ulvo_ui::run::window_options(KIND, app, 1100, 720);
        if (auto frame = ulvo_ui::settings::frame::load_frame(KIND, app))
            options.bounds = *frame;
        ulvo_ui::run::apply_smoke(options, smoke);
        std::optional<ivra::Entity<book::Book>> window_state;
        std::vector<ulvo_ui::opening::Path> launched;
        auto opened = app.open_window<ulvo_ui::shell::root::Root>(std::move(options), [&](ivra::Window& window, ivra::App& app) {
            window.on_next_frame([smoke](ivra::Window&, ivra::App& app) {
                ulvo_platform::startup::first_frame_drawn();
                if (smoke != ulvo_ui::run::SmokeMode::Ready)
                    return;
                std::printf("ready %s\n", std::string(ulvo_platform::display_name(KIND)).c_str());
                std::fflush(stdout);
                app.quit();
            });
            ulvo_ui::theme::follow_system_appearance(window);
            ulvo_ui::settings::frame::track_window(KIND, window, app);
            auto built = book::build_window(ulvo_office::Office::create(engine.worker, engine.work_root, app), wanted, window, app);
            window_state = built.book;
            book::start_recovery(built.book, app);
            launched = ulvo_ui::opening::launch_files(app);
            ulvo_ui::opening::on_open<book::Book>(app, built.book,
                [](book::Book& state, ulvo_ui::opening::Path path, ivra::Context<book::Book>& cx) { state.open_file(std::move(path), cx); });
            return built.root;
        });
        if (!opened) {
            failure = fmt::format("the window did not open: {}", opened.error().text());
            app.quit();
            return;
        }
        // The first file is opening already; the others, and a new document when there is none,
        // follow in order.
        std::optional<ulvo_office::open::EarlyOpen> first;
        app.update_entity(*window_state, [&](book::Book& state, ivra::Context<book::Book>& cx) {
            if (file) {
                first = state.expect_first(*file, cx);
                for (std::size_t i = 1; i < launched.size(); ++i)
                    state.open_file(launched[i], cx);
            } else if (!launched.empty()) {
                for (auto const& path : launched)
                    state.open_file(path, cx);
            } else if (!ulvo_office::recover::bringing_work_back(state.office)) {
                // A start that brings back a crashed run's work shows that: an empty document
                // beside it took the engine first (its load and tiles, 100-150 ms) and stood in
                // the strip beside the user's work. One comes should nothing come back.
                state.new_document(cx);
            }
        });
        ulvo_ui::opening::pump_hand_overs(std::move(listener->hand_overs), listener->open_sender, *opened, app);
        // Only the spreadsheet window's end ends the program: the settings window may come and go.
        app.on_window_closed([main = opened->id()](ivra::App& app, ivra::WindowId closed) {
               if (closed == main)
                   app.quit();
           })
            .detach();
        if (ulvo_platform::env::flag_var("ULVO_STALLS") == true)
            ulvo_ui::run::watch_stalls(app);
        app.foreground_executor().spawn(quit_when_ended(signals.ended, app.to_async())).detach();
        app.foreground_executor().spawn(show_when_open(opening, engine_opened, &failure, std::move(first), window_state->downgrade(), app.to_async())).detach();
        if (smoke == ulvo_ui::run::SmokeMode::Off)
            app.activate(true);
        LOG_INFO("ulvo_ui::run", "{} window open", ulvo_platform::display_name(KIND));
    });
    // The engine start may still run when the window closed early: it is waited for and ended.
    auto const& ended = opening.get();
    auto kept = worker_of(ended);
    if (failure && file && ended.first && !*ended.first)
        failure = refusal(*file, ended.first->error());
    if (failure)
        give_up(kept, *failure);
    end_worker(kept);
    remove_profile(root);
    return 0;
}

}

#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "components/primitives/focus.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/window/window.h"
#include "office/lib/notices.h"
#include "office/lib/office_view.h"
#include "office/lib/query.h"
#include "office/lib/view_events.h"
#include "office/open/engine_step.h"
#include "office/open/source.h"

// Opening documents into tabs: a file the user named or chose, a new workbook, converted text, a
// copy brought back, a locked one once its password was typed. The engine opens it in the
// background under the worker lock; the tab appears, shown and focused, when that ends, so tabs
// appear in the order their openings finish. A failure is one "office.error.open" notice; a
// document that needs its password gets the password prompt.
//
// What the window offers the shell for opening, besides `OfficeView`: `open_file(path, cx)`,
// which sends text files to the text import and the rest to `open_path`, and
// `new_document(cx)`, which makes a blank workbook and starts it as a `Copy`.
namespace ulvo_office::open {

inline constexpr char const* OPEN_TARGET = "ulvo_office::open";

// The spreadsheet's files: the macro extensions are what the check looks for.
files::DocumentProfile const& table_profile();

// The steps of the main thread that need nothing of the window type.
namespace detail {

// Registers the file: its registry id when a new tab is to open it. Otherwise the tab that holds
// it is shown (none while that file's own opening is pending) or the registry's refusal reported.
std::optional<std::uint64_t> register_file(Office& office, std::filesystem::path const& path, ivra::App& app);
void add_pending(Office& office, std::uint64_t tab, std::filesystem::path const& path);

// What finishing an opening leaves for the window to do.
struct AskPassword {
    std::filesystem::path path;
    bool tried { false };
    bool copy { false };
};
struct Finished {
    // The new tab, shown; none when the opening failed.
    std::optional<std::uint64_t> tab;
    std::optional<AskPassword> ask;
};
// `tried`: a password came with the source (told before the step wiped it).
Finished finish_open(Office& office, std::uint64_t id, OpenSource& source, bool tried, base::Result<EngineOpened> opened, ivra::App& app);

struct OpenJob {
    explicit OpenJob(OpenSource given)
        : tried(given.password_tried())
        , source(std::move(given))
    {
    }
    OpenJob(OpenJob const&) = delete;
    OpenJob& operator=(OpenJob const&) = delete;
    // However the opening ends, delivered, dropped with its window or cancelled at quit, the next
    // one may go on.
    ~OpenJob()
    {
        if (done)
            done->raise();
    }
    bool tried;
    OpenSource source;
    std::optional<base::Result<EngineOpened>> opened;
    // The opening started before this one, which this one waits for, and this one's own turn.
    std::shared_ptr<ulvo_lok::view::Signal> before;
    std::shared_ptr<ulvo_lok::view::Signal> done;
};
// The job of an opening that starts now, its turn after every opening started before.
std::shared_ptr<OpenJob> take_turn(Office& office, OpenSource source);
// Background thread: the engine step, its outcome kept in the job.
ivra::Task<void> run_open_job(SharedClient engine, std::shared_ptr<OpenJob> job);

}

// A path as the notices and the log name it: its bytes read as UTF-8, what is not UTF-8 shown as
// the replacement character.
std::string shown_path(std::filesystem::path const& path);

// Logged ("ulvo-table: {name} did not open: {error}") and shown as the Danger "office.error.open".
void report_open_failure(Office const& office, std::string_view name, base::Error const& error, ivra::App& app);

}

namespace ulvo_office::dialogs {

inline constexpr char const* DIALOGS_TARGET = "ulvo_office::dialogs";

// Shows the password prompt for the path, or queues it while another shell dialog is shown.
template<OfficeView W>
void ask_password(W& window, std::filesystem::path path, bool tried, bool copy, ivra::Window& shown, ivra::Context<W>& cx);
// Closes the shell's dialog and shows the next queued password prompt.
template<OfficeView W>
void dismiss_dialog(W& window, ivra::Window& shown, ivra::Context<W>& cx);
// The password typed into the prompt, taken out of its field, which is emptied at once.
Password take_password(Office& office, ivra::App& app);

}

namespace ulvo_office::open {

// Finishes an opening on the window: the tab, or the failure's notice or password prompt.
template<OfficeView W>
void open_into_tab(W& window, std::uint64_t id, OpenSource source, bool tried, base::Result<EngineOpened> opened, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto finished = detail::finish_open(window.office, id, source, tried, std::move(opened), cx.app());
    if (finished.ask) {
        dialogs::ask_password(window, std::move(finished.ask->path), finished.ask->tried, finished.ask->copy, shown, cx);
    } else if (finished.tab) {
        auto const& tab = *window.office.find(*finished.tab);
        subscribe_view(tab.view, tab.id, cx);
        // A dialog shown meanwhile keeps the keyboard: the keys typed into it are not the sheet's.
        ulvo_ivra_component::primitives::focus::Overlays::focus_behind(cx->read(tab.view).focus, shown, cx.app());
        // What the window keeps of each tab beside it.
        if constexpr (requires { window.on_tab_opened(*finished.tab, cx); })
            window.on_tab_opened(*finished.tab, cx);
    }
    cx.notify();
}

// Starts opening the source into a new tab whose id was taken already.
template<OfficeView W>
void start_open(W& window, std::uint64_t id, OpenSource source, ivra::Context<W>& cx)
{
    detail::add_pending(window.office, id, source.path());
    cx.notify();
    // The source and the outcome travel in one shared record: the tasks' frames hold nothing else
    // that owns memory.
    auto job = detail::take_turn(window.office, std::move(source));
    cx->spawn([id, engine = window.office.engine, weak = cx.weak_entity(), job](ivra::AsyncContext async) -> ivra::Task<void> {
          // The worker lock serves its waiters in no set order: the turns keep the tabs in the
          // order the files came.
          if (job->before)
              co_await job->before->wait();
          job->before.reset();
          co_await async.background_executor().spawn(detail::run_open_job(engine, job));
          auto delivered = update_in_window(weak, async, [&](W& state, ivra::Window& shown, ivra::Context<W>& c) {
              open_into_tab(state, id, std::move(job->source), job->tried, std::move(*job->opened), shown, c);
          });
          if (!delivered)
              LOG_INFO(OPEN_TARGET, "office: the opening of tab {} ended after its window: {}", id, delivered.error().text());
      }).detach();
}

// The program's start opens its first file beside the engine's own start, before the window is
// there: the window registers it and shows it as opening meanwhile, and later openings wait for it.
struct EarlyOpen {
    std::uint64_t tab;
    std::shared_ptr<detail::OpenJob> job;
};
// None when the file is refused (said) or open already.
std::optional<EarlyOpen> expect_early_open(Office& office, std::filesystem::path const& path, ivra::App& app);

// The first file opened in the engine although the window refused it (and said why): the engine
// lets it go, so its lock does not stay beside the file until the engine ends.
void drop_refused_early_open(Office const& office, base::Result<EngineOpened> const& opened, ivra::App& app);

// The early opening's outcome into its tab, as any opening's.
template<OfficeView W>
void finish_early_open(W& window, EarlyOpen early, base::Result<EngineOpened> opened, ivra::Window& shown, ivra::Context<W>& cx)
{
    auto job = std::move(early.job);
    open_into_tab(window, early.tab, std::move(job->source), job->tried, std::move(opened), shown, cx);
}

// Opens a file the user named or chose: its tab when it is open already, else a new tab.
template<OfficeView W>
void open_path(W& window, std::filesystem::path path, Password password, ivra::Context<W>& cx)
{
    auto registry_id = detail::register_file(window.office, path, cx.app());
    if (!registry_id) {
        cx.notify();
        return;
    }
    auto id = window.office.take_tab_id();
    start_open(window, id, OpenSource { OpenSource::File { std::move(path), std::move(password), *registry_id } }, cx);
}

template<typename W>
concept OpensFiles = OfficeView<W> && requires(W& window, std::filesystem::path path, ivra::Context<W>& cx)
{
    window.open_file(path, cx);
    window.new_document(cx);
};

// The files named at launch, in their order, through the window's open-file step; a new workbook
// when there is none.
template<OpensFiles W>
void open_launch_files(W& window, std::vector<std::filesystem::path> paths, ivra::Context<W>& cx)
{
    if (paths.empty()) {
        window.new_document(cx);
        return;
    }
    for (auto& path : paths)
        window.open_file(std::move(path), cx);
}

// The handler of `office::Open`: the desktop's file panel, one file, then the window's open-file
// step. The panel answers on a thread of its own; the window goes on meanwhile.
template<OpensFiles W>
void open_file_panel(W&, ivra::Context<W>& cx)
{
    // Shared: the task's callable is copied, and the answer can be taken once.
    auto answer = std::make_shared<ivra::PromptAnswer<base::PathsAnswer>>(cx->prompt_for_paths({ .files = true, .folders = false, .several = false, .prompt = std::nullopt }));
    cx->spawn([weak = cx.weak_entity(), answer](ivra::AsyncContext async) -> ivra::Task<void> {
          auto chosen = co_await std::move(*answer);
          auto delivered = update_in_window(weak, async, [&](W& state, ivra::Window&, ivra::Context<W>& c) {
              if (!chosen) {
                  auto text = t(c.app(), "office.error.panel", { { "error", chosen.error().text() } });
                  show_notice(state.office, text, Tone::Danger, c.app());
              } else if (!*chosen) {
                  LOG_INFO("ulvo_office::close", "office: the file panel was cancelled");
              } else {
                  for (auto& path : **chosen)
                      state.open_file(std::move(path), c);
              }
          });
          if (!delivered)
              LOG_INFO(OPEN_TARGET, "office: the file panel's answer came after its window: {}", delivered.error().text());
      }).detach();
}

}

namespace ulvo_office::dialogs {

namespace detail {
void log_locked(std::filesystem::path const& path, bool tried);
// The next queued prompt, taken out of the queue.
std::optional<PasswordWait> next_waiting(Office& office);
ivra::Entity<ulvo_ivra_component::forms::text::TextInput> password_input(ivra::Window& shown, ivra::App& app);
}

template<OfficeView W>
void ask_password(W& window, std::filesystem::path path, bool tried, bool copy, ivra::Window& shown, ivra::Context<W>& cx)
{
    detail::log_locked(path, tried);
    if (window.office.dialog) {
        window.office.password_queue.push_back(PasswordWait { std::move(path), tried, copy });
        return;
    }
    set_dialog(window, OfficeDialog { dialog::Locked { std::move(path), detail::password_input(shown, cx.app()), tried, copy } }, cx);
}

template<OfficeView W>
void dismiss_dialog(W& window, ivra::Window& shown, ivra::Context<W>& cx)
{
    set_dialog(window, std::nullopt, cx);
    if (auto next = detail::next_waiting(window.office))
        ask_password(window, std::move(next->path), next->tried, next->copy, shown, cx);
}

}

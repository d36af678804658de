/*
 * Runs the spreadsheet window headless against a real worker process, so that benchmarks can drive
 * it like a program on a display. The constructor starts the worker, builds the book's window and
 * starts a ticker thread; `open` then loads a document through `in_book` and waits for its tab
 * with `wait_for`. The destructor undoes this in reverse: ticker, window, worker.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/testing/files.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/tests/headless_window.h"
#include "ui/i18n/catalog.h"

namespace bench {

// A base of its own, listed before HeadlessWindow, so that these members exist before that base is
// constructed and outlive it.
struct BookState : ulvo_table::testing::Announced {
    base::testing::ScopedEnv built { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    base::testing::TempDir scratch;
    ulvo_lok::client::SharedClient worker;
    std::optional<ulvo_table::book::Built> window;
    std::jthread ticker;
};

// The spreadsheet window on the headless platform at 1100 by 720 over a real worker, as the
// program shows it; `open` puts a document into it.
struct BookWindow : BookState, ulvo_table::testing::HeadlessWindow {
    // HeadlessWindow is handed the optional while it is still empty; the body below fills it.
    BookWindow()
        : HeadlessWindow(window)
    {
        using namespace std::chrono_literals;
        auto spawned = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch.path() / "worker" / "run" / "profile");
        if (!spawned)
            base::fatal(fmt::format("the worker starts: {}", spawned.error().text()));
        worker = *spawned;
        std::filesystem::create_directories(scratch.path() / "work");
        with_window([this](ivra::Window& shown, ivra::App& app) {
            ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
            ulvo_lok::view::LokView::bind_keys(app);
            window = ulvo_table::book::build_window(ulvo_office::Office::create(worker, scratch.path() / "work", app), ulvo_lok::protocol::Wanted::Spreadsheet, shown, app);
            shown.refresh();
        });
        // Posts an empty task about every millisecond, holding its own copy of the dispatcher
        // handle instead of reaching through `this`.
        ticker = std::jthread([dispatcher = app.dispatcher](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(1ms);
                dispatcher->dispatch_on_main_thread([] {}, ivra::platform::Priority::Low);
            }
        });
    }
    ~BookWindow()
    {
        // The ticker is joined first so that nothing more is posted during teardown, and the
        // window goes before the worker it was built on is shut down.
        ticker.request_stop();
        ticker.join();
        update([&](ivra::App&) { window.reset(); });
        if (worker)
            (void)worker->lock()->shutdown();
    }

    // Passes on whatever `work` returns. `window` must hold a value, as it does from the end of
    // construction until the destructor resets it.
    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        return with_window([&](ivra::Window& shown, ivra::App& app) {
            return app.update_entity(window->book, [&](ulvo_table::book::Book& book, ivra::Context<ulvo_table::book::Book>& cx) { return work(book, shown, cx); });
        });
    }
    // Whether `holds` came true within `limit`, the main thread's work let in every millisecond
    // and a frame drawn whenever the window asks for one, as a display would.
    template<typename P>
    bool wait_for(P&& holds, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds succeeds even
        // with a limit of zero. The limit is looked at only between slices and may be overrun by
        // one slice and a frame.
        while (!holds()) {
            if (Clock::now() > deadline)
                return false;
            app.dispatcher->run_until([until = Clock::now() + std::chrono::milliseconds(1)] { return Clock::now() > until; });
            if (wants_frame())
                frame();
        }
        return true;
    }
    // `file` opened, else a new document, its tab shown.
    void open(std::optional<std::filesystem::path> const& file)
    {
        in_book([&](ulvo_table::book::Book& book, ivra::Window&, auto& cx) {
            if (file)
                book.open_file(*file, cx);
            else
                book.new_document(cx);
        });
        // The call above may return before the tab exists, so this waits up to 60 seconds for an
        // active one and ends the benchmark otherwise.
        if (!wait_for([&] { return update([&](ivra::App& app) { return app.read(window->book).office.active_tab() != nullptr; }); }, std::chrono::seconds(60)))
            base::fatal("the document opened");
    }
    // Nothing left moving: the dialogs' fades ended, the tiles painted.
    void settle()
    {
        // Thirty steps of 16 ms advance 480 ms in total, while the sleeps leave at least 60 ms of
        // real time for the worker.
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            advance(std::chrono::milliseconds(16));
            redraw();
        }
    }
};

}

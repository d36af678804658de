/*
 * Gives tests the real spreadsheet window on a headless platform, backed by a running engine
 * worker. EngineWindow starts the worker, builds the window around it and keeps a ticker thread
 * waking the dispatcher; its second constructor also opens a copy of a fixture. Tests act through
 * in_book, go_to or dispatch and use wait_for until the state they read shows the outcome. The
 * destructor takes things down in a fixed order: ticker, window, worker.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/actions/key_bindings.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/tests/headless_window.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::testing {

// A base of its own, listed before HeadlessWindow: `window` then exists when that base takes its
// reference, and the folder and the worker handle outlive the platform. `built` is set before the
// constructor of EngineWindow starts the worker.
struct EngineState : Announced {
    base::testing::ScopedEnv built { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    base::testing::TempDir scratch;
    ulvo_lok::client::SharedClient worker;
    std::optional<book::Built> window;
    std::jthread ticker;
};

// The spreadsheet window on the headless platform, with its shell and a real worker.
struct EngineWindow : EngineState, HeadlessWindow {
    EngineWindow()
        : HeadlessWindow(window)
    {
        using namespace std::chrono_literals;
        // Laid out as the program lays out its runs' profiles.
        auto spawned = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch.path() / "worker" / "run" / "profile");
        // A failed start is reported but does not end the constructor: `worker` stays empty, which
        // the destructor checks for.
        EXPECT_TRUE(spawned) << spawned.error().text();
        if (spawned)
            worker = *spawned;
        std::filesystem::create_directories(scratch.path() / "work");
        with_window([this](ivra::Window& shown, ivra::App& app) {
            ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() });
            ulvo_lok::view::LokView::bind_keys(app);
            // As the program binds them: without, Enter in a dialog's field reaches no field.
            ulvo_ivra_component::bind_input_keys(app);
            window = book::build_window(ulvo_office::Office::create(worker, scratch.path() / "work", app), ulvo_lok::protocol::Wanted::Spreadsheet, shown, app);
            shown.refresh();
        });
        // Main-thread work waits on the engine's replies: a tick keeps the waits bounded.
        ticker = std::jthread([dispatcher = app.dispatcher](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(10ms);
                dispatcher->dispatch_on_main_thread([] {}, ivra::platform::Priority::Low);
            }
        });
        redraw();
    }
    // A copy of `fixture` opened in the window, its tab shown.
    explicit EngineWindow(std::filesystem::path const& fixture)
        : EngineWindow()
    {
        // The delegated constructor has finished here, so the destructor runs even if the copy
        // throws.
        auto copy = scratch.path() / fixture.filename();
        std::filesystem::copy_file(fixture, copy);
        with_window([&](ivra::Window&, ivra::App& app) { app.update_entity(window->book, [&](book::Book& book, ivra::Context<book::Book>& cx) { book.open_file(copy, cx); }); });
        EXPECT_TRUE(wait_for([&] { return update([&](ivra::App& app) { return app.read(window->book).office.active_tab() != nullptr; }); }));
    }
    ~EngineWindow()
    {
        // After the join no more ticks are posted. The window then goes inside an update, while
        // the app still lives, and the worker is shut down last, when this window can no longer
        // ask it for anything.
        ticker.request_stop();
        ticker.join();
        update([&](ivra::App&) { window.reset(); });
        if (worker)
            (void)worker->lock()->shutdown();
    }

    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        return with_window([&](ivra::Window&, ivra::App& app) { return app.update_entity(window->book, [&](book::Book& book, ivra::Context<book::Book>& cx) { return work(book, cx); }); });
    }
    template<typename P>
    bool wait_for(P&& holds, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        // Frames as the display would draw them: the view asks for its cells from its frames.
        auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the first frame, then after each round of about 20 ms of
        // main-thread work and a redraw.
        while (!holds()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            app.dispatcher->run_until([&, until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20)] { return std::chrono::steady_clock::now() > until; });
            redraw();
        }
        return true;
    }
    std::string name_box()
    {
        return update([&](ivra::App& app) { return app.read(app.read(window->book).bars.name_box).text(); });
    }
    void go_to(std::string const& cell)
    {
        in_book([&](book::Book& book, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
        // The comparison is exact, so `cell` has to be spelled as the name box shows it. A failed
        // ASSERT leaves only this method: the calling test goes on.
        ASSERT_TRUE(wait_for([&] { return name_box() == cell; })) << name_box();
    }
    // The notices the window's toast layer holds, oldest first.
    std::vector<std::string> toasts()
    {
        return update([&](ivra::App& app) {
            std::vector<std::string> said;
            for (auto const& entry : app.read(app.read(window->root).toaster).entries)
                said.push_back(entry.toast.message.to_string());
            return said;
        });
    }
    std::string text_of(std::optional<ivra::Entity<ulvo_table::slot::TextInput>> const& input)
    {
        return input ? update([&](ivra::App& app) { return app.read(*input).text(); }) : std::string("(no input)");
    }
    template<typename Action>
    void dispatch()
    {
        // Returns once the dispatcher has parked and a frame is drawn, whatever the action led to;
        // an effect that needs the worker's reply is left to wait_for.
        with_window([&](ivra::Window& shown, ivra::App& app) { shown.dispatch_action(std::make_unique<Action>(), app); });
        app.dispatcher->run_until_parked();
        redraw();
    }
};

}

/*
 * Drives one command through the whole deferred query with a real worker process: typing is queued
 * in a view, an export is given in the same turn, and the written CSV shows whether the typing
 * came first. The same worker is then killed to see the office record its end once. The main
 * thread runs only when the test turns its dispatcher, so each wait is a run_until with a
 * deadline. Log lines are taken in stages, and each count covers the lines since the previous
 * take.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/i18n/builtin.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/elements/div.h"
#include "framework/platform/keystroke.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/view/engine.h"
#include "lok/view/lok_view.h"
#include "office/lib/query.h"
#include "office/lib/view_events.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"
#include "ui/i18n/catalog.h"

// The deferred query on the real engine: a command given while the user's typing is still queued
// waits for it, and its worker call sees the typing's effect.
namespace ulvo_office {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::ScopedEnv;
using base::testing::TempDir;

// The least that satisfies OfficeView: the embedded office and two hooks without effect. `trace`
// gets one entry per delivered reply, which is how the test sees that the export ended.
struct Book {
    Office office;
    std::vector<std::string> trace;

    void on_engine_state(std::uint64_t, ivra::Entity<LokView> const&, ivra::Context<Book>&) { }
    std::optional<fs::path> default_save_folder(Tab const&) const { return std::nullopt; }
};

ulvo_ivra_component::i18n::builtin::Row const EN[] = {
    { "office.error.engine", "The engine refused: {error}" },
    { "office.error.engine.none", "The engine gave no reason." },
    { "office.error.changed", "The document changed meanwhile; try again" },
};

// Content for a window that draws nothing; the window itself is needed because replies are
// delivered through its id.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// Passes itself as the command to run again. The first call finds queued input and parks; the
// parked copy calls with the same tab and target, finds the input served and starts the worker
// call.
void export_cells(Book& book, std::uint64_t tab, fs::path target, ivra::Context<Book>& cx)
{
    run_tab_query(
        book, tab, cx, [tab, target](Book& b, ivra::Window&, ivra::Context<Book>& c) { export_cells(b, tab, target, c); },
        [target](SharedClient const& engine, LokDoc const& doc) { return export_sheet(engine, doc, target, ExportFormat::Csv); },
        [](Book& b, std::uint64_t, base::Result<void> outcome, ivra::Window&, ivra::Context<Book>&) {
            b.trace.push_back(outcome ? "exported" : "failed: " + outcome.error().text());
        });
}

TEST(DeferredQueryOnEngine, AnExportGivenRightAfterTypingWaitsForItAndHoldsTheTypedValue)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    TempDir scratch;
    // Both variables are set before the worker starts, so that they are in place when its process
    // is launched.
    ScopedEnv data { "XDG_DATA_HOME", (scratch / "data").native() };
    ScopedEnv program { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    auto started = lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "profile");
    ASSERT_TRUE(started) << started.error().text();
    auto engine = *started;
    // One sheet with a single empty cell: the typed value has to become the first line of the
    // export.
    base::testing::write_file(scratch / "a.fods", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="A"><table:table-row><table:table-cell/></table:table-row></table:table></office:spreadsheet></office:body>
</office:document>
)");
    // The lock is taken for this statement only, so later calls can take it in turn.
    auto doc = engine->lock()->open(scratch / "a.fods", "");
    ASSERT_TRUE(doc) << doc.error().text();
    auto info = ulvo_lok::view::read_open_info(*engine->lock(), *doc);
    ASSERT_TRUE(info) << info.error().text();

    ivra::testing::AppFixture app;
    std::optional<ivra::Entity<Book>> book;
    app.update([&](ivra::App& a) {
        // A request of the view that fails once the worker is gone is a notice.
        ulvo_ui::i18n::build_catalog("en-US", a, { EN, EN });
        auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
        ASSERT_TRUE(opened);
        book = a.new_entity<Book>([&](auto&) { return Book { Office::create(engine, scratch / "work", a), {} }; });
        a.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) {
            // Without the window's id, update_in_window refuses with "the documents have no
            // window" and the export's reply would be dropped.
            b.office.window = opened->id();
            auto view = LokView::create(engine, *doc, LokView::Opened { info->size.width, info->size.height, info->pages, info->size.size_changes }, nullptr, a);
            // A new office counts ids from 0, so this tab is the 0 that the subscription and the
            // export name below.
            b.office.add_tab(Tab { .id = b.office.take_tab_id(), .view = view, .doc = *doc });
            open::subscribe_view(view, 0, cx);
        });
    });
    // The engine's snapshots reach the main thread as work of its own; a tick bounds each wait.
    std::jthread ticker([dispatcher = app.dispatcher](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(20ms);
            // The task is empty; its arrival alone wakes run_until, which then looks at its
            // condition and the deadline again.
            dispatcher->dispatch_on_main_thread([] {}, ivra::platform::Priority::Low);
        }
    });
    // Drops the lines logged during setup, so the counts below start here.
    ivra::testing::take_logs();

    auto target = scratch / "out.csv";
    app.update([&](ivra::App& a) {
        // Typing and export share one update, so no other main-thread work runs between them and
        // the export meets input still queued.
        a.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) {
            auto const& view = b.office.tabs[0].view;
            a.update_entity(view, [](LokView& v, ivra::Context<LokView>& c) {
                v.replace_text_in_range(std::nullopt, "7");
                // Enter ends the cell's editing, so the 7 becomes the cell's value.
                v.on_key_down({ *ivra::Keystroke::parse("enter"), false, false }, c);
            });
            export_cells(b, 0, target, cx);
        });
    });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    app.dispatcher->run_until([&] {
        // After 20 s the wait ends even with an empty trace, and the comparison below then fails
        // instead of the test hanging.
        return std::chrono::steady_clock::now() > deadline || !app.update([&](ivra::App& a) { return a.read(*book).trace; }).empty();
    });
    auto trace = app.update([&](ivra::App& a) { return a.read(*book).trace; });
    EXPECT_EQ(trace, (std::vector<std::string> { "exported" }));
    auto logs = ivra::testing::take_logs();
    // Exactly one line: the export parked once, and its second run passed the gate without parking
    // again.
    EXPECT_EQ(std::ranges::count(logs, std::string("INFO ulvo_office: ulvo-table: tab 0 waits for queued input")), 1);
    auto csv = base::testing::read_file(target);
    // Cuts at the first line end, so "7\n" gives "7"; without a line end the whole text is kept.
    auto first = csv.substr(0, csv.find_first_of("\r\n"));
    // The cell may be written bare or in quotes; both hold the typed value.
    EXPECT_TRUE(first == "7" || first == "\"7\"") << csv;

    // A check while the worker runs changes nothing; once it was killed, the next one (the view's
    // failing requests make theirs too) stops the office with the exit status, once.
    auto stopped = [&] { return app.update([&](ivra::App& a) { return a.read(*book).office.stopped; }); };
    auto check = [&] { app.update([&](ivra::App& a) { a.update_entity(*book, [](Book& b, ivra::Context<Book>& cx) { open::check_engine(b, cx); }); }); };
    check();
    app.dispatcher->run_until_parked();
    EXPECT_FALSE(stopped());
    // A result of 0 says only that the signal was sent, not that the process has ended.
    ASSERT_EQ(::kill(engine->lock()->worker_pid(), SIGKILL), 0);
    deadline = std::chrono::steady_clock::now() + 20s;
    // The kill lands a moment later: the check is asked again until the worker's end is seen.
    while (!stopped() && std::chrono::steady_clock::now() < deadline) {
        check();
        auto step = std::chrono::steady_clock::now() + 50ms;
        // Returns as soon as the stop is recorded, else after 50 ms, so the loop asks again
        // without spinning.
        app.dispatcher->run_until([&] { return stopped().has_value() || std::chrono::steady_clock::now() > step; });
    }
    // Asserted, not just expected, because the next line dereferences the value.
    ASSERT_TRUE(stopped());
    EXPECT_NE(stopped()->find("SIGKILL"), std::string::npos) << *stopped();
    // Asks once more after the stop: the count below would be 2 if a later check reported the end
    // again.
    check();
    app.dispatcher->run_until_parked();
    logs = ivra::testing::take_logs();
    EXPECT_EQ(std::ranges::count_if(logs, [](auto const& line) { return line.find("ulvo-table: the engine ended (") != std::string::npos; }), 1) << fmt::format("{}", fmt::join(logs, "\n"));

    // The ticker is stopped and joined before the teardown, so no further tick is queued while the
    // book is released.
    ticker.request_stop();
    ticker.join();
    app.update([&](ivra::App&) { book.reset(); });
    (void)engine->lock()->shutdown();
}

}
}

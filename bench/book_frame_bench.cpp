// A frame (render, layout, prepaint, paint) of the spreadsheet window at 1100 by 720 with three
// document tabs, each a new document on a real worker, against the start-up page it replaced (the
// window root with its shell and one document view, on its own worker), both in this process on
// the headless platform. The two take
// turns in blocks of frames so the machine's load falls on both alike, and the first frame after a
// switch is not counted. Goal: the window's median at most 1.5 ms and at most 1.3 times the page's.
//
// Usage: book_frame_bench [frames per run, default 400]. Pin it to one core for steadier figures:
// taskset -c 2 build/bench/book_frame_bench
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no build/bench/book_frame_bench 50)
// it counts the window's frames and the page's apart, one dump each, and stops.
//
// book_frame_bench dialog: the import dialog of a small CSV in the same window. One field handler
// of its controls (the dialog out of the slot, one field changed, put back, the redraw asked for),
// goal p95 at most 20 us; and a pick in its encoding list to the end of the next frame, which shows
// the new choice, over 100 picks, goal p95 at most 16.7 ms. Under callgrind it counts 20 picks, each
// to the end of its frame (the preview's own frames after them not counted), in one dump.
//
// book_frame_bench grid: the shown sheet in a window 1100 by 900 zoomed out until its two header
// strips hold at least 200 cells, its frames against the same window's with the headers' sizes taken away (no header cells,
// no fill handle), in turns of blocks: the difference is what the grid's frame costs. Goal at most
// 0.4 ms a frame.
//
// book_frame_bench pages: 50 PageDowns sent to the engine one by one, every frame drawn until the
// engine's cursor has gone down the page and the new screen's tiles are in; in each frame the row strip's first scrolled row must be
// the row the view's scroll shows first (goal: no frame where headers and tiles disagree).
//
// book_frame_bench find: a sheet of 100 000 cells (1 000 rows by 100 columns), its columns "apple"
// and "apples" in turn, the find bar open over it; each change of its query ("apples", 50 000
// matches in 50 columns, and "apple", all 100 000, in turn) to the frame that shows the new count,
// against the worker's own find-all request of the same query on the same document (the bare
// call, its reply sent once the command has ended and its cells are counted), the two by turns in
// the same run. Goal: the bar's p95 at most the worker's p95 plus 16.7 ms. A query with no count
// within 60 s ends the run with what the bar holds then.
// book_frame_bench find chessboard: "apple" and "pear" in turn like a chessboard instead, 50 000
// separate matches for each, the bar alone: the engine's own mark of that many separate cells is
// what stalls it (docs/engine.md).
//
// book_frame_bench sheets: a workbook of 50 sheets opened as a fourth tab and shown, its frames
// against the same window's with the tab's sheet list set aside (no sheet tabs drawn), in turns of
// blocks: the difference is what the sheet strip costs. Goal: the whole frame and the strip each at
// most 2 ms. Under callgrind (book_frame_bench sheets 50) it counts 50 frames with the strip and
// 50 without, one dump each.
//
// book_frame_bench answers: Define Name on the shown tab, from the command to the end of the next
// frame with its dialog in the slot, over 100 commands, against the bare worker call of the same
// question in the same run. Goal: p95 at most the worker's p95 plus 16.7 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "bench/support/instructions.h"
#include "components/actions/actions.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "framework/element/view.h"
#include "framework/window/tests/window_fixture.h"
#include "lok/view/actions.h"
#include "lok/view/clip.h"
#include "lok/view/lok_view.h"
#include "office/lok/engine.h"
#include "office/zoom/menu.h"
#include "table/answers/window.h"
#include "table/blank.h"
#include "table/book.h"
#include "table/grid/find_bar.h"
#include "table/grid/grid.h"
#include "table/i18n/tables.h"
#include "table/slot/rows.h"
#include "ui/commands/actions.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/panels.h"
#include "ui/shell/root.h"
#include "ui/shell/shell.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using elements::div::div;
namespace fs = std::filesystem;

constexpr int TABS = 3;

// The grid's run takes a taller window: at the smallest zoom 1100 by 720 shows 181 header cells.
float window_height = 720;

WindowOptions options()
{
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(window_height) } } };
    options.client_decorations = true;
    return options;
}

// What the program showed before the spreadsheet window: the shell with its title and menus around
// one document's view.
struct StartPage {
    Entity<ulvo_lok::view::LokView> view;
    FocusHandle focus;
    ElementBox render(Window&, Context<StartPage>&)
    {
        return into_element(ulvo_ui::shell::Shell(SharedString::from_static("UlvoTable"), focus).chrome().child(into_element(view)));
    }
};

struct Subject {
    testing::WindowFixture fx;
    std::optional<Entity<testing::TestView>> view;
    std::optional<AnyView> shown;
    std::optional<Entity<ulvo_table::book::Book>> book;
    std::optional<Entity<StartPage>> start_page;
    ulvo_lok::client::SharedClient worker;

    Subject(bool with_book, fs::path const& scratch)
    {
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
            ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
            ulvo_ui::settings::panels::init_panels({}, nullptr, app);
            ulvo_lok::view::LokView::bind_keys(app);
        });
        view = fx.open(
                     [this](Window&, Context<testing::TestView>&) {
                         if (!shown)
                             return ElementBox::make(div());
                         return ElementBox::make(ViewElement(*shown));
                     },
                     options())
                   .second;
        fx.platform_window().request_decorations(platform::Decorations::Client);
        auto spawned = ulvo_office::lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / (with_book ? "profile" : "page-profile"));
        if (!spawned)
            base::fatal(fmt::format("the worker starts: {}", spawned.error().text()));
        worker = *spawned;
        fs::create_directories(scratch / "work");
        std::optional<ulvo_table::book::Opened> page_document;
        if (!with_book) {
            fs::create_directories(scratch / "page");
            auto blank = ulvo_table::write_blank(scratch / "page", ulvo_table::text::blank_workbook("Sheet1"));
            if (!blank)
                base::fatal(blank.error().text());
            auto opened = ulvo_table::book::open_document(worker, *blank, ulvo_lok::protocol::Wanted::Spreadsheet);
            if (!opened)
                base::fatal(opened.error().text());
            page_document = std::move(*opened);
        }
        fx.update([&](App& app) {
            auto windows = app.windows();
            app.update_window(windows.front().id, [&](Window& window, App& app) {
                if (!with_book) {
                    auto& opened = *page_document;
                    auto document = ulvo_lok::view::LokView::create(worker, opened.doc,
                        ulvo_lok::view::LokView::Opened { opened.info.size.width, opened.info.size.height, opened.info.pages, opened.info.size.size_changes }, std::make_shared<ulvo_lok::view::clip::DesktopClipboard>(), app);
                    start_page = app.new_entity<StartPage>([&](auto&) { return StartPage { document, app.new_focus_handle() }; });
                    std::vector<ulvo_ui::commands::Command> commands(ulvo_ui::commands::COMMANDS.begin(), ulvo_ui::commands::COMMANDS.end());
                    shown = AnyView::of(ulvo_ui::shell::root::Root::create(ulvo_platform::AppKind::UlvoTable, AnyView::of(*start_page), true, commands, {}, window, app));
                    return;
                }
                auto built = ulvo_table::book::build_window(ulvo_office::Office::create(worker, scratch / "work", app), ulvo_lok::protocol::Wanted::Spreadsheet, window, app);
                book = built.book;
                shown = AnyView::of(built.root);
                for (int i = 0; i < TABS; ++i)
                    app.update_entity(built.book, [](ulvo_table::book::Book& state, Context<ulvo_table::book::Book>& cx) { state.new_document(cx); });
            });
        });
        // The tabs open and their first screens come in before anything is counted.
        auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline) {
            bool settled = fx.update([&](App& app) {
                ulvo_lok::view::LokView const* shown_view = nullptr;
                if (book) {
                    auto const& office = app.read(*book).office;
                    if (office.tabs.size() != TABS)
                        return false;
                    shown_view = &app.read(office.active_tab()->view);
                } else {
                    shown_view = &app.read(app.read(*start_page).view);
                }
                return shown_view->first_tile_drawn && !shown_view->screen_in_progress();
            });
            if (settled)
                break;
            fx.app.dispatcher->run_until([until = Clock::now() + 20ms] { return Clock::now() > until; });
            draw();
        }
        for (int i = 0; i < 40; ++i) {
            fx.app.dispatcher->advance_clock(16ms);
            fx.app.dispatcher->run_until_parked();
            draw();
        }
    }
    ~Subject()
    {
        fx.update([&](App&) {
            shown.reset();
            book.reset();
            start_page.reset();
        });
        if (worker)
            (void)worker->lock()->shutdown();
    }

    // The import dialog of `file` shown with its first preview.
    void show_import(fs::path const& file)
    {
        fx.update([&](App& app) { app.update_entity(*book, [&](ulvo_table::book::Book& state, Context<ulvo_table::book::Book>& cx) { state.read_text_import(file, cx); }); });
        settle_import();
    }
    void settle_import()
    {
        auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            fx.app.dispatcher->run_until_parked();
            draw();
            bool ready = fx.update([&](App& app) {
                auto const* entry = app.read(*book).dialogs.import_entry();
                return entry && !entry->busy;
            });
            if (ready)
                return;
            fx.app.dispatcher->run_until([until = Clock::now() + 5ms] { return Clock::now() > until; });
        }
        base::fatal("the import's preview came");
    }

    double draw()
    {
        fx.update([&](App& app) { app.notify(view->entity_id()); });
        auto start = Clock::now();
        fx.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // The frame alone under callgrind, as the timed runs take it: the notify before it lets in what
    // came from the worker meanwhile, and under valgrind's slowness that drew frames of its own.
    void counted_draw()
    {
        fx.update([&](App& app) { app.notify(view->entity_id()); });
        bench_support::counted([&] { fx.frame(); });
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// A field handler alone, then a pick to its frame, each with the preview of the pick before it
// settled so that every pick starts from a dialog at rest.
void dialog_run(Subject& book, fs::path const& scratch)
{
    using ulvo_table::book::Book;
    auto file = scratch / "people.csv";
    {
        std::ofstream out(file);
        out << "name;code;city\n";
        for (int row = 0; row < 40; ++row)
            out << "Zo\xC3\xAB " << row << ";00" << row << ";Oslo\n";
    }
    book.show_import(file);

    auto kind = ulvo_table::slot::import_kind_pick<Book>(1);
    std::vector<double> handler;
    bool counting = bench_support::under_valgrind();
    for (int run = 0; run < (counting ? 200 : 20000); ++run) {
        book.fx.update([&](App& app) {
            app.update_entity(*book.book, [&](Book& state, Context<Book>& cx) {
                auto start = Clock::now();
                kind(run % 2 ? "1" : "5", state, cx);
                handler.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            });
        });
    }
    std::printf("field handler (column kind): %zu runs, median %.3f us p95 %.3f us (goal p95 20 us)\n", handler.size(), percentile(handler, 0.5), percentile(handler, 0.95));

    auto pick = ulvo_table::slot::on_pick(book.book->downgrade(), ulvo_table::slot::import_encoding_pick<Book>());
    auto window = book.fx.update([](App& app) { return app.windows().front().id; });
    std::vector<double> picked;
    if (counting)
        bench_support::dump_part("settling");
    for (int run = 0; run < (counting ? 20 : 100); ++run) {
        SharedString id = SharedString::from_static(run % 2 ? "0" : "6");
        auto start = Clock::now();
        auto step = [&] {
            book.fx.update([&](App& app) { app.update_window(window, [&](Window& shown, App& app) { (*pick)(id, shown, app); }); });
            book.draw();
        };
        if (counting)
            bench_support::counted(step);
        else
            step();
        picked.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        auto encoding = book.fx.update([&](App& app) { return app.read(*book.book).dialogs.import_entry()->encoding; });
        if (static_cast<int>(encoding) != (run % 2 ? 0 : 6))
            base::fatal("the pick reached the dialog");
        book.settle_import();
    }
    if (counting)
        bench_support::dump_part("picks");
    std::printf("encoding pick to the next frame: %zu picks, median %.3f ms p95 %.3f ms (goal p95 16.7 ms)\n", picked.size(), percentile(picked, 0.5), percentile(picked, 0.95));
}

// The command starts its question on the main thread; the frame that follows its answer ends the
// measure. The bare call holds the worker lock for the same request, with no window around it.
void answers_run(Subject& book)
{
    using ulvo_table::book::Book;
    auto [tab, doc] = book.fx.update([&](App& app) {
        auto const& office = app.read(*book.book).office;
        return std::pair(*office.active, office.active_tab()->doc);
    });
    std::jthread ticker([dispatcher = book.fx.app.dispatcher](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
            dispatcher->dispatch_on_main_thread([] {}, platform::Priority::Low);
        }
    });
    std::vector<double> bare, shown;
    for (int run = 0; run < 100; ++run) {
        auto start = Clock::now();
        auto answer = ulvo_office::query_selected_range(book.worker, doc);
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!answer)
            base::fatal(answer.error().text());

        start = Clock::now();
        book.fx.update([&](App& app) {
            app.update_entity(*book.book, [&](Book& state, Context<Book>& cx) {
                ulvo_table::answers::ask(state, tab, cx, ulvo_office::query_selected_range,
                    [](std::uint64_t asked, auto outcome, ulvo_table::answers::WindowState const& window) { return ulvo_table::answers::define_name_range(asked, std::move(outcome), window); });
            });
        });
        // The answer's own task ends the wait; the ticks only bound it.
        auto deadline = Clock::now() + 10s;
        book.fx.app.dispatcher->run_until([&] { return Clock::now() > deadline || book.fx.update([&](App& app) { return !app.read(*book.book).dialogs.empty(); }); });
        if (Clock::now() > deadline)
            base::fatal("the answer reached the slot");
        book.draw();
        shown.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        book.fx.update([&](App& app) { app.update_entity(*book.book, [](Book& state, Context<Book>& cx) { state.close_dialog(cx); }); });
        book.draw();
    }
    auto worker_p95 = percentile(bare, 0.95);
    std::printf("define name, command to the frame with its dialog: %zu commands, median %.3f ms p95 %.3f ms; the bare worker call median %.3f ms p95 %.3f ms "
                "(goal p95 at most %.3f ms)\n",
        shown.size(), percentile(shown, 0.5), percentile(shown, 0.95), percentile(bare, 0.5), worker_p95, worker_p95 + 16.7);
}

}

// The header cells both strips of the shown tab hold now.
std::size_t header_cells(Subject& book)
{
    return book.fx.update([&](App& app) {
        auto const& state = app.read(*book.book);
        auto const* tab = state.office.active_tab();
        auto const& facts = state.facts;
        auto kept = std::ranges::find(facts, tab->id, &ulvo_table::book::Book::Facts::tab);
        if (kept == facts.end() || !kept->axes)
            return std::size_t { 0 };
        auto const& view = app.read(tab->view);
        return ulvo_table::grid::visible_entries(ulvo_table::grid::strip_input(view, kept->axes->columns, true)).size()
            + ulvo_table::grid::visible_entries(ulvo_table::grid::strip_input(view, kept->axes->rows, false)).size();
    });
}

void grid_run(Subject& book, int frames)
{
    auto settle = [&] {
        // At rest nothing wakes the loop: the engine's replies are let in between sleeps.
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(10ms);
            book.fx.app.dispatcher->advance_clock(16ms);
            book.fx.app.dispatcher->run_until_parked();
            book.draw();
        }
    };
    for (float zoom : { 0.5f, 0.35f, 0.25f, 0.2f, 0.15f, 0.1f }) {
        book.fx.update([&](App& app) {
            auto const& tab = *app.read(*book.book).office.active_tab();
            app.update_entity(tab.view, [&](ulvo_lok::view::LokView& view, auto& cx) { view.zoom_to(zoom, cx); });
        });
        settle();
        if (header_cells(book) >= 200) {
            std::printf("zoom %.2f\n", zoom);
            break;
        }
    }
    auto cells = header_cells(book);
    // The sizes stand aside while the plain frames are drawn: at rest no snapshot asks for them again.
    std::optional<ulvo_lok::sheet::SheetGeometry> kept;
    auto swap_axes = [&] {
        book.fx.update([&](App& app) {
            app.update_entity(*book.book, [&](ulvo_table::book::Book& state, auto&) { std::swap(kept, state.facts.front().axes); });
        });
    };
    constexpr int BLOCK = 25;
    std::vector<double> with, without;
    for (int done = 0; done < frames; done += BLOCK) {
        book.draw();
        for (int i = 0; i < BLOCK; ++i)
            with.push_back(book.draw());
        swap_axes();
        book.draw();
        for (int i = 0; i < BLOCK; ++i)
            without.push_back(book.draw());
        swap_axes();
    }
    double median = percentile(with, 0.5), plain = percentile(without, 0.5);
    std::printf("grid with %zu header cells: %zu frames, median %.3f ms p95 %.3f ms; without them median %.3f ms p95 %.3f ms; the grid's part %.3f ms (goal 0.4 ms)\n",
        cells, with.size(), median, percentile(with, 0.95), plain, percentile(without, 0.95), median - plain);
}

void pages_run(Subject& book)
{
    auto shown = [&] {
        return book.fx.update([&](App& app) {
            auto const& state = app.read(*book.book);
            auto const* tab = state.office.active_tab();
            auto const& view = app.read(tab->view);
            auto const& axes = *state.facts.front().axes;
            auto entries = ulvo_table::grid::visible_entries(ulvo_table::grid::strip_input(view, axes.rows, false));
            auto first = axes.rows.index_at(view.scrolled_origin().y);
            return std::tuple { entries.empty() ? std::uint32_t(-1) : entries.front().index, first, view.sheet.cell_address, view.screen_in_progress() };
        });
    };
    std::size_t frames = 0, disagreeing = 0;
    std::uint32_t last_first = 0;
    for (int press = 0; press < 50; ++press) {
        auto before = std::get<2>(shown());
        book.fx.update([&](App& app) {
            auto const& tab = *app.read(*book.book).office.active_tab();
            app.update_entity(tab.view, [&](ulvo_lok::view::LokView& view, auto& cx) { view.on_key_down({ *Keystroke::parse("pagedown"), false, false }, cx); });
        });
        auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
            book.fx.app.dispatcher->run_until_parked();
            book.draw();
            auto [header, first, cell, painting] = shown();
            ++frames;
            if (header != first)
                ++disagreeing;
            last_first = first;
            // On until the new screen's tiles are in.
            if (cell != before && !painting)
                break;
        }
    }
    std::printf("50 PageDowns: %zu frames, %zu where the first row header was not the first row shown (goal 0); last first row %u\n", frames, disagreeing, last_first + 1);
}

void sheets_run(Subject& book, fs::path const& scratch, int frames)
{
    constexpr int SHEETS = 50;
    auto file = scratch / "fifty.fods";
    {
        std::ofstream out(file);
        out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
)";
        for (int sheet = 1; sheet <= SHEETS; ++sheet)
            out << "  <table:table table:name=\"Region " << sheet << "\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" << sheet
                << "\"><text:p>" << sheet << "</text:p></table:table-cell></table:table-row></table:table>\n";
        out << " </office:spreadsheet></office:body>\n</office:document>\n";
    }
    book.fx.update([&](App& app) { app.update_entity(*book.book, [&](ulvo_table::book::Book& state, auto& cx) { state.open_file(file, cx); }); });
    auto listed = [&] {
        return book.fx.update([&](App& app) {
            auto const& office = app.read(*book.book).office;
            auto const* tab = office.active_tab();
            return office.tabs.size() == TABS + 1 && tab && tab->sheets && tab->sheets->parts.size() == SHEETS && !app.read(tab->view).screen_in_progress();
        });
    };
    auto deadline = Clock::now() + 60s;
    while (!listed()) {
        if (Clock::now() > deadline)
            base::fatal("the 50 sheets were listed");
        std::this_thread::sleep_for(10ms);
        book.fx.app.dispatcher->advance_clock(16ms);
        book.fx.app.dispatcher->run_until_parked();
        book.draw();
    }
    for (int i = 0; i < 40; ++i) {
        book.fx.app.dispatcher->advance_clock(16ms);
        book.fx.app.dispatcher->run_until_parked();
        book.draw();
    }
    std::optional<ulvo_office::Sheets> kept;
    auto swap_sheets = [&] {
        book.fx.update([&](App& app) {
            app.update_entity(*book.book, [&](ulvo_table::book::Book& state, auto&) { std::swap(kept, state.office.tabs.back().sheets); });
        });
    };
    if (bench_support::under_valgrind()) {
        bench_support::dump_part("settling");
        for (char const* part : { "with-sheets", "without-sheets" }) {
            book.draw();
            for (int i = 0; i < frames; ++i)
                book.counted_draw();
            bench_support::dump_part(part);
            swap_sheets();
        }
        return;
    }
    constexpr int BLOCK = 25;
    std::vector<double> with, without;
    for (int done = 0; done < frames; done += BLOCK) {
        book.draw();
        for (int i = 0; i < BLOCK; ++i)
            with.push_back(book.draw());
        swap_sheets();
        book.draw();
        for (int i = 0; i < BLOCK; ++i)
            without.push_back(book.draw());
        swap_sheets();
    }
    double median = percentile(with, 0.5), plain = percentile(without, 0.5);
    std::printf("%d sheets: %zu frames, median %.3f ms p95 %.3f ms (goal 2 ms); without the sheet tabs median %.3f ms p95 %.3f ms; the strip's part %.3f ms (goal 2 ms)\n",
        SHEETS, with.size(), median, percentile(with, 0.95), plain, percentile(without, 0.95), median - plain);
}

void find_run(Subject& book, fs::path const& scratch, bool chessboard)
{
    auto sheet = scratch / "apples.fods";
    {
        std::ofstream out(sheet);
        out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">)";
        for (int row = 0; row < 1000; ++row) {
            out << "<table:table-row>";
            for (int column = 0; column < 100; ++column) {
                auto const* text = chessboard ? ((row + column) % 2 == 0 ? "apple" : "pear") : (column % 2 == 0 ? "apple" : "apples");
                out << "<table:table-cell office:value-type=\"string\"><text:p>" << text << "</text:p></table:table-cell>";
            }
            out << "</table:table-row>\n";
        }
        out << "</table:table></office:spreadsheet></office:body>\n</office:document>\n";
    }
    auto rest = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            std::this_thread::sleep_for(5ms);
            book.fx.app.dispatcher->run_until_parked();
            book.draw();
        }
    };
    book.fx.update([&](App& app) { app.update_entity(*book.book, [&](ulvo_table::book::Book& state, auto& cx) { state.open_file(sheet, cx); }); });
    auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && book.fx.update([&](App& app) { return app.read(*book.book).office.tabs.size(); }) != TABS + 1)
        rest(1);
    rest(100);
    auto doc = book.fx.update([&](App& app) { return app.read(*book.book).office.active_tab()->doc; });
    book.fx.update([&](App& app) {
        auto id = app.windows().front().id;
        app.update_window(id, [&](Window& window, App& in) {
            in.update_entity(*book.book, [&](ulvo_table::book::Book& state, auto& cx) { ulvo_table::grid::find::open_find_bar(state, window, cx); });
        });
    });
    rest(20);
    std::vector<double> taken, bare;
    std::size_t counted = 0;
    auto const rounds = chessboard ? 11 : 41;
    for (int i = 0; i < rounds; ++i) {
        std::string query = chessboard ? (i % 2 == 0 ? "apple" : "pear") : (i % 2 == 0 ? "apples" : "apple");
        std::size_t expected = chessboard || i % 2 == 0 ? 50000 : 100000;
        auto start = Clock::now();
        book.fx.update([&](App& app) {
            auto input = app.read(*book.book).finder->query;
            app.update_entity(input, [&](auto& field, auto& cx) { field.set_value(query, cx); });
        });
        auto until = Clock::now() + 60s;
        bool shown = false;
        while (!shown && Clock::now() < until) {
            std::this_thread::sleep_for(1ms);
            book.fx.app.dispatcher->run_until_parked();
            shown = book.fx.update([&](App& app) {
                auto const& state = app.read(*book.book).finder->state;
                return state.marks.empty() && state.count == expected;
            });
            book.draw();
        }
        if (!shown) {
            auto [matches, marks, tabs] = book.fx.update([&](App& app) {
                auto const& state = app.read(*book.book);
                return std::tuple { state.finder->state.count, state.finder->state.marks.size(), state.office.tabs.size() };
            });
            std::printf("no count for %s: %zu matches, %zu requests unanswered, %zu tabs\n", query.c_str(), matches, marks, tabs);
            return;
        }
        counted = expected;
        auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The first keystroke also warms the engine's search: not counted.
        if (i > 0)
            taken.push_back(ms);
        if (chessboard) {
            std::printf("%s: %.1f ms\n", query.c_str(), ms);
            rest(5);
            continue;
        }
        rest(5);
        // The same query from the worker alone, with the bar's arguments (match case off).
        start = Clock::now();
        {
            ulvo_office::lok::Hold held(book.worker, "the bare find-all");
            if (auto ran = doc.run_action(*held, "find.run", { query, "false", "1", "256", "0", "1" }); !ran)
                base::fatal(ran.error().text());
        }
        if (i > 0)
            bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The bare search's outcome reaches the view too, as one nobody asked for.
        rest(5);
    }
    std::printf("find over 100 000 cells: %zu keystrokes to the count shown (last %zu), median %.1f ms p95 %.1f ms\n", taken.size(), counted, percentile(taken, 0.5), percentile(taken, 0.95));
    if (bare.empty())
        return;
    std::printf("the worker's own find-all: median %.1f ms p95 %.1f ms (goal: the bar's p95 at most %.1f ms)\n", percentile(bare, 0.5), percentile(bare, 0.95), percentile(bare, 0.95) + 16.7);
    // The engine's second for the 50 ranges of "apples" swings with the machine's load by more
    // than the window adds: each kind apart, and the bar against the bare call of its own round.
    for (std::size_t kind = 0; kind < 2; ++kind) {
        std::vector<double> bar, worker, added;
        for (std::size_t i = kind; i < taken.size() && i < bare.size(); i += 2) {
            bar.push_back(taken[i]);
            worker.push_back(bare[i]);
            added.push_back(taken[i] - bare[i]);
        }
        std::printf("  %s: the bar median %.1f p95 %.1f ms, the worker median %.1f p95 %.1f ms; the bar less the worker in the same round median %.1f p95 %.1f ms\n",
            kind == 0 ? "\"apple\", 100 000 matches in one range" : "\"apples\", 50 000 matches in 50 ranges", percentile(bar, 0.5), percentile(bar, 0.95),
            percentile(worker, 0.5), percentile(worker, 0.95), percentile(added, 0.5), percentile(added, 0.95));
    }
}

int main(int argc, char** argv)
{
    bool dialog = argc > 1 && std::string_view(argv[1]) == "dialog";
    bool grid = argc > 1 && std::string_view(argv[1]) == "grid";
    bool pages = argc > 1 && std::string_view(argv[1]) == "pages";
    bool answers = argc > 1 && std::string_view(argv[1]) == "answers";
    bool find = argc > 1 && std::string_view(argv[1]) == "find";
    bool sheets = argc > 1 && std::string_view(argv[1]) == "sheets";
    int frames = argc > 1 && !dialog && !grid && !pages && !answers && !find && !sheets ? std::atoi(argv[1]) : 400;
    if (sheets && argc > 2)
        frames = std::atoi(argv[2]);
    ulvo_ui::commands::register_actions();
    ulvo_office::zoom::register_actions();
    ulvo_ivra_component::register_actions();
    ulvo_lok::view::register_actions();
    base::testing::TempDir scratch;
    base::testing::ScopedEnv built { "ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
    if (grid)
        window_height = 900;
    Subject book(true, scratch.path());
    if (dialog) {
        dialog_run(book, scratch.path());
        return 0;
    }
    if (grid) {
        grid_run(book, frames);
        return 0;
    }
    if (pages) {
        pages_run(book);
        return 0;
    }
    if (find) {
        find_run(book, scratch.path(), argc > 2 && std::string_view(argv[2]) == "chessboard");
        return 0;
    }
    if (answers) {
        answers_run(book);
        return 0;
    }
    if (sheets) {
        sheets_run(book, scratch.path(), frames);
        return 0;
    }
    Subject page(false, scratch.path());
    if (bench_support::under_valgrind()) {
        for (auto [subject, name] : { std::pair { &book, "window" }, std::pair { &page, "page" } }) {
            subject->draw();
            for (int i = 0; i < frames; ++i)
                subject->counted_draw();
            bench_support::dump_part(name);
        }
        return 0;
    }
    constexpr int BLOCK = 25;
    std::vector<double> ours, theirs;
    for (int done = 0; done < frames; done += BLOCK) {
        book.draw();
        for (int i = 0; i < BLOCK; ++i)
            ours.push_back(book.draw());
        page.draw();
        for (int i = 0; i < BLOCK; ++i)
            theirs.push_back(page.draw());
    }
    double median = percentile(ours, 0.5), base = percentile(theirs, 0.5);
    std::printf("spreadsheet window, %d tabs, 1100x720: %zu frames, median %.3f ms p95 %.3f ms (goal 1.5 ms); start-up page median %.3f ms p95 %.3f ms; ratio %.2f (goal 1.3)\n",
        TABS, ours.size(), median, percentile(ours, 0.95), base, percentile(theirs, 0.95), median / base);
    return 0;
}

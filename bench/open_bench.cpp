// Opening a 10 000-row workbook (.xlsx and .ods) into a running window's tabs against the bare
// worker's open of the same file with the same first reads (size, pages, undo state), measured in
// one run and interleaved; then eight openings at once, with the longest main-thread turn while
// they run. The window is a headless App with the real engine; the tiles are the view's and the
// same in both, so they are left out of both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "components/feedback/toast.h"
#include "components/i18n/builtin.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/view/engine.h"
#include "office/files/work_folders.h"
#include "office/lok/engine.h"
#include "office/open/open.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ulvo_office;

struct Book {
    Office office;
    void on_engine_state(std::uint64_t, ivra::Entity<LokView> const&, ivra::Context<Book>&) { }
    std::optional<fs::path> default_save_folder(Tab const&) const { return std::nullopt; }
};

struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

ulvo_ivra_component::i18n::builtin::Row const EN[] = {
    { "office.untitled", "Untitled {n}" },
    { "office.error.open", "{name} did not open: {error}" },
    { "office.read_only", "{name} is open read-only" },
    { "office.locked.empty", "Type the password." },
    { "office.error.engine", "The engine refused: {error}" },
    { "office.error.engine.none", "The engine gave no reason." },
    { "office.error.changed", "The document changed meanwhile; try again" },
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v)
{
    std::ranges::sort(v);
    return v[v.size() / 2];
}

struct Window {
    ivra::testing::AppFixture app { 4 };
    std::optional<ivra::Entity<Book>> book;
    ivra::WindowId window;

    Window(ulvo_lok::client::SharedClient engine, fs::path work_root)
    {
        app.update([&](ivra::App& a) {
            ulvo_ui::i18n::build_catalog("en-US", a, { EN, EN });
            auto opened = a.open_window<Blank>({}, [](ivra::Window&, ivra::App& in) { return in.new_entity<Blank>([](auto&) { return Blank {}; }); });
            window = opened->id();
            auto toaster = a.new_entity<ulvo_ivra_component::feedback::toast::Toaster>([](auto&) { return ulvo_ivra_component::feedback::toast::Toaster {}; });
            auto root = a.new_entity<ulvo_ui::shell::root::Root>([&](auto&) {
                return ulvo_ui::shell::root::Root { .recent = {}, .focus = a.new_focus_handle(), .last_command = {}, .toaster = toaster, .commands = {}, .page = {} };
            });
            book = a.new_entity<Book>([&](auto&) { return Book { Office::create(engine, work_root, a) }; });
            a.update_entity(*book, [&](Book& b, auto&) {
                b.office.root = root.downgrade();
                b.office.window = window;
            });
        });
    }
    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        return app.update([&](ivra::App& a) -> decltype(auto) { return a.update_entity(*book, [&](Book& b, ivra::Context<Book>& cx) -> decltype(auto) { return work(b, cx); }); });
    }
    // Runs the main thread until the tabs stand; the longest turn of it meanwhile.
    Clock::duration until_tabs(std::size_t tabs)
    {
        Clock::duration longest {};
        auto done = [&] { return in_book([&](Book& b, auto&) { return b.office.tabs.size() >= tabs && b.office.pending_opens.empty(); }); };
        while (!done()) {
            auto start = Clock::now();
            if (app.dispatcher->run_one())
                longest = std::max(longest, Clock::now() - start);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return longest;
    }
    void close_all()
    {
        in_book([&](Book& b, auto&) {
            while (!b.office.tabs.empty()) {
                auto tab = b.office.remove_tab(b.office.tabs.back().id);
                (void)tab->doc.close(*b.office.engine->lock());
            }
        });
        app.dispatcher->run_until_parked();
    }
};

}

int main()
{
    std::string scratch_text = (fs::temp_directory_path() / "ulvo-open-bench-XXXXXX").native();
    if (!::mkdtemp(scratch_text.data()))
        return 1;
    fs::path scratch = scratch_text;
    ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    {
        std::ofstream out(scratch / "rows.csv");
        for (int row = 0; row < 10000; ++row)
            for (int column = 0; column < 10; ++column)
                out << (column == 0 ? fmt::format("item {}", row) : std::to_string(row * 10 + column)) << (column == 9 ? '\n' : ',');
    }
    for (auto format : { "xlsx", "ods" }) {
        auto command = fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{} --headless --infilter=CSV:44,34,76 --convert-to {} --outdir '{}' '{}' >/dev/null 2>&1",
            (scratch / "office").native(), format, scratch.native(), (scratch / "rows.csv").native());
        if (std::system(command.c_str()) != 0)
            return 1;
    }
    auto engine = lok::start_worker(ulvo_platform::AppKind::UlvoTable, scratch / "profiles" / "a");
    auto work_root = files::fresh_work_root(scratch / "app");
    if (!engine || !work_root)
        return 1;
    Window window(*engine, *work_root);

    for (auto format : { "xlsx", "ods" }) {
        auto path = scratch / fmt::format("rows.{}", format);
        std::vector<double> bare;
        std::vector<double> tabbed;
        for (int round = 0; round < 7; ++round) {
            {
                auto start = Clock::now();
                auto held = (*engine)->lock();
                auto doc = held->open(path, "");
                auto info = ulvo_lok::view::read_open_info(*held, *doc);
                auto undo = doc->command_values(*held, ".uno:Undo");
                bare.push_back(ms(Clock::now() - start));
                (void)doc->close(*held);
            }
            auto start = Clock::now();
            window.in_book([&](Book& b, auto& cx) { open::open_path(b, path, {}, cx); });
            window.until_tabs(1);
            tabbed.push_back(ms(Clock::now() - start));
            window.close_all();
        }
        auto b = median(bare);
        auto t = median(tabbed);
        std::printf("open .%s: bare worker %.1f ms, into a tab %.1f ms, extra %.1f ms (goal: at most 30)\n", format, b, t, t - b);
    }

    std::vector<fs::path> eight;
    for (int i = 0; i < 8; ++i) {
        eight.push_back(scratch / fmt::format("copy-{}.ods", i));
        fs::copy_file(scratch / "rows.ods", eight.back());
    }
    auto start = Clock::now();
    window.in_book([&](Book& b, auto& cx) {
        for (auto const& path : eight)
            open::open_path(b, path, {}, cx);
    });
    auto longest = window.until_tabs(8);
    std::printf("eight opens at once: %.1f ms, longest main-thread turn %.2f ms (goal: at most 16.7)\n", ms(Clock::now() - start), ms(longest));
    window.close_all();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}

// Opening a 10 000-row workbook (.xlsx and .ods) into a running window's tabs against the bare
// worker's open of the same file with the same first reads (size, pages, undo state), measured in
// one run and interleaved; then eight openings at once, with the longest main-thread turn while
// they run. The window is a headless App with the real engine; the tiles are the view's and the
// same in both, so they are left out of both.
//
// Then the same files as a user opens them, on a private X server with openbox:
// - the program running on a small sheet, Ctrl+O, the desktop's file panel (a stand-in portal on
//   a bus of the program's own, which answers at once with the file) to the settled screen of the
//   new tab: the first change after the first tile of it came, then a second without any change;
//   the moment of its last tile from the program's log beside it, and the worker's own stamps of
//   taking the open and having the document readied for painting, which split the time into the
//   window's part before the engine, the engine's open, the reads and tiles, and the present;
// - the bare worker in this process, in the same rounds, holding a small sheet open as the window's
//   worker does: open, size and pages, the undo state and the first screen's 15 tiles (5 x 3 of
//   256 px at zoom 1);
// - the engine's own GUI running on the same small sheet: Ctrl+O, its own Open dialog, the path
//   typed into it, and from its Return to the settled screen (two seconds without a change, as its
//   window comes in pieces). Gnumeric, which the comparison also names, is not installed here.
// Goals: the window at most the bare worker's + 30 ms, and at most 0.5 times the engine's GUI.
// Usage: open_bench [rounds of the window part, default 5]; open_bench window [rounds] runs only it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xtest.h>

#include "base/testing/bus.h"
#include "base/testing/files.h"
#include "bench/support/programs.h"
#include "bench/support/screen_watch.h"
#include "bench/support/x_screen.h"
#include "components/feedback/toast.h"
#include "components/i18n/builtin.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/platform/tests/x11_harness.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/view/engine.h"
#include "office/files/work_folders.h"
#include "office/lok/engine.h"
#include "office/open/open.h"
#include "platform/tests/support.h"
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

// The window part.

using namespace std::chrono_literals;

std::size_t size_of(fs::path const& file)
{
    std::error_code failed;
    auto size = fs::file_size(file, failed);
    return failed ? 0 : std::size_t(size);
}

// The program's log as it grows: each new line that names a tile, when this reader first saw it.
class TileLines {
public:
    TileLines(fs::path log, Clock::time_point start)
        : m_log(std::move(log))
        , m_read(size_of(m_log))
        , m_start(start)
    {
    }
    // Reads what was added; whether a tile has come.
    bool read()
    {
        std::ifstream in(m_log);
        in.seekg(std::streamoff(m_read));
        std::string added { std::istreambuf_iterator<char>(in), {} };
        m_read += added.size();
        m_pending += added;
        for (auto end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            auto line = std::string_view(m_pending).substr(0, end);
            if (line.find("lok: tile (") != std::string_view::npos) {
                last = ms(Clock::now() - m_start);
                first = first.value_or(*last);
            }
            opened = opened || line.find(" as tab ") != std::string_view::npos;
            // The worker's stamps are on the same monotonic clock as this process's.
            for (auto [mark, moment] : { std::pair { "lok-worker: opening at ", &opening }, std::pair { "lok-worker: ready to paint at ", &ready } })
                if (auto at = line.find(mark); at != std::string_view::npos && !*moment) {
                    auto us = std::strtoll(std::string(line.substr(at + std::strlen(mark))).c_str(), nullptr, 10);
                    *moment = double(us) / 1e3 - ms(m_start.time_since_epoch());
                }
            m_pending.erase(0, end + 1);
        }
        return first.has_value();
    }
    std::optional<double> first;
    std::optional<double> last;
    // The worker took the open; it had the document readied for painting.
    std::optional<double> opening;
    std::optional<double> ready;
    // The window logged the new tab.
    bool opened { false };

private:
    fs::path m_log;
    std::size_t m_read;
    Clock::time_point m_start;
    std::string m_pending;
};

constexpr std::uint32_t CONTROL = 0xffe3;
constexpr char const* SMALL_SHEET = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>
</office:document>
)";
constexpr std::uint32_t RETURN = 0xff0d;

struct Shown {
    double settled;
    double last_tile;
    double opening;
    double ready;
    double first_tile;
};

// Ctrl+O in the running program, whose file panel answers at once with the round's file, to the
// settled screen of the new tab; then Ctrl+W closes that tab again.
std::optional<Shown> open_in_window(bench::ScreenWatch& watch, bench::Screen& keys, fs::path const& log)
{
    watch.begin();
    auto start = Clock::now();
    TileLines tiles(log, start);
    keys.keys({ CONTROL, 'o' });
    auto settled = watch.settle(
        start, [&] { return tiles.read(); }, 1000ms, 30s);
    (void)tiles.read();
    std::optional<Shown> out;
    if (settled && tiles.last && tiles.opened && tiles.opening && tiles.ready)
        out = Shown { *settled, *tiles.last, *tiles.opening, *tiles.ready, *tiles.first };
    else
        std::fprintf(stderr, "a round of the window showed no new tab\n");
    keys.keys({ CONTROL, 'w' });
    std::this_thread::sleep_for(1500ms);
    return out;
}

// Ctrl+O in the engine's own GUI, its Open dialog given the path, and from Return to its settled
// screen; then Ctrl+W closes that document's window.
std::optional<double> open_in_engine_gui(bench::ScreenWatch& watch, bench::Screen& keys, std::string const& display, fs::path const& file)
{
    keys.keys({ CONTROL, 'o' });
    if (bench::run({ "timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Open$" }, display) != 0) {
        std::fprintf(stderr, "the engine's GUI showed no Open dialog\n");
        return std::nullopt;
    }
    std::this_thread::sleep_for(700ms);
    bench::run({ "xdotool", "type", "--delay", "20", file.string() }, display);
    // Its name field completes what is typed as it comes.
    std::this_thread::sleep_for(700ms);
    watch.begin();
    auto start = Clock::now();
    keys.keys({ RETURN });
    auto settled = watch.settle(start, nullptr, 2000ms, 60s);
    if (bench::run({ "xdotool", "search", "--onlyvisible", "--name", file.stem().string() }, display) != 0) {
        std::fprintf(stderr, "the engine's GUI showed no window of %s\n", file.filename().c_str());
        settled.reset();
    }
    keys.keys({ CONTROL, 'w' });
    std::this_thread::sleep_for(2s);
    return settled;
}

// The bare worker's open of `path` with the reads the window makes and the first screen's tiles.
std::optional<double> open_bare(ulvo_lok::client::SharedClient const& engine, fs::path const& path)
{
    auto start = Clock::now();
    auto held = engine->lock();
    auto doc = held->open(path, "");
    if (!doc)
        return std::nullopt;
    auto info = ulvo_lok::view::read_open_info(*held, *doc);
    auto undo = doc->command_values(*held, ".uno:Undo");
    bool painted = info.has_value() && undo.has_value();
    for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 3; ++row)
            painted = doc->paint_tile(*held, column * 3840, row * 3840, 3840, 3840, 256, 256).has_value() && painted;
    auto took = ms(Clock::now() - start);
    (void)doc->close(*held);
    return painted ? std::optional(took) : std::nullopt;
}

std::vector<std::string> program_env(fs::path const& home, std::string const& bus)
{
    return { "HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus, "ULVO_NO_DIALOG=1", "ULVO_LOG=info,ulvo_lok::view::lane=debug,ulvo_lok::worker::clock=debug",
        "ULVO_LOK_DIR=/usr/lib/libreoffice/program" };
}

void end_group(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(25ms);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
}

void print_row(char const* what, std::vector<double> const& values)
{
    if (values.empty()) {
        std::printf("  %s: none\n", what);
        return;
    }
    auto sorted = values;
    std::ranges::sort(sorted);
    std::printf("  %s: median %.1f ms, p95 %.1f ms (%zu)\n", what, sorted[sorted.size() / 2], sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)], sorted.size());
}

int window_part(fs::path const& scratch, ulvo_lok::client::SharedClient const& engine, int rounds)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    if (!display || !display->start_window_manager()) {
        std::fprintf(stderr, "no private X server with a window manager\n");
        return 1;
    }
    auto const& name = display->name();
    auto small = scratch / "small.fods";
    base::testing::write_file(small, SMALL_SHEET);
    bench::ScreenWatch watch(name);
    bench::Screen keys(name);
    // The bare worker holds the small sheet open through the rounds, as the window's does.
    auto bare_small = scratch / "bare-small.fods";
    base::testing::write_file(bare_small, SMALL_SHEET);
    auto held_small = engine->lock()->open(bare_small, "");
    if (!held_small)
        return 1;
    std::map<std::string, std::vector<double>> samples;
    for (auto format : { "xlsx", "ods" }) {
        auto file = scratch / fmt::format("rows.{}", format);
        auto portal_dir = scratch / fmt::format("portal-{}", format);
        fs::create_directories(portal_dir);
        base::testing::write_file(portal_dir / "scenario.json", fmt::format(R"({{"uris": ["file://{}"]}})", file.native()));
        base::testing::PrivateBus bus(base::testing::PrivateBus::Services::None);
        ulvo_platform::testing::Child portal({ "/usr/bin/python3", ULVO_SOURCE_DIR "/platform/portal/tests/stand_in_portal.py", bus.address(), (portal_dir / "scenario.json").string(), portal_dir.string() },
            {}, portal_dir);
        if (!portal.wait_for_out("ready")) {
            std::fprintf(stderr, "the stand-in portal did not start: %s\n", portal.err().c_str());
            return 1;
        }
        auto home = scratch / fmt::format("home-{}", format);
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        auto pid = bench::spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", small.string() }, program_env(home, bus.address()), name);
        bool up = false;
        for (auto until = Clock::now() + 120s; !up && Clock::now() < until; std::this_thread::sleep_for(20ms))
            up = bench::read_file(log).find("lok: first tile drawn") != std::string::npos;
        if (!up) {
            std::fprintf(stderr, "the program showed no document\n");
            end_group(pid);
            return 1;
        }
        std::this_thread::sleep_for(2s);
        // One open of each before the rounds: the file is in memory for all of them.
        (void)open_in_window(watch, keys, log);
        (void)open_bare(engine, file);
        for (int round = 0; round < rounds; ++round) {
            if (auto bare = open_bare(engine, file))
                samples[fmt::format("{} bare worker", format)].push_back(*bare);
            if (auto shown = open_in_window(watch, keys, log)) {
                samples[fmt::format("{} window, settled", format)].push_back(shown->settled);
                samples[fmt::format("{} window, last tile", format)].push_back(shown->last_tile);
                samples[fmt::format("{} window, to the worker's open", format)].push_back(shown->opening);
                samples[fmt::format("{} window, the worker's open", format)].push_back(shown->ready - shown->opening);
                samples[fmt::format("{} window, ready to the first tile", format)].push_back(shown->first_tile - shown->ready);
                samples[fmt::format("{} window, first to last tile", format)].push_back(shown->last_tile - shown->first_tile);
                samples[fmt::format("{} window, last tile to settled", format)].push_back(shown->settled - shown->last_tile);
            }
        }
        if (bench::read_file(log).find("office: the file panel") != std::string::npos)
            std::fprintf(stderr, "the file panel did not answer as asked\n");
        end_group(pid);
    }
    // The engine's own GUI on the same small sheet, its profile past its first-start dialogs.
    auto profile = scratch / "gui-profile";
    fs::create_directories(profile / "user");
    base::testing::write_file(profile / "user" / "registrymodifications.xcu", R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)");
    auto gui_small = scratch / "gui-small.fods";
    fs::copy_file(small, gui_small);
    auto office = bench::spawn({ "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string(), gui_small.string() },
        { "HOME=" + (scratch / "gui-home").string() }, name);
    if (bench::run({ "timeout", "120", "xdotool", "search", "--sync", "--onlyvisible", "--name", "gui-small" }, name) != 0) {
        std::fprintf(stderr, "the engine's GUI showed no window\n");
        end_group(office);
        return 1;
    }
    std::this_thread::sleep_for(5s);
    for (auto format : { "xlsx", "ods" }) {
        // A copy of its own each time: the GUI's lock of a file it had open may still stand.
        auto copy = [&](int round) {
            auto path = scratch / fmt::format("gui-{}.{}", round, format);
            fs::copy_file(scratch / fmt::format("rows.{}", format), path, fs::copy_options::overwrite_existing);
            return path;
        };
        (void)open_in_engine_gui(watch, keys, name, copy(-1));
        for (int round = 0; round < rounds; ++round)
            if (auto settled = open_in_engine_gui(watch, keys, name, copy(round)))
                samples[fmt::format("{} engine's GUI, settled", format)].push_back(*settled);
    }
    end_group(office);
    (void)held_small->close(*engine->lock());
    std::printf("into a running window, path chosen to the settled screen, %d rounds:\n", rounds);
    for (auto format : { "xlsx", "ods" }) {
        for (auto what : { "bare worker", "window, to the worker's open", "window, the worker's open", "window, ready to the first tile", "window, first to last tile",
                 "window, last tile to settled", "window, last tile", "window, settled", "engine's GUI, settled" }) {
            auto key = fmt::format("{} {}", format, what);
            print_row(key.c_str(), samples[key]);
        }
        auto window = samples[fmt::format("{} window, settled", format)];
        auto bare = samples[fmt::format("{} bare worker", format)];
        auto gui = samples[fmt::format("{} engine's GUI, settled", format)];
        if (!window.empty() && !bare.empty())
            std::printf("  %s: the window less the bare worker %.1f ms (goal: at most 30)\n", format, median(window) - median(bare));
        if (!window.empty() && !gui.empty())
            std::printf("  %s: the window against the engine's GUI %.2fx (goal: at most 0.5)\n", format, median(window) / median(gui));
    }
    return 0;
}

void headless_part(fs::path const& scratch, ulvo_lok::client::SharedClient const& engine, fs::path const& work_root);

}

int main(int argc, char** argv)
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
    bool window_only = argc > 1 && std::string_view(argv[1]) == "window";
    int rounds = argc > 1 + int(window_only) ? std::max(1, std::atoi(argv[1 + int(window_only)])) : 5;
    if (!window_only)
        headless_part(scratch, *engine, *work_root);
    int status = window_part(scratch, *engine, rounds);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}

namespace {

void headless_part(fs::path const& scratch, ulvo_lok::client::SharedClient const& engine_client, fs::path const& work_root)
{
    auto const* engine = &engine_client;
    Window window(engine_client, work_root);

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
}

}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "base/testing/bus.h"
#include "base/testing/files.h"
#include "base/testing/resident.h"
#include "base/testing/x_server.h"
#include "base/unique_fd.h"
#include "engine_identity.h"
#include "framework/platform/tests/x11_harness.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/sheet/axis.h"
#include "lok/sheet/readable_queries.h"
#include "platform/process.h"
#include "table/tests/table_program.h"
#include "table/tests/window_reader.h"

extern char** environ;

// `ulvo-table FILE` on a private X server: the document on screen as the engine paints it, and
// the files it cannot open refused with their reason.
namespace ulvo_table {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program;

fs::path const FIXTURE = fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "uneven.fods";

// Each test's scratch folder, and the private X server of its own that most tests start the program
// on (one that needs another size starts its own in its place).
class DocumentWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = base::testing::XServer::start();
        ASSERT_TRUE(server);
    }
    // `fixture` copied into the scratch folder under its own name: the engine writes a lock file
    // beside the document it opens.
    fs::path copied(fs::path const& fixture) const
    {
        auto copy = scratch.root / fixture.filename();
        fs::copy_file(fixture, copy);
        return copy;
    }

    Scratch scratch;
    std::unique_ptr<base::testing::XServer> server;
};

struct Shot {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgb;
};

// The window's header above the grid: the title bar (38 px), the menu bar (24 px), the
// document tabs (33 px) and the name box and formula bar (33 px).
constexpr int CHROME = 128;
// The document's top-left corner, past the column headers (1.5 rem) and the row headers (3 rem).
constexpr int TOP = CHROME + 24;
constexpr int LEFT = 48;
// The sheet tabs and the status bar under the document.
constexpr int SHEET_TABS = 29;
constexpr int STATUS = 24;
// What a 640 × 480 screen, which the window fits itself to, shows of the document between the
// header and the sheet tabs, and up to the format panel beside it.
constexpr int SHOWN = 480 - TOP - SHEET_TABS - STATUS;
int const RIGHT = document_right(640);
// A point in the middle of what the screen shows of the document, for the wheel.
std::string const MIDDLE_X = std::to_string((LEFT + RIGHT) / 2);

Shot screenshot(std::string const& display, int width, int height);

// The document's area of a screen `screen_width` wide: the `height` rows under the column headers,
// right of the row headers, up to `right` (the format panel's edge unless given).
Shot document_shot(std::string const& display, int screen_width, int height, std::optional<int> right = std::nullopt)
{
    auto whole = screenshot(display, screen_width, height + TOP);
    Shot shot { right.value_or(document_right(screen_width)) - LEFT, height, {} };
    auto row = std::size_t(screen_width) * 3;
    if (whole.rgb.size() % row == 0 && whole.rgb.size() / row >= std::size_t(height + TOP))
        for (int y = 0; y < height; ++y) {
            auto from = whole.rgb.begin() + std::ptrdiff_t(row * std::size_t(TOP + y) + LEFT * 3);
            shot.rgb.insert(shot.rgb.end(), from, from + std::ptrdiff_t(shot.width) * 3);
        }
    return shot;
}

bool complete(Shot const& shot) { return !shot.rgb.empty() && shot.rgb.size() == std::size_t(shot.width) * shot.height * 3; }

Shot screenshot(std::string const& display, int width, int height)
{
    auto taken = ulvo_platform::process::capture({ "import", "-display", display, "-window", "root", "-depth", "8", "rgb:-" }, 30s);
    Shot shot { width, height, {} };
    if (taken && taken->status == 0)
        shot.rgb.assign(taken->out.begin(), taken->out.end());
    return shot;
}

// Waits until the document area's top-left pixels, `height` rows of what a screen `width` wide
// shows, equal `expected` wherever `compared` holds. `expected` is `stride` pixels wide and is read
// from (`offset`, `offset`) on; the count is the pixels that differed in the last screenshot read.
struct ScreenMatch {
    bool same { false };
    std::size_t differing { 0 };
};
ScreenMatch wait_for_screen(std::string const& display, std::vector<std::uint8_t> const& expected, int stride, int offset,
    int width, int height, std::function<bool(int, int)> const& compared)
{
    ScreenMatch match;
    match.same = eventually(
        [&] {
            auto shot = document_shot(display, width, height);
            if (!complete(shot))
                return false;
            match.differing = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < shot.width; ++x) {
                    auto const* want = &expected[(std::size_t(y + offset) * stride + x + offset) * 3];
                    if (compared(x, y) && !std::equal(want, want + 3, &shot.rgb[(std::size_t(y) * shot.width + x) * 3]))
                        ++match.differing;
                }
            return match.differing == 0;
        },
        20s);
    return match;
}

// Tiles painted by a worker of the test's own for `file` and the area: what the window must show.
std::vector<std::uint8_t> engine_picture(Scratch const& scratch, fs::path const& file, int width, int height)
{
    setenv("ULVO_LOK_WORKER", WORKER.c_str(), 1);
    auto spawned = ulvo_lok::client::LokClient::spawn(ulvo_engine_identity::INSTALL_DIR, scratch.root / "reference");
    EXPECT_TRUE(spawned) << spawned.error().text();
    if (!spawned)
        return {};
    auto client = (*spawned)->lock();
    auto copy = scratch.root / ("reference" + file.extension().string());
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    auto doc = client->open(copy, "");
    EXPECT_TRUE(doc) << doc.error().text();
    if (!doc)
        return {};
    EXPECT_TRUE(doc->set_view_area(*client, 0, 0, 16500, 10800, 256, 3840));
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int row = 0; row * 256 < height; ++row) {
        for (int column = 0; column * 256 < width; ++column) {
            auto tile = doc->paint_tile(*client, column * 3840, row * 3840, 3840, 3840, 256, 256);
            EXPECT_TRUE(tile);
            if (!tile)
                return {};
            for (int y = 0; y < 256 && row * 256 + y < height; ++y)
                for (int x = 0; x < 256 && column * 256 + x < width; ++x) {
                    auto const* bgra = &tile->bytes()[(std::size_t(y) * 256 + x) * 4];
                    auto* out = &rgb[(std::size_t(row * 256 + y) * width + column * 256 + x) * 3];
                    out[0] = bgra[2];
                    out[1] = bgra[1];
                    out[2] = bgra[0];
                }
        }
    }
    EXPECT_TRUE(client->shutdown());
    return rgb;
}

TEST_F(DocumentWindow, ShowsTheTilesTheEnginePaintsPixelForPixel)
{
    // A document the engine opens gets a lock file beside it: the program opens a copy.
    auto sheet = copied(FIXTURE);
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(drew_first_tile(app, 30s));

    // The screen is smaller than the window, which opens at its corner: all of it under the header is
    // document.
    int const width = 640, height = SHOWN;
    auto expected = engine_picture(scratch, FIXTURE, width, height);
    ASSERT_EQ(expected.size(), std::size_t(width) * height * 3);
    // The cell cursor's outline around A1 is the view's own.
    auto outside_cursor = [](int x, int y) { return x > 72 || y > 22; };
    auto [same, differing] = wait_for_screen(server->display(), expected, width, 0, width, height, outside_cursor);
    EXPECT_TRUE(same) << differing << " pixels differ";

    // Scrolled away and back, the same tiles are drawn again from what the renderer holds, and from
    // the pixels the view and the atlas share.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", MIDDLE_X, "300" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "4" }));
    auto [again, differing_again] = wait_for_screen(server->display(), expected, width, 0, width, height, outside_cursor);
    EXPECT_TRUE(again) << differing_again << " pixels differ after scrolling back";
}

// The grid's columns are an inch and its rows a quarter inch: 96 by 24 pixels at zoom 1.
constexpr int COLUMN = 96;
constexpr int ROW = 24;

// Whether every tile of an empty grid's document area has come: a tile still to come leaves its
// square white and cuts the row lines through it, which otherwise run across the whole area (but
// for a pixel at each seam between tiles). Two shots in a row alike are no proof: under load the
// window may draw nothing between them while the engine still paints.
bool whole_grid(Shot const& shot)
{
    if (!complete(shot))
        return false;
    int lines = 0;
    for (int y = 0; y < shot.height; ++y) {
        int marked = 0;
        for (int x = 0; x < shot.width; ++x) {
            auto const* p = &shot.rgb[(std::size_t(y) * shot.width + x) * 3];
            marked += std::min({ p[0], p[1], p[2] }) < 250;
        }
        lines += marked >= shot.width - 4;
    }
    return lines >= shot.height / ROW;
}

// The middle of a cell of the first screen, which must be one the screen shows whole.
std::string cell_centre_x(int column)
{
    EXPECT_LE(LEFT + (column + 1) * COLUMN, RIGHT) << "column " << column << " is under the format panel";
    return std::to_string(LEFT + column * COLUMN + COLUMN / 2);
}
std::string cell_centre_y(int row) { return std::to_string(TOP + row * ROW + ROW / 2); }

// Pixels of the view's focus colour (the cell cursor's outline) inside the box.
int focus_pixels(Shot const& shot, int left, int top, int right, int bottom)
{
    int found = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, shot.height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, shot.width); ++x) {
            auto const* p = &shot.rgb[(std::size_t(y) * shot.width + x) * 3];
            found += std::abs(p[0] - 0x37) <= 3 && std::abs(p[1] - 0x72) <= 3 && std::abs(p[2] - 0xBB) <= 3;
        }
    return found;
}

TEST_F(DocumentWindow, AClickPutsTheCellCursorOnTheClickedCell)
{
    auto sheet = copied(GRID);
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(drew_first_tile(app));
    auto around = [](Shot const& shot, int column, int row) { return focus_pixels(shot, column * COLUMN - 3, row * ROW - 3, (column + 1) * COLUMN + 3, (row + 1) * ROW + 3); };
    int at_a1 = 0, at_c7 = 0;
    ASSERT_TRUE(eventually(
        [&] {
            auto shot = document_shot(server->display(), 640, SHOWN);
            return complete(shot) && (at_a1 = around(shot, 0, 0)) >= 2 * (COLUMN + ROW);
        },
        20s))
        << at_a1;

    ASSERT_TRUE(xdotool(server->display(), { "mousemove", cell_centre_x(2), cell_centre_y(6), "click", "1" }));
    // The outline goes round C7, whole, and leaves A1.
    bool moved = eventually(
        [&] {
            auto shot = document_shot(server->display(), 640, SHOWN);
            if (!complete(shot))
                return false;
            at_a1 = around(shot, 0, 0);
            at_c7 = around(shot, 2, 6);
            return at_a1 == 0 && at_c7 >= 2 * (COLUMN + ROW);
        },
        20s);
    EXPECT_TRUE(moved) << "A1 " << at_a1 << ", C7 " << at_c7;
}

// From A1 the arrows walk to B3, where digits go in as typed text and Return enters them; a click
// selects C7, where a digit goes in too, and Ctrl+S saves. The saved file holds both, and the screen
// shows what the engine paints for it, but for the cell cursor now on C8.
void type_two_cells_and_save(Scratch const& scratch, std::string const& display, App const& app, fs::path const& book)
{
    auto before = cells(book);
    ASSERT_TRUE(std::ranges::find(before, "A2\tpears") != before.end()) << fmt::format("{}", fmt::join(before, "\n"));
    ASSERT_TRUE(xdotool(display, { "mousemove", "600", "450" }));
    ASSERT_TRUE(xdotool(display, { "key", "--delay", "30", "Down", "Down", "Right" }));
    ASSERT_TRUE(xdotool(display, { "type", "--delay", "30", "42" }));
    ASSERT_TRUE(xdotool(display, { "key", "Return" }));
    ASSERT_TRUE(xdotool(display, { "mousemove", cell_centre_x(2), cell_centre_y(6), "click", "1" }));
    ASSERT_TRUE(xdotool(display, { "type", "--delay", "30", "7" }));
    ASSERT_TRUE(xdotool(display, { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "B3\t42", "C7\t7" }));

    int const width = 640, height = SHOWN;
    auto expected = engine_picture(scratch, book, width, height);
    ASSERT_EQ(expected.size(), std::size_t(width) * height * 3);
    auto outside_cursor = [](int x, int y) { return x < 2 * COLUMN - 3 || x > 3 * COLUMN + 3 || y < 7 * ROW - 3 || y > 8 * ROW + 3; };
    auto [same, differing] = wait_for_screen(display, expected, width, 0, width, height, outside_cursor);
    EXPECT_TRUE(same) << differing << " pixels differ";
}

TEST_F(DocumentWindow, KeysAndClicksReachTheCellsOnScreenAndInTheSavedFile)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book);
    ASSERT_TRUE(drew_first_tile(app));
    ASSERT_NO_FATAL_FAILURE(type_two_cells_and_save(scratch, server->display(), app, book));
}

// F2 is the app's rename key, which nothing handles here: it goes on to the grid and edits the cell
// in place, so the digits go after its text rather than over it. Tab moves the cell cursor right.
TEST_F(DocumentWindow, F2EditsTheCellInPlaceAndTabMovesRight)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book);
    ASSERT_TRUE(drew_first_tile(app));
    auto before = cells(book);
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "600", "450" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "Down", "F2" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "42" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "Return", "Tab" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "7" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    auto after = cells(book);
    std::erase(before, "A2\tpears");
    EXPECT_EQ(after, with(before, { "A2\tpears42", "B3\t7" }));
}

// The German layout set before the program starts, and set while it runs: the keymap is read at
// start and again when it changes. An X server resets itself, and its keymap with it, when its
// last client leaves: a session always holds one, and so does this test, or the layout that
// setxkbmap set would be gone before the program came.
TEST_F(DocumentWindow, AltGrQTypesAnAtSignOnAGermanKeyboard)
{
    for (bool before_start : { true, false }) {
        SCOPED_TRACE(before_start ? "layout set before the start" : "layout set while running");
        Scratch scratch;
        auto server = base::testing::XServer::start();
        ASSERT_TRUE(server);
        std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> session(xcb_connect(server->display().c_str(), nullptr), xcb_disconnect);
        ASSERT_FALSE(xcb_connection_has_error(session.get()));
        auto german = [&] {
            auto layout = ulvo_platform::process::capture({ "setxkbmap", "-display", server->display(), "de" }, 30s);
            ASSERT_TRUE(layout && layout->status == 0) << (layout ? layout->err : layout.error().text());
        };
        if (before_start)
            german();
        auto book = packaged(scratch, GRID, "grid.ods");
        auto before = cells(book);
        App app(scratch, server->display(), book);
        ASSERT_TRUE(drew_first_tile(app));
        if (!before_start)
            german();

        ASSERT_TRUE(xdotool(server->display(), { "mousemove", cell_centre_x(1), cell_centre_y(2), "click", "1" }));
        ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "ISO_Level3_Shift+q", "Return", "ctrl+s" }));
        ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
        EXPECT_EQ(cells(book), with(before, { "B3\t@" }));
    }
}

// The desktop's own input method through its X protocol: ibus with its Pinyin engine composes "ni",
// a space commits the first candidate, 你, and that goes into the cell and the saved file. The
// daemon runs on a bus and in a home of the test's own, so no desktop's ibus is touched; it starts
// its X side, the input method server, itself, and the program finds it through XMODIFIERS as it
// does under a desktop.
TEST_F(DocumentWindow, PinyinThroughIbusTypesTheCharacterForNi)
{
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::OnDemand, server->display());
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    // Its settings in memory, not in a dconf of the session's.
    env.push_back("GSETTINGS_BACKEND=memory");
    struct Group {
        pid_t pid;
        ~Group()
        {
            if (pid > 0) {
                ::kill(-pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } daemon { spawn_in_group({ "/usr/bin/ibus-daemon", "--xim", "--panel=disable", "--replace" }, env, scratch.root / "ibus.err") };
    ASSERT_GT(daemon.pid, 0);
    auto run = [&](std::vector<std::string> const& args) {
        std::vector<std::string> argv { "/usr/bin/env", "-i" };
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), args.begin(), args.end());
        auto ran = ulvo_platform::process::capture(argv, 30s);
        return ran && ran->status == 0 ? ulvo_platform::process::trimmed_text(ran->out) : std::string();
    };
    // The engine can be chosen once the daemon has read its components, and the program may start
    // once the input method server has named itself on the root window.
    ASSERT_TRUE(eventually(
        [&] {
            run({ "ibus", "engine", "libpinyin" });
            return run({ "ibus", "engine" }) == "libpinyin";
        },
        30s))
        << base::testing::read_file(scratch.root / "ibus.err");
    ASSERT_TRUE(eventually([&] { return run({ "xprop", "-root", "XIM_SERVERS" }).find("@server=ibus") != std::string::npos; }, 30s))
        << base::testing::read_file(scratch.root / "ibus.err");

    auto book = packaged(scratch, GRID, "grid.ods");
    auto before = cells(book);
    App app(scratch, server->display(), book, PROGRAM, { "XMODIFIERS=@im=ibus", "ULVO_LOG=info,ulvo_lok::view::lane=debug" });
    ASSERT_TRUE(drew_first_tile(app));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", cell_centre_x(1), cell_centre_y(2), "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "ni" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "space" }));
    // When its engine answers slowly, ibus hands back a key it does not take (the Return) ahead of
    // the text that the keys before it composed, and the Return would move the cursor away first.
    // So the Return waits for the commit to reach the engine: the lane serves a commit's text
    // together with its end, after the compositions "n" and "ni".
    auto texts_served = [&] {
        auto log = app.log();
        int found = 0;
        for (auto at = log.find(" (text) waited"); at != std::string::npos; at = log.find(" (text) waited", at + 1))
            ++found;
        return found;
    };
    ASSERT_TRUE(eventually([&] { return texts_served() >= 4; }, 30s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "B3\t你" })) << app.log();
}

// Control+C in the window offers the cell to other programs as HTML that carries the copy mark,
// so a paste back can tell the program's own copy from a foreign one.
TEST_F(DocumentWindow, ControlCOffersTheCellAsHtmlWithTheCopyMark)
{
    auto sheet = copied(GRID);
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(drew_first_tile(app));

    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "600", "450" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+c" }));
    std::string html;
    bool offered = eventually(
        [&] {
            auto read = ulvo_platform::process::capture({ "xclip", "-display", server->display(), "-selection", "clipboard", "-o", "-t", "text/html" }, 30s);
            html = read && read->status == 0 ? read->out : std::string();
            return html.find("<!--ulvo-copy:") != std::string::npos;
        },
        20s);
    EXPECT_TRUE(offered) << html << app.log();
    EXPECT_NE(html.find(">item<"), std::string::npos) << html;
}

// Control+V of 200 MiB that another program offers as UTF8_STRING, more than one paste carries,
// is refused with the reason in the window's title and the log, and costs nothing more: the
// worker stays, and a digit typed afterwards goes into the cell and the saved file.
TEST_F(DocumentWindow, APasteLargerThanOnePasteCarriesIsRefusedAndTheDocumentStaysLive)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    auto before = cells(book);
    App app(scratch, server->display(), book);
    ASSERT_TRUE(drew_first_tile(app));

    auto large = scratch.root / "large.txt";
    {
        std::ofstream out(large);
        std::string const line = "a line of another program's text, and its end\n";
        for (std::size_t written = 0; written < (std::size_t(200) << 20); written += line.size())
            out << line;
    }
    struct Group {
        pid_t pid;
        ~Group()
        {
            if (pid > 0) {
                ::kill(-pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } xclip { spawn_in_group({ "/usr/bin/xclip", "-display", server->display(), "-selection", "clipboard", "-quiet", "-i", large.string() },
        scratch_environment(scratch, server->display()), scratch.root / "xclip.err") };
    ASSERT_GT(xclip.pid, 0);
    ASSERT_TRUE(eventually(
        [&] {
            auto targets = ulvo_platform::process::capture({ "xclip", "-display", server->display(), "-selection", "clipboard", "-o", "-t", "TARGETS" }, 30s);
            return targets && targets->status == 0 && targets->out.find("UTF8_STRING") != std::string::npos;
        },
        20s));

    ASSERT_TRUE(xdotool(server->display(), { "mousemove", cell_centre_x(1), cell_centre_y(2), "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+v" }));
    std::string const notice = "the paste is refused: the clipboard holds at least 200.0 MiB, more than the 64 MiB one paste can carry";
    // Said in a notice on the window's stack, which the log keeps too.
    EXPECT_TRUE(eventually([&] { return app.log().find(notice) != std::string::npos; }, 60s)) << app.log();

    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "7" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "B3\t7" }));
    EXPECT_EQ(app.log().find("the worker failed"), std::string::npos) << app.log();
}

// Three wheel steps down and three right move the document 1800 twips (120 pixels at zoom 1) each
// way: the screen shows what the engine paints there.
TEST_F(DocumentWindow, ThreeWheelStepsEachWayScroll1800Twips)
{
    auto sheet = copied(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "numbers.fods");
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(drew_first_tile(app));

    int const width = 640, height = SHOWN, moved = 120;
    auto whole = engine_picture(scratch, sheet, width + moved, height + moved);
    ASSERT_EQ(whole.size(), std::size_t(width + moved) * (height + moved) * 3);
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", MIDDLE_X, "300" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "7" }));

    // The cell cursor on A1 has gone off the screen with A1.
    auto [same, differing] = wait_for_screen(server->display(), whole, width + moved, moved, width, height, [](int, int) { return true; });
    EXPECT_TRUE(same) << differing << " pixels differ";
}

// The fixture's view settings freeze the panes at B2; three wheel steps down and three right move
// only what lies beyond them: column A moves up with the rows, row 1 left with the columns, A1 stays.
TEST_F(DocumentWindow, PanesFrozenAtB2HoldColumnAAndRow1)
{
    auto sheet = copied(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "frozen.fods");
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: frozen at (1440, 360)") != std::string::npos; }, 60s)) << app.err() << app.log();

    int const width = 640, height = SHOWN, moved = 120;
    auto whole = engine_picture(scratch, sheet, width + moved, height + moved);
    ASSERT_EQ(whole.size(), std::size_t(width + moved) * (height + moved) * 3);
    std::vector<std::uint8_t> expected(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int from_x = x < COLUMN ? x : x + moved;
            int from_y = y < ROW ? y : y + moved;
            auto const* in = &whole[(std::size_t(from_y) * (width + moved) + from_x) * 3];
            std::copy(in, in + 3, &expected[(std::size_t(y) * width + x) * 3]);
        }
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", MIDDLE_X, "300" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "7" }));

    // The cell cursor's outline stays around A1 with it.
    auto outside_cursor = [](int x, int y) { return x > COLUMN + 2 || y > ROW + 2; };
    auto [same, differing] = wait_for_screen(server->display(), expected, width, 0, width, height, outside_cursor);
    EXPECT_TRUE(same) << differing << " pixels differ";
}

// The x of every vertical grid line: a column of pixels that is not white over nearly the whole
// band from y 160 to 450, as text never is, left of the format panel.
std::vector<int> vertical_grid_lines(Shot const& shot)
{
    std::vector<int> lines;
    for (int x = LEFT; x < std::min(shot.width, RIGHT); ++x) {
        int marked = 0;
        for (int y = 160; y < 450; ++y) {
            auto const* p = &shot.rgb[(std::size_t(y) * shot.width + x) * 3];
            marked += std::min({ p[0], p[1], p[2] }) < 250;
        }
        if (marked >= 280)
            lines.push_back(x);
    }
    return lines;
}

// One header as a screen reader reads it: its name and its extent along its strip, on the screen.
struct Header {
    bool column = false;
    std::string name;
    int start = 0;
    int size = 0;
};

// The window's headers through AT-SPI, once the first column and row headers are those named.
std::vector<Header> read_headers(std::vector<std::string> const& env, std::string const& first_column, std::string const& first_row, std::string& said)
{
    std::vector<std::string> argv { "/usr/bin/env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/headers.py", first_column, first_row });
    auto ran = ulvo_platform::process::capture(argv, 90s);
    std::vector<Header> headers;
    if (!ran) {
        said = ran.error().text();
        return headers;
    }
    said = ran->out + ran->err;
    if (ran->status != 0)
        return headers;
    std::istringstream lines(ran->out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 4)
            headers.push_back({ fields[0] == "column", fields[1], std::stoi(fields[2]), std::stoi(fields[3]) });
    }
    return headers;
}

std::vector<std::string> header_names(std::vector<Header> const& headers, bool columns)
{
    std::vector<std::string> names;
    for (auto const& header : headers)
        if (header.column == columns)
            names.push_back(header.name);
    return names;
}

// The drawn headers of frozen.fods (frozen at B2), read through AT-SPI: column A and row 1 first,
// then the scrolled ones, and each column header ends on a grid line the engine painted. Scrolled
// three wheel steps each way (1800 twips), they list A, then C on, and 1, then 7 on. The real
// pointer's click on column A's header and Shift-click on D's reach the engine as line selections.
TEST_F(DocumentWindow, TheHeadersNameTheirLinesAndEndOnTheEnginesGridLines)
{
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::OnDemand, server->display());
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    auto sheet = copied(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "frozen.fods");
    App app(scratch, server->display(), sheet, PROGRAM, { "DBUS_SESSION_BUS_ADDRESS=" + bus.address() });
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: frozen at (1440, 360)") != std::string::npos; }, 60s)) << app.err() << app.log();

    std::string said;
    auto headers = read_headers(env, "Column A", "Row 1", said);
    ASSERT_FALSE(headers.empty()) << said;
    auto columns = header_names(headers, true);
    auto rows = header_names(headers, false);
    // As many as start left of the format panel.
    std::vector<std::string> shown_columns;
    for (int column = 0; LEFT + column * COLUMN < RIGHT; ++column)
        shown_columns.push_back(fmt::format("Column {}", char('A' + column)));
    EXPECT_EQ(columns, shown_columns);
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[9], "Row 10");
    // Every column header but the last, which the panel cuts, ends on the engine's line.
    std::vector<int> lines;
    ASSERT_TRUE(eventually(
        [&] {
            lines = vertical_grid_lines(screenshot(server->display(), 640, 480));
            return lines.size() + 1 >= shown_columns.size();
        },
        20s));
    for (auto const& header : headers) {
        if (!header.column || header.start + header.size >= RIGHT)
            continue;
        int end = header.start + header.size - 1;
        EXPECT_TRUE(std::ranges::any_of(lines, [&](int x) { return std::abs(x - end) <= 1; }))
            << header.name << " ends at " << end << ", the engine's lines are at " << fmt::format("{}", fmt::join(lines, " "));
    }

    ASSERT_TRUE(xdotool(server->display(), { "mousemove", MIDDLE_X, "300" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "--repeat", "3", "--delay", "30", "7" }));
    std::vector<Header> scrolled;
    EXPECT_TRUE(eventually(
        [&] {
            scrolled = read_headers(env, "Column A", "Row 1", said);
            auto across = header_names(scrolled, true);
            auto down = header_names(scrolled, false);
            return across.size() > 2 && down.size() > 2 && across[1] == "Column C" && down[1] == "Row 7";
        },
        30s))
        << said;

    // The column strip is the 24 px above the document.
    auto strip_y = std::to_string(TOP - 12);
    auto centre = [&](std::string const& name) {
        auto at = std::ranges::find(scrolled, name, &Header::name);
        return at == scrolled.end() ? std::string("0") : std::to_string(at->start + at->size / 2);
    };
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", centre("Column A"), strip_y, "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", centre("Column D"), strip_y, "keydown", "shift", "click", "1", "keyup", "shift" }));
    EXPECT_TRUE(eventually([&] { return app.log().find("table: select.column 3 4096") != std::string::npos; }, 20s)) << app.log();
    EXPECT_NE(app.log().find("table: select.column 0 0"), std::string::npos) << app.log();
}

// The line a header names: "Column AB" is 27, "Row 10" is 9; none for another name.
std::optional<int> named_line(std::string const& name)
{
    if (name.starts_with("Row "))
        return std::atoi(name.c_str() + 4) - 1;
    if (!name.starts_with("Column ") || name.size() == 7)
        return std::nullopt;
    int index = 0;
    for (char letter : name.substr(7))
        index = index * 26 + (letter - 'A' + 1);
    return index - 1;
}

// The drawn headers of grid.fods (inch-wide columns, quarter-inch rows) at zoom 1, 0.5 and 2 and a
// thousand rows down, read through AT-SPI and on the screen: the names run on without a gap, each
// column header ends on a vertical grid line the engine painted and each row header on a
// horizontal one, the lines as far apart as the zoom makes an inch, and a click on the cell under
// the second column header and beside the third row header puts the engine's cell cursor on the
// cell those two name.
TEST_F(DocumentWindow, TheHeadersNameTheEnginesLinesAtEachZoomAndAThousandRowsDown)
{
    int const width = 1100, height = 720;
    server = base::testing::XServer::start("1100x720x24");
    ASSERT_TRUE(server);
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::OnDemand, server->display());
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book, PROGRAM, { "DBUS_SESSION_BUS_ADDRESS=" + bus.address() });
    ASSERT_TRUE(drew_first_tile(app));
    int const right = document_right(width), bottom = height - SHEET_TABS - STATUS;
    // Where a line of pixels that are not white crosses nearly the whole document area.
    auto grid_lines = [&](Shot const& shot, bool vertical) {
        std::vector<int> found;
        int const from = vertical ? LEFT : TOP, to = vertical ? right : bottom;
        int const across_from = vertical ? TOP : LEFT, across_to = vertical ? bottom : right;
        for (int at = from; at < to; ++at) {
            int marked = 0;
            for (int across = across_from; across < across_to; ++across) {
                auto const* p = &shot.rgb[(std::size_t(vertical ? across : at) * std::size_t(shot.width) + std::size_t(vertical ? at : across)) * 3];
                marked += std::min({ p[0], p[1], p[2] }) < 250;
            }
            if (marked * 10 >= (across_to - across_from) * 9)
                found.push_back(at);
        }
        return found;
    };
    auto on_line = [](std::vector<int> const& lines, int at) { return std::ranges::any_of(lines, [&](int line) { return std::abs(line - at) <= 1; }); };
    auto check = [&](std::string const& first_row, int inch) {
        std::string why;
        std::vector<Header> headers;
        bool held = eventually(
            [&] {
                std::string said;
                headers = read_headers(env, "*", first_row, said);
                auto shot = screenshot(server->display(), width, height);
                if (headers.empty() || !complete(shot)) {
                    why = "no headers or no screen: " + said;
                    return false;
                }
                auto vertical = grid_lines(shot, true), horizontal = grid_lines(shot, false);
                std::optional<int> last[2];
                for (auto const& header : headers) {
                    auto line = named_line(header.name);
                    auto& before = last[header.column ? 0 : 1];
                    if (!line || (before && *line != *before + 1)) {
                        why = fmt::format("{} after line {}", header.name, before.value_or(-1));
                        return false;
                    }
                    before = line;
                    int end = header.start + header.size - 1;
                    if (end + 1 < (header.column ? right : bottom) && !on_line(header.column ? vertical : horizontal, end)) {
                        why = fmt::format("{} ends at {}, the engine's lines are at {}", header.name, end, fmt::join(header.column ? vertical : horizontal, " "));
                        return false;
                    }
                }
                // The second column header: the first may lie partly left of the strip.
                auto column = std::ranges::find(headers, true, &Header::column);
                if (column != headers.end() && std::next(column) != headers.end() && std::next(column)->column)
                    ++column;
                if (column == headers.end() || std::abs(column->size - inch) > 1) {
                    why = fmt::format("columns {} px wide, not {}", column == headers.end() ? 0 : column->size, inch);
                    return false;
                }
                return true;
            },
            30s);
        EXPECT_TRUE(held) << why;
        std::vector<Header> columns, rows;
        for (auto const& header : headers)
            (header.column ? columns : rows).push_back(header);
        if (!held || columns.size() < 2 || rows.size() < 3)
            return;
        auto cell = columns[1].name.substr(7) + rows[2].name.substr(4);
        ASSERT_TRUE(xdotool(server->display(), { "mousemove", std::to_string(columns[1].start + columns[1].size / 2), std::to_string(rows[2].start + rows[2].size / 2), "click", "1" }));
        std::vector<std::string> argv { "/usr/bin/env", "-i" };
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/cell_address.py", cell });
        auto ran = ulvo_platform::process::capture(argv, 90s);
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->out, cell + "\n") << ran->err;
    };
    auto middle = std::to_string((LEFT + right) / 2), centre = std::to_string((TOP + bottom) / 2);
    {
        SCOPED_TRACE("zoom 1");
        check("Row 1", COLUMN);
    }
    {
        SCOPED_TRACE("zoom 0.5");
        // Down from 1: 0.8, 0.67, 0.5.
        ASSERT_TRUE(xdotool(server->display(), { "mousemove", middle, centre, "key", "--delay", "200", "ctrl+minus", "ctrl+minus", "ctrl+minus" }));
        check("*", COLUMN / 2);
    }
    {
        SCOPED_TRACE("zoom 2");
        // Up from 1: 1.25, 1.5, 2.
        ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "200", "ctrl+0", "ctrl+equal", "ctrl+equal", "ctrl+equal" }));
        check("*", COLUMN * 2);
    }
    {
        SCOPED_TRACE("a thousand rows down");
        ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+0" }));
        // The name box: 8 rem at the left of the bars' row, which is the 33 px above the grid.
        ASSERT_TRUE(xdotool(server->display(), { "mousemove", "60", std::to_string(CHROME - 16), "click", "1" }));
        ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+a" }));
        ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "A1001" }));
        ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
        check("*1001", COLUMN);
    }
}

// The sheet's geometry as the engine reads it from `book`: the sizes of column C and row 3, in twips.
std::optional<std::pair<std::int32_t, std::int32_t>> third_line_sizes(Scratch const& scratch, fs::path const& book)
{
    setenv("ULVO_LOK_WORKER", WORKER.c_str(), 1);
    auto spawned = ulvo_lok::client::LokClient::spawn(ulvo_engine_identity::INSTALL_DIR, scratch.root / "geometry");
    EXPECT_TRUE(spawned) << spawned.error().text();
    if (!spawned)
        return std::nullopt;
    auto client = (*spawned)->lock();
    auto copy = scratch.root / ("geometry" + book.extension().string());
    fs::copy_file(book, copy, fs::copy_options::overwrite_existing);
    auto doc = client->open(copy, "");
    EXPECT_TRUE(doc) << doc.error().text();
    std::optional<std::pair<std::int32_t, std::int32_t>> sizes;
    if (doc) {
        auto reply = doc->command_values(*client, ulvo_lok::sheet::GEOMETRY_QUERY);
        EXPECT_TRUE(reply) << reply.error().text();
        auto geometry = reply ? ulvo_lok::sheet::parse_geometry(*reply) : base::Result<ulvo_lok::sheet::SheetGeometry>(reply.error());
        EXPECT_TRUE(geometry) << geometry.error().text();
        if (geometry)
            sizes = std::pair { geometry->columns.offset(3) - geometry->columns.offset(2), geometry->rows.offset(3) - geometry->rows.offset(2) };
    }
    EXPECT_TRUE(client->shutdown());
    return sizes;
}

// The real pointer on series.fods (inch-wide columns, quarter-inch rows, 1 and 2 in A1:A2): a click
// on the fill handle alone fills nothing, and the handle of A1:A2 dragged down to A5 fills the
// series 1 to 5; column C's header edge dragged 100 px right and row 3's 30 px down at zoom 1 give
// the engine's lines 1500 and 450 twips more. All read back from the saved file.
TEST_F(DocumentWindow, AHeaderEdgeDraggedResizesItsLineAndTheFillHandleFillsTheSeries)
{
    // Wide enough that C's edge 100 px on is still over the grid, left of the format panel: a
    // release beyond the grid ends a drag with nothing sent.
    server = base::testing::XServer::start("1100x720x24");
    ASSERT_TRUE(server);
    ASSERT_GT(document_right(1100), 436);
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::OnDemand, server->display());
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    auto book = packaged(scratch, fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "series.fods", "series.ods");
    auto before = third_line_sizes(scratch, book);
    ASSERT_EQ(before, (std::pair { 1440, 360 }));
    App app(scratch, server->display(), book, PROGRAM, { "DBUS_SESSION_BUS_ADDRESS=" + bus.address() });
    ASSERT_TRUE(drew_first_tile(app));
    ASSERT_TRUE(eventually([&] { return app.log().find("table: tab 0 has 1 sheets") != std::string::npos; }, 60s)) << app.log();
    auto count = [&](std::string const& line) {
        auto log = app.log();
        std::size_t found = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++found;
        return found;
    };
    auto address = [&](std::string const& wanted) {
        std::vector<std::string> argv { "/usr/bin/env", "-i" };
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/cell_address.py", wanted });
        auto ran = ulvo_platform::process::capture(argv, 90s);
        return ran ? ran->out + ran->err : ran.error().text();
    };

    // A1, then Shift+Down: the handle sits at A2's far corner, (144, 200).
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", cell_centre_x(0), cell_centre_y(0), "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "shift+Down" }));
    ASSERT_EQ(address("A1:A2"), "A1:A2\n");
    auto corner_x = std::to_string(LEFT + COLUMN), corner_y = std::to_string(TOP + 2 * ROW);
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", corner_x, corner_y, "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "sleep", "0.3", "mousemove", corner_x, corner_y, "mousedown", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", cell_centre_x(0), cell_centre_y(2), "sleep", "0.05", "mousemove", cell_centre_x(0), cell_centre_y(4), "sleep", "0.05", "mouseup", "1" }));
    ASSERT_TRUE(eventually([&] { return count("runs fill.auto") >= 1; }, 20s)) << app.log();

    // C spans x 240 to 335, its border line the last of them, which its edge covers (the next
    // header's own box lies over the pixel after it). The release's place sets the size: 100 px past
    // C's end widens it by 100 px.
    auto strip_y = std::to_string(TOP - 12);
    // An edge takes a press only once the frame after the pointer came has marked it hovered.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "335", strip_y, "sleep", "0.3", "mousedown", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "386", strip_y, "sleep", "0.05", "mousemove", "436", strip_y, "sleep", "0.05", "mouseup", "1" }));
    ASSERT_TRUE(eventually([&] { return count("table: columns.width 3 to") == 1; }, 20s)) << app.log();
    // Row 3 spans y 200 to 223 under the 152 px of chrome and headers, its border line the last.
    auto row_edge = TOP + 3 * ROW;
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "24", std::to_string(row_edge - 1), "sleep", "0.3", "mousedown", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "24", std::to_string(row_edge + 15), "sleep", "0.05", "mousemove", "24", std::to_string(row_edge + 30), "sleep", "0.05", "mouseup", "1" }));
    ASSERT_TRUE(eventually([&] { return count("table: rows.height 3 to") == 1; }, 20s)) << app.log();

    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(count("runs fill.auto"), 1u) << "the click on the handle sent nothing";
    EXPECT_EQ(cells(book), (std::vector<std::string> { "A1\t1", "A2\t2", "A3\t3", "A4\t4", "A5\t5" }));
    auto after = third_line_sizes(scratch, book);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->first - before->first, 1500, 15) << "column C is " << after->first << " twips";
    EXPECT_NEAR(after->second - before->second, 450, 15) << "row 3 is " << after->second << " twips";
}

// Ctrl+F opens the find bar over the grid: typing "apple" counts fruit.fods' four matches (the
// engine's search, without match case), each Return steps to the next, which a screen reader's
// cell address then names, Shift+Return steps back, the steps wrap, Ctrl+F again keeps the query,
// typing in it searches again, and after Escape typing lands in the grid again, on a match's cell.
TEST_F(DocumentWindow, ControlFFindsStepsAndGivesTheKeyboardBackOnEscape)
{
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::OnDemand, server->display());
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    auto book = packaged(scratch, fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "fruit.fods", "fruit.ods");
    auto before = cells(book);
    App app(scratch, server->display(), book, PROGRAM, { "DBUS_SESSION_BUS_ADDRESS=" + bus.address() });
    ASSERT_TRUE(eventually([&] { return app.log().find("table: tab 0 has 1 sheets") != std::string::npos; }, 60s)) << app.err() << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "600", "450" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+f" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "apple" }));
    auto said = [&](std::string const& line, std::size_t times) {
        return eventually(
            [&] {
                auto log = app.log();
                std::size_t found = 0;
                for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                    ++found;
                return found >= times;
            },
            20s);
    };
    EXPECT_TRUE(said("ulvo-table: 4 matches, at none", 1)) << app.log();
    // Where the steps landed, in order: the places the log gives them in the list of matches.
    auto landed = [&] {
        std::vector<std::string> places;
        std::istringstream log(app.log());
        std::string const mark = "ulvo-table: 4 matches, at ";
        for (std::string line; std::getline(log, line);)
            if (auto at = line.find(mark); at != std::string::npos && line.substr(at + mark.size()) != "none")
                places.push_back(line.substr(at + mark.size()));
        return places;
    };
    // The cell address a screen reader reads, once it is one of those given.
    auto address = [&](std::vector<std::string> const& wanted) {
        std::vector<std::string> argv { "/usr/bin/env", "-i" };
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/cell_address.py" });
        argv.insert(argv.end(), wanted.begin(), wanted.end());
        auto ran = ulvo_platform::process::capture(argv, 90s);
        if (!ran)
            return ran.error().text();
        auto out = ran->out + ran->err;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    std::vector<std::string> unvisited { "A1", "B2", "C3", "D4" };
    std::vector<std::string> stepped;
    for (std::size_t step = 1; step <= 4; ++step) {
        ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
        ASSERT_TRUE(eventually([&] { return landed().size() == step; }, 20s)) << app.log();
        auto at = address(unvisited);
        ASSERT_NE(std::ranges::find(unvisited, at), unvisited.end()) << at;
        std::erase(unvisited, at);
        stepped.push_back(at);
    }
    auto places = landed();
    std::ranges::sort(places);
    EXPECT_EQ(places, (std::vector<std::string> { "1", "2", "3", "4" })) << "every match once";
    // Shift+Return steps back to the match before the last.
    ASSERT_TRUE(xdotool(server->display(), { "key", "shift+Return" }));
    ASSERT_TRUE(eventually([&] { return landed().size() == 5; }, 20s)) << app.log();
    EXPECT_EQ(landed()[4], landed()[2]);
    EXPECT_EQ(address({ stepped[2] }), stepped[2]);
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return landed().size() == 6; }, 20s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+f" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return landed().size() == 7; }, 20s)) << app.log();
    EXPECT_EQ(landed()[6], landed()[0]) << "the query stayed, and the step after the last wrapped round";
    // Typing in the query searches again: " pie" is in "apple pie" alone, whether it goes after
    // "apple" or over it.
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", " pie" }));
    EXPECT_TRUE(said("ulvo-table: 1 matches, at none", 1)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "key", "Escape" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "7" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    auto after = cells(book);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(std::ranges::count_if(after, [](std::string const& cell) { return cell.ends_with("\t7"); }), 1) << fmt::format("{}", fmt::join(after, "\n"));
}

// numbers.fods (B2 holds 11, B3 21, B4 31) through the real pointer and keys, read back as a screen
// reader reads the window: B2 clicked, 12 typed and Return, B2 clicked again shows "B2" and "12" in
// the bars and the document "Edited"; Shift+Down twice shows the sum of B2:B4; "D10" Return in the
// name box moves the engine's cursor there, where 5 is typed; Ctrl+= and Ctrl+0 zoom in and back;
// the saved file holds both edits. Each text is read in its own bar: the name box and the formula
// bar by their names, the status bar's state, figures and zoom by their ids.
TEST_F(DocumentWindow, ThePointerTheKeysAndTheNameBoxReachTheCellsAsAScreenReaderReadsThem)
{
    base::testing::PrivateBus bus(base::testing::PrivateBus::Services::OnDemand, server->display());
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    auto book = packaged(scratch, fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "numbers.fods", "numbers.ods");
    auto before = cells(book);
    App app(scratch, server->display(), book, PROGRAM, { "DBUS_SESSION_BUS_ADDRESS=" + bus.address() });
    ASSERT_TRUE(drew_first_tile(app));
    auto reader = [&](std::vector<std::string> arguments) {
        std::vector<std::string> argv { "/usr/bin/env", "-i" };
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/cell_address.py" });
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto ran = ulvo_platform::process::capture(argv, 90s);
        if (!ran)
            return ran.error().text();
        auto out = ran->out + ran->err;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    std::string said;
    auto headers = read_headers(env, "Column A", "Row 1", said);
    ASSERT_FALSE(headers.empty()) << said;
    auto middle = [&](bool column, std::string const& name) {
        auto at = std::ranges::find_if(headers, [&](Header const& header) { return header.column == column && header.name == name; });
        return at == headers.end() ? -1 : at->start + at->size / 2;
    };
    int b = middle(true, "Column B"), row_2 = middle(false, "Row 2");
    ASSERT_TRUE(b > 0 && row_2 > 0) << said;
    // From elsewhere each time: a press where the pointer already rests comes with no move over the cell.
    auto click_b2 = [&] {
        return xdotool(server->display(), { "mousemove", std::to_string(b + 40), std::to_string(row_2 + 40) })
            && xdotool(server->display(), { "mousemove", std::to_string(b), std::to_string(row_2), "click", "1" });
    };
    EXPECT_EQ(reader({ "--bar", "table-state", "Saved" }), "Saved");
    ASSERT_TRUE(click_b2());
    ASSERT_EQ(reader({ "B2" }), "B2");
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "12" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_EQ(reader({ "B3" }), "B3");
    ASSERT_TRUE(click_b2());
    EXPECT_EQ(reader({ "B2" }), "B2");
    EXPECT_EQ(reader({ "--field", "Cell content", "12" }), "12");
    EXPECT_EQ(reader({ "--bar", "table-state", "Edited" }), "Edited");
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "shift+Down", "shift+Down" }));
    EXPECT_EQ(reader({ "--bar", "table-figures", "--part", "Sum 64" }), "Sum 64");

    auto where = reader({ "--where" });
    std::istringstream box(where);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(box >> x >> y >> width >> height) << where;
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2), "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+a" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "D10" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("ran cell.goto") != std::string::npos; }, 20s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    EXPECT_EQ(reader({ "D11" }), "D11") << "the cursor went on from D10";

    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+equal" }));
    auto zoomed = reader({ "--bar", "office-zoom", "110", "125" });
    EXPECT_TRUE(zoomed == "110" || zoomed == "125") << zoomed;
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+0" }));
    EXPECT_EQ(reader({ "--bar", "office-zoom", "100" }), "100");

    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(reader({ "--bar", "table-state", "Saved" }), "Saved");
    auto after = cells(book);
    std::erase(before, "B2\t11");
    std::erase(before, "D10\t93");
    auto expected = with(before, { "B2\t12", "D10\t5" });
    std::vector<std::string> missing, extra;
    std::ranges::set_difference(expected, after, std::back_inserter(missing));
    std::ranges::set_difference(after, expected, std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty()) << "missing " << fmt::format("{}", fmt::join(missing, ", ")) << "; not asked for " << fmt::format("{}", fmt::join(extra, ", "));
}

// Control and the wheel zoom in one step (1 to 1.25) about the pointer: the grid line left of the
// pointer lands where the zoom about the pointer puts it, within a pixel. The pointer stands still
// from the key press on, as a hand on the wheel does.
TEST_F(DocumentWindow, ControlWheelZoomsAboutThePointer)
{
    auto sheet = copied(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "numbers.fods");
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(drew_first_tile(app));

    int const pointer_x = (LEFT + RIGHT) / 2, pointer_y = 300;
    std::vector<int> before;
    ASSERT_TRUE(eventually(
        [&] {
            before = vertical_grid_lines(screenshot(server->display(), 640, 480));
            return before.size() >= 3;
        },
        20s))
        << fmt::format("{}", fmt::join(before, " "));
    auto left = std::ranges::find_if(before.rbegin(), before.rend(), [&](int x) { return x < pointer_x; });
    ASSERT_NE(left, before.rend());
    double expected = pointer_x + (*left + 0.5 - pointer_x) * 1.25 - 0.5;

    ASSERT_TRUE(xdotool(server->display(), { "mousemove", std::to_string(pointer_x), std::to_string(pointer_y) }));
    ASSERT_TRUE(xdotool(server->display(), { "keydown", "ctrl", "click", "4", "keyup", "ctrl" }));
    std::vector<int> after;
    bool placed = eventually(
        [&] {
            after = vertical_grid_lines(screenshot(server->display(), 640, 480));
            // 1.25 times wider columns: the lines are further apart than before.
            if (after.size() < 2 || after[1] - after[0] < (before[1] - before[0]) * 1.2)
                return false;
            return std::ranges::any_of(after, [&](int x) { return std::abs(x - expected) <= 1.0; });
        },
        20s);
    EXPECT_TRUE(placed) << "expected a line at " << expected << ", lines at " << fmt::format("{}", fmt::join(after, " "));
}

// The platform GL's shader compiler and most of its driver serve the first frames only: once the
// first screen rests their pages go back to the page cache (before, LLVM held some 45 MiB of code
// and the driver 7.8; a frame drawn since, as a late tile on a busy machine brings, reads back
// about 3 of the driver's, and a shader compiled since 5 of LLVM's). What later frames run comes back from there: typed cells show as the engine
// paints them, and a zoom draws the wider columns. (The window's tab strip and zoom control draw
// their icons: librsvg comes in with a first screen whose icons no start drew before.)
TEST_F(DocumentWindow, AtRestTheWindowHoldsNoShaderCompilerAndDrawsOn)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book);
    ASSERT_TRUE(eventually([&] { return app.log().find("of the shader compiler and the driver") != std::string::npos; }, 60s)) << app.err() << app.log();
    EXPECT_LT(base::testing::clean_resident_kib(app.pid(), "libLLVM"), 12u << 10);
    EXPECT_LT(base::testing::clean_resident_kib(app.pid(), "swrast_dri"), 5u << 10);
    ASSERT_NO_FATAL_FAILURE(type_two_cells_and_save(scratch, server->display(), app, book));
    // The first gap wider than a line: lines drawn at a zoom may be two pixels wide.
    auto column = [](std::vector<int> const& lines) {
        auto gap = std::ranges::adjacent_find(lines, [](int left, int right) { return right - left > 2; });
        return gap == lines.end() ? 0 : *std::next(gap) - *gap;
    };
    auto before = vertical_grid_lines(screenshot(server->display(), 640, 480));
    ASSERT_EQ(column(before), COLUMN) << fmt::format("{}", fmt::join(before, " "));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", MIDDLE_X, "300", "keydown", "ctrl", "click", "4", "keyup", "ctrl" }));
    std::vector<int> after;
    EXPECT_TRUE(eventually(
        [&] {
            after = vertical_grid_lines(screenshot(server->display(), 640, 480));
            return std::abs(column(after) - COLUMN * 1.25) <= 1;
        },
        20s))
        << "lines before " << fmt::format("{}", fmt::join(before, " ")) << ", after " << fmt::format("{}", fmt::join(after, " "));
}

// Each icon's mask is kept for the next start: a start whose icons an earlier one drew never opens
// librsvg, and draws its chrome as the first did.
TEST_F(DocumentWindow, ASecondStartDrawsTheKeptIconsWithoutOpeningLibrsvg)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    auto settled = [](App const& app, std::size_t earlier) {
        return eventually(
            [&] {
                auto log = app.log();
                std::size_t found = 0;
                for (auto at = log.find("of the shader compiler and the driver"); at != std::string::npos; at = log.find("of the shader compiler and the driver", at + 1))
                    ++found;
                return found > earlier;
            },
            60s);
    };
    auto maps_librsvg = [](pid_t pid) { return base::testing::read_file(fs::path("/proc") / std::to_string(pid) / "maps").find("librsvg") != std::string::npos; };
    // The status bar with the zoom control's icons, and the tab strip's close button above the grid.
    auto chrome = [&] {
        auto whole = screenshot(server->display(), 640, 480);
        auto row = std::size_t(640) * 3;
        std::vector<std::uint8_t> kept;
        if (whole.rgb.size() == row * 480) {
            kept.assign(whole.rgb.begin() + std::ptrdiff_t(row * (480 - STATUS)), whole.rgb.end());
            kept.insert(kept.end(), whole.rgb.begin(), whole.rgb.begin() + std::ptrdiff_t(row * CHROME));
        }
        return kept;
    };
    std::vector<std::uint8_t> first;
    {
        App app(scratch, server->display(), book);
        ASSERT_TRUE(settled(app, 0)) << app.err() << app.log();
        EXPECT_TRUE(maps_librsvg(app.pid())) << "the first start draws its icons through librsvg";
        first = chrome();
    }
    auto masks = scratch.root / "home" / ".cache" / "ivra" / "svg-masks";
    ASSERT_TRUE(fs::is_directory(masks));
    EXPECT_FALSE(fs::is_empty(masks));

    App again(scratch, server->display(), book);
    ASSERT_TRUE(settled(again, 1)) << again.err() << again.log();
    EXPECT_FALSE(maps_librsvg(again.pid()));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(eventually([&] { return chrome() == first; }, 10s)) << "the kept masks draw the same chrome";
}

// The name of the cursor the server shows now.
std::string cursor_name(xcb_connection_t* connection)
{
    auto* reply = xcb_xfixes_get_cursor_image_and_name_reply(connection, xcb_xfixes_get_cursor_image_and_name(connection), nullptr);
    std::string name;
    if (reply) {
        name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply), reply->nbytes);
        std::free(reply);
    }
    return name;
}

bool ink(Shot const& shot, int x, int y)
{
    auto const* p = &shot.rgb[(std::size_t(y) * shot.width + x) * 3];
    return p[0] < 96 && p[1] < 96 && p[2] < 96;
}

// The x of each vertical run of ink along row `y`, at the run's middle.
std::vector<int> ink_runs(Shot const& shot, int y)
{
    std::vector<int> runs;
    for (int x = 0; x < shot.width;) {
        if (!ink(shot, x, y)) {
            ++x;
            continue;
        }
        int start = x;
        while (x < shot.width && ink(shot, x, y))
            ++x;
        runs.push_back((start + x - 1) / 2);
    }
    return runs;
}

TEST_F(DocumentWindow, OverATableBorderThePointerIsTheColumnResizeCursor)
{
    auto letter = copied(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "bordered.fodt");
    App app(scratch, server->display(), letter, fs::path(ULVO_TEST_PROGRAMS) / "show_any_document");
    ASSERT_TRUE(drew_first_tile(app));

    // The table as painted: its top line is the first long run of ink, and along a row just below
    // it, above the cells' text, the first vertical lines are its left edge and its first inner
    // border (the screen ends before the others).
    int top = -1;
    std::vector<int> lines;
    ASSERT_TRUE(eventually(
        [&] {
            auto shot = screenshot(server->display(), 640, 480);
            if (shot.rgb.size() != std::size_t(640) * 480 * 3)
                return false;
            for (int y = 0; y + 8 < shot.height && top < 0; ++y) {
                int run = 0;
                for (int x = 0; x < shot.width && run < 200; ++x)
                    run = ink(shot, x, y) ? run + 1 : 0;
                if (run >= 200)
                    top = y;
            }
            if (top < 0)
                return false;
            lines = ink_runs(shot, top + 4);
            return lines.size() >= 2;
        },
        20s))
        << "top " << top << ", lines at " << fmt::format("{}", fmt::join(lines, " "));
    int const y = top + 4;
    // A click in the first cell puts the text cursor in the table: the engine reports the table.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", std::to_string((lines[0] + lines[1]) / 2), std::to_string(y), "click", "1" }));

    auto* connection = xcb_connect(server->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    // The pointer shape follows a move: move onto the border until the table has come.
    std::string over_border;
    eventually(
        [&] {
            EXPECT_TRUE(xdotool(server->display(), { "mousemove", std::to_string(lines[1] - 1), std::to_string(y) }));
            EXPECT_TRUE(xdotool(server->display(), { "mousemove", std::to_string(lines[1]), std::to_string(y) }));
            std::this_thread::sleep_for(100ms);
            over_border = cursor_name(connection);
            return over_border == "col-resize";
        },
        20s);
    EXPECT_EQ(over_border, "col-resize");
    // In the middle of a cell the pointer is not the border's.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", std::to_string((lines[0] + lines[1]) / 2), std::to_string(y) }));
    std::string inside;
    eventually(
        [&] {
            inside = cursor_name(connection);
            return inside != "col-resize";
        },
        5s);
    EXPECT_NE(inside, "col-resize");
    xcb_disconnect(connection);
}

mode_t mode_of(fs::path const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

std::string read_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

fs::path app_folder(Scratch const& scratch)
{
    return scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table";
}

// No engine profile is left in the app's folder.
bool no_profile_left(Scratch const& scratch)
{
    std::error_code missing;
    return fs::is_empty(app_folder(scratch) / "worker", missing) || missing == std::errc::no_such_file_or_directory;
}

// The program as a user without the right to read every file starts it. The tests run as root,
// whom no file's mode stops: the wrapper drops the two capabilities that let root read past it.
fs::path as_a_user(Scratch const& scratch)
{
    if (::geteuid() != 0)
        return PROGRAM;
    auto wrapper = scratch.root / "as-a-user";
    std::ofstream(wrapper) << "#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search " << PROGRAM.string() << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    return wrapper;
}

// While the engine opens a file that takes it seconds, the window says so in the middle of the
// page, where a blank page would look like a program that hangs; the document then takes its place.
TEST_F(DocumentWindow, WhileALargeFileOpensTheWindowSaysSo)
{
    // A flat document rather than delimited text, which comes up in its import dialog first.
    auto sheet = scratch.root / "large.fods";
    {
        // 30 000 rows of ten texts of 64 letters, a few seconds of the engine's import, below 200
        // empty ones: the first screen shows nothing but the grid.
        std::ofstream out(sheet, std::ios::binary);
        out << R"(<?xml version="1.0" encoding="UTF-8"?>)"
               "\n"
               R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
               R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
               R"(office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">)"
               R"(<office:body><office:spreadsheet><table:table table:name="Sheet1">)"
               R"(<table:table-row table:number-rows-repeated="200"><table:table-cell/></table:table-row>)"
               "\n";
        std::mt19937 random(28);
        std::string row;
        for (int r = 0; r < 30000; ++r) {
            row = "<table:table-row>";
            for (int c = 0; c < 10; ++c) {
                row += R"(<table:table-cell office:value-type="string"><text:p>)";
                for (int i = 0; i < 64; ++i)
                    row += char('a' + random() % 26);
                row += "</text:p></table:table-cell>";
            }
            out << row << "</table:table-row>\n";
        }
        out << "</table:table></office:spreadsheet></office:body></office:document>\n";
    }
    server = base::testing::XServer::start("1100x720x24");
    ASSERT_TRUE(server);
    App app(scratch, server->display(), sheet);
    // Dark ink around the page's middle, where the window says what it opens, which an empty
    // sheet's light grid lacks. While it opens the page has the whole window; then the format
    // panel stands beside the grid, and only the grid is looked at.
    auto notice_shown = [](Shot const& shot) {
        int dark = 0;
        for (int y = 360 - TOP - 120; y < 360 - TOP + 120; ++y) {
            for (int x = 350; x < std::min(750, shot.width); ++x) {
                auto const* p = &shot.rgb[(std::size_t(y) * shot.width + x) * 3];
                dark += std::max({ p[0], p[1], p[2] }) < 120;
            }
        }
        return dark > 40;
    };
    bool seen_while_opening = false;
    ASSERT_TRUE(eventually(
        [&] {
            auto shot = document_shot(server->display(), 1100, 720 - TOP, 1100);
            bool opening = app.log().find("lok-worker: loaded") == std::string::npos;
            if (complete(shot) && opening && notice_shown(shot))
                seen_while_opening = true;
            return seen_while_opening || !opening;
        },
        60s))
        << app.err() << app.log();
    EXPECT_TRUE(seen_while_opening) << "the file opened before its notice showed, or the notice never did";
    ASSERT_TRUE(drew_first_tile(app));
    EXPECT_TRUE(eventually([&] { return !notice_shown(document_shot(server->display(), 1100, 720 - TOP)); }, 10s)) << "the notice stays over the document";
}

TEST_F(DocumentWindow, RefusesWhatItCannotOpenWithTheReasonAndLeavesNothingBehind)
{
    Scratch files;
    std::mt19937 random(29);
    std::vector<char> noise(65536);
    for (auto& byte : noise)
        byte = char(random());
    std::ofstream(files.root / "noise.ods", std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
    {
        // A zip cut short: the start of a real package.
        auto converted = ulvo_platform::process::capture({ "zip", "-q", "-j", (files.root / "whole.zip").string(), FIXTURE.string() }, 30s);
        ASSERT_TRUE(converted && converted->status == 0);
        std::ifstream whole(files.root / "whole.zip", std::ios::binary);
        std::string bytes { std::istreambuf_iterator<char>(whole), {} };
        std::ofstream(files.root / "cut.ods", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    fs::create_directories(files.root / "folder.ods");
    fs::copy_file(FIXTURE, files.root / "unreadable.fods");
    fs::permissions(files.root / "unreadable.fods", fs::perms::none);
    auto program = as_a_user(files);
    // Opened for reading, a FIFO would hold the engine until somebody wrote to it.
    ASSERT_EQ(::mkfifo((files.root / "fifo.ods").c_str(), 0600), 0);
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/one-line.fodt", files.root / "letter.fodt");
    {
        // 825 bytes on disk, gigabytes once the engine has read it.
        auto made = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/hostile_files.py").string(),
                                                        "repeated-rows", (files.root / "bomb.ods").string() },
            60s);
        ASSERT_TRUE(made && made->status == 0);
    }
    // A budget the bomb passes quickly; the program hands it to its worker.
    base::testing::ScopedEnv memory { "ULVO_LOK_MEMORY_MB", "1024" };
    base::testing::ScopedEnv load_time { "ULVO_LOK_LOAD_SECONDS", "20" };
    {
        // The engine's own office stores a copy of the sample under a password.
        auto source = files.root / "plain.fods";
        fs::copy_file(FIXTURE, source);
        auto stored = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").string(), "encrypt",
                                                          (files.root / "office").string(), source.string(), (files.root / "locked.ods").string(), "secret" },
            120s);
        ASSERT_TRUE(stored && stored->status == 0) << (stored ? stored->err : stored.error().text());
    }

    struct Case {
        char const* what;
        fs::path file;
        char const* reason;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "missing", files.root / "missing.ods", "not found" },
             { "random bytes", files.root / "noise.ods", "the file is damaged or not in a format this program reads" },
             { "a cut zip", files.root / "cut.ods", "the file is damaged or not in a format this program reads" },
             { "a folder", files.root / "folder.ods", "not a file" },
             { "unreadable", files.root / "unreadable.fods", "permission denied" },
             { "a password", files.root / "locked.ods", "the document needs its password" },
             { "a fifo", files.root / "fifo.ods", "not a file" },
             { "a text document", files.root / "letter.fodt", "the file is not a spreadsheet" },
             { "past the memory budget", files.root / "bomb.ods", "the file is too large or damaged to open" },
         }) {
        Scratch scratch;
        App app(scratch, server->display(), c.file, program);
        auto status = app.wait(60s);
        ASSERT_TRUE(status) << c.what << "\n"
                            << app.err() << app.log();
        EXPECT_EQ(*status, 1) << c.what;
        EXPECT_NE(app.err().find(fmt::format("\n{} cannot be opened: {}", c.file.string(), c.reason)), std::string::npos) << c.what << ": " << app.err();
        EXPECT_TRUE(fs::is_empty(scratch.root / "tmp")) << c.what << ": nothing in the temporary folder";
        EXPECT_TRUE(no_profile_left(scratch)) << c.what << ": the engine's folders are gone";
        auto left = ulvo_platform::process::capture({ "pgrep", "-f", scratch.root.string() }, 10s);
        ASSERT_TRUE(left);
        EXPECT_NE(left->status, 0) << c.what << ": a worker is left: " << left->out;
    }
}

// Ended by a signal, the program shuts down as when its window closes, also while the engine still
// starts and when the signal goes to its whole group (the worker's engine, reached too, would end
// itself without closing the document): its worker ends, the document's lock file and the
// engine's folders go.
TEST_F(DocumentWindow, EndedBySignalsLeavesNoWorkerNoLockFileAndNoFolder)
{
    struct Case {
        int signal;
        bool shown;
        bool group;
    };
    for (auto const& c : std::initializer_list<Case> { { SIGTERM, true, false }, { SIGINT, true, false }, { SIGHUP, true, false }, { SIGTERM, false, false },
             { SIGTERM, true, true }, { SIGINT, true, true }, { SIGHUP, true, true } }) {
        auto what = fmt::format("{} to the {} {} the document shows", sigabbrev_np(c.signal), c.group ? "group" : "program", c.shown ? "once" : "before");
        Scratch scratch;
        auto sheet = scratch.root / "uneven.fods";
        fs::copy_file(FIXTURE, sheet);
        App app(scratch, server->display(), sheet);
        // The worker's first line, its limits, comes while the engine starts; a sanitizer build
        // words it apart.
        std::string mark = c.shown ? "lok: first tile drawn" : "lok-worker: ";
        ASSERT_TRUE(eventually([&] { return app.log().find(mark) != std::string::npos; }, 30s)) << what << "\n"
                                                                                                << app.err() << app.log();
        if (c.group)
            app.send_to_group(c.signal);
        else
            app.send(c.signal);
        auto status = app.wait(60s);
        ASSERT_TRUE(status) << what << "\n"
                            << app.err() << app.log();
        EXPECT_EQ(*status, 0) << what << "\n"
                              << app.err() << app.log();
        EXPECT_NE(app.log().find("lok: worker down"), std::string::npos) << what << "\n"
                                                                         << app.log();
        EXPECT_FALSE(fs::exists(scratch.root / ".~lock.uneven.fods#")) << what << ": the document was closed";
        EXPECT_TRUE(fs::is_empty(scratch.root / "tmp")) << what << ": nothing in the temporary folder";
        EXPECT_TRUE(no_profile_left(scratch)) << what << ": the engine's folders are gone";
        auto left = ulvo_platform::process::capture({ "pgrep", "-f", scratch.root.string() }, 10s);
        ASSERT_TRUE(left);
        EXPECT_NE(left->status, 0) << what << ": a worker is left: " << left->out;
    }
}

std::string run_on(std::string const& display, std::vector<std::string> argv)
{
    argv.insert(argv.begin(), { "env", "DISPLAY=" + display });
    auto ran = ulvo_platform::process::capture(argv, 30s);
    if (!ran || ran->status != 0)
        return {};
    return ran->out;
}

// Started as a user starts it, with nothing in the environment naming the engine: the installed
// engine shows the document in a window the desktop knows as the app's, and the engine's profile
// lives in the app's own folder, which only the user reads.
TEST_F(DocumentWindow, IsTheAppsWindowWithTheInstalledEngineAndPrivateFolders)
{
    server = base::testing::XServer::start("1920x1080x24");
    ASSERT_TRUE(server);
    auto sheet = copied(FIXTURE);
    App app(scratch, server->display(), sheet, PROGRAM, { "ULVO_LOK_DIR", "ULVO_LOK_WORKER" });
    ASSERT_TRUE(drew_first_tile(app));
    // The component library started, whose key tables are bound once its files and fonts are in.
    for (auto const* line : { "assets: the app's source loads all of Ulvo's files", "assets: registering " })
        EXPECT_NE(app.log().find(line), std::string::npos) << line << "\n"
                                                           << app.log();
    EXPECT_EQ(app.log().find("the component library did not start"), std::string::npos) << app.log();

    auto found = run_on(server->display(), { "xdotool", "search", "--class", "ulvo-table" });
    std::string window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty()) << "no window of the class ulvo-table";
    auto properties = run_on(server->display(), { "xprop", "-id", window, "WM_CLASS", "_NET_WM_NAME", "WM_NORMAL_HINTS" });
    EXPECT_NE(properties.find("WM_CLASS(STRING) = \"ulvo-table\", \"ulvo-table\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"UlvoTable\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("program specified minimum size: 640 by 420"), std::string::npos) << properties;
    auto geometry = run_on(server->display(), { "xwininfo", "-id", window });
    for (auto const* line : { "Absolute upper-left X:  410", "Absolute upper-left Y:  180", "Width: 1100", "Height: 720" })
        EXPECT_NE(geometry.find(line), std::string::npos) << line << "\n"
                                                          << geometry;

    auto share = scratch.root / "home" / ".local" / "share";
    for (auto const& folder : { share, share / "UlvoOffice", app_folder(scratch), app_folder(scratch) / "worker" })
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    ASSERT_TRUE(fs::exists(app_folder(scratch) / "worker"));
    std::vector<fs::path> profiles(fs::directory_iterator(app_folder(scratch) / "worker"), {});
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(mode_of(profiles[0]), 0700u);
    EXPECT_TRUE(fs::is_directory(profiles[0] / "profile"));
    EXPECT_TRUE(fs::is_empty(scratch.root / "tmp")) << "nothing of the engine's in the temporary folder";

    app.send(SIGTERM);
    ASSERT_EQ(app.wait(60s), 0) << app.err() << app.log();
    EXPECT_TRUE(no_profile_left(scratch)) << "the engine's profile is gone";
}

// A second launch hands its files to the running copy and ends at once, starting no engine of its
// own; the running copy opens them in their order, the newest shown. A file it cannot open is
// logged with its reason and the next one opens all the same.
TEST_F(DocumentWindow, ALaterLaunchHandsItsFilesToTheRunningCopyInOrder)
{
    auto fixtures = fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures";
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    fs::copy_file(fixtures / "numbers.fods", scratch.root / "b.fods");
    fs::copy_file(fixtures / "grid.fods", scratch.root / "c.fods");
    fs::copy_file(fixtures / "frozen.fods", scratch.root / "d.fods");
    App app(scratch, server->display(), scratch.root / "a.fods", as_a_user(scratch));
    ASSERT_TRUE(drew_first_tile(app));

    auto second = launch_again(scratch, server->display(), { (scratch.root / "b.fods").string(), "c.fods" });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 0) << second->err;
    EXPECT_EQ(second->err, "");
    auto shown = [&](char const* name) { return app.log().find(fmt::format("table: showing {}", name)); };
    ASSERT_TRUE(eventually([&] { return shown("c.fods") != std::string::npos; }, 60s)) << app.log();
    EXPECT_LT(shown("a.fods"), shown("b.fods"));
    EXPECT_LT(shown("b.fods"), shown("c.fods"));
    auto workers = ulvo_platform::process::capture({ "pgrep", "-f", "ulvo-lok-worker .*" + scratch.root.string() }, 10s);
    ASSERT_TRUE(workers);
    EXPECT_EQ(std::count(workers->out.begin(), workers->out.end(), '\n'), 1) << "one engine for every launch: " << workers->out;

    // Files it cannot open, each logged with its reason, and the good one after them opens.
    {
        std::mt19937 random(58);
        std::string noise(65536, '\0');
        for (auto& byte : noise)
            byte = char(random());
        std::ofstream(scratch.root / "noise.ods", std::ios::binary) << noise;
        // A zip cut short: the start of a real package.
        auto zipped = ulvo_platform::process::capture({ "zip", "-q", "-j", (scratch.root / "whole.zip").string(), FIXTURE.string() }, 30s);
        ASSERT_TRUE(zipped && zipped->status == 0);
        auto whole = read_bytes(scratch.root / "whole.zip");
        std::ofstream(scratch.root / "cut.ods", std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    fs::copy_file(FIXTURE, scratch.root / "unreadable.fods");
    fs::permissions(scratch.root / "unreadable.fods", fs::perms::none);
    fs::create_directories(scratch.root / "folder.ods");
    auto third = launch_again(scratch, server->display(), { "missing.ods", "noise.ods", "cut.ods", "unreadable.fods", "folder.ods", "d.fods" });
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 0) << third->err;
    ASSERT_TRUE(eventually([&] { return shown("d.fods") != std::string::npos; }, 60s)) << app.log();
    for (auto [name, reason] : std::initializer_list<std::pair<char const*, char const*>> { { "missing.ods", "No such file or directory" },
             { "noise.ods", "the file is damaged or not in a format this program reads" },
             { "cut.ods", "the file is damaged or not in a format this program reads" }, { "unreadable.fods", "permission denied" }, { "folder.ods", "not a file" } })
        EXPECT_NE(app.log().find(fmt::format("ulvo-table: {} did not open: {}", (scratch.root / name).string(), reason)), std::string::npos) << name << "\n"
                                                                                                                                             << app.log();

    // A file open already shows its tab and opens nothing (the launch's next file shows that it
    // was taken), and Ctrl+N twice gives two new documents, numbered on.
    fs::copy_file(FIXTURE, scratch.root / "e.fods");
    auto fourth = launch_again(scratch, server->display(), { "a.fods", "e.fods" });
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->status, 0) << fourth->err;
    ASSERT_TRUE(eventually([&] { return shown("e.fods") != std::string::npos; }, 60s)) << app.log();
    auto opened = [&](std::string const& name) {
        auto log = app.log();
        std::size_t count = 0;
        for (auto at = log.find("ulvo-table: opened " + name + " as tab"); at != std::string::npos; at = log.find("ulvo-table: opened " + name + " as tab", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(opened("a.fods"), 1u) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+n" }));
    ASSERT_TRUE(eventually([&] { return opened("Untitled 1") == 1; }, 60s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+n" }));
    ASSERT_TRUE(eventually([&] { return opened("Untitled 2") == 1; }, 60s)) << app.log();
    EXPECT_EQ(opened("Untitled 1"), 1u);

    app.send(SIGTERM);
    ASSERT_EQ(app.wait(60s), 0) << app.err() << app.log();
    EXPECT_TRUE(no_profile_left(scratch));
}

// ULVO_SMOKE=1: the window's first frame prints the ready line and the program ends, its worker
// with it, whether or not the engine had opened the document; the language follows LANG, and a
// program built here checks for no update.
TEST_F(DocumentWindow, ASmokeRunSaysReadyAndLeavesNothingBehind)
{
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    auto ran = ulvo_platform::process::capture({ "env", "-C", scratch.root.string(), "-u", "XDG_DATA_HOME", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "ULVO_LOCALE",
                                                   "DISPLAY=" + server->display(), "HOME=" + (scratch.root / "home").string(), "TMPDIR=" + (scratch.root / "tmp").string(),
                                                   "ULVO_NO_DIALOG=1", "ULVO_SMOKE=1", "LANG=zh_CN.UTF-8", PROGRAM.string(), "a.fods" },
        60s);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status, 0) << ran->err;
    EXPECT_EQ(ran->out, "ready UlvoTable\n");
    std::ifstream in(app_folder(scratch) / "ulvo.log");
    std::string log { std::istreambuf_iterator<char>(in), {} };
    EXPECT_NE(log.find("i18n: locale zh-CN -> zh-CN"), std::string::npos) << log;
    EXPECT_NE(log.find("UlvoTable window open"), std::string::npos) << log;
    EXPECT_NE(log.find("update: a dev build; no check"), std::string::npos) << log;
    EXPECT_TRUE(no_profile_left(scratch));
    auto left = ulvo_platform::process::capture({ "pgrep", "-f", scratch.root.string() }, 10s);
    ASSERT_TRUE(left);
    EXPECT_NE(left->status, 0) << "a worker is left: " << left->out;
}

TEST_F(DocumentWindow, ASmokeHoldStaysAndAnyOtherValueIsWarnedOf)
{
    for (auto const* value : { "hold", "yes" }) {
        Scratch scratch;
        fs::copy_file(FIXTURE, scratch.root / "a.fods");
        App app(scratch, server->display(), scratch.root / "a.fods", PROGRAM, { std::string("ULVO_SMOKE=") + value });
        ASSERT_TRUE(drew_first_tile(app)) << value;
        EXPECT_EQ(app.wait(500ms), std::nullopt) << value << ": it stays";
        auto warned = app.log().find(fmt::format("run: ULVO_SMOKE={} is not 1 or hold, ignored", value)) != std::string::npos;
        EXPECT_EQ(warned, std::string_view(value) == "yes") << value;
    }
}

// With a window manager: a later launch brings the running copy's window to the front over another
// program's, and closing the window from the desktop ends the program and its engine.
TEST_F(DocumentWindow, UnderAWindowManagerALaterLaunchRaisesTheWindowAndClosingItEndsAll)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "numbers.fods", scratch.root / "b.fods");
    App app(scratch, display->name(), scratch.root / "a.fods");
    ASSERT_TRUE(drew_first_tile(app));
    auto found = display->run({ "xdotool", "search", "--class", "ulvo-table" }).second;
    auto window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(display->wait_until_managed(window)) << display->window_manager_report();
    auto active = [&] { return display->run({ "xdotool", "getactivewindow" }).second; };

    auto other = ivra::platform::testing::Process::start({ "xlogo" }, display->name(), false);
    ASSERT_TRUE(other);
    ASSERT_TRUE(eventually([&] { return !active().empty() && active() != window + "\n"; }, 30s)) << display->window_manager_report();
    auto second = launch_again(scratch, display->name(), { "b.fods" });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 0) << second->err;
    EXPECT_TRUE(eventually([&] { return active() == window + "\n"; }, 30s)) << active() << display->window_manager_report();
    EXPECT_TRUE(eventually([&] { return app.log().find("table: showing b.fods") != std::string::npos; }, 60s)) << app.log();

    auto closed = display->run({ "wmctrl", "-c", "UlvoTable" });
    EXPECT_EQ(closed.first, 0) << closed.second;
    ASSERT_EQ(app.wait(60s), 0) << app.err() << app.log();
    EXPECT_NE(app.log().find("lok: worker down"), std::string::npos) << app.log();
    EXPECT_TRUE(no_profile_left(scratch));
    auto left = ulvo_platform::process::capture({ "pgrep", "-f", scratch.root.string() }, 10s);
    ASSERT_TRUE(left);
    EXPECT_NE(left->status, 0) << "a worker is left: " << left->out;
}

// Closed from the desktop with an edit the file lacks, the window asks first and stays; leaving the
// question keeps the document open, and the next close asks again.
TEST_F(DocumentWindow, ClosingAnEditedDocumentFromTheDesktopAsksFirst)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    App app(scratch, display->name(), scratch.root / "a.fods");
    ASSERT_TRUE(drew_first_tile(app));
    auto found = display->run({ "xdotool", "search", "--class", "ulvo-table" }).second;
    auto window = found.substr(0, found.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(display->wait_until_managed(window)) << display->window_manager_report();
    ASSERT_TRUE(xdotool(display->name(), { "type", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(display->name(), { "key", "Return" }));

    auto asked = [&] {
        auto log = app.log();
        std::size_t count = 0;
        for (auto at = log.find("office: closing tab 0 asked, then Window"); at != std::string::npos; at = log.find("office: closing tab 0 asked, then Window", at + 1))
            ++count;
        return count;
    };
    ASSERT_EQ(display->run({ "wmctrl", "-c", "UlvoTable" }).first, 0);
    // Asked once more when typing still on its way held the close back.
    ASSERT_TRUE(eventually([&] { return asked() >= 1; }, 30s)) << app.log();
    ASSERT_TRUE(eventually([&] { return app.log().find("office: the quit stopped") == std::string::npos && app.wait(300ms) == std::nullopt; }, 5s));
    ASSERT_TRUE(xdotool(display->name(), { "key", "Escape" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("office: the quit stopped") != std::string::npos; }, 30s)) << app.log();
    EXPECT_EQ(app.wait(300ms), std::nullopt) << "the window stays with its edit";
    auto before = asked();
    ASSERT_EQ(display->run({ "wmctrl", "-c", "UlvoTable" }).first, 0);
    EXPECT_TRUE(eventually([&] { return asked() > before; }, 30s)) << app.log();
    EXPECT_EQ(app.wait(300ms), std::nullopt);

    // Closed while Ctrl+S writes, the window asks nothing: the save ends, then the window and the
    // program, and the file holds the edit.
    ASSERT_TRUE(xdotool(display->name(), { "key", "Escape" }));
    ASSERT_TRUE(xdotool(display->name(), { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("office: the kernel wrote") != std::string::npos; }, 30s)) << app.log();
    ASSERT_EQ(display->run({ "wmctrl", "-c", "UlvoTable" }).first, 0);
    EXPECT_EQ(app.wait(30s), std::optional(0)) << app.log();
    std::ifstream in(scratch.root / "a.fods");
    std::string written { std::istreambuf_iterator<char>(in), {} };
    EXPECT_NE(written.find(R"(office:value="5")"), std::string::npos) << "the file lacks the edit";
}

// A running copy that was killed leaves a door file behind: the next launch is the instance at once
// and a third hands over to it. One that is stopped cannot answer: a later launch gives up with
// the reason, and what it tried to hand over never opens once the copy runs again.
TEST_F(DocumentWindow, AKilledOrStoppedCopyIsNoDeadEnd)
{
    for (auto const* name : { "a.fods", "b.fods", "c.fods", "d.fods" })
        fs::copy_file(FIXTURE, scratch.root / name);
    {
        App killed(scratch, server->display(), scratch.root / "a.fods");
        ASSERT_TRUE(drew_first_tile(killed));
        killed.send(SIGKILL);
        ASSERT_EQ(killed.wait(30s), 128 + SIGKILL);
    }
    ASSERT_TRUE(fs::exists(app_folder(scratch) / "instance.door"));
    fs::remove(app_folder(scratch) / "ulvo.log");
    App next(scratch, server->display(), scratch.root / "b.fods");
    ASSERT_TRUE(drew_first_tile(next));
    std::vector<fs::path> profiles(fs::directory_iterator(app_folder(scratch) / "worker"), {});
    EXPECT_EQ(profiles.size(), 1u) << "the killed copy's engine profile is gone";
    auto third = launch_again(scratch, server->display(), { "c.fods" });
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 0) << third->err;
    ASSERT_TRUE(eventually([&] { return next.log().find("table: showing c.fods") != std::string::npos; }, 60s)) << next.log();

    next.send(SIGSTOP);
    auto stopped = launch_again(scratch, server->display(), { "d.fods" });
    next.send(SIGCONT);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 1);
    EXPECT_NE(stopped->err.find(fmt::format("UlvoTable is already running (process {}) and did not take the files: ", next.pid())), std::string::npos)
        << stopped->err;
    // A launch after it still hands over, and the stopped one's file is not among what opened.
    auto after = launch_again(scratch, server->display(), { "a.fods" });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 0) << after->err;
    ASSERT_TRUE(eventually([&] { return next.log().find("table: showing a.fods") != std::string::npos; }, 60s)) << next.log();
    EXPECT_EQ(next.log().find("table: showing d.fods"), std::string::npos) << next.log();
}

// A document on a read-only mount (a bind mount of the program's own, in a namespace of its own)
// opens, and nothing is written beside it: not the engine's lock file, not a save.
TEST_F(DocumentWindow, ADocumentOnAReadOnlyMountOpensAndNothingIsWrittenThere)
{
    auto docs = scratch.root / "docs";
    fs::create_directories(docs);
    fs::copy_file(FIXTURE, docs / "a.fods");
    auto probe = ulvo_platform::process::capture({ "unshare", "-rm", "sh", "-c", fmt::format("mount --bind -o ro '{0}' '{0}' && ! touch '{0}/probe'", docs.string()) }, 30s);
    if (!probe || probe->status != 0)
        GTEST_SKIP() << "no read-only bind mount in a namespace of our own here: " << (probe ? probe->err : probe.error().text());
    ASSERT_FALSE(fs::exists(docs / "probe"));
    auto wrapper = scratch.root / "read-only";
    std::ofstream(wrapper) << fmt::format("#!/bin/sh\nexec unshare -rm sh -c 'mount --bind -o ro \"$0\" \"$0\" && exec {} \"$1\"' '{}' \"$@\"\n", PROGRAM.string(), docs.string());
    fs::permissions(wrapper, fs::perms::owner_all);
    auto before = read_bytes(docs / "a.fods");

    App app(scratch, server->display(), docs / "a.fods", wrapper);
    ASSERT_TRUE(drew_first_tile(app));
    EXPECT_NE(app.log().find("table: showing a.fods"), std::string::npos) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "42" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    EXPECT_TRUE(eventually([&] { return app.log().find("a.fods was not saved: read-only") != std::string::npos; }, 30s)) << app.log();
    std::vector<fs::path> there(fs::directory_iterator(docs), {});
    EXPECT_EQ(there, std::vector<fs::path> { docs / "a.fods" });
    EXPECT_EQ(read_bytes(docs / "a.fods"), before);
    app.send(SIGTERM);
    ASSERT_EQ(app.wait(60s), 0) << app.err() << app.log();
    EXPECT_TRUE(no_profile_left(scratch));
}

// The bytes of one door frame: its payload's length, its kind, an id the door ignores, the payload.
std::string door_frame(std::uint8_t kind, std::string_view payload)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((payload.size() >> (8 * i)) & 0xff);
    bytes += char(kind);
    bytes += std::string(8, '\0');
    bytes += payload;
    return bytes;
}

base::UniqueFd connect_to(std::uint16_t port)
{
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return base::UniqueFd();
    timeval limit { 5, 0 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(std::size_t(sent));
    }
}

// Up to `count` bytes the other end sends before it closes or goes quiet.
std::string receive(int fd, std::size_t count)
{
    std::string got(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        auto read = ::recv(fd, got.data() + have, count - have, 0);
        if (read <= 0)
            break;
        have += std::size_t(read);
    }
    got.resize(have);
    return got;
}

// A stand-in for a running copy that holds the app's lock and answers at its door as `answer`
// says, from a thread of the test's own; the lock is the test process's until it goes.
class FakeHolder {
public:
    using Answer = std::function<void(int fd)>;

    FakeHolder(Scratch const& scratch, Answer answer, std::optional<std::string> door_text = std::nullopt)
    {
        auto folder = app_folder(scratch);
        fs::create_directories(folder);
        for (auto f = folder; f != scratch.root / "home"; f = f.parent_path())
            fs::permissions(f, fs::perms::owner_all);
        m_lock = base::UniqueFd(::open((folder / "instance.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        struct flock lock { };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        m_locked = ::fcntl(m_lock.get(), F_SETLK, &lock) == 0;
        m_listener = base::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener.get(), 16);
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        std::string token_hex;
        for (int i = 0; i < 32; ++i)
            token_hex += fmt::format("{:02x}", i * 7);
        std::ofstream(folder / "instance.door") << door_text.value_or(fmt::format("{} {} {}\n", ntohs(address.sin_port), ::getpid(), token_hex));
        m_thread = std::jthread([this, answer = std::move(answer)] {
            for (;;) {
                int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                base::UniqueFd caller(fd);
                timeval limit { 2, 0 };
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                answer(fd);
            }
        });
    }
    ~FakeHolder() { ::shutdown(m_listener.get(), SHUT_RDWR); }

    bool locked() const { return m_locked; }

private:
    base::UniqueFd m_lock;
    bool m_locked { false };
    base::UniqueFd m_listener;
    std::jthread m_thread;
};

// A later launch that finds the lock held by something that is no running copy of the program
// gives up with the reason, once its knocking has had its time, and starts nothing.
TEST_F(DocumentWindow, ALockHolderThatIsNoCopyOfTheProgramEndsTheLaunchWithTheReason)
{
    auto token_frame_then = [](std::string answer) {
        return [answer](int fd) {
            (void)receive(fd, 13 + 32);
            send_all(fd, answer);
        };
    };
    std::string noise(64, '\0');
    std::mt19937 random(58);
    for (auto& byte : noise)
        byte = char(random() | 0x80);
    struct Case {
        char const* what;
        FakeHolder::Answer answer;
        std::optional<std::string> door;
        std::string reason;
    };
    std::vector<Case> cases {
        { "random bytes", token_frame_then(noise), std::nullopt, "byte frame is over the 64 byte cap" },
        { "a frame of no answer's kind", token_frame_then(door_frame(9, "")), std::nullopt, "it answered frame 9" },
        { "taken, then a wrong end",
            [](int fd) {
                (void)receive(fd, 13 + 32);
                send_all(fd, door_frame(5, ""));
                // The paths, up to their end.
                for (;;) {
                    auto header = receive(fd, 13);
                    if (header.size() < 13)
                        return;
                    std::size_t length = 0;
                    for (int i = 0; i < 4; ++i)
                        length |= std::size_t(std::uint8_t(header[std::size_t(i)])) << (8 * i);
                    (void)receive(fd, length);
                    if (header[4] == 3)
                        break;
                }
                send_all(fd, door_frame(7, ""));
            },
            std::nullopt, "it answered frame 7" },
        { "hung up", [](int fd) { (void)receive(fd, 13 + 32); }, std::nullopt, "the other copy hung up" },
        { "a garbage door", [](int) {}, "what door\n", "an unreadable instance.door" },
    };
    std::vector<std::unique_ptr<Scratch>> scratches;
    std::vector<std::unique_ptr<FakeHolder>> holders;
    std::vector<std::future<base::Result<ulvo_platform::process::Captured>>> launches;
    for (auto& c : cases) {
        scratches.push_back(std::make_unique<Scratch>());
        auto& scratch = *scratches.back();
        fs::copy_file(FIXTURE, scratch.root / "a.fods");
        holders.push_back(std::make_unique<FakeHolder>(scratch, c.answer, c.door));
        ASSERT_TRUE(holders.back()->locked()) << c.what;
        // Every launch knocks for its full time at once.
        launches.push_back(std::async(std::launch::async, [&scratch] { return launch_again(scratch, ":0", { "a.fods" }); }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        auto ran = launches[i].get();
        ASSERT_TRUE(ran) << c.what;
        EXPECT_EQ(ran->status, 1) << c.what << ": " << ran->err;
        EXPECT_NE(ran->err.find(fmt::format("UlvoTable is already running (process {}) and did not take the files: ", ::getpid())), std::string::npos)
            << c.what << ": " << ran->err;
        EXPECT_NE(ran->err.find(c.reason), std::string::npos) << c.what << ": " << ran->err;
        auto& scratch = *scratches[i];
        EXPECT_TRUE(fs::is_empty(scratch.root / "tmp")) << c.what;
        EXPECT_FALSE(fs::exists(app_folder(scratch) / "worker")) << c.what << ": no engine was started";
        auto left = ulvo_platform::process::capture({ "pgrep", "-f", scratch.root.string() }, 10s);
        ASSERT_TRUE(left);
        EXPECT_NE(left->status, 0) << c.what << ": a worker is left: " << left->out;
    }
}

// What "instance.door" names: the port and the token.
std::pair<std::uint16_t, std::string> door_of(Scratch const& scratch)
{
    std::ifstream in(app_folder(scratch) / "instance.door");
    unsigned port = 0;
    std::uint32_t pid = 0;
    std::string hex;
    in >> port >> pid >> hex;
    std::string token;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        token += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return { std::uint16_t(port), token };
}

// Callers that are no later launch of the program, at a running copy's door: each is refused and
// logged, nothing of theirs opens, and a real launch after them hands over as ever.
TEST_F(DocumentWindow, ARunningCopyRefusesHostileCallersAndTakesTheNextLaunchsFiles)
{
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    fs::copy_file(GRID, scratch.root / "b.fods");
    App app(scratch, server->display(), scratch.root / "a.fods");
    ASSERT_TRUE(drew_first_tile(app));
    auto [port, token] = door_of(scratch);
    ASSERT_EQ(token.size(), 32u);
    std::string mebibyte(1 << 20, 'x');
    mebibyte.insert(0, (scratch.root / "b.fods").string() + std::string(1, '\0'));
    mebibyte.resize(1 << 20);
    std::string noise(200, '\0');
    std::mt19937 random(58);
    for (auto& byte : noise)
        byte = char(random());
    std::string wrong = token;
    wrong[31] = char(wrong[31] ^ 1);

    struct Case {
        char const* what;
        std::string sent;
        std::string logged;
        // The door's first answer, when it gives one.
        std::optional<std::uint8_t> answer;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "random bytes", noise, "instance: a hand-over failed: ", std::nullopt },
             { "a wrong token", door_frame(1, wrong), "instance: a hand-over failed: a caller without the token", 4 },
             { "a path as the token", door_frame(2, token), "instance: a hand-over failed: a caller without the token", 4 },
             { "a mebibyte for a token", door_frame(1, mebibyte), "instance: a hand-over failed: a 1048576 byte frame is over the 64 byte cap", std::nullopt },
             { "a mebibyte for a path", door_frame(1, token) + door_frame(2, mebibyte) + door_frame(3, ""),
                 "instance: a hand-over failed: a 1048576 byte frame is over the 131072 byte cap", 5 },
             { "a frame of no hand-over's kind", door_frame(1, token) + door_frame(6, "b.fods") + door_frame(3, ""), "instance: a hand-over failed: frame 6 is not a hand-over's", 5 },
         }) {
        auto logged_before = app.log().size();
        auto fd = connect_to(port);
        ASSERT_GE(fd.get(), 0) << c.what;
        send_all(fd.get(), c.sent);
        auto reply = receive(fd.get(), 13);
        if (c.answer) {
            ASSERT_EQ(reply.size(), 13u) << c.what;
            EXPECT_EQ(std::uint8_t(reply[4]), *c.answer) << c.what;
        }
        EXPECT_TRUE(eventually([&] { return app.log().find(c.logged, logged_before) != std::string::npos; }, 10s)) << c.what << "\n"
                                                                                                                   << app.log().substr(logged_before);
    }
    auto later = launch_again(scratch, server->display(), { "b.fods" });
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 0) << later->err;
    ASSERT_TRUE(eventually([&] { return app.log().find("table: showing b.fods") != std::string::npos; }, 60s)) << app.log();
    // Only the launch's hand-over reached the queue.
    auto log = app.log();
    std::size_t handed = 0;
    for (auto at = log.find("instance: another copy handed over"); at != std::string::npos; at = log.find("instance: another copy handed over", at + 1))
        ++handed;
    EXPECT_EQ(handed, 1u) << log;
    EXPECT_EQ(app.wait(0ms), std::nullopt) << "it still runs";
}

// Nothing is locked, started or written for a launch that cannot say where its files are.
TEST_F(DocumentWindow, AnEmptyArgumentStopsTheStartWithItsReason)
{
    auto ran = ulvo_platform::process::capture(
        { "env", "-u", "XDG_DATA_HOME", "HOME=" + (scratch.root / "home").string(), "ULVO_NO_DIALOG=1", PROGRAM.string(), "a.ods", "" }, 30s);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status, 1);
    EXPECT_NE(ran->err.find("\na launch argument has no place: cannot make an empty path absolute\n"), std::string::npos) << ran->err;
    EXPECT_TRUE(fs::is_empty(scratch.root / "home"));
}

// Named no file, the program shows a new empty sheet, which has no file of its own to be saved to
// and leaves nothing behind; a later launch's file opens beside it.
TEST_F(DocumentWindow, NamedNoFileItShowsANewEmptySheet)
{
    App app(scratch, server->display(), fs::path());
    ASSERT_TRUE(drew_first_tile(app));
    EXPECT_NE(app.log().find("table: showing a new document"), std::string::npos) << app.log();
    EXPECT_TRUE(eventually([&] { return app.log().find(" has 1 sheets") != std::string::npos; }, 30s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "42" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    // It has no file of its own: Save asks where to put one.
    EXPECT_TRUE(eventually([&] { return app.log().find("office: asks where to save tab 0") != std::string::npos; }, 30s)) << app.log();
    std::vector<fs::path> written;
    for (auto const& entry : fs::directory_iterator(scratch.root))
        written.push_back(entry.path().filename());
    std::ranges::sort(written);
    EXPECT_EQ(written, (std::vector<fs::path> { "home", "stderr", "tmp" }));

    fs::copy_file(GRID, scratch.root / "b.fods");
    auto second = launch_again(scratch, server->display(), { "b.fods" });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 0) << second->err;
    EXPECT_TRUE(eventually([&] { return app.log().find("table: showing b.fods") != std::string::npos; }, 60s)) << app.log();

    app.send(SIGTERM);
    ASSERT_EQ(app.wait(60s), 0) << app.err() << app.log();
    EXPECT_TRUE(no_profile_left(scratch));
    EXPECT_TRUE(fs::is_empty(scratch.root / "tmp"));
}

// The name box above the grid: an address typed into it and Return move the engine's cell cursor
// there, and the keyboard goes back to the grid, so the digits typed next fill that cell. Ctrl+=
// and Ctrl+0 zoom the document in and back to its actual size.
TEST_F(DocumentWindow, TheNameBoxMovesTheCursorAndTheZoomKeysZoomTheDocument)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book);
    ASSERT_TRUE(drew_first_tile(app));
    auto before = cells(book);
    // The name box: 8 rem at the left of the bars' row, which is the 33 px above the grid.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "60", std::to_string(CHROME - 16), "click", "1" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+a" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "D10" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "D10\t5" }));

    auto column = [](std::vector<int> const& lines) {
        auto gap = std::ranges::adjacent_find(lines, [](int left, int right) { return right - left > 2; });
        return gap == lines.end() ? 0 : *std::next(gap) - *gap;
    };
    ASSERT_EQ(column(vertical_grid_lines(screenshot(server->display(), 640, 480))), COLUMN);
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", MIDDLE_X, "300", "key", "ctrl+equal" }));
    EXPECT_TRUE(eventually([&] { return column(vertical_grid_lines(screenshot(server->display(), 640, 480))) > COLUMN + 2; }, 20s));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+0" }));
    EXPECT_TRUE(eventually([&] { return column(vertical_grid_lines(screenshot(server->display(), 640, 480))) == COLUMN; }, 20s));
}

}
}

namespace ulvo_table {
namespace {

// The window's shell around the document: Ctrl+Shift+P draws the command palette over the page
// and Escape takes it away again, and the app menu's last row, "Quit UlvoTable", ends the program
// with 0.
TEST_F(DocumentWindow, InItsShellThePaletteComesAndGoesByKeyAndTheAppMenuQuits)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book);
    ASSERT_TRUE(drew_first_tile(app));
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "600", "450" }));
    // The document at rest: every tile in view drawn, and two shots in a row alike.
    Shot still;
    ASSERT_TRUE(eventually(
        [&] {
            auto first = document_shot(server->display(), 640, SHOWN);
            still = document_shot(server->display(), 640, SHOWN);
            return whole_grid(still) && first.rgb == still.rgb;
        },
        20s));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+shift+p" }));
    EXPECT_TRUE(eventually(
        [&] {
            auto shot = document_shot(server->display(), 640, SHOWN);
            return !shot.rgb.empty() && shot.rgb != still.rgb;
        },
        10s))
        << "the palette shows over the page";
    ASSERT_TRUE(xdotool(server->display(), { "key", "Escape" }));
    EXPECT_TRUE(eventually([&] { return document_shot(server->display(), 640, SHOWN).rgb == still.rgb; }, 10s)) << "and goes on Escape";

    // The menu bar's first title is the app's own; its menu ends with the quit row.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "30", std::to_string(38 + 12), "click", "1" }));
    EXPECT_TRUE(eventually([&] { return document_shot(server->display(), 640, SHOWN).rgb != still.rgb; }, 10s)) << "the app menu opens";
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "50", "Up", "Return" }));
    EXPECT_EQ(app.wait(20s), 0) << app.err() << app.log();
}

}
}

namespace ulvo_table {
namespace {

// The window's header: its rows above the document, once two shots in a row are alike.
Shot settled_header(std::string const& display)
{
    Shot header;
    eventually(
        [&] {
            auto first = screenshot(display, 640, 480);
            auto second = screenshot(display, 640, 480);
            if (second.rgb.size() != std::size_t(640) * 480 * 3 || first.rgb != second.rgb)
                return false;
            header = Shot { 640, CHROME, std::vector<std::uint8_t>(second.rgb.begin(), second.rgb.begin() + std::ptrdiff_t(std::size_t(640) * CHROME * 3)) };
            return true;
        },
        20s);
    return header;
}

double mean_level(Shot const& shot)
{
    double sum = 0;
    for (auto value : shot.rgb)
        sum += value;
    return shot.rgb.empty() ? -1 : sum / double(shot.rgb.size());
}

// With `kept`, the whole screen is kept under that name too.
Shot header_of(Scratch const& scratch, std::string const& display, fs::path const& book, std::vector<std::string> const& env, std::string* log,
    char const* kept = nullptr)
{
    // The launches share a home: the log of the one before would say its first tile came already,
    // and a screen with no window yet would pass for a settled dark header.
    std::error_code ignored;
    fs::remove(scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log", ignored);
    App app(scratch, display, book, PROGRAM, env);
    EXPECT_TRUE(drew_first_tile(app));
    auto header = settled_header(display);
    if (kept)
        keep_screen(display, scratch.root, kept);
    *log = app.log();
    return header;
}

// A dark appearance darkens the header with the rest of the window's chrome.
TEST_F(DocumentWindow, TheHeaderIsDarkInTheDarkAppearance)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    std::string log;
    auto light = header_of(scratch, server->display(), book, { "ULVO_APPEARANCE=light" }, &log);
    auto dark = header_of(scratch, server->display(), book, { "ULVO_APPEARANCE=dark" }, &log, "window-dark");
    EXPECT_GT(mean_level(light), 200) << "light";
    EXPECT_LT(mean_level(dark), 80) << "dark";
}

// The shell's parts where the screen reader places them, read off the screen under openbox: the
// title bar, the menu bar's "UlvoTable" and "File", the page's headers and the status bar each show
// text on the appearance's ground in Light and in Dark, and with LANG=zh_CN.UTF-8 the menu bar's
// titles come from the zh-CN catalog and draw other letters (table/tests/shell_header.py says each
// probe).
TEST_F(DocumentWindow, TheShellsBarsShowTheirTextInLightDarkAndChinese)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto read = read_window(scratch, display->name(), "shell_header.py", {});
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
}

}
}

namespace ulvo_table {
namespace {

// Inside the window's shell, whose focus scope moves focus on Tab elsewhere, Tab and Shift+Tab in
// the grid still reach the engine: the cell cursor goes right twice and back once.
TEST_F(DocumentWindow, InItsShellTabAndShiftTabMoveTheCellCursor)
{
    auto book = packaged(scratch, GRID, "grid.ods");
    App app(scratch, server->display(), book);
    ASSERT_TRUE(drew_first_tile(app));
    auto before = cells(book);
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", "600", "450" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "Down", "Down", "Down", "Tab", "Tab", "shift+Tab" }));
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "5" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    EXPECT_EQ(cells(book), with(before, { "B4\t5" }));
}

// Ctrl+O asks the desktop's own file panel (xdg-desktop-portal with its GTK back end, on a session
// bus of the program's own that starts it on demand), driven as a user does: the path typed into
// it opens as a second tab, Escape in the next one is a cancel that opens nothing, and the name
// typed into Ctrl+Shift+S's panel is the new file the tab is saved as.
TEST_F(DocumentWindow, ControlOOpensWhatTheDesktopsFilePanelChoosesAndEscapeCancels)
{
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    fs::create_directories(scratch.root / "home" / "Documents");
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "numbers.fods", scratch.root / "home" / "Documents" / "b.fods");
    auto wrapper = scratch.root / "on-a-desktop-bus";
    std::ofstream(wrapper) << fmt::format("#!/bin/sh\nexport XDG_CURRENT_DESKTOP=GNOME\nexec dbus-run-session -- sh -c "
                                          "'dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP HOME && exec {} \"$0\"' \"$@\"\n",
        PROGRAM.string());
    fs::permissions(wrapper, fs::perms::owner_all);
    App app(scratch, server->display(), scratch.root / "a.fods", wrapper, { "DBUS_SESSION_BUS_ADDRESS" });
    ASSERT_TRUE(drew_first_tile(app));
    auto find_window = [&](char const* title) { return visible_window(server->display(), title); };
    auto shown_window = find_window("UlvoTable");
    ASSERT_FALSE(shown_window.empty());
    auto keys = [&](std::string const& window, std::vector<std::string> const& what) { return panel_keys(server->display(), window, what); };
    auto panel_gone = [&] {
        return eventually(
            [&] {
                auto still = ulvo_platform::process::capture({ "env", "DISPLAY=" + server->display(), "xdotool", "search", "--onlyvisible", "--name", "^Open File$" }, 10s);
                return still && still->out.empty();
            },
            30s);
    };
    auto chosen = scratch.root / "home" / "Documents" / "b.fods";
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+o" }));
    auto panel = find_window("Open File");
    ASSERT_FALSE(panel.empty()) << app.err() << app.log();
    ASSERT_TRUE(keys(panel, { "key", "ctrl+l" }));
    ASSERT_TRUE(keys(panel, { "type", "--delay", "20", chosen.string() }));
    ASSERT_TRUE(keys(panel, { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("table: showing b.fods") != std::string::npos; }, 60s)) << app.err() << app.log();
    EXPECT_NE(app.log().find("ulvo-table: opened b.fods as tab 1"), std::string::npos) << app.log();

    // The next panel is told apart from the one that just closed by waiting for that one to go.
    ASSERT_TRUE(panel_gone());
    ASSERT_TRUE(keys(shown_window, { "key", "ctrl+o" }));
    panel = find_window("Open File");
    ASSERT_FALSE(panel.empty()) << app.err() << app.log();
    ASSERT_TRUE(keys(panel, { "key", "Escape" }));
    EXPECT_TRUE(eventually([&] { return app.log().find("office: the file panel was cancelled") != std::string::npos; }, 30s)) << app.log();
    EXPECT_EQ(app.log().find("ulvo-table: opened", app.log().find("ulvo-table: opened b.fods") + 1), std::string::npos) << app.log();

    // Ctrl+Shift+S asks the same panel where to save, starting in the file's folder; the name
    // typed there is the file the tab moves onto.
    ASSERT_TRUE(panel_gone());
    ASSERT_TRUE(keys(shown_window, { "key", "ctrl+shift+s" }));
    panel = find_window("Save File");
    ASSERT_FALSE(panel.empty()) << app.err() << app.log();
    ASSERT_TRUE(keys(panel, { "key", "ctrl+a" }));
    ASSERT_TRUE(keys(panel, { "type", "--delay", "20", "c.ods" }));
    ASSERT_TRUE(keys(panel, { "key", "Return" }));
    auto moved = scratch.root / "home" / "Documents" / "c.ods";
    ASSERT_TRUE(eventually([&] { return app.log().find("office: saved " + moved.string()) != std::string::npos; }, 60s)) << app.err() << app.log();
    std::ifstream in(moved);
    std::string written { std::istreambuf_iterator<char>(in), {} };
    EXPECT_TRUE(written.starts_with("PK")) << "not an ods package";
    app.send_to_group(SIGTERM);
    (void)app.wait(60s);
}

// Ctrl+, opens one settings window under a window manager, and asked again from that window it
// raises it instead of opening another; closed from the desktop, it comes back on the next Ctrl+,
// while the program runs on.
TEST_F(DocumentWindow, ControlCommaOpensOneSettingsWindowThatComesBackAfterItCloses)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    fs::copy_file(FIXTURE, scratch.root / "a.fods");
    App app(scratch, display->name(), scratch.root / "a.fods");
    ASSERT_TRUE(drew_first_tile(app));
    auto settings = [&] {
        auto found = display->run({ "xdotool", "search", "--name", "^Settings$" }).second;
        std::vector<std::string> ids;
        for (std::size_t at = 0, end; (end = found.find('\n', at)) != std::string::npos; at = end + 1)
            ids.push_back(found.substr(at, end - at));
        return ids;
    };
    auto active = [&] {
        auto out = display->run({ "xdotool", "getactivewindow" }).second;
        return out.substr(0, out.find('\n'));
    };
    ASSERT_TRUE(xdotool(display->name(), { "key", "ctrl+comma" }));
    ASSERT_TRUE(eventually([&] { return settings().size() == 1; }, 30s)) << app.log();
    auto window = settings().front();
    ASSERT_TRUE(display->wait_until_managed(window)) << display->window_manager_report();
    ASSERT_TRUE(eventually([&] { return active() == window; }, 30s)) << display->window_manager_report();
    ASSERT_TRUE(xdotool(display->name(), { "key", "ctrl+comma" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("settings: the open window raised") != std::string::npos; }, 30s)) << app.log();
    EXPECT_EQ(settings(), std::vector<std::string> { window }) << "one settings window";
    EXPECT_EQ(active(), window);

    ASSERT_EQ(display->run({ "wmctrl", "-c", "Settings" }).first, 0);
    ASSERT_TRUE(eventually([&] { return settings().empty(); }, 30s));
    EXPECT_EQ(app.wait(300ms), std::nullopt) << "the program runs on";
    ASSERT_TRUE(xdotool(display->name(), { "key", "ctrl+comma" }));
    EXPECT_TRUE(eventually([&] { return settings().size() == 1; }, 30s)) << app.log();
}

}
}

namespace ulvo_table {
namespace {

// The window's own menus under openbox, with the real pointer and keys, read back as a screen
// reader reads them (table/tests/grid_menus.py says each step): a right click on a cell opens the
// cells menu at the pointer, and its Insert ▸ Insert Columns Before moves the columns' widths on; a
// right press on F's header selects F first and opens the eight-entry columns menu, and one on C
// inside a B:D selection keeps it; Cells ▸ Hide Columns with the pointer hides B:D, Insert Rows Above
// from the keyboard moves a row's height down, and View's Zoom In by keys and Actual Size by the
// pointer set the zoom, and Data ▸ Sort… by the pointer opens its dialog over the names around the
// cursor, which Return sorts. Then the sheet tabs: "+" adds Sheet2 after the shown sheet; after an edit
// that refers to it, its tab menu renames it Data, moves it left, hides it and shows it again
// through Show Sheet… (its picker and buttons by keys); Delete… warns of the formula and Escape
// keeps the sheet; the Sheet menu by the pointer inserts a sheet and by F6 and keys renames it.
// Then a data table handed to the running copy: Data ▸ Find and Replace opens the find bar over
// its tab, Filter… with one rule hides the rows it leaves out, a press on an autofilter button opens the window's popup of its column, text from xclip is
// refused by Paste Values, and a clipboard owner that never answers leaves the grid answering keys
// until the read gives up. The screenshots show the sort dialog, the sorted names, the whole
// window in the light appearance, the sheet tabs, the filter dialog and its rows, the column
// popup, and both paste notices.
TEST_F(DocumentWindow, TheGridsContextMenusAndTheMenuBarsMenusRunTheirEntriesByPointerAndKeys)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto book = copied(FIXTURE);
    auto data_book = scratch.root / "data-table.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/data-table.fods", data_book);
    auto read = read_window(scratch, display->name(), "grid_menus.py", { book.string(), data_book.string() });
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
}

}
}

namespace ulvo_table {
namespace {

// Page Setup, a PDF export and a print as a user makes them, under openbox with the real pointer
// and keys, read back as a screen reader reads them (table/tests/page_output.py says each step):
// Page ▸ Page Setup… opens portrait at 100 percent; Landscape, one page in all and the print area
// A1:B2 applied read back from the engine when the dialog opens again. File ▸ Export…, PDF, then
// the desktop's own save panel (xdg-desktop-portal with its GTK back end) given a path with a space
// and an accent: the file is written, "Exported …" shows, and pdfinfo reads one landscape page.
// File ▸ Print…, then the desktop's own print dialog, Print to File: its file passes qpdf --check
// and holds the print area, and no print copy stays.
TEST_F(DocumentWindow, PageSetupReadsBackFromTheEngineAndAPdfExportAndAPrintGoWhereTheDesktopsDialogsSay)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto book = scratch.root / "three-pages.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/three-pages.fods", book);
    auto exports = scratch.root / "exports";
    fs::create_directories(exports);
    // Print to File writes into the session's working folder.
    auto printed = scratch.root / "printed";
    fs::create_directories(printed);
    // The desktop portal answers through its GTK back end only for a GNOME desktop.
    auto read = read_window(scratch, display->name(), "page_output.py", { book.string(), exports.string() }, { "XDG_CURRENT_DESKTOP=GNOME" }, printed);
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
}

}
}

namespace ulvo_table {
namespace {

// The name dialogs and sheet protection as a user meets them, under openbox with the real pointer
// and keys, read back as a screen reader reads them (table/tests/protect_names.py says each step):
// Formula ▸ Define Name… over B2:B4 defines a name the Names dialog lists; Format ▸ Unlock Cells
// and Lock Cells, then Sheet ▸ Sheet Protection… with the password typed into two masked fields
// that offer no text; typing into the locked cell is refused with a notice, and Unprotect takes the
// protection off with the password, which the log never names. A second run in Chinese shows the
// division-by-zero error in the status area in its own words.
TEST_F(DocumentWindow, TheNameDialogsAndSheetProtectionWorkByPointerAndKeysAndTheStatusSpeaksChinese)
{
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto book = scratch.root / "numbers.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "table/tests/fixtures/numbers.fods", book);
    auto read = read_window(scratch, display->name(), "protect_names.py", { book.string() });
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
}

}
}

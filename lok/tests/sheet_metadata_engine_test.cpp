/*
 * Runs a live engine through its client on copies of the spreadsheet fixtures and compares what it
 * answers with what those documents hold. A typical test opens a copy, moves the cursor or
 * selection with keys, actions or clicks, sends a query as text and hands the answer to a parser
 * whose result is compared field by field. The engine works through input in its own time, so
 * cursor positions, command states and menus are polled for up to ten seconds. Queries about the
 * cursor's cell or the current sheet depend on the moves made before them, so the order of steps
 * inside a test matters.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/menu/command_states.h"
#include "lok/protocol/file_url.h"
#include "lok/sheet/analysis.h"
#include "lok/sheet/axis.h"
#include "lok/sheet/data.h"
#include "lok/sheet/names.h"
#include "lok/sheet/naming.h"
#include "lok/sheet/readable_queries.h"
#include "lok/sheet/selection.h"
#include "support.h"
#include "worker_process.h"

// The spreadsheet metadata the worker answers on this engine, checked against the fixture
// documents: the engine's own geometry against its painted tiles, and the worker's answers for the
// queries the engine lacks against what the fixtures hold.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokDoc;

// Shared by the tests that need row and column sizes. Its answer goes to sheet::parse_geometry,
// which yields the `rows` and `columns` axes.
constexpr char const* GEOMETRY_QUERY = ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false";
constexpr std::int32_t KEY_DOWN = 1024;
constexpr std::int32_t KEY_RIGHT = 1027;
constexpr std::int32_t KEY_HOME = 1028;
constexpr std::int32_t KEY_RETURN = 1280;
// Modifier bits lie above the key codes, the largest of which here is 1280, so a modifier and a
// key combine with a bitwise or: SHIFT | KEY_DOWN is 4096 + 1024 = 5120.
constexpr std::int32_t SHIFT = 0x1000;
constexpr std::int32_t CTRL = 0x2000;

// Gives the path in the source tree itself. Tests go through SheetMetadata::open, which copies the
// file first, so that the engine does not open the original.
fs::path sheet_fixture(std::string_view name)
{
    return fs::path(ULVO_SOURCE_DIR) / "lok/sheet/tests/fixtures" / name;
}

// Helpers shared by the tests below. The client, the scratch directory and the engine profile come
// from the base class. The helpers that return a value use EXPECT, since ASSERT needs a void
// function; after a failure they return an empty value and the test runs on.
class SheetMetadata : public EngineClientTest {
protected:
    // A copy of the fixture: the engine locks a document it opens for editing, and another test's
    // engine would then open the same file read-only.
    LokDoc open(std::string_view name)
    {
        // The counter makes each copy's name distinct, so one test can open the same fixture
        // twice: the first copy is "1-sheet-rules.fods", the next "2-sheet-rules.fods". copy_file
        // throws if the target already exists.
        auto copy = m_scratch.path() / fmt::format("{}-{}", ++m_opened, name);
        fs::copy_file(sheet_fixture(name), copy);
        auto doc = client()->open(copy, "");
        EXPECT_TRUE(doc) << doc.error().text();
        return doc ? *doc : LokDoc {};
    }

    // For queries that are expected to succeed: an error is recorded as a test failure and an
    // empty string goes on to the caller's parser. Tests that expect a refusal call command_values
    // themselves and look at the error.
    std::string values(LokDoc const& doc, std::string_view query)
    {
        auto answer = doc.command_values(*client(), query);
        EXPECT_TRUE(answer) << query << ": " << answer.error().text();
        return answer ? *answer : std::string {};
    }

    // The engine takes keys between polls; the selection shows them a request or two later.
    std::optional<sheet::Selection> wait_for_selection(LokDoc const& doc, std::string_view range)
    {
        // One deadline covers the whole wait. When it passes, the last selection read is returned
        // even if it is another range, so a value alone does not prove that the cursor arrived;
        // callers have to compare `range` as well.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto selection = sheet::parse_range(values(doc, ".uno:SelectedRange"));
            EXPECT_TRUE(selection) << selection.error().text();
            // Three things end the wait: an answer that does not parse, the wanted range, or the
            // deadline. An empty selection before the deadline only means another try.
            if (!selection || (*selection && (*selection)->range == range) || std::chrono::steady_clock::now() > deadline)
                return selection ? *selection : std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Sends the key `times` times; zero sends nothing. A failed ASSERT leaves only this helper,
    // not the calling test, so a lost key shows up later as a wrong selection.
    void press(LokDoc const& doc, std::int32_t key_code, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            ASSERT_TRUE(doc.key(*client(), 0, key_code));
    }

    // The cursor to a cell by keys from A1; hidden rows and columns are stepped over.
    void go_to(LokDoc const& doc, int rights, int downs, std::string_view cell)
    {
        // Starting from A1 makes the result independent of where the cursor was. The counts are
        // key presses over visible cells: in sheet-metadata.fods, with column C and rows 4 and 5
        // hidden, five rights pass B, D, E, F, G and eight downs pass 2, 3, 6, 7, 8, 9, 10, 11,
        // which ends on G11.
        press(doc, CTRL | KEY_HOME);
        press(doc, KEY_RIGHT, rights);
        press(doc, KEY_DOWN, downs);
        // The keys have only been queued at this point. Without this wait a following query could
        // be answered for a cell on the way. The range is then compared, because the wait also
        // returns after a timeout.
        auto at = wait_for_selection(doc, cell);
        ASSERT_TRUE(at);
        ASSERT_EQ(at->range, cell);
    }

    // Number of copies made so far. GoogleTest builds a new fixture object for each test, so it
    // starts from zero every time.
    int m_opened { 0 };
};

// Tells whether the pixel at (x, y) of a square tile has the grey of a gridline.
bool gridline_grey(std::span<std::uint8_t const> pixels, int side, int x, int y)
{
    // Four bytes per pixel, row after row: in a tile 512 wide, pixel (3, 2) starts at byte (2 *
    // 512 + 3) * 4 = 4108. The three colour bytes must all be 204, so their order does not matter;
    // the fourth is not looked at.
    auto at = (static_cast<std::size_t>(y) * side + x) * 4;
    return pixels[at] == 204 && pixels[at + 1] == 204 && pixels[at + 2] == 204;
}

// The last pixel of every shown index inside the first `side` pixels, as the axis predicts it.
std::vector<int> predicted_gridlines(sheet::SheetAxis const& axis, double scale, int side)
{
    std::vector<int> lines;
    // The running sum of the sizes up to and including `index`. The position is worked out from
    // this total and not by adding rounded sizes, so pixel rounding does not pile up from one
    // index to the next.
    std::int64_t engine = 0;
    std::uint32_t index = 0;
    for (auto const& run : axis.runs()) {
        // `index` is not reset between runs: each run starts where the one before ended and
        // includes its own `last`. The run { 0, 256 } therefore covers index 0 alone.
        for (; index <= run.last; ++index) {
            engine += run.size;
            // The end of an index is the first pixel of the next one, hence the minus one. If
            // to_rendered left 256 twips as they are, a scale of 1/15 would give 17.07, rounded to
            // 17, and the line would be at pixel 16.
            auto pixel = static_cast<int>(std::lround(axis.to_rendered(static_cast<std::int32_t>(engine), scale) * scale)) - 1;
            // Positions never go back as sizes are added, so the first one past the tile ends the
            // search; without this the loop would walk on through the sheet's million rows.
            if (pixel >= side)
                return lines;
            // An index of size zero ends on the same pixel as the one before it. Listing it would
            // repeat a line that is painted only once.
            if (run.size > 0)
                lines.push_back(pixel);
        }
    }
    return lines;
}

// Compares two independent sources: gridlines found by looking at painted pixels, and gridlines
// computed from the geometry answer. Both lists must be equal, so a missing, extra or shifted line
// fails.
TEST_F(SheetMetadata, TheLiveGeometryParsesAndPredictsTheGridlinesOfPaintedTiles)
{
    auto doc = open("sheet-metadata.fods");
    auto geometry = sheet::parse_geometry(values(doc, GEOMETRY_QUERY));
    ASSERT_TRUE(geometry) << geometry.error().text();
    // Mixed heights with rows 3 and 4 hidden; column C hidden.
    EXPECT_EQ(geometry->rows.runs().front(), (sheet::AxisRun { 0, 256 }));
    // The full size of a sheet, 2^20 rows and 2^14 columns, the last column being XFD. The runs
    // have to cover all of it and not just the part in use.
    EXPECT_EQ(geometry->rows.len(), 1048576u);
    EXPECT_EQ(geometry->columns.len(), 16384u);

    constexpr int SIDE = 512;
    for (double zoom : { 0.5, 1.0, 1.5 }) {
        // The document area shrinks as the zoom grows while the tile stays 512 pixels wide: 15360
        // twips at 0.5, 7680 at 1.0 and 5120 at 1.5, which is 30, 15 and 10 twips to a pixel.
        auto twips = static_cast<std::int32_t>(3840 * 2 / zoom);
        auto tile = doc.paint_tile(*client(), 0, 0, twips, twips, SIDE, SIDE);
        ASSERT_TRUE(tile) << tile.error().text();
        // Pixels per twip, taken from the whole number of twips that was actually requested, so
        // that the prediction uses the same ratio as the painted tile.
        double scale = static_cast<double>(SIDE) / twips;
        std::vector<int> rows;
        std::vector<int> columns;
        for (int line = 0; line < SIDE; ++line) {
            int across = 0;
            int down = 0;
            for (int i = 0; i < SIDE; ++i) {
                // One pass tests both directions: `across` counts the grey pixels of pixel row
                // `line`, `down` those of pixel column `line`. Each true adds one.
                across += gridline_grey(tile->bytes(), SIDE, i, line);
                down += gridline_grey(tile->bytes(), SIDE, line, i);
            }
            // A gridline runs the whole tile but for the text it passes under.
            if (across > SIDE * 3 / 4)
                rows.push_back(line);
            // More than 384 of the 512 pixels must be grey. A line crossed by some text still
            // counts, while a pixel row that only crosses the vertical gridlines has far too few.
            if (down > SIDE * 3 / 4)
                columns.push_back(line);
        }
        EXPECT_EQ(rows, predicted_gridlines(geometry->rows, scale, SIDE)) << "zoom " << zoom;
        EXPECT_EQ(columns, predicted_gridlines(geometry->columns, scale, SIDE)) << "zoom " << zoom;
    }
}

// Follows one document through three situations: untouched, after an edit, and on a protected
// sheet. Each one waits for a single telling command and then reads the others from that same
// answer.
TEST_F(SheetMetadata, CommandStatesComeFromTheCallbacksAndTheViewsDispatcher)
{
    auto doc = open("sheet-metadata.fods");
    // Undo is reported by the engine's state callbacks; the data commands are not, and come from
    // the dispatcher; an unknown command cannot run. The engine never reports the eight line and
    // cell commands of the context menus either.
    std::vector<std::string> const unreported { ".uno:InsertCell", ".uno:DeleteCell", ".uno:RowHeight", ".uno:ColumnWidth", ".uno:HideRow", ".uno:ShowRow",
        ".uno:HideColumn", ".uno:ShowColumn" };
    std::vector<std::string> commands { ".uno:Undo", ".uno:Copy", ".uno:DataSort", ".uno:InsertRowsBefore", ".uno:NoSuchCommand" };
    commands.insert(commands.end(), unreported.begin(), unreported.end());
    // The engine updates its states when it is idle, which a stream of requests would put off.
    auto states_when = [&](auto holds) {
        // Each call gets its own ten seconds. If the condition never holds, the last states are
        // returned, so the expectations after the call fail on the command that is wrong. A failed
        // query ends the wait at once with empty states.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto states = client::query_command_states(*client(), doc, commands);
            EXPECT_TRUE(states) << states.error().text();
            if (!states || holds(*states) || std::chrono::steady_clock::now() > deadline)
                return states ? *states : client::CommandStates {};
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // DataSort becoming enabled is the sign that the states have arrived. The disabled commands
    // could not serve, as an early answer might show them disabled too.
    auto before = states_when([](client::CommandStates const& states) { return states.is_enabled(".uno:DataSort"); });
    EXPECT_FALSE(before.is_enabled(".uno:Undo"));
    EXPECT_TRUE(before.is_enabled(".uno:Copy"));
    EXPECT_TRUE(before.is_enabled(".uno:DataSort"));
    EXPECT_TRUE(before.is_enabled(".uno:InsertRowsBefore"));
    EXPECT_FALSE(before.is_enabled(".uno:NoSuchCommand"));
    for (auto const& command : unreported)
        EXPECT_TRUE(before.is_enabled(command)) << command;

    ASSERT_TRUE(doc.text_input(*client(), client::TextInputType::Text, "x"));
    // Return ends the cell's input. The finished edit is what gives Undo something to take back.
    press(doc, KEY_RETURN);
    auto after = states_when([](client::CommandStates const& states) { return states.is_enabled(".uno:Undo"); });
    EXPECT_TRUE(after.is_enabled(".uno:Undo"));

    // On the protected sheet inserting rows is refused.
    ASSERT_TRUE(doc.set_part(*client(), 1));
    // Waits for the command to turn off. It was enabled on the first sheet, so an answer still
    // describing that sheet does not end the wait.
    auto locked = states_when([](client::CommandStates const& states) { return !states.is_enabled(".uno:InsertRowsBefore"); });
    EXPECT_FALSE(locked.is_enabled(".uno:InsertRowsBefore"));
}

// The commands behind the cell menu's rows and whether each can run on a cell, a range, a whole
// row and a picture (recorded in docs/engine.md).
struct MenuStateRow {
    std::string command;
    // Indexed by SelectionKind, so the four columns of the table follow the order of its
    // enumerators. A new kind needs a wider array and a value in each row, since an element left
    // out of the braces becomes false.
    std::array<bool, 4> enabled;
};
// Unscoped, so that a kind can be used directly as an index into MenuStateRow::enabled. One of the
// tests also turns positions in its list into kinds, which ties that list to this order.
enum SelectionKind : std::size_t { ON_A_CELL,
    ON_A_RANGE,
    ON_A_ROW,
    ON_A_PICTURE };

// The one table behind the list of commands to ask for, the condition that ends the polling and
// the final comparison. A cell and a range differ only in MergeCells, and a range and a whole row
// only in the two commands that insert columns, so these rows are what tells a stale answer from a
// current one.
std::vector<MenuStateRow> const& cell_menu_states()
{
    constexpr bool on = true;
    constexpr bool off = false;
    static std::vector<MenuStateRow> const table {
        { ".uno:Cut", { on, on, on, on } },
        { ".uno:Copy", { on, on, on, on } },
        { ".uno:Paste", { on, on, on, on } },
        { ".uno:InsertRowsBefore", { on, on, on, off } },
        { ".uno:InsertRowsAfter", { on, on, on, off } },
        { ".uno:InsertColumnsBefore", { on, on, off, off } },
        { ".uno:InsertColumnsAfter", { on, on, off, off } },
        { ".uno:InsertCell", { on, on, on, off } },
        { ".uno:DeleteRows", { on, on, on, off } },
        { ".uno:DeleteColumns", { on, on, on, off } },
        { ".uno:DeleteCell", { on, on, on, off } },
        { ".uno:ClearContents", { on, on, on, on } },
        { ".uno:MergeCells", { off, on, on, off } },
        { ".uno:SplitCell", { off, off, off, off } },
        { ".uno:FormatCellDialog", { on, on, on, off } },
        { ".uno:RowHeight", { on, on, on, off } },
        { ".uno:ColumnWidth", { on, on, on, off } },
        { ".uno:HideRow", { on, on, on, off } },
        { ".uno:ShowRow", { on, on, on, off } },
        { ".uno:HideColumn", { on, on, on, off } },
        { ".uno:ShowColumn", { on, on, on, off } },
        { ".uno:BringToFront", { off, off, off, on } },
        { ".uno:ObjectForwardOne", { off, off, off, on } },
        { ".uno:SendToBack", { off, off, off, on } },
        { ".uno:ObjectBackOne", { off, off, off, on } },
    };
    return table;
}

std::vector<std::string> cell_menu_commands()
{
    std::vector<std::string> commands;
    for (auto const& row : cell_menu_states())
        commands.push_back(row.command);
    return commands;
}

// True when all commands match, the disabled ones included. It is the quiet form of
// expect_states_of, for polling, where a mismatch only means that the engine has not caught up
// yet.
bool states_of(client::CommandStates const& states, SelectionKind kind)
{
    return std::ranges::all_of(cell_menu_states(), [&](MenuStateRow const& row) { return states.is_enabled(row.command) == row.enabled[kind]; });
}

// Makes the same comparison as states_of but records a failure for each command that differs, so
// one run shows all the wrong ones.
void expect_states_of(client::CommandStates const& states, SelectionKind kind)
{
    for (auto const& row : cell_menu_states())
        EXPECT_EQ(states.is_enabled(row.command), row.enabled[kind]) << row.command;
}

// The engine updates its states when it is idle: the query's answer, once it is the kind's, or
// the last one after ten seconds.
base::Result<client::CommandStates> settled_states(client::LokClient& client, LokDoc const& doc, SelectionKind kind)
{
    auto commands = cell_menu_commands();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto states = client::query_command_states(client, doc, commands);
    // A failed query ends the loop and its error goes to the caller. A timeout does not give an
    // error: the result then holds states that do not match, so the caller still has to compare
    // them.
    for (; states && !states_of(*states, kind) && std::chrono::steady_clock::now() < deadline; states = client::query_command_states(client, doc, commands))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return states;
}

// A 1x1 PNG.
void write_dot(fs::path const& picture)
{
    // The length is given because the data contains zero bytes; measured as a C string it would
    // end after eight bytes. Binary mode keeps newline bytes as they are, and the temporary stream
    // closes at the end of the statement, so the file is complete on return.
    std::ofstream(picture, std::ios::binary) << std::string_view(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00"
        "\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        70);
}

// The commands behind the cell menu's rows, as the answer gives them for four kinds of selection:
// on a cell, a range, a whole row and a picture (recorded in docs/engine.md). The engine updates
// its states when it is idle, so each selection's states are awaited before they are compared.
TEST_F(SheetMetadata, TheCellMenusCommandsHaveStatesOnACellARangeARowAndAPicture)
{
    auto doc = open("sheet-metadata.fods");
    auto picture = m_scratch.path() / "dot.png";
    write_dot(picture);
    // The position of an entry is cast to SelectionKind below, so the entries must stay in the
    // order of the enumerators.
    std::vector<std::pair<char const*, std::function<void()>>> const selections {
        { "a cell", [&] { ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "B2" })); } },
        { "a range", [&] { ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A1:B3" })); } },
        { "a whole row", [&] { ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A2:XFD2" })); } },
        // An inserted picture is selected.
        { "a picture",
            [&] {
                // Leaves the whole row selected by the entry before, so the insertion starts from
                // a single cell.
                ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "B2" }));
                auto inserted = doc.run_action(*client(), "image.insert", { protocol::path_to_file_url(picture.string()) });
                ASSERT_TRUE(inserted) << inserted.error().text();
            } },
    };
    for (std::size_t kind = 0; kind < selections.size(); ++kind) {
        SCOPED_TRACE(selections[kind].first);
        // An ASSERT that fails inside the function leaves only that function. The loop goes on and
        // compares the states all the same.
        selections[kind].second();
        auto states = settled_states(*client(), doc, SelectionKind(kind));
        ASSERT_TRUE(states) << states.error().text();
        expect_states_of(*states, SelectionKind(kind));
    }
}

// The states the worker reads with the engine's request for a menu come in the same snapshot, and
// are those of the selection the right click left, as the query gives them once the engine has
// caught up: each click changes what is selected from the click before, so states read before
// the click was handled would be the wrong kind's.
TEST_F(SheetMetadata, TheStatesThatComeWithAMenuAreThoseOfTheSelectionTheRightClickLeft)
{
    constexpr std::int32_t DOWN = 0;
    constexpr std::int32_t UP = 1;
    constexpr std::int32_t RIGHT_BUTTON = 4;
    auto doc = open("sheet-metadata.fods");
    auto commands = cell_menu_commands();
    // Has to come before the first click, so that the menus bring their states along. The same
    // list is used again to parse those states.
    ASSERT_TRUE(doc.read_states_with_menus(*client(), commands));
    auto geometry = sheet::parse_geometry(values(doc, GEOMETRY_QUERY));
    ASSERT_TRUE(geometry) << geometry.error().text();
    auto feed = client()->feed();
    // Sequence number of the last snapshot taken. It is captured by reference and kept between
    // clicks, so each wait goes on from where the one before it stopped.
    std::uint64_t seen = 0;
    // The next snapshot for which `wanted` holds, merged with those before it.
    auto snapshot_when = [&](auto wanted) -> std::optional<protocol::DocSnapshot> {
        for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < limit;) {
            // An empty result means there is nothing new yet, and the loop tries again after a
            // millisecond. A result holding an error is recorded and ends the wait with no
            // snapshot.
            auto polled = feed->poll(doc.document, seen, [] {});
            if (!polled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            EXPECT_TRUE(*polled) << polled->error().text();
            if (!*polled)
                return std::nullopt;
            // Advanced for unwanted snapshots as well, so that the next poll asks for what comes
            // after them.
            seen = (*polled)->seq;
            if (wanted(**polled))
                return std::move(**polled);
        }
        return std::nullopt;
    };
    // The middle of a cell, from its own start and that of the next index. Both arguments count
    // from zero: (0, 0) is A1, (1, 1) is B2 and (4, 7) is E8.
    auto centre_of = [&](std::uint32_t column, std::uint32_t row) {
        return std::pair { (geometry->columns.offset(column) + geometry->columns.offset(column + 1)) / 2, (geometry->rows.offset(row) + geometry->rows.offset(row + 1)) / 2 };
    };
    // Set by the picture entry's `before` and read by its `at`, so `before` must have run and
    // succeeded first.
    std::optional<protocol::Rect> shown_picture;
    auto picture = m_scratch.path() / "dot.png";
    write_dot(picture);

    // One right click: `before` prepares the selection, `at` gives the position and `kind` is the
    // selection expected afterwards. The position is a function because the picture's place is
    // known only once it has been inserted.
    struct Click {
        char const* name;
        SelectionKind kind;
        std::function<void()> before;
        std::function<std::pair<std::int32_t, std::int32_t>()> at;
    };
    // The order is part of the test. The two entries with an empty `before` start from what the
    // entry above them left: the first must move away from the selected range A1:B3, the last away
    // from the selected picture.
    std::vector<Click> const clicks {
        // Inside a selected range the range stays.
        { "a range", ON_A_RANGE, [&] { ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A1:B3" })); }, [&] { return centre_of(0, 0); } },
        // Outside it the cursor moves to the cell.
        { "a cell away from the range", ON_A_CELL, [] {}, [&] { return centre_of(4, 7); } },
        { "a whole row", ON_A_ROW, [&] { ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "A2:XFD2" })); }, [&] { return centre_of(1, 1); } },
        { "a picture", ON_A_PICTURE,
            [&] {
                ASSERT_TRUE(doc.run_action(*client(), "cell.goto", { "B2" }));
                auto inserted = doc.run_action(*client(), "image.insert", { protocol::path_to_file_url(picture.string()) });
                ASSERT_TRUE(inserted) << inserted.error().text();
                // The action's success does not yet tell where the picture is. Its rectangle comes
                // with a later snapshot, and the click needs it.
                auto selected = snapshot_when([](protocol::DocSnapshot const& s) { return s.graphic_selection.has_value(); });
                ASSERT_TRUE(selected) << "the picture is not selected";
                shown_picture = selected->graphic_selection;
            },
            [&] { return std::pair { shown_picture->x + shown_picture->width / 2, shown_picture->y + shown_picture->height / 2 }; } },
        { "a cell after the picture", ON_A_CELL, [] {}, [&] { return centre_of(4, 7); } },
    };
    for (auto const& click : clicks) {
        SCOPED_TRACE(click.name);
        click.before();
        // A failed ASSERT in `before` returns only from the lambda. Going on after that would let
        // the picture's `at` read an empty optional.
        if (::testing::Test::HasFatalFailure())
            return;
        auto [x, y] = click.at();
        ASSERT_TRUE(doc.mouse(*client(), DOWN, x, y, 1, RIGHT_BUTTON, 0));
        ASSERT_TRUE(doc.mouse(*client(), UP, x, y, 1, RIGHT_BUTTON, 0));
        auto asked = snapshot_when([](protocol::DocSnapshot const& s) { return s.context_menu.has_value(); });
        ASSERT_TRUE(asked) << "no menu came";
        ASSERT_TRUE(asked->menu_states) << "the menu came without its states";
        auto came = client::parse_command_states(*asked->menu_states, commands);
        ASSERT_TRUE(came) << came.error().text();
        // These states are compared as they came, without polling: the ones delivered with the
        // menu must be right at once. The query below may take its time to settle and must then
        // agree with them.
        expect_states_of(*came, click.kind);
        auto queried = settled_states(*client(), doc, click.kind);
        ASSERT_TRUE(queried) << queried.error().text();
        EXPECT_EQ(*came, *queried);
    }
}

// Checks the selection's text form together with the block of data around it, first for a single
// cell, then for a range, then away from the data, and finally in a second document.
TEST_F(SheetMetadata, TheSelectionAndItsDataAreaFollowTheCursor)
{
    auto doc = open("sheet-metadata.fods");
    auto start = wait_for_selection(doc, "A1");
    ASSERT_TRUE(start);
    // The data area runs over the hidden rows 4 and 5 down to Figs in row 6.
    EXPECT_EQ(start->range, "A1");
    EXPECT_EQ(start->data, "A1:B6");
    // The same block as A1:B6, counted from zero as first column, first row, last column, last
    // row: A1 is 0, 0 and B6 is 1, 5.
    EXPECT_EQ(start->area, (std::array<std::uint32_t, 4> { 0, 0, 1, 5 }));
    EXPECT_EQ(start->top, (std::vector<std::string> { "Item", "Quantity" }));
    EXPECT_TRUE(start->header);

    press(doc, SHIFT | KEY_DOWN);
    press(doc, SHIFT | KEY_RIGHT);
    auto range = wait_for_selection(doc, "A1:B2");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->range, "A1:B2");
    // Extending the selection to A1:B2 leaves the data area as it was, since that describes the
    // surrounding block and not what is selected.
    EXPECT_EQ(range->data, "A1:B6");

    // Away from the data there is no area.
    go_to(doc, 5, 8, "G11");
    auto alone = wait_for_selection(doc, "G11");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->data, "");
    EXPECT_FALSE(alone->area);

    auto rules = open("sheet-rules.fods");
    auto table = wait_for_selection(rules, "A1");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->data, "A1:D6");
    // One entry for each of the four columns of A1:D6.
    EXPECT_EQ(table->top, (std::vector<std::string> { "Fruit", "Count", "Price", "" }));
    EXPECT_TRUE(table->header);
}

// Covers a name that belongs to the document and one that belongs to the sheet Stock, then the
// check of proposed names.
TEST_F(SheetMetadata, DefinedNamesListTheDocumentsAndTheSheetsOwn)
{
    auto doc = open("sheet-rules.fods");
    auto names = sheet::parse_names(values(doc, ".uno:DefinedNames"));
    ASSERT_TRUE(names) << names.error().text();
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[0], (sheet::DefinedName { "Fruits", "", "$Stock.$A$2:$A$4", "$Stock.$A$2:$A$4", false }));
    EXPECT_EQ((*names)[1], (sheet::DefinedName { "Rate", "Stock", "$Stock.$C$2", "$Stock.$C$2", false }));

    // The other document open beside it answers with its own names.
    auto other = open("sheet-metadata.fods");
    auto theirs = sheet::parse_names(values(other, ".uno:DefinedNames"));
    ASSERT_TRUE(theirs) << theirs.error().text();
    ASSERT_EQ(theirs->size(), 1u);
    EXPECT_EQ((*theirs)[0].name, "Items");
    // Asked again after the other document was opened and queried, to show that the answer follows
    // the document asked and not the one opened last.
    auto again = sheet::parse_names(values(doc, ".uno:DefinedNames"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->front().name, "Fruits");

    struct Case {
        std::string_view name;
        sheet::NameCheck verdict;
    };
    // Fruits2 has letters and then a digit just as B7 does, but no column has so long a name, so
    // it is not an address. The last case is an accented letter in UTF-8; its final escape ends
    // before the "v", which is not a hexadecimal digit.
    for (auto const& [name, verdict] : std::vector<Case> {
             { "Fruits2", sheet::NameCheck::Valid },
             { "B7", sheet::NameCheck::Address },
             { "net price", sheet::NameCheck::Characters },
             { "Pr\xC3\xA9vu", sheet::NameCheck::Valid },
         }) {
        auto check = sheet::parse_name_check(values(doc, sheet::name_check_query(name)));
        ASSERT_TRUE(check) << check.error().text();
        EXPECT_EQ(*check, verdict) << name;
    }
}

// The validation rule is read for the cell under the cursor, so go_to comes first. The list of
// choices is asked for by column and row and needs no cursor.
TEST_F(SheetMetadata, ValidationRulesAndChoicesMatchTheCells)
{
    auto doc = open("sheet-metadata.fods");
    go_to(doc, 1, 1, "B2");
    auto rule = sheet::data::parse_validation(values(doc, ".uno:Validation"));
    ASSERT_TRUE(rule) << rule.error().text();
    EXPECT_EQ(rule->type, "whole");
    EXPECT_EQ(rule->operator_, "between");
    EXPECT_EQ(rule->value1, "1");
    EXPECT_EQ(rule->value2, "10");
    EXPECT_TRUE(rule->ignore_blank);
    EXPECT_TRUE(rule->show_input);
    EXPECT_EQ(rule->input_title, "Quantity");
    EXPECT_EQ(rule->input_message, "1 to 10");
    EXPECT_TRUE(rule->show_error);
    EXPECT_EQ(rule->error_title, "Out of range");
    EXPECT_EQ(rule->error_message, "Whole numbers 1 to 10");
    EXPECT_EQ(rule->error_style, "stop");

    go_to(doc, 0, 0, "A1");
    auto none = sheet::data::parse_validation(values(doc, ".uno:Validation"));
    ASSERT_TRUE(none) << none.error().text();
    // A cell without a rule still gets an answer that parses, with the type "any".
    EXPECT_EQ(none->type, "any");

    auto rules = open("sheet-rules.fods");
    go_to(rules, 4, 1, "E2");
    auto list = sheet::data::parse_validation(values(rules, ".uno:Validation"));
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_EQ(list->type, "list");
    EXPECT_EQ(list->value1, "Fruits");
    EXPECT_TRUE(list->dropdown);
    EXPECT_EQ(list->error_style, "warning");

    struct Case {
        std::uint32_t column;
        std::uint32_t row;
        std::vector<std::string> choices;
    };
    // Columns and rows count from zero, so these are E2, E3 and A1. The choices taken from the
    // range keep the order of its cells, and Plums is among them although the filter hides its
    // row.
    for (auto const& [column, row, choices] : std::vector<Case> {
             // The range behind the name Fruits.
             { 4, 1, { "Pears", "Plums", "Figs" } },
             // Written out, shown sorted.
             { 4, 2, { "high", "low", "mid" } },
             { 0, 0, {} },
         }) {
        auto got = sheet::data::parse_choices(values(rules, sheet::cell_query(".uno:DataSelectValues", column, row)));
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(*got, choices) << column << "," << row;
    }
    // Column 20000 lies past the last index, 16383. The client is called directly because `values`
    // would record the expected error as a failure.
    auto outside = rules.command_values(*client(), ".uno:DataSelectValues?col=20000&row=0");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().text(), "the choices' cell is outside the sheet");
}

// The two flags of a value tell apart why it is not shown: Plums, left out by this column's own
// filter, has false and false, while the count 5, hidden through the Fruit column, has true and
// false.
TEST_F(SheetMetadata, FilterValuesShowWhatTheFilterHides)
{
    auto doc = open("sheet-rules.fods");
    // The filter on Fruit hides the Plums row.
    auto fruit = sheet::data::parse_filter_values(values(doc, sheet::cell_query(".uno:AutoFilterValues", 0, 0)));
    ASSERT_TRUE(fruit) << fruit.error().text();
    EXPECT_TRUE(fruit->filtered);
    EXPECT_EQ(fruit->values, (std::vector<sheet::data::FilterValue> { { "Apples", false, true }, { "Figs", false, true }, { "Pears", false, true }, { "Plums", false, false } }));
    // Counts come in numeric order; the 5 of the Plums row is hidden by the other column's filter.
    auto count = sheet::data::parse_filter_values(values(doc, sheet::cell_query(".uno:AutoFilterValues", 1, 0)));
    ASSERT_TRUE(count) << count.error().text();
    // Stays false although one of the counts is hidden: it speaks of a filter on this column only.
    EXPECT_FALSE(count->filtered);
    EXPECT_EQ(count->values, (std::vector<sheet::data::FilterValue> { { "2", false, true }, { "3", false, true }, { "5", true, false }, { "7", false, true }, { "9", false, true } }));
    // No filter buttons over column F.
    auto none = sheet::data::parse_filter_values(values(doc, sheet::cell_query(".uno:AutoFilterValues", 5, 0)));
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->values.empty());
    EXPECT_FALSE(none->filtered);
}

TEST_F(SheetMetadata, NumberFormatsFollowTheCursorAndCodesAreChecked)
{
    auto doc = open("sheet-rules.fods");
    struct Case {
        int rights;
        std::string_view cell;
        std::string_view code;
        std::string_view type;
    };
    for (auto const& [rights, cell, code, type] : std::vector<Case> {
             { 0, "A2", "General", "general" },
             { 2, "C2", "0.00", "number" },
             { 3, "D2", "0.0%", "percent" },
         }) {
        // The format is answered for the cell under the cursor, so each case first moves there.
        // All of them lie in row 2, one step down.
        go_to(doc, rights, 1, cell);
        auto format = sheet::data::parse_number_format(values(doc, ".uno:NumberFormatCode"));
        ASSERT_TRUE(format) << format.error().text();
        EXPECT_EQ(format->code, code) << cell;
        EXPECT_EQ(format->type, type) << cell;
    }
    for (auto const& [code, valid] : std::vector<std::pair<std::string_view, bool>> {
             { "#,##0.00 \"kg\"", true }, { "0.0%;[RED]-0.0%", true }, { "[Bogus", false }, { "", false },
             // The query's own characters reach the check whole: cut at any of them, the second
             // would lose its broken end and pass.
             { "0.00 \"#?%&=;\"", true }, { "0.00 \"#?%&=;\" [Bogus", false } }) {
        // Here the code travels inside the query itself, so the cursor's position plays no part.
        auto check = sheet::data::parse_format_check(values(doc, sheet::code_query(code)));
        ASSERT_TRUE(check) << check.error().text();
        EXPECT_EQ(*check, valid) << code;
    }
}

// Reads the linked files and the conditional formats of one document, then checks that a document
// without links gives an empty list and not an error.
TEST_F(SheetMetadata, LinksAndConditionalFormatsMatchTheDocument)
{
    auto doc = open("sheet-rules.fods");
    auto links = sheet::data::parse_links(values(doc, ".uno:ExternalLinks"));
    ASSERT_TRUE(links) << links.error().text();
    EXPECT_EQ(*links, (std::vector<std::string> { "file:///nowhere/prices.ods" }));

    auto formats = sheet::data::parse_conditional_formats(values(doc, ".uno:ConditionalFormats"));
    ASSERT_TRUE(formats) << formats.error().text();
    ASSERT_EQ(formats->size(), 2u);
    EXPECT_EQ((*formats)[0].kind, "cell");
    EXPECT_EQ((*formats)[0].range, "Stock.B2:B6");
    EXPECT_EQ((*formats)[0].style, "Good");
    EXPECT_EQ((*formats)[0].value1, "4");
    EXPECT_EQ((*formats)[1].kind, "scale");
    EXPECT_EQ((*formats)[1].range, "Stock.C2:C6");
    // A colour scale names no style, so the field is empty here, while the cell condition above
    // has one.
    EXPECT_FALSE((*formats)[1].style);
    EXPECT_NE((*formats)[0].key, (*formats)[1].key);

    auto plain = open("sheet-metadata.fods");
    auto nothing = sheet::data::parse_links(values(plain, ".uno:ExternalLinks"));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
}

TEST_F(SheetMetadata, QueriesWithNoAnswerSaySoPlainly)
{
    auto doc = open("sheet-metadata.fods");
    // Two kinds of refusal are told apart: these queries are named as not supported by the engine,
    // whereas .uno:Bold below is not a list that can be read at all. Both messages begin with the
    // query.
    for (auto query : { ".uno:SlideDesign", ".uno:WordCount" }) {
        auto answer = doc.command_values(*client(), query);
        ASSERT_FALSE(answer) << query;
        EXPECT_EQ(answer.error().text(), fmt::format("{} is not supported by this engine", query));
    }
    auto refused = doc.command_values(*client(), ".uno:Bold");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), ".uno:Bold is not a readable list");
}

TEST_F(SheetMetadata, SheetProtectionTellsThePasswordAndTheAllowedActions)
{
    // Comparing parsed JSON ignores spacing and the order of keys, but the order inside `allow`
    // still counts. A text that does not parse throws, which fails the test.
    auto json = [](std::string_view text) { return nlohmann::json::parse(text); };
    auto rules = open("sheet-rules.fods");
    // An unprotected sheet offers what protecting it would keep allowed.
    EXPECT_EQ(json(values(rules, ".uno:SheetProtection")), json(R"({"protected":false,"password":false,"allow":["selectLocked","selectUnlocked"]})"));
    // The answer describes the current sheet, so the second one is selected before asking again.
    ASSERT_TRUE(rules.set_part(*client(), 1));
    EXPECT_EQ(json(values(rules, ".uno:SheetProtection")),
        json(R"({"protected":true,"password":true,"allow":["selectLocked","selectUnlocked","insertRows","deleteColumns"]})"));

    auto plain = open("sheet-metadata.fods");
    ASSERT_TRUE(plain.set_part(*client(), 1));
    EXPECT_EQ(json(values(plain, ".uno:SheetProtection")), json(R"({"protected":true,"password":false,"allow":["selectLocked","selectUnlocked"]})"));
    // The copy the answer was read from is gone again.
    for (auto const& entry : fs::recursive_directory_iterator(m_profile))
        EXPECT_EQ(entry.path().filename().native().find("ulvo-protection"), std::string::npos) << entry.path();
}

TEST_F(SheetMetadata, PrintLayoutReadsThePageStyleRangesAndBreaks)
{
    auto json = [](std::string_view text) { return nlohmann::json::parse(text); };
    auto doc = open("sheet-rules.fods");
    // Three steps down end on row 5 and not row 4, because the filter hides the Plums row: the
    // cursor passes rows 2, 4 and 5.
    go_to(doc, 0, 3, "A5");
    EXPECT_EQ(json(values(doc, ".uno:PrintLayout")), json(R"({"scale":100,"fitWidth":0,"fitHeight":0,"pages":0,"landscape":false,
        "areas":["$Stock.$A$1:$C$6"],"rows":{"first":1,"last":1},"sheets":["Stock","Sealed","Summary"],"rowBreak":true,"columnBreak":false})"));
    // Only the cursor has moved, and `rowBreak` changes from true to false: it tells about the
    // cursor's row, unlike the page settings, which belong to the sheet.
    go_to(doc, 0, 1, "A2");
    EXPECT_FALSE(json(values(doc, ".uno:PrintLayout"))["rowBreak"].get<bool>());
}

// Counts the references to a sheet from elsewhere in the document. Sheets are given by index from
// zero: Stock is 0, Sealed 1 and Summary 2.
TEST_F(SheetMetadata, SheetReferencesCountWhatWouldBreak)
{
    auto doc = open("sheet-rules.fods");
    // Summary sums Stock's counts; the INDIRECT there names Stock only inside a text; of the two
    // names into Stock, Stock's own (Rate) goes with the sheet.
    auto stock = sheet::parse_sheet_references(values(doc, sheet::sheet_references_query(0)));
    ASSERT_TRUE(stock) << stock.error().text();
    EXPECT_EQ(*stock, (sheet::SheetReferences { 1, 1, "$Summary.$B$1", 1 }));
    auto summary = sheet::parse_sheet_references(values(doc, sheet::sheet_references_query(2)));
    ASSERT_TRUE(summary) << summary.error().text();
    // Nothing refers to Summary. Its own formula looking into Stock does not count, as only
    // references towards the sheet matter.
    EXPECT_EQ(*summary, (sheet::SheetReferences { 0, 0, "", 0 }));
    // With three sheets, index 3 is the first one past the end.
    auto missing = doc.command_values(*client(), sheet::sheet_references_query(3));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no sheet 3");
}

TEST_F(SheetMetadata, ThePivotTableAndTheChartAtTheCursor)
{
    auto doc = open("sheet-analysis.ods");
    auto nothing = sheet::analysis::parse_chart(values(doc, ".uno:Chart"));
    ASSERT_TRUE(nothing) << nothing.error().text();
    // The outer result holds a value and the optional inside it is empty: having no chart at the
    // cursor is an ordinary answer, not an error. The pivot query outside its table behaves in the
    // same way.
    EXPECT_FALSE(*nothing);

    // The cell E3 lies under the chart's frame.
    go_to(doc, 4, 2, "E3");
    auto chart = doc.command_values(*client(), ".uno:Chart");
    ASSERT_TRUE(chart) << chart.error().text();
    auto read = sheet::analysis::parse_chart(*chart);
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_TRUE(*read);
    // The engine names a chart by its embedded object, not by the frame's name ("Amounts").
    EXPECT_EQ(**read, (sheet::analysis::ChartInfo { "Object 1", "$Sales.$B$1:$C$5", true, false, { "column", "Amount by fruit", true, "Fruit", "Amount" } }));

    // The pivot table is on the second sheet, Report, while its source is on Sales. Switching
    // sheets comes before go_to, whose keys act on the current sheet.
    ASSERT_TRUE(doc.set_part(*client(), 1));
    go_to(doc, 0, 0, "A1");
    auto pivot = sheet::analysis::parse_pivot_table(values(doc, ".uno:PivotTable"));
    ASSERT_TRUE(pivot) << pivot.error().text();
    ASSERT_TRUE(*pivot);
    EXPECT_EQ((*pivot)->name, "Totals");
    EXPECT_EQ((*pivot)->range, "$Report.$A$1:$E$7");
    EXPECT_EQ((*pivot)->source, "$Sales.$A$1:$C$5");
    EXPECT_EQ((*pivot)->data, (std::vector<sheet::PivotField> { { "Amount", "sum" } }));
    // One field for each of the three columns of the source A1:C5. The lists of rows, columns and
    // data then say where each of them is used.
    EXPECT_EQ((*pivot)->fields, (std::vector<std::string> { "Region", "Fruit", "Amount" }));
    EXPECT_EQ((*pivot)->rows, (std::vector<std::string> { "Region" }));
    EXPECT_EQ((*pivot)->columns, (std::vector<std::string> { "Fruit" }));
    EXPECT_TRUE((*pivot)->pages.empty());
    // G10 lies beyond the table's range A1:E7 in both directions.
    go_to(doc, 6, 9, "G10");
    auto outside = sheet::analysis::parse_pivot_table(values(doc, ".uno:PivotTable"));
    ASSERT_TRUE(outside) << outside.error().text();
    EXPECT_FALSE(*outside);
}

}
}

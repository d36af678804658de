/*
 * Drives a view through its text, key, command and mouse entry points and compares what its lane
 * hands to a recording engine. Events enter through with_view or a snapshot sent to the view; the
 * helpers then settle the lane, lock the engine's mutex and copy out the inputs of one kind in
 * order. The record grows throughout a test, so a test either clears it between steps or counts on
 * from what is already there. The helpers for UTF-16 text, function usage, menu pages and border
 * limits need no view and are called directly with worked cases.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lok/view/formula.h"
#include "lok/view/ime.h"
#include "lok/view/tests/view_fixture.h"

// Typing, compositions, commands, function hints and the mouse gestures of a view, each traced to
// the inputs its lane serves.
namespace ulvo_lok::view {
namespace {

using ivra::platform::TextRange;
using testing::mouse_down;
using testing::mouse_move;
using testing::mouse_up;
using testing::ViewFixture;

// What the lane served of one kind, in order.
template<typename K>
std::vector<K> served(ViewFixture& fx)
{
    // Inputs are served on a worker thread, so the lane has to run dry before the record means
    // anything. The lock comes second and covers the read alone.
    fx.settle();
    std::lock_guard lock(fx.engine->mutex);
    // The inputs are copied out, so the result stays valid after the lock is released and the
    // engine serves more.
    std::vector<K> found;
    for (auto const& input : fx.engine->served)
        if (auto const* kind = std::get_if<K>(&input.kind))
            found.push_back(*kind);
    return found;
}

// The number is the enum's own value, 0 for text and 1 for its end. It is not the wire number,
// where the end is 2.
std::vector<std::pair<std::string, int>> texts(ViewFixture& fx)
{
    std::vector<std::pair<std::string, int>> out;
    for (auto const& text : served<ViewInput::Text>(fx))
        out.emplace_back(text.text, std::to_underlying(text.kind));
    return out;
}

// Modifiers are folded into the code: 0x1000 | 1025 is Shift with the code 1025. The character of
// the key is left out.
std::vector<std::int32_t> keys(ViewFixture& fx)
{
    std::vector<std::int32_t> out;
    for (auto const& key : served<ViewInput::Key>(fx))
        out.push_back(key.code);
    return out;
}

using Texts = std::vector<std::pair<std::string, int>>;

// Settling first matters: an input still queued would otherwise arrive after the record was
// emptied and be counted in the next step.
void clear(ViewFixture& fx)
{
    fx.settle();
    std::lock_guard lock(fx.engine->mutex);
    fx.engine->served.clear();
}

TEST(Ime, TypingCommitsAndCompositionsAreSentWhole)
{
    ViewFixture fx;
    fx.with_view([](LokView& view, auto&) { view.replace_text_in_range(std::nullopt, "a"); });
    // Text typed without a composition is finished at once, so the text is followed directly by an
    // empty end.
    EXPECT_EQ(texts(fx), (Texts { { "a", 0 }, { "", 1 } }));
    EXPECT_FALSE(fx.state().marked_text);

    clear(fx);
    fx.with_view([](LokView& view, auto&) {
        // Ranges count from the start of the composition, not of the document. The range 1 to 1 is
        // an insertion after the n, which gives "ni".
        view.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt);
        view.replace_and_mark_text_in_range(TextRange { 1, 1 }, "i", std::nullopt);
    });
    EXPECT_EQ(*fx.state().marked_text, "ni");
    // With no selection given, the caret goes behind the inserted text.
    EXPECT_EQ(fx.state().marked_range, (TextRange { 2, 2 }));
    EXPECT_EQ(fx.state().marked_text_range(), (TextRange { 0, 2 }));
    fx.with_view([](LokView& view, auto&) { view.replace_text_in_range(TextRange { 0, 2 }, "你"); });
    // Each step sends the whole composition, not the change: "n", then "ni", then the final
    // character, and an end only at the commit.
    EXPECT_EQ(texts(fx), (Texts { { "n", 0 }, { "ni", 0 }, { "你", 0 }, { "", 1 } }));
    EXPECT_FALSE(fx.state().marked_text);
    EXPECT_EQ(fx.state().selected_text_range().range, (TextRange { 0, 0 }));
}

TEST(Ime, RangesCountUtf16UnitsAndClampToTheComposition)
{
    ViewFixture fx;
    fx.with_view([](LokView& view, auto&) { view.replace_and_mark_text_in_range(std::nullopt, "你好", std::nullopt); });
    // The two characters take six bytes in UTF-8 but two UTF-16 units, so the caret is at 2.
    EXPECT_EQ(fx.state().marked_range, (TextRange { 2, 2 }));
    TextRange adjusted { 99, 99 };
    // The second argument reports the range actually used. The requested end 10 is cut to the
    // composition's length 2, and the 99s are overwritten.
    EXPECT_EQ(fx.state().text_for_range({ 0, 10 }, adjusted), "你好");
    EXPECT_EQ(adjusted, (TextRange { 0, 2 }));
    EXPECT_EQ(fx.state().text_for_range({ 2, 1 }, adjusted), "") << "a reversed range";

    // A character above U+FFFF counts two units: the selection inside it lands after it.
    fx.with_view([](LokView& view, auto&) { view.replace_and_mark_text_in_range(TextRange { 0, 2 }, "a😀b", TextRange { 0, 3 }); });
    EXPECT_EQ(*fx.state().marked_text, "a😀b");
    // The selection 0 to 3 covers the a (one unit) and the emoji (two units), so the b starts at
    // 3.
    EXPECT_EQ(fx.state().marked_range, (TextRange { 0, 3 }));
    EXPECT_EQ(fx.state().text_for_range({ 1, 3 }, adjusted), "😀");
    EXPECT_EQ(fx.state().text_for_range({ 3, 4 }, adjusted), "b");

    // An emptied composition is cancelled: the engine hears it empty, then its end.
    clear(fx);
    // The composition is four units long, so this range replaces all of it with nothing.
    fx.with_view([](LokView& view, auto&) { view.replace_and_mark_text_in_range(TextRange { 0, 4 }, "", std::nullopt); });
    EXPECT_EQ(texts(fx), (Texts { { "", 0 }, { "", 1 } }));
    EXPECT_FALSE(fx.state().marked_text);
    EXPECT_EQ(fx.state().text_for_range({ 0, 1 }, adjusted), std::nullopt) << "no text without a composition";

    // Unmarking commits what was composed.
    clear(fx);
    fx.with_view([](LokView& view, auto&) {
        view.replace_and_mark_text_in_range(std::nullopt, "ka", std::nullopt);
        view.unmark_text();
        view.unmark_text();
    });
    // Composing sends the first "ka"; unmarking sends it again as the final text, followed by the
    // end. The second unmark finds no composition and adds nothing.
    EXPECT_EQ(texts(fx), (Texts { { "ka", 0 }, { "ka", 0 }, { "", 1 } }));
}

TEST(Ime, SplicesAndLengthsAgreeWithPython)
{
    EXPECT_EQ(ime::splice_utf16("abcd", { 3, 1 }, "X"), "abcXd") << "an end before the start is the start";
    // The range 1 to 3 is exactly the two units of the emoji, so the character is removed whole.
    EXPECT_EQ(ime::splice_utf16("a😀b", { 1, 3 }, "-"), "a-b");
    // Both ends lie past the two units and are cut to 2, so the text is appended.
    EXPECT_EQ(ime::splice_utf16("ab", { 5, 9 }, "!"), "ab!");

    std::mt19937 random(30);
    // The pool mixes characters of one to four UTF-8 bytes and of one or two UTF-16 units. The
    // combining accent counts a unit of its own. No newline is in the pool, because the samples
    // are written one to a line.
    char32_t const pool[] = { U'a', U'Z', U'é', U'ß', U'你', U'€', U'😀', U'𝄞', U'\u0301', U'\uFFFD' };
    std::vector<std::string> samples;
    for (int i = 0; i < 200; ++i) {
        std::u32string chars(std::size_t(random() % 12), U' ');
        for (auto& c : chars)
            c = pool[random() % std::size(pool)];
        std::string utf8;
        for (char32_t c : chars) {
            if (c < 0x80) {
                utf8.push_back(char(c));
            } else if (c < 0x800) {
                utf8 += { char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)) };
            } else if (c < 0x10000) {
                // For example the euro sign 0x20AC becomes E2 82 AC.
                utf8 += { char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F)) };
            } else {
                utf8 += { char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F)) };
            }
        }
        samples.push_back(utf8);
    }
    // The process id keeps test processes running at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / fmt::format("ulvo-ime-{}", ::getpid());
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "in.txt", std::ios::binary);
        for (auto const& sample : samples)
            out << sample << '\n';
    }
    // Each UTF-16 unit is two bytes, and this encoding adds no byte order mark, so half the byte
    // count is the length. The slice drops the piece after the last newline but keeps empty
    // samples, which must still print a 0.
    auto command = fmt::format("python3 -c \"import sys\nfor l in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]: print(len(l.encode('utf-16-le'))//2)\" {}", (dir / "in.txt").string());
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (auto const& sample : samples) {
        unsigned long expected = 0;
        // The format skips the newline before each number, so one number is taken for each sample
        // in turn.
        ASSERT_EQ(std::fscanf(pipe, "%lu", &expected), 1);
        EXPECT_EQ(ime::utf16_len(sample), expected) << sample;
    }
    EXPECT_EQ(::pclose(pipe), 0);
    std::filesystem::remove_all(dir);
}

TEST(RunCommand, ChecksNowAndRefusesWhatNamesAPositionByNumber)
{
    ViewFixture fx;
    // The result comes back from run_command itself, before the engine has served anything, so a
    // refusal is known at the call.
    auto run = [&](std::string_view id, std::vector<std::string> texts) {
        return fx.with_view([&](LokView& view, auto&) { return view.run_command(id, std::move(texts)); });
    };
    auto refused = run("data.dedupe", { "true", "false", "true", "0", "0", "3", "9", "2" });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "data.dedupe; names something by number; run it at the state it was read");
    EXPECT_FALSE(run("no.such.command", {}));
    EXPECT_FALSE(run("paragraph.tab", { "-1", "99999999", "false" })) << "a position out of range fails the translation";
    // Neither the numbered positions, the unknown name nor the untranslatable value may reach the
    // lane, so the counter of queued inputs has not moved.
    EXPECT_EQ(fx.state().input_count, 0u) << "nothing refused is queued";

    ASSERT_TRUE(run("paragraph.tab", { "-1", "720", "false" }));
    auto batches = served<ViewInput::Actions>(fx);
    ASSERT_EQ(batches.size(), 1u);
    // A command run directly carries no stamp. That is why a command naming positions by number is
    // refused here: nothing would tie its numbers to the state they were read from.
    EXPECT_FALSE(batches[0].stamp);
    EXPECT_EQ(batches[0].actions, (std::vector<std::pair<std::string, std::vector<std::string>>> { { "paragraph.tab", { "-1", "720", "false" } } }));
}

TEST(Copy, TheViewKnowsItsOwnCopyByItsMark)
{
    ViewFixture fx;
    fx.with_view([](LokView& view, auto&) {
        // A well-formed mark is not enough; until the view has a mark of its own, nothing counts
        // as its copy. Afterwards the whole mark has to match, so 7-2 differs from 7-1.
        EXPECT_FALSE(view.copied_here("<p>x</p><!--ulvo-copy:7-1-->"));
        view.copy_mark = "7-1";
        EXPECT_TRUE(view.copied_here("<p>x</p><!--ulvo-copy:7-1-->"));
        EXPECT_FALSE(view.copied_here("<p>x</p><!--ulvo-copy:7-2-->"));
        EXPECT_FALSE(view.copied_here("<p>x</p>"));
    });
}

TEST(FormulaHints, UsageMarksTheArgumentBeingTyped)
{
    struct Case {
        std::string_view tip;
        std::optional<formula::Usage> usage;
    };
    // A three-byte marker precedes the current argument. Offsets are bytes in the text with the
    // marker removed, end excluded: "SUM(" puts the first argument at 4 and its eight characters
    // end it at 12. The ROUND literal is split because the c of count would otherwise be read as
    // part of the hex escape. Without a closing parenthesis the argument runs to the end of the
    // text.
    for (auto const& [tip, usage] : std::initializer_list<Case> {
             { "SUM(\xE2\x96\xBAnumber 1; number 2) : Adds", formula::Usage { "SUM(number 1; number 2)", { 4, 12 }, "Adds" } },
             { "ROUND(number; \xE2\x96\xBA"
               "count)",
                 formula::Usage { "ROUND(number; count)", { 14, 19 }, std::nullopt } },
             { "PI(\xE2\x96\xBA) : ", formula::Usage { "PI()", { 3, 3 }, std::nullopt } },
             // As the engine sends a function without parameters.
             { "PI()", formula::Usage { "PI()", { 3, 3 }, std::nullopt } },
             { "()", std::nullopt },
             { "IF(test, \xE2\x96\xBAthen", formula::Usage { "IF(test, then", { 9, 13 }, std::nullopt } },
             { "SUM(number 1) : Adds", std::nullopt },
         })
        EXPECT_EQ(formula::usage_signature(tip), usage) << tip;
}

TEST(FormulaHints, TheMenuShowsThePageOfTheEnginesListThatHoldsThePick)
{
    struct Case {
        std::size_t count;
        std::size_t pick;
        std::pair<std::size_t, std::size_t> page;
    };
    // Pages hold eight entries and start at multiples of eight. Pick 15 of 20 gives 15 / 8 * 8 =
    // 8, so the page is 8 to 16, end excluded. Pick 99 is held to the last entry, 19, which gives
    // 16 to 20.
    for (auto const& [count, pick, page] : std::initializer_list<Case> {
             { 0, 0, { 0, 0 } },
             { 3, 2, { 0, 3 } },
             { 8, 7, { 0, 8 } },
             { 9, 8, { 8, 9 } },
             { 20, 15, { 8, 16 } },
             { 20, 16, { 16, 20 } },
             // A pick past the list, as a stale one would be: the last page.
             { 20, 99, { 16, 20 } },
         })
        EXPECT_EQ(formula::menu_page(count, pick), page) << count << " " << pick;
}

protocol::DocSnapshot with_functions(std::size_t count)
{
    protocol::DocSnapshot snapshot;
    snapshot.sheet.cell_cursor = protocol::Rect { 0, 0, 1000, 250 };
    // The names carry their index, so a completed name shows which entry was taken.
    for (std::size_t i = 0; i < count; ++i)
        snapshot.sheet.function_list.push_back({ fmt::format("F{}", i), fmt::format("F{}(x)", i), "does" });
    return snapshot;
}

void press(ViewFixture& fx, std::string_view chord)
{
    // The parsed chord is dereferenced unchecked, so callers must pass one that parses.
    fx.with_view([&](LokView& view, auto& cx) { view.on_key_down({ *ivra::Keystroke::parse(chord), false, false }, cx); });
}

TEST(FormulaHints, UpAndDownWrapAndTabCompletesTheHighlightedFunction)
{
    ViewFixture fx;
    fx.send(with_functions(3));
    // The pick starts at 0, so up wraps to the last of three entries and down wraps back. Neither
    // key shows up in the list of sent keys below.
    press(fx, "up");
    EXPECT_EQ(fx.state().function_pick, 2u);
    press(fx, "down");
    EXPECT_EQ(fx.state().function_pick, 0u);
    press(fx, "shift-up");
    EXPECT_EQ(fx.state().function_pick, 0u);
    EXPECT_EQ(keys(fx), (std::vector<std::int32_t> { 0x1000 | 1025 })) << "with a modifier the key goes to the engine";

    // With a list open, next_field completes the current pick, F0. Picking F2 by name completes it
    // and also moves the pick to 2.
    fx.with_view([](LokView& view, auto&) { view.next_field(); });
    fx.with_view([](LokView& view, auto& cx) { view.pick_function("F2", cx); });
    fx.with_view([](LokView& view, auto&) { view.previous_field(); });
    auto completed = served<ViewInput::Complete>(fx);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].name, "F0");
    EXPECT_EQ(completed[1].name, "F2");
    EXPECT_EQ(fx.state().function_pick, 2u);
    // 5378 is 0x1000 | 1282, the Tab code with Shift.
    EXPECT_EQ(keys(fx), (std::vector<std::int32_t> { 0x1000 | 1025, 5378 })) << "Shift+Tab never completes";

    // A new list starts at its first entry; without one Tab is the engine's.
    fx.send(with_functions(2));
    // The old pick 2 would lie outside a list of two entries, so it must not survive the new list.
    EXPECT_EQ(fx.state().function_pick, 0u);
    fx.send(with_functions(0));
    fx.with_view([](LokView& view, auto&) { view.next_field(); });
    EXPECT_EQ(keys(fx), (std::vector<std::int32_t> { 0x1000 | 1025, 5378, 1282 }));
    EXPECT_EQ(served<ViewInput::Complete>(fx).size(), 2u);
}

// A view at zoom 1 whose canvas sits at the window's origin: 15 twips a pixel.
struct MouseFixture : ViewFixture {
    // The first frame is drawn before any mouse event, and whatever it queued is dropped from the
    // record, so tests start counting at zero.
    MouseFixture()
    {
        frame();
        settle();
        std::lock_guard lock(engine->mutex);
        engine->served.clear();
    }
    // The handler is chosen at compile time from the event's type. Whatever is neither a press nor
    // a release is passed on as a move.
    template<typename E>
    void mouse(E event)
    {
        with_view([&](LokView& view, auto& cx) {
            if constexpr (std::is_same_v<E, ivra::MouseDownEvent>)
                view.on_mouse_down(event, cx);
            else if constexpr (std::is_same_v<E, ivra::MouseUpEvent>)
                view.on_mouse_up(event, cx);
            else
                view.on_mouse_move(event, cx);
        });
    }
    static ivra::Point<ivra::Pixels> at(float x, float y) { return { ivra::px(x), ivra::px(y) }; }
};

TEST(Handles, AHandleWithinTheToleranceIsDraggedAndSentOnceAtRelease)
{
    MouseFixture fx;
    protocol::DocSnapshot shape;
    // Position and size in twips: at 15 twips a pixel the object spans 100 to 300 across and 100
    // to 200 down.
    shape.graphic_selection = protocol::Rect { 1500, 1500, 3000, 1500 };
    fx.send(shape);
    // The press misses the handle, so it goes to the engine as an ordinary mouse press; the
    // release below makes the second mouse input.
    fx.mouse(mouse_down(MouseFixture::at(100 + 7, 100), 1, ivra::MouseButton::Left));
    EXPECT_FALSE(fx.state().handle_drag.active) << "one pixel past the tolerance";
    EXPECT_EQ(served<ViewInput::Mouse>(fx).size(), 1u);
    fx.mouse(mouse_up(MouseFixture::at(100 + 7, 100), 1, ivra::MouseButton::Left));

    // Six pixels off on both axes still hits, so the tolerance of 6 is measured per axis and not
    // as a straight distance. The diagonal distance would be about 8.5.
    fx.mouse(mouse_down(MouseFixture::at(300 + 6, 200 - 6), 1, ivra::MouseButton::Left));
    ASSERT_TRUE(fx.state().handle_drag.active);
    EXPECT_EQ(fx.state().handle_drag.handle, 7u);
    // The bottom-right handle dragged left of the left edge: the preview turns over.
    fx.mouse(mouse_move(MouseFixture::at(50, 150), ivra::MouseButton::Left));
    auto plan = fx.frame();
    ASSERT_TRUE(plan.shape);
    // The corner follows the pointer itself and does not keep the six pixels it was grabbed off
    // by. With the fixed corner at 100,100 and the pointer at 50,150, the preview starts at 50 and
    // is 50 wide and 50 high.
    EXPECT_FLOAT_EQ(plan.shape->origin.x.value, 50);
    EXPECT_FLOAT_EQ(plan.shape->size.width.value, 50);
    EXPECT_FLOAT_EQ(plan.shape->size.height.value, 50);
    EXPECT_EQ(served<ViewInput::Mouse>(fx).size(), 2u) << "no move reaches the engine during the drag";
    fx.mouse(mouse_up(MouseFixture::at(60, 170), 1, ivra::MouseButton::Left));
    auto moved = served<ViewInput::GraphicSelection>(fx);
    ASSERT_EQ(moved.size(), 1u);
    // The start is the handle's own place, 300 * 15 and 200 * 15, not where it was pressed. The
    // end is the release point, 60 * 15 and 170 * 15, not the last move.
    EXPECT_EQ(std::tuple(moved[0].start_x, moved[0].start_y, moved[0].end_x, moved[0].end_y), std::tuple(4500, 3000, 900, 2550));
    EXPECT_FALSE(fx.state().handle_drag.active);

    // On a tiny object every handle is in reach: the lowest number wins.
    shape.graphic_selection = protocol::Rect { 1500, 1500, 30, 30 };
    fx.send(shape);
    fx.mouse(mouse_down(MouseFixture::at(101, 101), 1, ivra::MouseButton::Left));
    // 30 twips are two pixels, so the tolerance reaches every corner from here.
    EXPECT_EQ(fx.state().handle_drag.handle, 0u);
}

// Builds a table 6000 wide and 3000 high in twips. Every column border may move 400 either way,
// whatever its neighbours are; there are no inner row borders.
protocol::TableHandles table_of(std::vector<std::int32_t> columns)
{
    protocol::TableHandles table;
    table.columns.left = 0;
    table.columns.right = 6000;
    for (auto position : columns)
        table.columns.entries.push_back({ position, position - 400, position + 400, false });
    table.rows.left = 0;
    table.rows.right = 3000;
    return table;
}

TEST(Borders, ToleranceShrinksWithTheGapAndAMoveIsSentWithTheTablesStamp)
{
    MouseFixture fx;
    protocol::DocSnapshot snapshot;
    snapshot.revision = 5;
    snapshot.table = table_of({ 1000, 1100, 3000 });
    fx.send(snapshot);
    // The height is fixed at 100 pixels, 1500 twips, which is inside the rows.
    auto hit = [&](float x) { return fx.state().border_at(MouseFixture::at(x, 100)); };
    // 100 twips to the neighbour at zoom 1: 100 / 15 / 4 pixels.
    EXPECT_EQ(hit(1000 / 15.0f + 1.6f), (BorderHit { BorderKind::ColumnMiddle, 0, 1000 }));
    // A quarter of the gap is about 1.67 pixels, so 1.6 hits and 1.7 misses.
    EXPECT_EQ(hit(1000 / 15.0f - 1.7f), std::nullopt);
    EXPECT_EQ(hit(3000 / 15.0f + 5.9f), (BorderHit { BorderKind::ColumnMiddle, 2, 3000 })) << "1900 twips from the neighbour: the whole tolerance";
    EXPECT_EQ(hit(3000 / 15.0f + 6.1f), std::nullopt);
    // For rows the right edge is the bottom one: 3000 twips, 200 pixels down.
    EXPECT_EQ(fx.state().border_at(MouseFixture::at(100, 3000 / 15.0f)), (BorderHit { BorderKind::RowRight, 0, 3000 }));

    fx.mouse(mouse_move(MouseFixture::at(200, 100), std::nullopt));
    EXPECT_EQ(fx.state().border_hover, ivra::CursorStyle::ResizeColumn);
    fx.mouse(mouse_move(MouseFixture::at(250, 100), std::nullopt));
    EXPECT_EQ(fx.state().border_hover, std::nullopt);

    // Pressed one pixel to the right of the border at 200. That offset is kept throughout the
    // drag, unlike with the handles of an object.
    fx.mouse(mouse_down(MouseFixture::at(201, 100), 1, ivra::MouseButton::Left));
    ASSERT_TRUE(fx.state().border_drag);
    // The engine reports a newer table meanwhile; the drag keeps its own.
    snapshot.revision = 6;
    snapshot.table = table_of({ 500 });
    fx.send(snapshot);
    fx.mouse(mouse_move(MouseFixture::at(191, 100), ivra::MouseButton::Left));
    auto plan = fx.frame();
    ASSERT_TRUE(plan.border_line);
    // The pointer went from 201 to 191, ten pixels or 150 twips, so the line is drawn at 2850 / 15
    // = 190 and not under the pointer. Its height is the table's 3000 / 15.
    EXPECT_FLOAT_EQ(plan.border_line->origin.x.value, 190);
    EXPECT_FLOAT_EQ(plan.border_line->size.height.value, 200);
    // Released far outside the view, the drag still ends with the move.
    fx.mouse(mouse_up(MouseFixture::at(191, -500), 1, ivra::MouseButton::Left));
    EXPECT_FALSE(fx.state().border_drag);
    auto batches = served<ViewInput::Actions>(fx);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_TRUE(batches[0].stamp);
    // The index 2 exists only in the table of revision 5; the newer table has a single border. The
    // stamp therefore has to name the state in which the border was grabbed.
    EXPECT_EQ(batches[0].stamp->revision, 5u);
    EXPECT_EQ(batches[0].actions, (std::vector<std::pair<std::string, std::vector<std::string>>> { { "table.border", { "column-middle", "2", "-150" } } }));

    // Let go where it was held: nothing is sent.
    fx.mouse(mouse_down(MouseFixture::at(500 / 15.0f, 100), 1, ivra::MouseButton::Left));
    // This press grabs the border of the newer table. With a move of zero the batch count stays at
    // 1.
    fx.mouse(mouse_up(MouseFixture::at(500 / 15.0f, 100), 1, ivra::MouseButton::Left));
    EXPECT_EQ(served<ViewInput::Actions>(fx).size(), 1u);
    for (auto const& sent : served<ViewInput::Mouse>(fx))
        EXPECT_TRUE(sent.kind == MouseKind::Move && sent.buttons == 0) << "only hover moves before the drags reach the engine";
}

TEST(Borders, AMoveStopsAtItsBoundsAndNeverJumpsBack)
{
    // The kind and index are passed to the clamp separately, so the drag itself needs nothing but
    // the table.
    auto drag = [](protocol::TableHandles table) { return BorderDrag { std::move(table), {}, BorderKind::ColumnLeft, 0, 0, 0, 0 }; };
    auto open = table_of({ 1000, 2000 });
    auto crossed = open;
    // The limits let the left edge move between 0 and 500 and the right edge between 5000 and
    // 7000.
    crossed.columns.limits = protocol::TableLimits { 0, 500, 5000, 7000 };
    // The smallest position, 2400, lies above the largest, 1600, so no position satisfies both.
    crossed.columns.entries[1] = { 2000, 2400, 1600, false };
    auto loose = open;
    // The first border at 1000 bounds the left edge at 960, so at 990 it is already 30 past its
    // bound.
    loose.columns.left = 990;
    struct Case {
        char const* what;
        protocol::TableHandles table;
        BorderKind kind;
        std::uint16_t index;
        std::int32_t delta;
        std::int32_t allowed;
    };
    // Deltas are relative to the border's current position. An inner border at 1000 with maximum
    // 1400 stops at 1360, a move of 360, but may go right down to its minimum 600. For the edge at
    // 990, moving right by 5 would clamp to 960, a step against the pointer, so it becomes 0.
    // Moving left by 5 lets it return to 960, a move of -30.
    for (auto const& c : std::initializer_list<Case> {
             { "left edge stops 40 before the first border", open, BorderKind::ColumnLeft, 0, 5000, 960 },
             { "right edge stops 40 after the last border", open, BorderKind::ColumnRight, 0, -9000, 2040 - 6000 },
             { "inner border stops 40 before its max", open, BorderKind::ColumnMiddle, 0, 1000, 360 },
             { "inner border stops at its min", open, BorderKind::ColumnMiddle, 0, -1000, -400 },
             { "with limits the edge keeps to them", crossed, BorderKind::ColumnLeft, 0, 900, 500 },
             { "with limits the right edge keeps to them", crossed, BorderKind::ColumnRight, 0, 3000, 1000 },
             { "crossed bounds allow no move", crossed, BorderKind::ColumnMiddle, 1, 100, 0 },
             { "a border past its bound does not jump back", loose, BorderKind::ColumnLeft, 0, 5, 0 },
             { "but follows the pointer back in", loose, BorderKind::ColumnLeft, 0, -5, -30 },
             { "no such entry", open, BorderKind::ColumnMiddle, 9, 100, 0 },
         })
        EXPECT_EQ(clamp_border_move(drag(c.table), c.kind, c.index, c.delta), c.allowed) << c.what;
}

TEST(Mouse, ButtonsMovesAndTheContextPress)
{
    MouseFixture fx;
    // A move with the right button held is not sent; the first entry expected below is the hover
    // with Shift.
    fx.mouse(mouse_move(MouseFixture::at(10, 20), ivra::MouseButton::Right));
    fx.mouse(mouse_move(MouseFixture::at(10, 20), std::nullopt, { .shift = true }));
    fx.mouse(mouse_down(MouseFixture::at(30, 40), 2, ivra::MouseButton::Right, { .control = true }));
    EXPECT_TRUE(fx.state().context_press);
    // The Back button is ignored. The left press after it is sent and also ends the context press.
    fx.mouse(mouse_down(MouseFixture::at(30, 40), 1, ivra::MouseButton::Back));
    fx.mouse(mouse_down(MouseFixture::at(30, 40), 1, ivra::MouseButton::Left, { .alt = true }));
    EXPECT_FALSE(fx.state().context_press);
    EXPECT_TRUE(fx.state().pointer_down);
    fx.mouse(mouse_move(MouseFixture::at(31, 40), ivra::MouseButton::Left));
    fx.mouse(mouse_up(MouseFixture::at(31, 40), 1, ivra::MouseButton::Left));
    EXPECT_FALSE(fx.state().pointer_down);
    // The left button was already released, so this move belongs to no press the view knows and is
    // dropped, although the event claims the button is held.
    fx.mouse(mouse_move(MouseFixture::at(32, 40), ivra::MouseButton::Left));
    fx.mouse(mouse_up(MouseFixture::at(31, 40), 1, ivra::MouseButton::Forward));
    // A release whose press the view never had (a menu taken on the press closed over it) stays
    // out of the engine; the right press still held is released.
    fx.mouse(mouse_up(MouseFixture::at(32, 40), 1, ivra::MouseButton::Left));
    // The middle button was never pressed here, so its release is dropped too. The right release
    // is sent with button value 4, matching the earlier right press.
    fx.mouse(mouse_up(MouseFixture::at(32, 40), 1, ivra::MouseButton::Middle));
    fx.mouse(mouse_up(MouseFixture::at(32, 40), 1, ivra::MouseButton::Right));

    // The order is kind, x, y, click count, buttons and modifiers. Kinds are 0 for down, 1 for up
    // and 2 for move, and positions are pixels times 15.
    std::vector<std::array<std::int32_t, 6>> sent;
    for (auto const& m : served<ViewInput::Mouse>(fx))
        sent.push_back({ std::to_underlying(m.kind), m.x, m.y, m.count, m.buttons, m.modifiers });
    EXPECT_EQ(sent, (std::vector<std::array<std::int32_t, 6>> {
                        { 2, 150, 300, 1, 0, 0x1000 },
                        { 0, 450, 600, 2, 4, 0x2000 },
                        { 0, 450, 600, 1, 1, 0x4000 },
                        { 2, 465, 600, 1, 1, 0 },
                        { 1, 465, 600, 1, 1, 0 },
                        { 1, 480, 600, 1, 4, 0 },
                    }));
}

TEST(Lane, MergesConsecutiveMovesAndKeepsTheOrderAgainstOtherInputs)
{
    MouseFixture fx;
    // While the engine is held, the lane cannot drain, so the moves queued below are still waiting
    // together when they could be merged.
    fx.engine->hold();
    // Counted before queueing: the worker may take the key before a count read after it.
    auto const before = fx.engine->calls().size();
    fx.with_view([](LokView& view, auto&) { view.queue_input(ViewInput::Key { 0, 1024 }); });
    // Waits until the first key has reached the engine, so that it is out of the queue before the
    // moves are added.
    fx.engine->wait_for_calls(before + 1);
    fx.with_view([](LokView& view, auto&) {
        for (int x : { 1, 2, 3 })
            view.queue_input(ViewInput::Mouse { MouseKind::Move, x, 0, 1, 0, 0 });
        // Shift differs from the moves before it, so this one stays separate; merging would lose
        // the modifier change.
        view.queue_input(ViewInput::Mouse { MouseKind::Move, 4, 0, 1, 0, 0x1000 });
        view.queue_input(ViewInput::Key { 0, 1025 });
        for (int x : { 5, 6 })
            view.queue_input(ViewInput::Mouse { MouseKind::Move, x, 0, 1, 1, 0 });
        // The press splits the moves around it. Merging 8 into 6 would put the press after a
        // position the pointer had not yet reached.
        view.queue_input(ViewInput::Mouse { MouseKind::Down, 7, 0, 1, 1, 0 });
        view.queue_input(ViewInput::Mouse { MouseKind::Move, 8, 0, 1, 1, 0 });
    });
    fx.engine->release();
    std::vector<std::string> order;
    fx.settle();
    {
        std::lock_guard lock(fx.engine->mutex);
        for (auto const& input : fx.engine->served) {
            // Mouse inputs are written as kind@x, so "2@3" is a move to 3, the last of the merged
            // 1, 2 and 3.
            if (auto const* m = std::get_if<ViewInput::Mouse>(&input.kind))
                order.push_back(fmt::format("{}@{}", std::to_underlying(m->kind), m->x));
            else if (std::holds_alternative<ViewInput::Key>(input.kind))
                order.push_back("key");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string> { "key", "2@3", "2@4", "key", "2@6", "0@7", "2@8" }));
    // Ten inputs were queued and seven served, yet both counters end equal.
    EXPECT_EQ(fx.state().served_input, fx.state().input_count) << "the last input's number is served";
}

}
}

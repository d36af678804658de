/*
 * Drives a text input in a test window with real keys, clicks and drags, and checks the text, the
 * selection, the layout and what is painted. The fixture creates the field as an entity, and its
 * helpers draw a frame after a change, so that the layout a test reads belongs to the current
 * text. Offsets are UTF-8 bytes, while positions are window pixels that depend on the font. For
 * that reason the tests take positions from the field's own layout or compare them with one
 * another. Carets and selections are counted by their theme colours in the scene.
 */
#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/actions/key_bindings.h"
#include "components/forms/text/text_input.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::forms::text {
namespace {

using std::chrono::milliseconds;

// A base of its own, listed before the component fixture, so `input` is constructed before the
// tree callback can read it. It stays empty until the window exists, which the field needs for its
// own construction.
struct FieldState {
    std::optional<ivra::Entity<TextInput>> input;
};

// A window showing one text input 300 pixels wide at (20, 40), with the component keys bound.
struct FieldFixture : FieldState, testing::ComponentFixture {
    explicit FieldFixture(bool multi = false)
        : ComponentFixture([this](ivra::Window& window, ivra::App& app) { return tree(window, app); })
    {
        update([](ivra::App& app) { bind_input_keys(app); });
        platform_window().simulate_active_status_change(true);
        with_window([&](ivra::Window& window, ivra::App& app) {
            input = app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
                TextInput field(window, cx);
                if (multi)
                    field.multi_line(1, 6);
                return field;
            });
            // Setting a plain member tells the window nothing, so it is asked to draw again; the
            // frame after this is the first to show the field and give it a layout.
            window.refresh();
        });
        frame();
    }

    ivra::elements::div::Div tree(ivra::Window&, ivra::App&)
    {
        auto root = ivra::elements::div::div().size(ivra::Length::pixels(400), ivra::Length::pixels(300));
        // Renders from before the field was made get the bare root.
        if (!input)
            return root;
        return std::move(root).child(ivra::ElementBox::make(ivra::testing::at(20, 40, 300, 100).child(ivra::into_element(*input))));
    }

    template<typename F>
    void edit(F&& work)
    {
        // The work runs inside the entity's update, and the frame that follows lays the new text
        // out.
        update([&](ivra::App& app) { app.update_entity(*input, [&](TextInput& state, ivra::Context<TextInput>& cx) { work(state, cx); }); });
        frame();
    }
    TextInput const& state()
    {
        // The lambda spells out its return type because a deduced one would drop the reference and
        // return a copy.
        return update([&](ivra::App& app) -> TextInput const& { return app.read(*input); });
    }
    // Each key as the window types it: bindings first, then the focused field's handler.
    void type(std::string_view keys)
    {
        // Goes byte by byte, so `keys` has to be ASCII. A space needs its key name, and work
        // queued by a key is run before the frame is drawn.
        for (char c : keys) {
            auto keystroke = *ivra::Keystroke::parse(c == ' ' ? std::string("space") : std::string(1, c));
            with_window([&](ivra::Window& window, ivra::App& app) { window.dispatch_keystroke(keystroke, app); });
            app.dispatcher->run_until_parked();
            frame();
        }
    }
    void focus()
    {
        // Needs a layout, so a frame must have been drawn. The click is 1 px inside the top left
        // corner, which also puts the caret before the first glyph.
        auto bounds = state().layout()->bounds;
        click(bounds.origin.x.value + 1, bounds.origin.y.value + 1);
    }
    // The left edge of the shown text's glyph `k` of the first row, in window coordinates.
    float glyph_left(std::size_t k)
    {
        auto const& layout = *state().layout();
        // Each glyph counts 3 bytes, the UTF-8 length of the mask's bullet, so a `k` above 0 is
        // right for masked text alone. Glyph 2 starts at shown offset 6. The scroll is taken off
        // because the layout's positions do not include it.
        std::size_t offset = 0;
        for (std::size_t i = 0; i < k; ++i)
            offset += 3;
        return layout.bounds.origin.x.value + layout.lines[0].geometry.caret(offset).x - state().scroll_offset().x;
    }
    std::size_t selection_quads()
    {
        // A selection is painted as one quad for each run it covers, so the count also tells how
        // many pieces it has.
        auto color = update([](ivra::App& app) { return app.global<theme::Theme>().palette.selection; });
        std::size_t count = 0;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == color)
                ++count;
        return count;
    }
};

TEST(TextInputElement, TypingWordDeletionAndUndoFromTheKeyboard)
{
    FieldFixture fx;
    fx.focus();
    fx.type("hello world");
    EXPECT_EQ(fx.state().text(), "hello world");
    // Takes the word and leaves the space before it; undo then brings all five letters back in one
    // step.
    fx.press("ctrl-backspace");
    EXPECT_EQ(fx.state().text(), "hello ");
    fx.press("ctrl-z");
    EXPECT_EQ(fx.state().text(), "hello world");
    fx.press("shift-left");
    fx.press("shift-left");
    // The caret moved from 11 to 9, and the selection is still given with its smaller offset
    // first.
    EXPECT_EQ(fx.state().selection(), (Selection { 9, 11 }));
    EXPECT_EQ(fx.selection_quads(), 1u);
}

TEST(TextInputElement, AClickOnAMaskedFieldLandsBetweenGraphemes)
{
    FieldFixture fx;
    fx.edit([](TextInput& state, auto& cx) {
        state.masked(true);
        state.set_value("a\U0001F600bc", cx);
    });
    // Four bullets for four graphemes, though the text has 7 bytes, so shown offsets and text
    // offsets differ.
    EXPECT_EQ(fx.state().shown_text(), "\u2022\u2022\u2022\u2022");
    float between = fx.glyph_left(2);
    // Half a pixel into the third bullet, nearer to its left edge than to its right. Shown offset
    // 6 has to map back to text offset 5, after "a" and the four bytes of the emoji.
    fx.click(between + 0.5f, fx.state().layout()->bounds.origin.y.value + 5);
    EXPECT_EQ(fx.state().selection(), (Selection { 5, 5 }));
}

TEST(TextInputElement, ADragThatLeavesTheFieldSelectsToItsEnds)
{
    FieldFixture fx;
    fx.edit([](TextInput& state, auto& cx) { state.set_value("drag me out", cx); });
    auto bounds = fx.state().layout()->bounds;
    float y = bounds.origin.y.value + 5;
    float x = fx.glyph_left(0) + 30;
    fx.move(x, y);
    fx.down(x, y);
    // Where the press lands depends on the font, so the offset is read back and not assumed.
    std::size_t anchor = fx.state().selection().start;
    // The field's area starts at y 40, so 2 is above it and selects back to the start; 290 is
    // below it and selects on to the end at 11.
    fx.move(x, 2, ivra::MouseButton::Left);
    EXPECT_EQ(fx.state().selection(), (Selection { 0, anchor }));
    fx.move(x, 290, ivra::MouseButton::Left);
    EXPECT_EQ(fx.state().selection(), (Selection { anchor, 11 }));
    fx.up(x, 290);
    EXPECT_FALSE(fx.state().selecting());
    // The move still reports the left button as held, so it shows that the release ended the drag
    // and not the button's state.
    fx.move(x, y, ivra::MouseButton::Left);
    EXPECT_EQ(fx.state().selection(), (Selection { anchor, 11 })) << "the drag ended at the release";

    // A busy window may not draw between the press and the first move: the move out of the field
    // still selects.
    fx.move(x, y);
    // These events go straight to the platform window, without the fixture's helpers, so no frame
    // is asked for between them.
    fx.platform_window().simulate_input(ivra::MouseDownEvent { { ivra::px(x), ivra::px(y) }, 1, ivra::MouseButton::Left, {}, false });
    fx.platform_window().simulate_input(ivra::MouseMoveEvent { { ivra::px(x), ivra::px(2) }, ivra::MouseButton::Left, {} });
    EXPECT_EQ(fx.state().selection(), (Selection { 0, anchor }));
    fx.up(x, 2);
}

TEST(TextInputElement, AMixedDirectionSelectionWashesEachVisualRun)
{
    FieldFixture fx;
    // "ab", three Hebrew letters, "cd": the Hebrew runs right to left between the Latin.
    fx.edit([](TextInput& state, auto& cx) {
        state.set_value("ab\u05d0\u05d1\u05d2cd", cx);
        state.select_range(1, 4, cx);
    });
    auto const& geometry = fx.state().layout()->lines[0].geometry;
    // Bytes 1 to 4 are "b" and alef, next to each other in the text but not on screen, where alef
    // stands last of the three Hebrew letters. One range therefore needs two spans.
    auto spans = geometry.wash(1, 4);
    ASSERT_EQ(spans.size(), 2u) << "b, and alef at the right end of the Hebrew";
    EXPECT_LT(spans[0].right, spans[1].left);
    EXPECT_EQ(fx.selection_quads(), 2u);
    // The caret before a Hebrew letter stands on its right edge, so it moves left as the bytes
    // go on; before c it stands where the Hebrew run ends on the right.
    EXPECT_FLOAT_EQ(geometry.caret(2).x, spans[1].right);
    EXPECT_LT(geometry.caret(4).x, geometry.caret(2).x);
    EXPECT_LT(geometry.caret(6).x, geometry.caret(4).x);
    EXPECT_FLOAT_EQ(geometry.caret(8).x, geometry.caret(2).x);
}

TEST(TextInputElement, TheCaretShowsAfterAKeyAndBlinksOff)
{
    FieldFixture fx;
    fx.focus();
    fx.type("x");
    auto caret_color = fx.update([](ivra::App& app) { return app.global<theme::Theme>().palette.focus; });
    auto carets = [&] {
        std::size_t n = 0;
        for (auto const& quad : fx.scene().quads())
            if (quad.background.solid == caret_color)
                ++n;
        return n;
    };
    EXPECT_EQ(fx.state().text(), "x");
    EXPECT_EQ(carets(), 1u);
    // Each wait of 530 ms is one blink phase: the first hides the caret and the second shows it
    // again.
    fx.wait(milliseconds(530));
    EXPECT_EQ(carets(), 0u);
    fx.wait(milliseconds(530));
    EXPECT_EQ(carets(), 1u);
    auto caret = fx.state().caret_bounds(1);
    ASSERT_TRUE(caret);
    // The bounds give the caret's place and height; the width of the painted bar is not part of
    // them.
    EXPECT_EQ(caret->size.width.value, 0);
}

TEST(TextInputElement, TheCaretIsTwoPixelsAtScaleOneAndOneAndAHalfAtScaleTwo)
{
    // max(round(0.09375 x 16 x scale), 1) device pixels: 2 at scale 1, 3 (1.5 logical) at scale 2.
    for (auto [scale, device] : std::initializer_list<std::pair<float, float>> { { 1.0f, 2.0f }, { 2.0f, 3.0f } }) {
        FieldFixture fx;
        // The logical size stays the same and only the scale changes, so clicks still find the
        // field in the same place.
        fx.platform_window().simulate_resize({ ivra::px(400), ivra::px(300) }, scale);
        fx.frame();
        fx.focus();
        fx.type("x");
        auto caret_color = fx.update([](ivra::App& app) { return app.global<theme::Theme>().palette.focus; });
        std::optional<float> width;
        for (auto const& quad : fx.scene().quads())
            if (quad.background.solid == caret_color)
                width = quad.bounds.size.width;
        ASSERT_TRUE(width) << scale;
        EXPECT_FLOAT_EQ(*width, device) << scale;
    }
}

TEST(TextInputElement, TheCandidateWindowGoesToTheCaretOrTheCompositionsStart)
{
    FieldFixture fx;
    fx.focus();
    fx.type("ab");
    // Built by hand so that the test can call it as an input method would. It gets a weak handle
    // to the field.
    auto handler = fx.with_window([&](ivra::Window& window, ivra::App& app) { return TextInput::input_handler(fx.input->downgrade(), window.handle().id, app.to_async()); });
    auto caret = fx.state().caret_bounds(2);
    ASSERT_TRUE(caret);
    auto spot = handler->ime_cursor_bounds();
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->origin, caret->origin);
    EXPECT_EQ(spot->size.height, caret->size.height);
    // With no range given, the two kana go in at the caret, at byte 2, as marked text.
    handler->replace_and_mark_text_in_range(std::nullopt, "\u304b\u3093", std::nullopt);
    fx.app.dispatcher->run_until_parked();
    fx.frame();
    // The caret has moved on past the kana, so a window that followed it would no longer stand at
    // the old origin.
    EXPECT_EQ(handler->ime_cursor_bounds()->origin, caret->origin) << "the composition's first character";
    // The range covers "ab", where bytes and UTF-16 units count the same. Its width is the
    // distance between the carets on its two sides.
    auto range = handler->bounds_for_range({ 0, 2 });
    ASSERT_TRUE(range);
    EXPECT_EQ(range->origin, fx.state().caret_bounds(0)->origin);
    EXPECT_EQ(range->size.width, caret->origin.x - fx.state().caret_bounds(0)->origin.x);
}

TEST(TextInputElement, BadPastesBecomeTextThatUndoesExactly)
{
    struct Case {
        std::string_view name;
        std::string pasted;
        std::string kept;
    };
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    // A truncated but well started sequence gives one replacement character. 0xC0 can never start
    // a sequence and 0xA0 cannot follow 0xED, so those bytes are replaced one by one. The literal
    // after \xff is split because "b" is a hex digit and would be read into the escape. The string
    // with NUL passes its length, as a plain C string would end at the first NUL.
    for (auto const& [name, pasted, kept] : std::initializer_list<Case> {
             { "a lone 0xFF", "a\xff"
                              "b",
                 "a\ufffd"
                 "b" },
             { "a truncated sequence", "a\xe6\xbc", "a\ufffd" },
             { "an overlong slash", "\xc0\xaf", "\ufffd\ufffd" },
             { "an encoded surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd" },
             { "NUL and controls", std::string("a\0b\x01\x7f\u0085c", 9), std::string("a\0b\x01\x7f\u0085c", 9) },
             { "a right-to-left override", "\u202Eabc", "\u202Eabc" },
             { "a family emoji", family, family } }) {
        FieldFixture fx;
        fx.edit([](TextInput& state, auto& cx) { state.set_value("x", cx); });
        fx.focus();
        fx.app.platform->write_to_clipboard({ pasted });
        fx.press("ctrl-v");
        // The click that focused the field put the caret before the x.
        EXPECT_EQ(fx.state().text(), kept + "x") << name;
        // One undo has to remove the whole paste, and one redo has to bring back the repaired
        // text, not the pasted bytes.
        fx.press("ctrl-z");
        EXPECT_EQ(fx.state().text(), "x") << name;
        fx.press("ctrl-y");
        EXPECT_EQ(fx.state().text(), kept + "x") << name;
    }
    // A new field, empty this time, so that a single Backspace must leave nothing at all.
    FieldFixture fx;
    fx.focus();
    fx.app.platform->write_to_clipboard({ family });
    fx.press("ctrl-v");
    fx.press("backspace");
    EXPECT_EQ(fx.state().text(), "") << "one Backspace takes the whole family";
}

TEST(TextInputElement, VerticalMovesFollowTheRowsOfAMultiLineField)
{
    FieldFixture fx(true);
    fx.edit([](TextInput& state, auto& cx) {
        state.set_value("first\nsecond\nthird", cx);
        state.select_range(8, 8, cx);
    });
    fx.focus();
    // The click in `focus` moved the caret to the first row, so it is set again. Offset 8 is two
    // letters into "second", which starts at 6.
    fx.edit([](TextInput& state, auto& cx) { state.select_range(8, 8, cx); });
    fx.press("up");
    // The first row spans offsets 0 to 5 and the third starts at 13. The column kept on the way
    // depends on glyph widths, so the row is checked and not the exact offset.
    EXPECT_LE(fx.state().selection().start, 5u);
    fx.press("down");
    fx.press("down");
    EXPECT_GE(fx.state().selection().start, 13u);
    fx.press("home");
    EXPECT_EQ(fx.state().selection().start, 13u);
}

// Of a long text only what shows is laid out, and it stands where a layout of the whole text puts it.
TEST(TextInputElement, ALongTextLaysOutOnlyTheLinesInViewWhereTheWholeLayoutPutsThem)
{
    FieldFixture fx(true);
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // Every hundredth line is 300 characters long and wraps over several rows. Rows and lines
        // then differ in number, and a line's top cannot be had from its line number.
        if (i % 100 == 7)
            for (int w = 0; w < 60; ++w)
                text += "wrap ";
        else
            text += "line " + std::to_string(i);
        // The last line gets no newline, which would add an empty line to the text.
        text += i + 1 < 3000 ? "\n" : "";
    }
    std::size_t middle = text.find("line 1500");
    fx.focus();
    fx.edit([&](TextInput& state, auto& cx) {
        state.set_value(text, cx);
        state.select_range(middle, middle, cx);
    });
    fx.frame();
    auto const& layout = *fx.state().layout();
    EXPECT_LE(layout.lines.size(), 10u);

    // The whole text shaped as one, each line's top the rows above it.
    auto whole = fx.with_window([&](ivra::Window& window, ivra::App&) {
        auto size = window.text_style().font_size.to_pixels(window.rem_size());
        std::vector<ivra::TextRun> runs { ivra::to_run(window.text_style(), text.size()) };
        // Shaped at the field's own width and without a limit on lines, so it wraps where the
        // field does.
        return window.text_system().shape_text(ivra::SharedString(text), size, runs, layout.bounds.size.width, std::nullopt);
    });
    std::map<std::size_t, float> tops;
    std::size_t first = 0;
    float top = 0;
    for (auto const& line : whole) {
        tops[first] = top;
        // A line has one row more than it has wraps: four wraps make five rows.
        top += layout.line_height * float(line.layout->wrap_boundaries.size() + 1);
        // The 1 is the newline, which the line's own length leaves out.
        first += line.len() + 1;
    }
    // Lines that were never laid out count in the total too, or scrolling would come to the wrong
    // height.
    EXPECT_EQ(float(layout.total_rows) * layout.line_height, top);
    bool caret_laid = false;
    for (LaidLine const& line : layout.lines) {
        ASSERT_TRUE(tops.contains(line.first)) << line.first;
        EXPECT_EQ(line.top, tops[line.first]) << line.first;
        // The caret sits at the start of its line, so a laid line that begins at `middle` is the
        // caret's.
        caret_laid |= line.first == middle;
    }
    EXPECT_TRUE(caret_laid);
    auto caret = fx.state().caret_bounds(middle);
    ASSERT_TRUE(caret);
    // The caret has to be in view over its full height, with half a pixel of tolerance at the
    // bottom.
    EXPECT_GE(caret->origin.y.value, layout.bounds.origin.y.value);
    EXPECT_LE(caret->origin.y.value + layout.line_height, layout.bounds.origin.y.value + layout.bounds.size.height.value + 0.5f);
}

// A long single line is shaped a slice around the caret, and the caret stays in the field.
TEST(TextInputElement, ALongSingleLineIsShapedASliceAroundTheCaret)
{
    FieldFixture fx;
    std::string text;
    // The Hebrew word makes the text change direction all along. One round is 15 bytes, so a slice
    // holds many such changes.
    while (text.size() < 200'000)
        text += "slice \u05e9\u05dc\u05d5\u05dd ";
    fx.focus();
    fx.edit([&](TextInput& state, auto& cx) { state.set_value(text, cx); });
    fx.frame();
    // `head` is the caret's byte offset. A failed ASSERT leaves this lambda alone, and the test
    // goes on after it.
    auto check = [&](std::size_t head) {
        auto const& layout = *fx.state().layout();
        ASSERT_EQ(layout.lines.size(), 1u);
        LaidLine const& line = layout.lines.front();
        // The bound does not depend on the text's length: twice the reach and 8 bytes more. The
        // two checks after it make sure the slice has the caret in it.
        EXPECT_LE(line.line.len(), 2 * VisibleLines::SLICE_REACH + 8);
        EXPECT_LE(line.first, head);
        EXPECT_GE(line.first + line.line.len(), head);
        auto caret = fx.state().caret_bounds(head);
        ASSERT_TRUE(caret);
        // Scrolling has to keep the caret between the field's left and right edges, give or take
        // half a pixel.
        EXPECT_GE(caret->origin.x.value, layout.bounds.origin.x.value - 0.5f);
        EXPECT_LE(caret->origin.x.value, layout.bounds.origin.x.value + layout.bounds.size.width.value + 0.5f);
    };
    check(text.size());
    // Jumps over the whole text, so the slice from the end is of no use and a new one must begin
    // at 0.
    fx.press("home");
    EXPECT_EQ(fx.state().selection().start, 0u);
    check(0);
    EXPECT_EQ(fx.state().layout()->lines.front().first, 0u);
    // Typing moves the caret along a slice that stays put until the caret nears its end.
    fx.type("ab");
    check(2);
    EXPECT_EQ(fx.state().text().substr(0, 8), "abslice ");
}

}
}

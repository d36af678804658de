/*
 * Runs a text input against the test platform, with no real window system behind it.
 * TextInputFixture makes the input and two focus handles, draws a tree that tracks them, and logs
 * the input's events in order of arrival. Tests reach the input two ways: through `edit` and
 * `perform`, which have acted by the time they return, or through the platform input handler,
 * whose edits are checked after the dispatcher has run until parked. Offsets given to the input
 * itself count UTF-8 bytes, while the handler's ranges count UTF-16 units.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/forms/text/segments.h"
#include "components/forms/text/text_input.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/app/async_context.h"

namespace ulvo_ivra_component::forms::text {
namespace {

using ivra::platform::TextRange;
using std::chrono::milliseconds;

// What the tree reads, built before the window opens.
struct TextInputState {
    // These sit in a base listed ahead of ComponentFixture, so they are constructed before it and
    // destroyed after it. As plain members of TextInputFixture they would not exist yet if the
    // tree were asked for during ComponentFixture's construction.
    std::optional<ivra::Entity<TextInput>> input;
    std::optional<ivra::FocusHandle> own;
    std::optional<ivra::FocusHandle> elsewhere;
    std::vector<TextInputEvent> events;
    std::optional<ivra::Subscription> listening;
};

// A window whose tree carries one text input's focus, and a second focusable box to blur it to.
struct TextInputFixture : TextInputState, testing::ComponentFixture {

    TextInputFixture()
        : ComponentFixture([this](ivra::Window&, ivra::App&) { return tree(); })
    {
        // The handles are filled in one callback and tree() tests `own` alone before it
        // dereferences both, so nothing may draw between the two assignments. The refresh asks for
        // a redraw because the tree now has children.
        with_window([this](ivra::Window& window, ivra::App& app) {
            input = app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) { return TextInput(window, cx); });
            own = app.read(*input).focus_handle();
            elsewhere = app.new_focus_handle();
            // The listener is registered under the type id of TextInputEvent, which is what the
            // cast from void const* relies on; the two types must change together.
            listening = app.subscribe_event(input->entity_id(), ivra::EventListener { ivra::type_id<TextInputEvent>(), [this](void const* event, ivra::App&) {
                                                                                         events.push_back(*static_cast<TextInputEvent const*>(event));
                                                                                         return true;
                                                                                     } });
            window.refresh();
        });
        platform_window().simulate_active_status_change(true);
        frame();
    }

    ivra::elements::div::Div tree()
    {
        auto root = ivra::elements::div::div().size(ivra::Length::pixels(400), ivra::Length::pixels(300));
        // Until the constructor body has run there is no input, so the tree is an empty root.
        if (!own)
            return root;
        return std::move(root)
            .child(ivra::ElementBox::make(ivra::testing::at(0, 0, 200, 20).track_focus(*own)))
            .child(ivra::ElementBox::make(ivra::testing::at(0, 40, 200, 20).track_focus(*elsewhere)));
    }

    // The plain `auto` return drops references, so `work` hands its result back by value.
    template<typename F>
    auto edit(F&& work)
    {
        return update([&](ivra::App& app) { return app.update_entity(*input, [&](TextInput& state, ivra::Context<TextInput>& cx) { return work(state, cx); }); });
    }
    // The lambda spells out its reference return type; without it the lambda would return a copy,
    // and this method a dangling reference. The result refers to the live input, so it shows later
    // edits too.
    TextInput const& state()
    {
        return update([&](ivra::App& app) -> TextInput const& { return app.read(*input); });
    }
    // Goes through the window because TextInput::perform takes the window besides the entity's
    // context.
    void perform(Command command)
    {
        with_window([&](ivra::Window& window, ivra::App& app) {
            app.update_entity(*input, [&](TextInput& state, ivra::Context<TextInput>& cx) { state.perform(command, window, cx); });
        });
    }
    void focus_input()
    {
        with_window([&](ivra::Window& window, ivra::App& app) { window.focus(*own, app); });
        frame();
    }
    void blur()
    {
        with_window([&](ivra::Window& window, ivra::App& app) { window.focus(*elsewhere, app); });
        frame();
    }
    // The handler gets a downgraded handle to the input, with the window's id and an async app, so
    // the fixture's `input` is what keeps the entity alive.
    std::shared_ptr<ivra::platform::InputHandler> handler()
    {
        return with_window([&](ivra::Window& window, ivra::App& app) { return TextInput::input_handler(input->downgrade(), window.handle().id, app.to_async()); });
    }
    // Empties the log as it returns it, so a check sees just the events since the previous take.
    std::vector<TextInputEvent> take_events() { return std::exchange(events, {}); }
};

TEST(TextInput, TypedTextArrivesThroughTheInputHandlerAndMergesIntoOneStep)
{
    TextInputFixture fx;
    auto typing = fx.handler();
    // With no range given, the text goes in at the caret. One call per character imitates five
    // keystrokes: five Changed events, yet a single undo step.
    for (char c : std::string_view("hello"))
        typing->replace_text_in_range(std::nullopt, std::string(1, c));
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.state().text(), "hello");
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent>(5, TextInputEvent::Changed));
    EXPECT_EQ(fx.state().model().undo_steps().size(), 1u);
}

TEST(TextInput, EditsMadeWhileTheAppIsBusyRunInOrderOnceItIsFree)
{
    TextInputFixture fx;
    auto typing = fx.handler();
    // The update holds the App, so these four calls have to wait. In order they give "a", then
    // "ak" with the k marked, then the k kept, then "akb". Were the unmark lost or late, "b" would
    // replace the marked k and leave "ab".
    fx.update([&](ivra::App&) {
        typing->replace_text_in_range(std::nullopt, "a");
        typing->replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
        typing->unmark_text();
        typing->replace_text_in_range(std::nullopt, "b");
        // Queries need the App at once and answer nothing while it is busy.
        EXPECT_FALSE(typing->selected_text_range(false));
    });
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.state().text(), "akb");
    EXPECT_EQ(typing->selected_text_range(false), (ivra::platform::TextSelection { { 3, 3 }, false }));
}

TEST(TextInput, RangesCrossInUtf16Units)
{
    TextInputFixture fx;
    auto typing = fx.handler();
    fx.edit([](TextInput& state, auto& cx) { state.set_value("a\U0001F600b", cx); });
    // Byte 5 is just after the emoji: one byte for the a and four for the emoji. In UTF-16 the
    // same place is 1 + 2 = 3.
    fx.edit([](TextInput& state, auto& cx) { state.select_range(5, 5, cx); });
    EXPECT_EQ(typing->selected_text_range(false), (ivra::platform::TextSelection { { 3, 3 }, false }));
    // Inside the surrogate pair rounds up to the emoji's end; past the end clamps.
    typing->replace_text_in_range(TextRange { 2, 2 }, "x");
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.state().text(), "a\U0001F600xb");
    typing->replace_text_in_range(TextRange { 40, 50 }, "!");
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.state().text(), "a\U0001F600xb!");
    // Replaces the a with two kana of one UTF-16 unit and three bytes each, so a marked range
    // counted in bytes would read 0 to 6 instead of 0 to 2.
    typing->replace_and_mark_text_in_range(TextRange { 0, 1 }, "\u304b\u3093", TextRange { 1, 2 });
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(typing->marked_text_range(), (TextRange { 0, 2 }));
    EXPECT_EQ(typing->selected_text_range(false), (ivra::platform::TextSelection { { 1, 2 }, false }));
}

TEST(TextInput, TheTextOfARangeIsClampedAndAMaskedFieldGivesOnlyBullets)
{
    TextInputFixture fx;
    auto typing = fx.handler();
    fx.edit([](TextInput& state, auto& cx) { state.set_value("a\U0001F600bc", cx); });
    struct Case {
        TextRange asked;
        std::string_view text;
        TextRange adjusted;
    };
    // The text has five units: a at 0, the emoji at 1 and 2, b at 3, c at 4. An end of 40 clamps
    // to 5, a start of 2 moves past the emoji to 3, and a range wholly past the end becomes empty
    // at 5, answered with an empty string and not with nullopt.
    for (auto [asked, text, adjusted] : std::initializer_list<Case> {
             { { 1, 40 }, "\U0001F600bc", { 1, 5 } },
             { { 2, 4 }, "b", { 3, 4 } },
             { { 9, 12 }, "", { 5, 5 } },
         }) {
        TextRange got;
        EXPECT_EQ(typing->text_for_range(asked, got), std::optional<std::string>(text)) << asked.start;
        EXPECT_EQ(got, adjusted) << asked.start;
    }
    EXPECT_EQ(typing->purpose(), 0);

    fx.edit([](TextInput& state, auto&) { state.masked(true); });
    // Built by hand because handler() does not pass the last argument.
    auto secret = fx.with_window([&](ivra::Window& window, ivra::App& app) { return TextInput::input_handler(fx.input->downgrade(), window.handle().id, app.to_async(), true); });
    TextRange got;
    // Four characters give four bullets, although the range spans five units: ranges still count
    // the real text, not the bullets. Units 1 to 3 below are the emoji alone, hence one bullet.
    EXPECT_EQ(secret->text_for_range({ 0, 5 }, got), std::optional<std::string>("\u2022\u2022\u2022\u2022"));
    EXPECT_EQ(got, (TextRange { 0, 5 }));
    EXPECT_EQ(secret->text_for_range({ 1, 3 }, got), std::optional<std::string>("\u2022"));
    // The input method hears a password, which gets no composition on either window system.
    EXPECT_EQ(secret->purpose(), 8);
}

TEST(TextInput, ACompositionTellsOneChangeAtItsCommit)
{
    TextInputFixture fx;
    auto typing = fx.handler();
    typing->replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
    typing->replace_and_mark_text_in_range(std::nullopt, "\u304b\u3093", std::nullopt);
    fx.app.dispatcher->run_until_parked();
    EXPECT_TRUE(fx.take_events().empty());
    // A commit without a range replaces the marked kana instead of adding to them.
    typing->replace_text_in_range(std::nullopt, "\u6f22\u5b57");
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.state().text(), "\u6f22\u5b57");
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent> { TextInputEvent::Changed });
    EXPECT_EQ(fx.state().model().undo_steps().size(), 1u);

    // A cancel back to the text from before stays silent; an empty step over text deletes it.
    typing->replace_and_mark_text_in_range(std::nullopt, "x", std::nullopt);
    typing->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
    fx.app.dispatcher->run_until_parked();
    EXPECT_TRUE(fx.take_events().empty());
    // Unit 0 is the first of the two characters, so the second one remains. The text now differs
    // from before the step, so this one does tell a change.
    typing->replace_and_mark_text_in_range(TextRange { 0, 1 }, "", std::nullopt);
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(fx.state().text(), "\u5b57");
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent> { TextInputEvent::Changed });
}

TEST(TextInput, BlurWhileComposingCommitsFirst)
{
    TextInputFixture fx;
    fx.focus_input();
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent> { TextInputEvent::Focused });
    // Composes on the input directly, so the composition is in place before the blur without
    // running the dispatcher.
    fx.edit([](TextInput& state, auto& cx) { state.compose(std::nullopt, "\u304b\u3093", std::nullopt, cx); });
    fx.blur();
    EXPECT_EQ(fx.state().text(), "\u304b\u3093");
    EXPECT_FALSE(fx.state().model().composing());
    // Changed has to come before Blurred, so a listener that reads the field on blur finds the
    // committed text.
    EXPECT_EQ(fx.take_events(), (std::vector<TextInputEvent> { TextInputEvent::Changed, TextInputEvent::Blurred }));
    EXPECT_EQ(fx.state().model().undo_steps().size(), 1u);
}

TEST(TextInput, TheCaretBlinksWhileFocusedUnlessMotionIsReduced)
{
    TextInputFixture fx;
    fx.focus_input();
    EXPECT_TRUE(fx.state().caret_visible());
    fx.wait(milliseconds(530));
    EXPECT_FALSE(fx.state().caret_visible());
    fx.wait(milliseconds(530));
    EXPECT_TRUE(fx.state().caret_visible());
    fx.wait(milliseconds(400));
    // The field is empty, so End has nowhere to go and still restarts the blink. Without the
    // restart the caret would hide 130 ms later; with it, the caret is shown at 400 ms and hidden
    // at 600 ms, past the 530 ms half period.
    fx.perform(Command::End);
    fx.wait(milliseconds(400));
    EXPECT_TRUE(fx.state().caret_visible()) << "a move restarts the blink";
    fx.wait(milliseconds(200));
    EXPECT_FALSE(fx.state().caret_visible());

    fx.reduce_motion();
    fx.perform(Command::Home);
    // A blinking caret would be hidden at the first and third of these checks.
    for (int i = 0; i < 4; ++i) {
        fx.wait(milliseconds(530));
        EXPECT_TRUE(fx.state().caret_visible());
    }
}

TEST(TextInput, KeyboardCommandsMoveEditAndCopy)
{
    TextInputFixture fx;
    fx.edit([](TextInput& state, auto& cx) { state.set_value("hello world", cx); });
    // set_value leaves the caret at the end, byte 11, and the word to its left starts at byte 6.
    fx.perform(Command::WordLeft);
    EXPECT_EQ(fx.state().selection(), (Selection { 6, 6 }));
    fx.perform(Command::End);
    fx.perform(Command::DeleteWordLeft);
    EXPECT_EQ(fx.state().text(), "hello ");
    fx.perform(Command::Undo);
    EXPECT_EQ(fx.state().text(), "hello world");
    fx.perform(Command::Redo);
    EXPECT_EQ(fx.state().text(), "hello ");

    // The thumb and its skin tone are two code points of four bytes each but one step for the
    // caret: Left goes from 11 to 10, then to 2, and Delete removes all eight bytes.
    fx.edit([](TextInput& state, auto& cx) { state.set_value("ab\U0001F44D\U0001F3FDc", cx); });
    fx.perform(Command::Left);
    fx.perform(Command::Left);
    EXPECT_EQ(fx.state().selection(), (Selection { 2, 2 }));
    fx.perform(Command::Delete);
    EXPECT_EQ(fx.state().text(), "abc");

    fx.perform(Command::SelectAll);
    fx.perform(Command::Copy);
    EXPECT_EQ(fx.app.platform->read_from_clipboard()->text, "abc");
    // On a single line Up and Down go to the start and the end, so the paste that follows appends.
    fx.perform(Command::Up);
    EXPECT_EQ(fx.state().selection(), (Selection { 0, 0 }));
    fx.perform(Command::Down);
    EXPECT_EQ(fx.state().selection(), (Selection { 3, 3 }));
    fx.perform(Command::Paste);
    EXPECT_EQ(fx.state().text(), "abcabc");
}

TEST(TextInput, EnterSubmitsASingleLineAndBreaksAMultiLine)
{
    TextInputFixture fx;
    fx.edit([](TextInput& state, auto& cx) { state.set_value("a", cx); });
    // Drops whatever set_value told, so the next check sees what Enter alone causes.
    fx.take_events();
    fx.perform(Command::Enter);
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent> { TextInputEvent::Submitted });
    EXPECT_EQ(fx.state().text(), "a");
    fx.perform(Command::Newline);
    EXPECT_EQ(fx.state().text(), "a");
    fx.edit([](TextInput& state, auto&) { state.multi_line(1, 4); });
    fx.perform(Command::Enter);
    EXPECT_EQ(fx.state().text(), "a\n");
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent> { TextInputEvent::Changed });
    fx.perform(Command::Submit);
    EXPECT_EQ(fx.take_events(), std::vector<TextInputEvent> { TextInputEvent::Submitted });
}

TEST(TextInput, MaskedAndDisabledFieldsKeepTheClipboardRules)
{
    TextInputFixture fx;
    // Known clipboard contents show that the masked copy and cut wrote nothing, rather than just
    // leaving the clipboard empty.
    fx.app.platform->write_to_clipboard({ "outside" });
    fx.edit([](TextInput& state, auto& cx) {
        state.masked(true);
        state.set_value("secret", cx);
        state.select_range(0, 6, cx);
    });
    fx.perform(Command::Copy);
    fx.perform(Command::Cut);
    EXPECT_EQ(fx.app.platform->read_from_clipboard()->text, "outside");
    EXPECT_EQ(fx.state().text(), "secret");

    fx.edit([](TextInput& state, auto& cx) {
        state.masked(false);
        state.disabled(true);
        state.select_range(0, 3, cx);
    });
    fx.take_events();
    // In a disabled field Cut still copies the selection but removes nothing.
    fx.perform(Command::Cut);
    EXPECT_EQ(fx.app.platform->read_from_clipboard()->text, "sec");
    EXPECT_EQ(fx.state().text(), "secret");
    fx.perform(Command::Paste);
    fx.perform(Command::Undo);
    // With "sec" still selected, a Backspace that took effect would leave "ret".
    fx.perform(Command::Backspace);
    EXPECT_EQ(fx.state().text(), "secret");
    EXPECT_TRUE(fx.take_events().empty());
}

}
}

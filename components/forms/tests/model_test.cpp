/*
 * Drives TextModel through typing, pasting, compositions, undo and redo, and checks the text,
 * selection, outcome and history they leave. Edits take their time as an argument, so a test
 * decides whether two typed keys share an undo step. Ranges are byte offsets into UTF-8 text,
 * while the maximum length counts characters. A long random run applies the same operations to a
 * plain model that copies the whole text for each state, and both must agree after each operation.
 */
#include <chrono>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "components/forms/text/model.h"
#include "components/forms/text/segments.h"

namespace ulvo_ivra_component::forms::text {
namespace {

using std::chrono::milliseconds;

// Time moves only when a step is passed: clock() repeats the last instant, while
// clock(milliseconds(100)) adds the step before it returns.
struct Clock {
    ivra::platform::Instant now {};
    ivra::platform::Instant operator()(milliseconds step = milliseconds(0))
    {
        now += step;
        return now;
    }
};

// set_value adds no undo step and leaves the caret at the end, so a test starts with text in place
// and an empty history.
TextModel model_with(std::string_view text)
{
    TextModel model;
    model.set_value(text);
    return model;
}

void type(TextModel& model, std::string_view text, ivra::platform::Instant now)
{
    model.replace_selection(text, true, now);
}

void backspace(TextModel& model, ivra::platform::Instant now)
{
    Selection s = model.selection();
    // With a bare caret the range grows back to the previous grapheme; going back one byte would
    // cut a character such as é in half.
    if (s.empty())
        s.start = previous_grapheme(model.text(), s.end);
    model.replace_range(s.start, s.end, "", false, now);
}

TEST(TextModel, TypingMergesWhileEachKeyFollowsWithinTheRun)
{
    struct Case {
        int gap_ms;
        std::string_view after_undo;
    };
    // The gap must be strictly under 900 ms. At 899 both keys share a step and one undo empties
    // the field; at 900 the undo leaves the first key.
    for (auto [gap, after_undo] : std::initializer_list<Case> { { 100, "" }, { 899, "" }, { 900, "a" }, { 901, "a" }, { 1000, "a" } }) {
        Clock clock;
        TextModel model;
        type(model, "a", clock());
        type(model, "b", clock(milliseconds(gap)));
        EXPECT_TRUE(model.undo());
        EXPECT_EQ(model.text(), after_undo) << gap;
    }
}

TEST(TextModel, ARunLastsAsLongAsKeysFollowEachOther)
{
    Clock clock;
    TextModel model;
    // The gap counts from the previous key, not from the start of the run: six keys 800 ms apart
    // span 4000 ms and still make one step.
    for (char c : std::string_view("abcdef"))
        type(model, std::string(1, c), clock(milliseconds(800)));
    EXPECT_EQ(model.undo_steps().size(), 1u);
    model.undo();
    EXPECT_EQ(model.text(), "");
}

TEST(TextModel, ADeletionBreaksTheRun)
{
    Clock clock;
    TextModel model;
    type(model, "ab", clock());
    // Both gaps are 100 ms, so time alone would let the "c" merge; the deletion in between forces
    // a new step.
    backspace(model, clock(milliseconds(100)));
    type(model, "c", clock(milliseconds(100)));
    EXPECT_EQ(model.text(), "ac");
    EXPECT_EQ(model.undo_steps().size(), 3u);
    model.undo();
    EXPECT_EQ(model.text(), "a");
    model.undo();
    EXPECT_EQ(model.text(), "ab");
}

TEST(TextModel, AnyChangeAfterUndoEmptiesRedo)
{
    Clock clock;
    TextModel model;
    type(model, "a", clock());
    model.undo();
    model.replace_selection("x", false, clock());
    EXPECT_FALSE(model.redo());
    EXPECT_EQ(model.text(), "x");
}

TEST(TextModel, ReplacingTextByItselfPushesNothingButCollapses)
{
    Clock clock;
    TextModel model = model_with("abc");
    model.select_range(1, 2);
    // Byte 1 already holds "b", so no step is pushed, yet the caret still lands after the inserted
    // text, at 2.
    EXPECT_EQ(model.replace_selection("b", false, clock()), EditOutcome::Unchanged);
    EXPECT_TRUE(model.undo_steps().empty());
    EXPECT_EQ(model.selection(), (Selection { 2, 2 }));
}

TEST(TextModel, LineBreaksFollowTheFieldsKind)
{
    struct Case {
        bool multi;
        std::string_view pasted;
        std::string_view text;
    };
    // A single-line field turns each break character into one space, so "\r\n" gives two. A
    // multi-line field folds "\r\n" into "\n" but leaves a lone "\r" as it is.
    for (auto [multi, pasted, expected] : std::initializer_list<Case> {
             { false, "a\r\nb", "a  b" }, { true, "a\r\nb", "a\nb" }, { false, "a\nb", "a b" }, { true, "a\nb", "a\nb" }, { true, "a\rb", "a\rb" }, { false, "a\rb", "a b" } }) {
        TextModel model;
        if (multi)
            model.set_multi_line(1, 3);
        model.replace_selection(pasted, false, {});
        EXPECT_EQ(model.text(), expected) << pasted;
    }
}

TEST(TextModel, MaximumLengthLeavesRoomForWhatIsReplaced)
{
    // The room is the maximum less the characters that stay: 5 - 4 = 1 here, and 5 - 2 = 3 below,
    // where "bc" is replaced.
    TextModel model = model_with("abcd");
    model.set_max_length(5);
    model.collapse_to(4);
    model.replace_selection("xyz", false, {});
    EXPECT_EQ(model.text(), "abcdx");
    TextModel replaced = model_with("abcd");
    replaced.set_max_length(5);
    replaced.select_range(1, 3);
    replaced.replace_selection("xyz", false, {});
    EXPECT_EQ(replaced.text(), "axyzd");
    TextModel full = model_with("abcde");
    full.set_max_length(5);
    full.select_range(0, 1);
    // é is two bytes but one character, so it fits the one free place; a limit counted in bytes
    // would refuse it.
    full.replace_selection("é", false, {});
    EXPECT_EQ(full.text(), "ébcde");
}

TEST(TextModel, SetValueCutsToTheMaximumAndKeepsHistory)
{
    Clock clock;
    TextModel model;
    model.set_max_length(3);
    type(model, "ab", clock());
    model.set_value("wxyz");
    EXPECT_EQ(model.text(), "wxy");
    EXPECT_EQ(model.selection(), (Selection { 3, 3 }));
    EXPECT_EQ(model.undo_steps().size(), 1u);
    // The step leads back to the text from before the typing, whatever set_value has put there
    // since. Redo returns "wxy", the text the undo left, and not the typed "ab".
    model.undo();
    EXPECT_EQ(model.text(), "");
    model.redo();
    EXPECT_EQ(model.text(), "wxy");
}

TEST(TextModel, ADisabledFieldRefusesEveryEdit)
{
    Clock clock;
    TextModel model = model_with("ab");
    // This edit leaves a step to undo, so the false from undo below comes from the disabled state
    // and not from an empty history.
    model.replace_selection("c", false, clock());
    model.set_disabled(true);
    EXPECT_EQ(model.replace_selection("x", true, clock()), EditOutcome::Refused);
    EXPECT_FALSE(model.undo());
    EXPECT_EQ(model.compose(std::nullopt, "k", std::nullopt, clock()), EditOutcome::Refused);
    EXPECT_EQ(model.text(), "abc");
}

TEST(TextModel, FiltersKeepOnlyTheCharactersTheyAccept)
{
    TextModel model;
    model.set_numeric_filter();
    // Digits, comma, period, hyphen and U+2212 pass. Their order is not looked at, so the result
    // need not read as a number.
    model.replace_selection("1a,2\u2212.3-x", false, {});
    EXPECT_EQ(model.text(), "1,2\u2212.3-");
    EXPECT_EQ(model.sanitize("9z9", 0), "99");
    model.set_max_length(9);
    // The second argument counts the characters already kept: with a maximum of 9 and 5 kept, four
    // more fit. With 12 kept the room is zero and does not wrap round.
    EXPECT_EQ(model.sanitize("123456", 5), "1234");
    EXPECT_EQ(model.sanitize("1", 12), "");
}

TEST(TextModel, SelectRangeRefusesRangesOffTheText)
{
    TextModel model = model_with("a\u00e9b");
    // é takes bytes 1 and 2. Refused are a start after its end, an end inside é and an end past
    // the text, and the selection stays where it was.
    for (auto [start, end] : std::initializer_list<std::pair<std::size_t, std::size_t>> { { 2, 1 }, { 0, 2 }, { 0, 9 } })
        EXPECT_FALSE(model.select_range(start, end)) << start << ".." << end;
    EXPECT_EQ(model.selection(), (Selection { 4, 4 }));
    EXPECT_TRUE(model.select_range(1, 3));
}

TEST(TextModel, ExtendingPastTheAnchorReversesTheSelection)
{
    TextModel model = model_with("abcd");
    model.collapse_to(1);
    model.extend_to(2);
    model.extend_to(3);
    EXPECT_EQ(model.selection(), (Selection { 1, 3 }));
    model.extend_to(2);
    // The moving end meets the anchor at 1 and the selection is empty. One step further the range
    // is still ascending, so only reversed() and head() tell which end moves.
    model.extend_to(1);
    model.extend_to(0);
    EXPECT_EQ(model.selection(), (Selection { 0, 1 }));
    EXPECT_TRUE(model.reversed());
    EXPECT_EQ(model.head(), 0u);
}

TEST(TextModel, ACompositionIsOneStepCommittedOnce)
{
    Clock clock;
    TextModel model = model_with("x");
    model.compose(std::nullopt, "k", std::nullopt, clock());
    model.compose(std::nullopt, "ka", std::nullopt, clock(milliseconds(50)));
    model.compose(std::nullopt, "\u304b", std::nullopt, clock(milliseconds(50)));
    // U+304B is three bytes, hence 1 to 4. Only unmark adds a step, and its undo goes straight
    // back to "x", past "k" and "ka".
    EXPECT_EQ(model.marked_range(), (Selection { 1, 4 }));
    EXPECT_TRUE(model.undo_steps().empty());
    EXPECT_EQ(model.unmark(clock()), EditOutcome::Changed);
    EXPECT_EQ(model.text(), "x\u304b");
    EXPECT_FALSE(model.marked_range());
    EXPECT_EQ(model.undo_steps().size(), 1u);
    model.undo();
    EXPECT_EQ(model.text(), "x");
}

TEST(TextModel, ACompositionPastTheMaximumShowsAllAndCommitsWhatFits)
{
    TextModel model = model_with("abcd");
    model.set_max_length(5);
    // The maximum is not applied while text is marked, so seven characters show. The commit counts
    // the four unmarked ones and has room for "x" alone.
    model.compose(std::nullopt, "xyz", std::nullopt, {});
    EXPECT_EQ(model.text(), "abcdxyz");
    model.unmark({});
    EXPECT_EQ(model.text(), "abcdx");
}

TEST(TextModel, AnEmptyCompositionStepEndsThroughTheEditRoutine)
{
    // A cancel back to the text from before the composition changes nothing and says so.
    Clock clock;
    TextModel cancelled = model_with("ab");
    cancelled.compose(std::nullopt, "k", std::nullopt, clock());
    EXPECT_EQ(cancelled.compose(std::nullopt, "", std::nullopt, clock()), EditOutcome::Unchanged);
    EXPECT_EQ(cancelled.text(), "ab");
    EXPECT_TRUE(cancelled.undo_steps().empty());
    EXPECT_FALSE(cancelled.composing());

    // An empty step over committed text deletes it as an edit: one step, told as a change.
    TextModel deleting = model_with("abc");
    EXPECT_EQ(deleting.compose(Selection { 1, 2 }, "", std::nullopt, clock()), EditOutcome::Changed);
    EXPECT_EQ(deleting.text(), "ac");
    deleting.undo();
    EXPECT_EQ(deleting.text(), "abc");

    // An empty step at a bare caret while composing commits what is marked.
    TextModel committing = model_with("a");
    committing.compose(std::nullopt, "\u6f22", std::nullopt, clock());
    // U+6F22 is three bytes, so 4 is the caret after the marked text. Without a range the step
    // would aim at the marked text and delete it.
    EXPECT_EQ(committing.compose(Selection { 4, 4 }, "", std::nullopt, clock()), EditOutcome::Changed);
    EXPECT_EQ(committing.text(), "a\u6f22");
    EXPECT_FALSE(committing.composing());
    EXPECT_EQ(committing.undo_steps().size(), 1u);
}

TEST(TextModel, UndoWhileComposingDropsTheComposition)
{
    Clock clock;
    TextModel model;
    type(model, "ab", clock());
    // Undo does not stop at "ab", the text before the composition, but takes back the typing as
    // well. Redo returns "ab" without the "k", which was never committed.
    model.compose(std::nullopt, "k", std::nullopt, clock(milliseconds(2000)));
    EXPECT_TRUE(model.undo());
    EXPECT_EQ(model.text(), "");
    EXPECT_FALSE(model.composing());
    EXPECT_TRUE(model.redo());
    EXPECT_EQ(model.text(), "ab");
}

TEST(TextModel, MaskedFieldsKeepNoHistoryAndNoComposition)
{
    Clock clock;
    TextModel model;
    // Masking is set before the first key, so neither the typed text nor the deleted letter is
    // held in the history.
    model.set_masked(true);
    type(model, "secret", clock());
    backspace(model, clock(milliseconds(2000)));
    EXPECT_TRUE(model.undo_steps().empty());
    EXPECT_FALSE(model.undo());
    EXPECT_EQ(model.compose(std::nullopt, "k", std::nullopt, clock()), EditOutcome::Nothing);
    EXPECT_EQ(model.text(), "secre");
    EXPECT_EQ(model.history_bytes(), 0u);
}

TEST(TextModel, OutsideRangesAreClampedOntoCharacters)
{
    TextModel model = model_with("a\u00e9");
    // Offset 2 lies inside é, so it moves out to 3, and the ends come back in ascending order.
    EXPECT_EQ(model.clamp(2, 1), (Selection { 1, 3 }));
    EXPECT_EQ(model.clamp(0, 40), (Selection { 0, 3 }));
}

TEST(TextModel, ATransformRewritesEveryEdit)
{
    TextModel model;
    // The function gets the old text, the range and the insertion, and returns the whole new text
    // with the caret. set_value passes through it too.
    model.set_transform(std::make_shared<std::function<Transformed(std::string_view, Selection, std::string_view)> const>(
        [](std::string_view before, Selection range, std::string_view inserted) {
            std::string text(before);
            std::string upper(inserted);
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            text.replace(range.start, range.end - range.start, upper);
            return Transformed { text, range.start + upper.size() };
        }));
    model.replace_selection("ab", false, {});
    EXPECT_EQ(model.text(), "AB");
    model.set_value("cd");
    EXPECT_EQ(model.text(), "CD");
    model.undo();
    EXPECT_EQ(model.text(), "");
}

// The field's undo as the plain rule states it, with a whole copy of the text for every state:
// the history of steps must return exactly the same states.
class SnapshotModel {
public:
    struct State {
        std::string text;
        Selection selection;
    };

    std::string text;
    Selection selection;
    // The byte range of the composed text. It and snapshot are set together and cleared together.
    std::optional<Selection> marked;
    std::optional<State> snapshot;
    std::vector<State> undo_stack;
    std::vector<State> redo_stack;
    // Set while a typing run can go on; the top of undo_stack is then the state from before that
    // run.
    std::optional<ivra::platform::Instant> last_typing_at;
    std::optional<std::size_t> max_length;

    void replace_range(std::size_t start, std::size_t end, std::string inserted, bool merge, ivra::platform::Instant now)
    {
        for (char& c : inserted)
            if (c == '\n' || c == '\r')
                c = ' ';
        if (max_length) {
            // Characters outside the range. A composition may show more than the maximum, so kept
            // can exceed max_length, and the test below keeps the unsigned subtraction from
            // wrapping.
            std::size_t kept = char_count(text) - char_count(std::string_view(text).substr(start, end - start));
            inserted = take_chars(inserted, *max_length > kept ? *max_length - kept : 0);
        }
        // Leaving before the snapshot is touched lets a running composition go on when there is
        // nothing to change.
        if (inserted.empty() && start == end)
            return;
        State before = snapshot ? *snapshot : State { text, selection };
        snapshot.reset();
        text.replace(start, end - start, inserted);
        selection = { start + inserted.size(), start + inserted.size() };
        marked.reset();
        // The comparison is with the state before the composition, if there was one. A composition
        // that ends where it began pushes no step and keeps the redo stack.
        if (text == before.text)
            return;
        // A key within the run pushes nothing, as the state to return to is already on the stack;
        // only the time moves on.
        if (merge && last_typing_at && now - *last_typing_at < milliseconds(900)) {
            last_typing_at = now;
        } else {
            undo_stack.push_back(std::move(before));
            last_typing_at = merge ? std::optional(now) : std::nullopt;
        }
        redo_stack.clear();
    }
    void step(std::vector<State>& from, std::vector<State>& to)
    {
        if (from.empty())
            return;
        // While composing, the state saved for the way back is the one before the composition, so
        // the marked text is dropped.
        State current = snapshot ? *snapshot : State { text, selection };
        State back = std::move(from.back());
        from.pop_back();
        to.push_back(std::move(current));
        // The start of the last run may no longer be on top of undo_stack, so the next typed key
        // must push its own state.
        last_typing_at.reset();
        text = back.text;
        selection = back.selection;
        marked.reset();
        snapshot.reset();
    }
    // Leaves both stacks and the typing time alone and, unlike replace_range, keeps line breaks.
    void set_value(std::string value)
    {
        if (max_length)
            value = take_chars(value, *max_length);
        text = value;
        selection = { text.size(), text.size() };
        marked.reset();
        snapshot.reset();
    }
    void compose(std::optional<Selection> range, std::string const& inserted, ivra::platform::Instant now)
    {
        Selection target = range.value_or(marked.value_or(selection));
        if (inserted.empty()) {
            if (snapshot && target.empty())
                unmark(now);
            else
                replace_range(target.start, target.end, "", true, now);
            return;
        }
        // A snapshot taken at a later step would save half-composed text as the state to return
        // to.
        if (!marked)
            snapshot = State { text, selection };
        text.replace(target.start, target.end - target.start, inserted);
        marked = Selection { target.start, target.start + inserted.size() };
        selection = { marked->end, marked->end };
    }
    void unmark(ivra::platform::Instant now)
    {
        if (!marked)
            return;
        // Replaces the marked text by a copy of itself, so that the commit goes through the length
        // limit, the line breaks and the undo stack like typing.
        replace_range(marked->start, marked->end, text.substr(marked->start, marked->end - marked->start), true, now);
    }
};

TEST(TextModel, UndoReturnsTheStatesOfWholeCopiesOverRandomEdits)
{
    static constexpr std::string_view PIECES[] = { "a", "b", "xy", " ", "\u00e9", "\U0001F600", "\u6f22\u5b57", "\n", "e\u0301", "" };
    static constexpr int GAPS[] = { 0, 100, 899, 900, 901, 2000 };
    std::mt19937 random(51);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto piece = [&] {
        std::string out;
        for (std::size_t i = pick(3); i > 0; --i)
            out += PIECES[pick(std::size(PIECES))];
        return out;
    };
    // A character boundary of the text, chosen at random.
    auto boundary = [&](std::string const& text) {
        std::size_t at = pick(text.size() + 1);
        // Bytes of the form 10xxxxxx continue a character: offset 1 in "é" falls on one and moves
        // on to 2.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    for (int sequence = 0; sequence < 10000; ++sequence) {
        Clock clock;
        TextModel model;
        SnapshotModel oracle;
        if (sequence % 7 == 0) {
            model.set_max_length(6);
            oracle.max_length = 6;
        }
        std::string trail;
        for (int op = 0; op < 24; ++op) {
            auto now = clock(milliseconds(GAPS[pick(std::size(GAPS))]));
            std::size_t kind = pick(11);
            trail += std::to_string(kind) + " ";
            switch (kind) {
            case 0:
            case 1: {
                std::string typed = piece();
                // Ranges come from the oracle for both models; the assertions after each operation
                // keep them valid for either.
                Selection range = oracle.marked.value_or(oracle.selection);
                model.replace_range(range.start, range.end, typed, true, now);
                oracle.replace_range(range.start, range.end, typed, true, now);
                break;
            }
            case 2: {
                Selection s = oracle.selection;
                if (s.empty())
                    s.start = previous_grapheme(oracle.text, s.end);
                model.replace_range(s.start, s.end, "", false, now);
                oracle.replace_range(s.start, s.end, "", false, now);
                break;
            }
            case 3: {
                std::string pasted = piece();
                Selection s = oracle.selection;
                model.replace_range(s.start, s.end, pasted, false, now);
                oracle.replace_range(s.start, s.end, pasted, false, now);
                break;
            }
            case 4: {
                std::size_t a = boundary(oracle.text);
                std::size_t b = boundary(oracle.text);
                if (b < a)
                    std::swap(a, b);
                if (oracle.marked)
                    break;
                model.select_range(a, b);
                oracle.selection = { a, b };
                break;
            }
            case 5:
                model.undo();
                oracle.step(oracle.undo_stack, oracle.redo_stack);
                break;
            case 6:
                model.redo();
                oracle.step(oracle.redo_stack, oracle.undo_stack);
                break;
            case 7: {
                std::string value = piece();
                model.set_value(value);
                oracle.set_value(value);
                break;
            }
            case 8:
            case 9: {
                std::string composed = piece();
                model.compose(std::nullopt, composed, std::nullopt, now);
                oracle.compose(std::nullopt, composed, now);
                break;
            }
            case 10:
                model.unmark(now);
                oracle.unmark(now);
                break;
            }
            // ASSERT ends the test at the first difference, and the trail lists the kinds of
            // operation that led there.
            ASSERT_EQ(model.text(), oracle.text) << "sequence " << sequence << ": " << trail;
            ASSERT_EQ(model.selection(), oracle.selection) << "sequence " << sequence << ": " << trail;
            ASSERT_EQ(model.marked_range(), oracle.marked) << "sequence " << sequence << ": " << trail;
            ASSERT_EQ(model.undo_steps().size(), oracle.undo_stack.size()) << "sequence " << sequence << ": " << trail;
            ASSERT_EQ(model.redo_steps().size(), oracle.redo_stack.size()) << "sequence " << sequence << ": " << trail;
        }
    }
}

TEST(TextModel, ALargeSingleLinePasteTurnsBreaksIntoSpacesAndUndoesExactly)
{
    std::string large(10 << 20, 'y');
    for (std::size_t i = 100; i < large.size(); i += 101)
        large[i] = '\n';
    TextModel model = model_with("ab");
    model.collapse_to(1);
    model.replace_selection(large, false, {});
    // The paste starts at byte 1, so the break at 100 in large lands at 101. One space for each
    // break keeps the length.
    ASSERT_EQ(model.text().size(), large.size() + 2);
    EXPECT_EQ(model.text().find('\n'), std::string::npos);
    EXPECT_EQ(model.text()[101], ' ');
    model.undo();
    EXPECT_EQ(model.text(), "ab");
    EXPECT_EQ(model.selection(), (Selection { 1, 1 }));
}

TEST(TextModel, ThousandBackspacesAfterALargePasteHoldLittleHistory)
{
    std::string large(10 << 20, 'x');
    for (std::size_t i = 80; i < large.size(); i += 81)
        large[i] = '\n';
    TextModel model;
    model.set_multi_line(1, 10);
    model.replace_selection(large, false, {});
    Clock clock;
    // Each Backspace is a step of its own, even 10 ms apart. A full copy of the text for each
    // would take about ten gigabytes.
    for (int i = 0; i < 1000; ++i)
        backspace(model, clock(milliseconds(10)));
    EXPECT_EQ(model.text().size(), large.size() - 1000);
    // The paste's own step and a character for each Backspace.
    EXPECT_LE(model.history_bytes(), large.size() + 1000);
    for (int i = 0; i < 1000; ++i)
        model.undo();
    EXPECT_EQ(model.text(), large);
    model.undo();
    EXPECT_EQ(model.text(), "");
}

}
}

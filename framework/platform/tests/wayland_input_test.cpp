#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include "framework/platform/wayland/wayland_input.h"
#include "framework/platform/wayland/wayland_text_input.h"
#include "framework/platform/wayland/wayland_window.h"
#include "framework/platform/xkb_keyboard.h"

using namespace ivra;
using namespace ivra::platform;
using namespace ivra::platform::wayland;

namespace {

LogicalPoint at(float x, float y)
{
    return { px(x), px(y) };
}

TEST(WaylandPointer, TurnsOneFrameIntoItsInputsInOrderWithClickCountsAndWheelUnits)
{
    // One pointer state serves the whole test. Each block starts from the position, held button
    // and click times the block before it left, so the blocks cannot be reordered or taken out
    // singly.
    PointerState pointer;
    Modifiers none;
    // This reference is used for the first frame only; the later blocks ask for pending() again
    // after each flush.
    auto& frame = pointer.pending();

    frame.motion = at(10, 20);
    frame.buttons.push_back({ BTN_LEFT, true, 1000 });
    auto first = pointer.flush(none);
    ASSERT_EQ(first.size(), 2u);
    // The move comes out ahead of the press, so it names no pressed button, while the press
    // already stands at the place this same frame moved to.
    EXPECT_EQ(std::get<MouseMoveEvent>(first[0]), (MouseMoveEvent { at(10, 20), std::nullopt, none }));
    EXPECT_EQ(std::get<MouseDownEvent>(first[1]), (MouseDownEvent { at(10, 20), 1, MouseButton::Left, none, false }));

    // A release and a second press soon after at the same place make a double click.
    pointer.pending().buttons = { { BTN_LEFT, false, 1050 }, { BTN_LEFT, true, 1200 } };
    auto second = pointer.flush(none);
    // Two inputs and no move: the first frame's motion must not be told again. The release carries
    // the count of the press it ends, 1, and the press at 1200, 200 after the one at 1000, counts
    // 2.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(std::get<MouseUpEvent>(second[0]).click_count, 1u);
    EXPECT_EQ(std::get<MouseDownEvent>(second[1]).click_count, 2u);

    // A pointer that went away and came back starts a new series, however soon it clicks.
    pointer.pending().buttons = { { BTN_LEFT, false, 1210 } };
    // The release gets a flush of its own before the pointer leaves, so the moves that follow are
    // plain moves and not part of a drag.
    pointer.flush(none);
    pointer.pending().motion = at(50, 60);
    pointer.flush(none);
    pointer.pending().motion = at(10, 20);
    pointer.pending().buttons = { { BTN_LEFT, true, 1250 } };
    // The press at 1250 comes only 50 after the one at 1200 and at the same spot, so time and
    // final place alone would make it a third click. Only the move to (50, 60) in between can
    // start the count again.
    auto back = pointer.flush(none);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::get<MouseDownEvent>(back[1]).click_count, 1u) << "the pointer left the double click's spot";

    // A move while the button is held carries it.
    pointer.pending().motion = at(12, 20);
    // The press at 1250 has had no release yet, which is what makes this move a drag. It also
    // leaves the pointer at (12, 20), the position the scroll cases below expect although their
    // frames hold no motion.
    auto drag = pointer.flush(none);
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_EQ(std::get<MouseMoveEvent>(drag[0]).pressed_button, MouseButton::Left);

    // The new press at 1900 is 650 after the last one at 1250.
    pointer.pending().buttons = { { BTN_LEFT, false, 1300 }, { BTN_LEFT, true, 1900 } };
    auto late = pointer.flush(none);
    EXPECT_EQ(std::get<MouseDownEvent>(late[1]).click_count, 1u) << "too late for a double click";
    // Three button changes go in and two inputs come out: the left release and the press of the
    // side button as Back. BTN_TASK has no MouseButton here and must vanish without an event.
    pointer.pending().buttons = { { BTN_LEFT, false, 1950 }, { BTN_SIDE, true, 1960 }, { BTN_TASK, true, 1970 } };
    auto other = pointer.flush(none);
    ASSERT_EQ(other.size(), 2u) << "a button without a name is dropped";
    EXPECT_EQ(std::get<MouseDownEvent>(other[1]).button, MouseButton::Back);

    // Index 0 of `axis` and `discrete` is the vertical axis and index 1 the horizontal one, as
    // Wayland numbers them, while ScrollDelta takes x before y. Rows therefore read crosswise:
    // fingers at { 3.5, -7 } give x 7 and y -3.5.
    struct Case {
        char const* what;
        std::optional<std::uint32_t> source;
        float axis[2];
        std::int32_t discrete[2];
        std::optional<ScrollDelta> expected;
    };
    // Wayland counts down and right as positive and ScrollDelta the other way round, so each sign
    // flips. Wheels give lines: without notch counts, -25 units become 2.5 lines at ten units a
    // line. Fingers and knobs keep their distances as pixels, and a frame that names no source is
    // read as a wheel.
    for (auto const& c : std::initializer_list<Case> {
             { "a wheel notch down counts a line, up positive", WL_POINTER_AXIS_SOURCE_WHEEL, { 10, 0 }, { 1, 0 }, ScrollDelta { ScrollDelta::Unit::Lines, 0, -1 } },
             { "a tilted wheel scrolls sideways", WL_POINTER_AXIS_SOURCE_WHEEL_TILT, { 0, -10 }, { 0, -1 }, ScrollDelta { ScrollDelta::Unit::Lines, 1, 0 } },
             { "a wheel without notch counts, ten units a line", WL_POINTER_AXIS_SOURCE_WHEEL, { -25, 0 }, { 0, 0 }, ScrollDelta { ScrollDelta::Unit::Lines, 0, 2.5f } },
             { "fingers scroll by pixels", WL_POINTER_AXIS_SOURCE_FINGER, { 3.5f, -7 }, { 0, 0 }, ScrollDelta { ScrollDelta::Unit::Pixels, 7, -3.5f } },
             { "a knob scrolls by pixels", WL_POINTER_AXIS_SOURCE_CONTINUOUS, { 4, 0 }, { 0, 0 }, ScrollDelta { ScrollDelta::Unit::Pixels, 0, -4 } },
             { "no source: a wheel", std::nullopt, { 10, 0 }, { 0, 0 }, ScrollDelta { ScrollDelta::Unit::Lines, 0, -1 } },
             { "fingers lifted: nothing to scroll", WL_POINTER_AXIS_SOURCE_FINGER, { 0, 0 }, { 0, 0 }, std::nullopt },
         }) {
        auto& axis = pointer.pending();
        axis.source = c.source;
        axis.axis[0] = c.axis[0];
        axis.axis[1] = c.axis[1];
        axis.discrete[0] = c.discrete[0];
        axis.discrete[1] = c.discrete[1];
        // Set for the lifted fingers too, whose distances are both zero: the flush itself has to
        // see that there is nothing to scroll and give no event.
        axis.has_axis = true;
        auto inputs = pointer.flush(none);
        if (!c.expected) {
            EXPECT_TRUE(inputs.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(inputs.size(), 1u) << c.what;
        EXPECT_EQ(std::get<ScrollWheelEvent>(inputs[0]).delta, *c.expected) << c.what;
        EXPECT_EQ(std::get<ScrollWheelEvent>(inputs[0]).position, at(12, 20)) << c.what;
    }
}

TEST(WaylandPointer, ForgetsHeldButtonsWhenThePointerLeaves)
{
    PointerState pointer;
    pointer.pending().buttons = { { BTN_RIGHT, true, 5 } };
    pointer.flush({});
    EXPECT_EQ(pointer.held(), MouseButton::Right);
    // No release is ever fed in, so only reset() can clear the button. One left held would turn
    // the moves after the pointer's return into drags.
    pointer.reset();
    EXPECT_EQ(pointer.held(), std::nullopt);
}

TEST(WaylandSurfaceScale, SizesTheBufferExactlyAtIntegerScalesAndRoundsFractionalOnesUp)
{
    struct Case {
        SurfaceScale scale;
        LogicalSize size;
        DeviceSize buffer;
    };
    // A fractional scale, where there is one, takes the integer scale's place and rounds up: 1101
    // x 1.25 = 1376.25 gives 1377, and 721 x 1.25 = 901.25 gives 902. Integer scales must come out
    // exact, since Wayland wants a buffer's sides to be multiples of its scale. An empty surface
    // still gets a buffer of one pixel.
    for (auto const& c : std::initializer_list<Case> {
             { { 1, std::nullopt }, { px(1100), px(720) }, { 1100, 720 } },
             { { 2, std::nullopt }, { px(1100), px(720) }, { 2200, 1440 } },
             { { 3, std::nullopt }, { px(101), px(7) }, { 303, 21 } },
             { { 1, 1.25f }, { px(1101), px(721) }, { 1377, 902 } },
             { { 2, 1.5f }, { px(0), px(0) }, { 1, 1 } },
         }) {
        EXPECT_EQ(c.scale.buffer_size(c.size), c.buffer) << c.scale.value() << " " << c.size.width.value;
    }
}

TEST(WaylandCursor, ShowsAThemesImageAtTheLargestScaleItsSidesAreWholeMultiplesOf)
{
    // The scale asked for is an upper limit, lowered until it divides both sides, as a buffer
    // scale must. For 64 x 64 at 3, 3 leaves a remainder and 2 does not; 90 x 90 at 4 falls to 3;
    // 32 x 31 at 2 falls to 1 because of the odd height alone.
    struct Case {
        std::int32_t scale;
        std::int32_t width;
        std::int32_t height;
        std::int32_t buffer_scale;
    };
    // Adwaita's sizes are 24, 32, 48, 64 and 96: asked for 72 at scale 3, it gives 64 or 96.
    for (auto [scale, width, height, buffer_scale] : std::initializer_list<Case> {
             { 1, 24, 24, 1 }, { 2, 48, 48, 2 }, { 3, 72, 72, 3 }, { 3, 64, 64, 2 }, { 3, 96, 96, 3 }, { 4, 90, 90, 3 }, { 2, 32, 31, 1 } })
        EXPECT_EQ(cursor_buffer_scale(scale, width, height), buffer_scale) << scale << " " << width << "x" << height;
}

// A file holding `text`, as a compositor hands a keymap over.
int file_with(std::string const& text)
{
    // Writing leaves the file offset at the end, so a reader must map the file or read by
    // position; reading on from the offset would find nothing. The caller owns the descriptor and
    // closes it.
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
        ADD_FAILURE() << "no memory file";
    return fd;
}

TEST(WaylandKeymap, IsReadOnlyWithinItsFile)
{
    std::string text = "xkb_keymap { };";
    // The size a compositor sends counts the closing NUL, so the file holds 16 bytes for 15
    // characters. read_keymap hands the NUL on, and set_keymap_text is the one to drop it.
    int fd = file_with(text + '\0');
    auto read = read_keymap(fd, std::uint32_t(text.size() + 1));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, text + '\0');
    // Mapping more than a file holds can succeed and then kill the process with SIGBUS once a page
    // wholly past the end is touched. The claimed size therefore has to be checked against the
    // file; the extra 4096 bytes reach past its only page where pages are that large.
    EXPECT_FALSE(read_keymap(fd, std::uint32_t(text.size() + 4096))) << "a size past the end of the file";
    EXPECT_FALSE(read_keymap(fd, 0));
    close(fd);
    EXPECT_FALSE(read_keymap(fd, 10)) << "a closed file";
}

// The keymap text of a layout, as a compositor would send it.
std::string keymap_text(char const* layout)
{
    auto* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The fields are rules, model, layout, variant and options; xkbcommon fills in its defaults
    // for the null ones.
    xkb_rule_names names { nullptr, nullptr, layout, nullptr, nullptr };
    auto* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string text;
    // A layout that does not compile leaves the text empty, which the caller has to check before
    // using it.
    if (auto* raw = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
        text = raw;
        // xkbcommon allocates this string with malloc and leaves it to the caller to free.
        std::free(raw);
    }
    // Unreferencing a null keymap does nothing, so the failed case needs no branch of its own.
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return text;
}

// A compositor's view of the keyboard: it tracks the keys and sends the modifier masks.
struct Compositor {
    // Members are initialised in the order they are declared, and the keymap needs the context as
    // the state needs the keymap. Keep these three in this order.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap;
    xkb_state* state;
    // Held by reference: the keyboard has to outlive this object.
    XkbKeyboard& client;

    Compositor(std::string const& text, XkbKeyboard& client)
        : keymap(xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS))
        , state(xkb_state_new(keymap))
        , client(client)
    {
    }
    ~Compositor()
    {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    std::optional<KeyEvent> key(std::uint32_t evdev, bool down)
    {
        // xkb key codes lie 8 above the kernel's: KEY_A is 30 and becomes 38.
        auto code = evdev + 8;
        xkb_state_update_key(state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        // The client gets the key before the masks, as on the wire, where a modifiers event
        // follows the key that caused it. A Shift press thus reaches the client unshifted and acts
        // from the next key on. Sending the masks first would hide a client that depends on the
        // wrong order.
        auto event = down ? client.press(code) : client.release(code);
        // Wayland sends a single number for the layout, so the effective one goes in last, with
        // zeros for the two parts before it.
        client.update_mask(xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED), xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED), 0, 0, xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        return event;
    }
    // Presses and releases `keys` in order, holding each until the end; the last key's press.
    std::optional<KeyEvent> chord(std::vector<std::uint32_t> keys)
    {
        std::optional<KeyEvent> last;
        for (auto k : keys)
            last = key(k, true);
        // Going backwards lets a modifier named first go last. Each release also sends new masks,
        // so the next chord starts with none of these keys down. The events of the releases are
        // dropped.
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            key(*k, false);
        return last;
    }
};

TEST(XkbKeyboard, TypesFromACompositorsKeymapWithComposeAndADistinctAltGr)
{
    auto keyboard = XkbKeyboard::create();
    ASSERT_TRUE(keyboard);
    auto text = keymap_text("de");
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(keyboard->set_keymap_text(text + '\0')) << "the NUL the compositor counts is no part of the keymap";
    // Built from the same text the keyboard took, so that the mask bits and layout numbers mean
    // the same at both ends.
    Compositor compositor(text, *keyboard);

    struct Case {
        std::vector<std::uint32_t> keys;
        std::string key;
        std::optional<std::string> text;
        Modifiers modifiers;
    };
    // `key` names the key without Shift or AltGr, and `text` is what it types: Shift and A give
    // "a" and "A". AltGr and Q type "@" with no modifier reported, so the chord is not taken for
    // an Alt shortcut. Control and Enter produce no text. The KEY_ names follow the positions of a
    // US keyboard, hence KEY_Y giving "z" in the German layout.
    for (auto const& c : std::initializer_list<Case> {
             { { KEY_A }, "a", "a", {} },
             { { KEY_LEFTSHIFT, KEY_A }, "a", "A", { .shift = true } },
             { { KEY_RIGHTALT, KEY_Q }, "q", "@", {} },
             { { KEY_LEFTCTRL, KEY_C }, "c", std::nullopt, { .control = true } },
             { { KEY_ENTER }, "enter", std::nullopt, {} },
             { { KEY_Y }, "z", "z", {} },
         }) {
        auto event = compositor.chord(c.keys);
        ASSERT_TRUE(event) << c.key;
        EXPECT_EQ(event->keystroke.key, c.key);
        EXPECT_EQ(event->keystroke.produced_text, c.text) << c.key;
        EXPECT_EQ(event->keystroke.modifiers, c.modifiers) << c.key;
        EXPECT_FALSE(event->is_held) << c.key;
    }

    // The German layout's circumflex is a dead key: it types nothing until the next key.
    EXPECT_FALSE(compositor.chord({ KEY_GRAVE })) << "the dead key alone";
    // The pending accent has to outlast the dead key's release and the end of its chord, as the
    // letter comes in a separate call.
    auto composed = compositor.chord({ KEY_E });
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->keystroke.produced_text, "ê");

    // The key stays down from here on, since a repeat belongs to a held key.
    auto held = compositor.key(KEY_B, true);
    ASSERT_TRUE(held);
    // The keyboard is called directly here and takes xkb codes, so the 8 that key() adds has to be
    // added by hand.
    EXPECT_TRUE(keyboard->key_repeats(KEY_B + 8));
    EXPECT_FALSE(keyboard->key_repeats(KEY_LEFTSHIFT + 8)) << "modifiers do not repeat";
    // The repeat is made on the client's side from the key code alone: the compositor's state does
    // not change and no second press is sent.
    auto repeated = keyboard->repeat(KEY_B + 8);
    EXPECT_TRUE(repeated.is_held);
    EXPECT_EQ(repeated.keystroke.produced_text, "b");
}

TEST(XkbKeyboard, RefusesAKeymapThatDoesNotCompileAndTypesNothingWithoutOne)
{
    auto keyboard = XkbKeyboard::create();
    ASSERT_TRUE(keyboard);
    EXPECT_FALSE(keyboard->press(KEY_A + 8)) << "no keymap yet";
    // The text opens like a keymap, so it is the compiling that has to refuse it, and the failure
    // must not leave the keyboard claiming to have one.
    EXPECT_FALSE(keyboard->set_keymap_text("xkb_keymap { this is not one"));
    EXPECT_FALSE(keyboard->has_keymap());
}

// A text field of ASCII text, where bytes and UTF-16 units count alike, as an input handler.
class Field final : public InputHandler {
public:
    Field(std::string text, std::size_t caret)
        : text(std::move(text))
        , selection { caret, caret }
    {
    }

    std::optional<TextSelection> selected_text_range(bool) override { return TextSelection { selection, false }; }
    std::optional<TextRange> marked_text_range() override { return marked; }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& inserted) override
    {
        // Without a range the text goes in at the selection, not over the marked text. A commit
        // into "anib" with 1 to 3 marked and the caret at 3 would give "aniXb", so
        // apply_text_input has to remove or name the composition itself to reach "aXb".
        auto at = range.value_or(selection);
        text.replace(at.start, at.end - at.start, inserted);
        selection = { at.start + inserted.size(), at.start + inserted.size() };
        marked.reset();
    }
    void replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& inserted, std::optional<TextRange> selected) override
    {
        auto at = range.value_or(selection);
        text.replace(at.start, at.end - at.start, inserted);
        // Marking empty text means there is no composition any more, not one of length zero.
        marked = inserted.empty() ? std::nullopt : std::optional(TextRange { at.start, at.start + inserted.size() });
        // `selected` counts from the start of the inserted text, not of the field: caret 2 in
        // "xyz" put in at 1 stands at 3. Without it the caret goes to the end of the insertion.
        auto caret = selected.value_or(TextRange { inserted.size(), inserted.size() });
        selection = { at.start + caret.start, at.start + caret.end };
    }
    void unmark_text() override { marked.reset(); }
    std::optional<LogicalBounds> bounds_for_range(TextRange) override { return std::nullopt; }
    std::optional<LogicalBounds> ime_cursor_bounds() override { return std::nullopt; }

    std::string text;
    TextRange selection;
    std::optional<TextRange> marked;
};

TEST(WaylandTextInput, AppliesAGroupOfEventsInTheProtocolsOrder)
{
    struct Case {
        char const* what;
        std::string text;
        std::size_t caret;
        std::optional<TextRange> marked;
        TextInputEvents events;
        std::string after;
        TextRange selection;
        std::optional<TextRange> marked_after;
    };
    // The last row shows the whole order. "xcomp" loses its composition and becomes "x" with the
    // caret at 1; deleting one before the caret leaves nothing; the commit makes "y"; the new
    // composition makes "yq", marked from 1 to 2, with the caret at 1 + 1 = 2. Deleting first
    // would have eaten a letter of the old composition instead of the "x".
    for (auto const& c : std::initializer_list<Case> {
             { "a composition goes in at the caret, with its own caret", "ab", 1, std::nullopt, { .preedit = "xyz", .cursor_begin = 2, .cursor_end = 2 },
                 "axyzb", { 3, 3 }, TextRange { 1, 4 } },
             { "a composition's caret may be hidden: it stands at its end", "", 0, std::nullopt, { .preedit = "ni", .cursor_begin = -1, .cursor_end = -1 },
                 "ni", { 2, 2 }, TextRange { 0, 2 } },
             { "a commit replaces the composition", "a", 1, std::nullopt, { .commit = "ok" }, "aok", { 3, 3 }, std::nullopt },
             { "a commit takes the composition's place", "anib", 3, TextRange { 1, 3 }, { .commit = "X" }, "aXb", { 2, 2 }, std::nullopt },
             { "a group without a composition ends the one shown", "anib", 3, TextRange { 1, 3 }, {}, "ab", { 1, 1 }, std::nullopt },
             { "deleting around the caret comes before the commit", "hello", 5, std::nullopt, { .commit = "p!", .delete_before = 2 }, "help!", { 5, 5 },
                 std::nullopt },
             { "deleting after the caret", "abcd", 1, std::nullopt, { .delete_after = 2 }, "ad", { 1, 1 }, std::nullopt },
             { "deleting past the start stops there", "ab", 1, std::nullopt, { .delete_before = 5 }, "b", { 0, 0 }, std::nullopt },
             { "the old composition goes before deleting, and the new one follows the commit", "xcomp", 5, TextRange { 1, 5 },
                 { .preedit = "q", .cursor_begin = 1, .cursor_end = 1, .commit = "y", .delete_before = 1 }, "yq", { 2, 2 }, TextRange { 1, 2 } },
         }) {
        Field field(c.text, c.caret);
        // The constructor sets only a caret, so a composition already under way is put in by hand;
        // the cases place the caret at its end.
        field.marked = c.marked;
        apply_text_input(c.events, field);
        EXPECT_EQ(field.text, c.after) << c.what;
        EXPECT_EQ(field.selection, c.selection) << c.what;
        EXPECT_EQ(field.marked, c.marked_after) << c.what;
    }
}

TEST(WaylandTextInput, CountsACompositionsCaretInUtf16Units)
{
    // The protocol gives the caret as a byte offset into UTF-8. An accented letter is 2 bytes and
    // 1 unit, a Japanese character 3 bytes and 1 unit, an emoji 4 bytes and 2 units, so 5 bytes of
    // the emoji and "x" make 3 units. An offset past the end stops at the text's length.
    struct Case {
        std::string_view text;
        std::size_t bytes;
        std::size_t units;
    };
    for (auto [text, bytes, units] : std::initializer_list<Case> {
             { "abc", 2, 2 }, { "éa", 2, 1 }, { "日本", 6, 2 }, { "😀x", 4, 2 }, { "😀x", 5, 3 }, { "ab", 10, 2 } })
        EXPECT_EQ(utf16_units(text, bytes), units) << text << " " << bytes;
}

std::string to_utf8(std::u16string_view units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins a surrogate pair and steps over its second unit: d83d de00 gives 0x10000 + (0x3d
        // << 10) + 0x200 = 0x1f600. The text has to be well formed, since the unit after a high
        // half is taken as the low half.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // U+00E9 becomes c3 a9: the top bits, 3, go into the lead byte and the low six, 0x29,
            // into the next.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// A field that counts in UTF-16 units, as the framework's text fields do, and tells its text.
class Utf16Field final : public InputHandler {
public:
    Utf16Field(std::u16string text, std::size_t caret, std::uint8_t purpose = 0)
        : text(std::move(text))
        , selection { caret, caret }
        , m_purpose(purpose)
    {
    }

    std::optional<TextSelection> selected_text_range(bool) override { return TextSelection { selection, reversed }; }
    std::optional<TextRange> marked_text_range() override { return std::nullopt; }
    std::optional<std::string> text_for_range(TextRange range, TextRange& adjusted) override
    {
        // Callers may ask for more than there is. The clamp keeps substr from throwing on a start
        // past the end, and `adjusted` tells which range the returned text really covers.
        adjusted = { std::min(range.start, text.size()), std::min(range.end, text.size()) };
        std::u16string part = text.substr(adjusted.start, adjusted.end - adjusted.start);
        return to_utf8(part);
    }
    void replace_text_in_range(std::optional<TextRange> range, std::string const& inserted) override
    {
        // Only deletions and ASCII arrive here.
        auto at = range.value_or(selection);
        // Widens byte by byte, which is right for ASCII only: an accented letter would arrive as
        // two units.
        std::u16string units(inserted.begin(), inserted.end());
        text.replace(at.start, at.end - at.start, units);
        selection = { at.start + units.size(), at.start + units.size() };
    }
    void replace_and_mark_text_in_range(std::optional<TextRange>, std::string const&, std::optional<TextRange>) override { }
    void unmark_text() override { }
    std::optional<LogicalBounds> bounds_for_range(TextRange) override { return std::nullopt; }
    std::optional<LogicalBounds> ime_cursor_bounds() override { return std::nullopt; }
    std::uint8_t purpose() const override { return m_purpose; }

    std::u16string text;
    TextRange selection;
    bool reversed = false;

private:
    std::uint8_t m_purpose;
};

TEST(WaylandTextInput, DeletesAroundTheCaretByTheBytesOfTheFieldsOwnText)
{
    struct Case {
        char const* what;
        std::u16string text;
        std::size_t caret;
        TextInputEvents events;
        std::u16string after;
    };
    // Byte counts become whole characters, so no surrogate pair is ever split. In the first row 4
    // bytes are the emoji's 2 units and the caret goes from 3 to 1. A count that ends inside a
    // character rounds towards the start of the text: 2 of an emoji's 4 bytes remove it before the
    // caret and spare it after.
    for (auto const& c : std::initializer_list<Case> {
             { "four bytes before the caret are one emoji", u"\u00e9\U0001F600", 3, { .delete_before = 4 }, u"\u00e9" },
             { "two bytes before the caret are one accented letter", u"x\u00e9", 2, { .delete_before = 2 }, u"x" },
             { "bytes after the caret", u"a\u65e5\u672cb", 1, { .delete_after = 3 }, u"a\u672cb" },
             { "a count inside a character before takes it whole", u"a\U0001F600", 3, { .delete_before = 2 }, u"a" },
             { "a count inside a character after leaves it", u"a\U0001F600", 1, { .delete_after = 2 }, u"a\U0001F600" },
             { "past the start stops there", u"\u00e9", 1, { .delete_before = 9 }, u"" },
         }) {
        Utf16Field field(c.text, c.caret);
        apply_text_input(c.events, field);
        EXPECT_EQ(field.text, c.after) << c.what;
    }
}

TEST(WaylandTextInput, TellsTheTextAroundTheCaretInBytesButNoneOfASecretField)
{
    // The caret at unit 3 follows the accented letter and the emoji, 2 + 4 = 6 bytes. With nothing
    // selected, both offsets are the same.
    Utf16Field field(u"\u00e9\U0001F600ab", 3);
    EXPECT_EQ(surrounding_text(field), (Surrounding { "\u00e9\U0001F600ab", 6, 6 }));
    field.selection = { 1, 4 };
    // A reversed selection has its caret at the start. Units 1 and 4 are bytes 2 and 2 + 4 + 1 =
    // 7, so the caret's offset is 2 and the other end's is 7.
    field.reversed = true;
    EXPECT_EQ(surrounding_text(field), (Surrounding { "\u00e9\U0001F600ab", 2, 7 }));

    // A long text is cut to the caret's neighbourhood, within the request's bound.
    Utf16Field long_field(std::u16string(3000, u'\u65e5'), 1500);
    auto around = surrounding_text(long_field);
    ASSERT_TRUE(around);
    EXPECT_LE(around->text.size(), 4000u);
    // The whole text is 9000 bytes with the caret at byte 4500. An offset of 1500 means the
    // excerpt starts 500 characters of 3 bytes before the caret, and the offset counts from the
    // excerpt's start.
    EXPECT_EQ(around->cursor, 1500u);

    // The third argument is the purpose that makes this field a secret one; the fields above keep
    // the default 0. The answer has to be no text at all, not an empty one.
    Utf16Field secret(u"hunter2", 7, 8);
    EXPECT_EQ(surrounding_text(secret), std::nullopt);
}

}

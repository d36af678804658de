/*
 * Checks the prefix search by table, then drives a selectable list in a test window with keys,
 * clicks, typing and the wheel. ListState plays the host: the tree is built from its rows and
 * selection, and the list's callbacks write changes back for the next build. Drawing fills a map
 * of row places, which the clicks, the ring lookup and the scroll checks read, so a row must have
 * been drawn before a test can click it. LongList adds the arithmetic that says where each of a
 * thousand rows belongs at a given scroll offset.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/lists/select.h"
#include "components/primitives/focus.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"

namespace ulvo_ivra_component::lists::select {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;
using Keys = std::vector<std::string>;

// The log target whose records the tests count and compare, to show that a change or an activation
// is logged as well as reported.
constexpr char const* TARGET = "ulvo_ivra_component::lists::select";

TEST(TypeaheadSearch, FindsTheNextEnabledRowByLowerCasedPrefix)
{
    struct Case {
        std::vector<char const*> labels;
        std::vector<bool> disabled;
        std::size_t start;
        char const* typed;
        std::optional<std::size_t> found;
    };
    // One typed letter steps past the start row: "a" from Apple at 0 finds avocado at 2, and from
    // 2 it wraps round to 0. A longer prefix tries the start row first, so "av" from 2 stays on 2.
    // A disabled row is no match: "b" finds nothing once Banana is disabled.
    for (auto const& [labels, disabled, start, typed, found] : std::initializer_list<Case> {
             { { "Apple", "Banana", "avocado" }, {}, 0, "a", 2 },
             { { "Apple", "Banana", "avocado" }, {}, 2, "a", 0 },
             { { "Apple", "Banana", "avocado" }, {}, 0, "av", 2 },
             { { "Apple", "Banana", "avocado" }, {}, 2, "av", 2 },
             { { "Apple", "Banana", "avocado" }, {}, 0, "B", 1 },
             { { "Apple", "Banana", "avocado" }, { false, true, false }, 0, "b", std::nullopt },
             { { "Apple", "Banana", "avocado" }, {}, 0, "x", std::nullopt },
             { { "ÉCOLE", "Eagle" }, {}, 1, "é", 0 },
             { { "İstanbul", "Izmir" }, {}, 1, "i̇s", 0 },
             { { "محمد", "مريم", "علي" }, {}, 0, "م", 1 },
             { { "محمد", "مريم", "علي" }, {}, 0, "مح", 0 },
             { { "北京", "北海", "上海" }, {}, 2, "北", 0 },
             { { "北京", "北海", "上海" }, {}, 0, "北海", 1 },
         }) {
        // Labels and typed text both go through lower_case before the search, so "B" meets
        // "banana" and the accented and dotted capitals meet their lower-case forms.
        std::vector<std::string> lowered;
        for (auto label : labels)
            lowered.push_back(lower_case(label));
        // An empty flag column in the table stands for all rows enabled and is widened here to one
        // flag per label.
        std::vector<bool> flags = disabled.empty() ? std::vector<bool>(labels.size(), false) : disabled;
        EXPECT_EQ(typeahead_search(lowered, flags, start, lower_case(typed)), found) << typed << " from " << start;
    }
}

// The key is what selections, changes and activations report; the label is what typing is matched
// against.
struct Row {
    std::string key;
    std::string label;
    bool disabled = false;
};

// Keys are the row indexes as text, so a selection of "4" can be read as row 4.
std::vector<Row> numbered(std::size_t count)
{
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ std::to_string(i), "Row " + std::to_string(i) });
    return rows;
}

// A list 200 px high at the window's top left beside a focusable box, in a root focus scope. The
// host echoes every change unless told not to; each row's leading box reports where it was drawn.
struct ListState {
    std::vector<Row> rows;
    Keys selected;
    bool multiple = false;
    bool echo = true;
    // One entry per call of on_change, in order, each the whole new selection and not a
    // difference.
    std::vector<Keys> changes;
    Keys activated;
    // Where each row's mark stood in the last draw. It is emptied at every build of the tree, so a
    // missing key means that the row was not drawn.
    std::map<std::string, ivra::Bounds<ivra::Pixels>> drawn;
    // Both handles are optional because they can be made only from an App, which the first build
    // of the tree supplies.
    std::optional<ivra::FocusHandle> scope;
    std::optional<ivra::FocusHandle> other;
    // Runs inside on_change, after the echo, so a test can alter the rows between a change and the
    // next draw.
    std::function<void()> on_change_hook;
};

// ListState stands first among the bases because bases are built in that order: the rows and
// selection must exist before ComponentFixture receives the tree builder that reads them.
struct ListFixture : ListState, ComponentFixture {
    explicit ListFixture(std::vector<Row> initial, Keys initial_selection = {}, bool many = false)
        : ListState { std::move(initial), std::move(initial_selection), many, true, {}, {}, {}, {}, {}, {} }
        , ComponentFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        update([](App& app) { primitives::focus::bind_focus_keys(app); });
        // The scope is made by the first build of the tree, so dereferencing it here relies on one
        // having run already.
        with_window([this](Window& window, App& app) { window.focus(*scope, app); });
        redraw();
        logs("");
    }
    ivra::elements::div::Div tree(Window&, App& app)
    {
        // Made once and kept, since new handles at every build would lose the focus between
        // frames. The second is a Tab stop, which gives Tab somewhere to go when it leaves the
        // list.
        if (!scope) {
            scope = app.new_focus_handle();
            other = app.new_focus_handle().tab_stop(true);
        }
        drawn.clear();
        auto list = SelectableList(ElementId::name(SharedString::from_static("fruit")))
                        .base(div().style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::pixels(240), ivra::Length::pixels(200) }; }))
                        .label(SharedString::from_static("Fruit"))
                        .multiple(multiple)
                        .on_change(std::make_shared<std::function<void(std::vector<SharedString> const&, Window&, App&)> const>(
                            [this](std::vector<SharedString> const& keys, Window&, App&) {
                                Keys plain(keys.begin(), keys.end());
                                changes.push_back(plain);
                                // With the echo the next build hands the list its own change back,
                                // as a host that accepts it would; without it the list gets the
                                // old selection again.
                                if (echo)
                                    selected = plain;
                                if (on_change_hook)
                                    on_change_hook();
                            }))
                        .on_activate(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>(
                            [this](SharedString const& key, Window&, App&) { activated.push_back(key.to_string()); }));
        std::vector<SharedString> host(selected.begin(), selected.end());
        list = SelectableList(std::move(list).selected(std::move(host)));
        for (auto const& row : rows) {
            // The key is copied into the callback, which runs when the mark is drawn, after this
            // loop and its row reference are gone.
            auto mark = ivra::elements::canvas::canvas([this, key = row.key](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) { drawn[key] = bounds; }, nullptr);
            mark.style().size = { ivra::Length::pixels(8), ivra::Length::pixels(8) };
            list = SelectableList(std::move(list).item(SharedString(row.key),
                item::ListItem(ElementId::name(SharedString("row-" + row.key)), SharedString(row.label)).disabled(row.disabled).leading(ivra::ElementBox::make(std::move(mark)))));
        }
        // The scope holds the list first and the box second, so Tab goes from list to box and
        // shift-tab back. The box starts at x 300, clear of the 240 px wide list, and takes none
        // of its clicks.
        auto page = primitives::focus::FocusScope(*scope)
                        .root()
                        .child(ivra::into_element(std::move(list)))
                        .child(ivra::ElementBox::make(ivra::testing::at(300, 10, 20, 20).track_focus(*other)));
        page = decltype(page)(std::move(page).style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::pixels(400), ivra::Length::pixels(300) }; }));
        return div().child(ivra::into_element(std::move(page)));
    }
    // A point to click in the row, not the middle of its width: 4 px down is the middle of the 8
    // px mark, and 20 px across lies beyond the mark but still in the row. A row that was not
    // drawn makes at() throw.
    std::pair<float, float> centre(std::string const& key)
    {
        auto b = drawn.at(key);
        return { b.origin.x.value + 20, b.origin.y.value + 4 };
    }
    // Moves the pointer there first, so that the row is hovered when the button goes down. The
    // count travels in the events, so a double click takes two calls, with counts 1 and 2.
    void click(std::string const& key, ivra::Modifiers modifiers = {}, std::uint64_t count = 1)
    {
        auto [x, y] = centre(key);
        move(x, y);
        send(ivra::MouseDownEvent { { ivra::px(x), ivra::px(y) }, count, ivra::MouseButton::Left, modifiers, false });
        send(ivra::MouseUpEvent { { ivra::px(x), ivra::px(y) }, count, ivra::MouseButton::Left, modifiers });
    }
    // The row the keyboard cursor's ring is drawn on, found by the rows' reported places.
    std::optional<std::string> ring()
    {
        for (auto const& quad : scene().quads()) {
            if (quad.border_color != theme().palette.focus || quad.border_widths.top != 1)
                continue;
            float middle = quad.bounds.origin.y + quad.bounds.size.height / 2;
            // The mark is centred in its row, so its middle, 4 px below its top, should meet the
            // ring's middle; 2 px of slack allows for rounding and is far less than the distance
            // between rows. A ring that fits no drawn row gives no result.
            for (auto const& [key, b] : drawn)
                if (std::abs(b.origin.y.value + 4 - middle) < 2)
                    return key;
        }
        return std::nullopt;
    }
    // One Tab from the root scope reaches the list, so this belongs before any other move of the
    // focus. A click focuses the list by itself.
    void focus_list() { press("tab"); }
};

ivra::Modifiers shift()
{
    ivra::Modifiers m;
    m.shift = true;
    return m;
}
ivra::Modifiers control()
{
    ivra::Modifiers m;
    m.control = true;
    return m;
}

// a Alpha, b Bravo (disabled), c Charlie, d Delta, e Echo, f Foxtrot (disabled).
std::vector<Row> phonetic()
{
    return { { "a", "Alpha" }, { "b", "Bravo", true }, { "c", "Charlie" }, { "d", "Delta" }, { "e", "Echo" }, { "f", "Foxtrot", true } };
}

TEST(SelectableList, KeysMoveExtendToggleAndSelectAllPastDisabledRows)
{
    struct Case {
        char const* name;
        bool multiple;
        Keys selected;
        std::vector<char const*> keys;
        Keys after;
        std::size_t changes;
    };
    // With Bravo disabled, shift-down from a gives a and c, and the second one a, c and d: two
    // changes. In the last case home first replaces d with a, then space takes a out again, which
    // leaves nothing selected after two changes. Select-all adds the enabled rows but keeps a
    // disabled row that the host had selected.
    for (auto const& c : std::initializer_list<Case> {
             { "down skips the disabled row", false, { "a" }, { "down" }, { "c" }, 1 },
             { "shift moves a single selection", false, { "a" }, { "shift-down" }, { "c" }, 1 },
             { "up", false, { "c" }, { "up" }, { "a" }, 1 },
             { "up on the first enabled row changes nothing", false, { "a" }, { "up" }, { "a" }, 0 },
             { "down on the last enabled row changes nothing", false, { "e" }, { "down" }, { "e" }, 0 },
             { "end stops at the last enabled row", false, { "a" }, { "end" }, { "e" }, 1 },
             { "home", false, { "e" }, { "home" }, { "a" }, 1 },
             { "select-all does nothing in a single list", false, { "a" }, { "ctrl-a" }, { "a" }, 0 },
             { "shift extends from the anchor", true, { "a" }, { "shift-down", "shift-down" }, { "a", "c", "d" }, 2 },
             { "shift-home extends back past a disabled row", true, { "e" }, { "shift-home" }, { "a", "c", "d", "e" }, 1 },
             { "select-all leaves the disabled rows out", true, { "a" }, { "ctrl-a" }, { "a", "c", "d", "e" }, 1 },
             { "select-all keeps a selected disabled row", true, { "b", "d" }, { "ctrl-a" }, { "a", "b", "c", "d", "e" }, 1 },
             { "space toggles the cursor row", true, { "a", "d" }, { "space" }, { "d" }, 1 },
             { "space toggles the row home moved to", true, { "d" }, { "home", "space" }, {}, 2 },
         }) {
        ListFixture fx(phonetic(), c.selected, c.multiple);
        fx.focus_list();
        for (auto key : c.keys) {
            auto result = fx.key_down(key);
            // The list takes a key even when it has nowhere to go: up on the first enabled row
            // makes no change, yet it must not travel on.
            EXPECT_FALSE(result.propagate) << c.name << ": " << key << " is taken";
            fx.key_up(key);
        }
        EXPECT_EQ(fx.selected, c.after) << c.name;
        EXPECT_EQ(fx.changes.size(), c.changes) << c.name;
        EXPECT_EQ(ComponentFixture::logs(TARGET).size(), c.changes) << c.name << ": one record per change";
    }
}

TEST(SelectableList, ClicksSelectExtendFromTheAnchorAndToggle)
{
    ListFixture fx(numbered(8), {}, true);
    fx.click("1");
    EXPECT_EQ(fx.selected, (Keys { "1" }));
    fx.click("4", shift());
    EXPECT_EQ(fx.selected, (Keys { "1", "2", "3", "4" }));
    // The cursor is on 4 and the anchor on 1, so moving up to 3 shrinks the range to 1 to 3. Had
    // the shift-click moved the anchor, the range would now be 3 and 4.
    fx.press("shift-up");
    EXPECT_EQ(fx.selected, (Keys { "1", "2", "3" })) << "the anchor stays on the first click";
    fx.click("5", control());
    EXPECT_EQ(fx.selected, (Keys { "1", "2", "3", "5" }));
    fx.click("2", control());
    EXPECT_EQ(fx.selected, (Keys { "1", "3", "5" }));
    EXPECT_EQ(ComponentFixture::logs(TARGET).back(), "INFO selectable list Name(\"fruit\"): [\"1\", \"3\", \"5\"]");
    // The last click took row 2 out of the selection, so the ring shows that the cursor follows
    // the click and not the selection.
    EXPECT_EQ(fx.ring(), "2") << "the click focused the list and put the cursor on its row";
}

TEST(SelectableList, ADisabledRowTakesNoClick)
{
    ListFixture fx(phonetic(), { "a" }, true);
    fx.click("b");
    EXPECT_TRUE(fx.changes.empty());
    // click() leaves the pointer on the row, so the cursor style read here is the one for hovering
    // it.
    EXPECT_EQ(fx.app.platform->cursor_style(), ivra::CursorStyle::Arrow);
    fx.click("c");
    EXPECT_EQ(fx.app.platform->cursor_style(), ivra::CursorStyle::PointingHand);
}

TEST(SelectableList, TypingFindsRowsByPrefixRefinesWithinAPauseAndStepsAfterOne)
{
    ListFixture fx({ { "apple", "Apple" }, { "banana", "Banana" }, { "avocado", "avocado" }, { "beijing", "北京" }, { "beihai", "北海" } }, { "apple" });
    fx.focus_list();
    fx.press("a");
    EXPECT_EQ(fx.selected, (Keys { "avocado" }));
    fx.wait(1s);
    fx.press("a");
    EXPECT_EQ(fx.selected, (Keys { "apple" })) << "after a pause the same letter wraps round to the next row with it";
    fx.wait(1s);
    // From apple the lone "a" steps to avocado. The "v" 800 ms later makes the prefix "av", which
    // may match the row it starts on, so the selection stays; a fresh search for "v" would find no
    // row.
    fx.press("a");
    fx.wait(800ms);
    fx.press("v");
    EXPECT_EQ(fx.selected, (Keys { "avocado" })) << "800 ms still refines";
    fx.wait(1s);
    // Sends a capital letter, which still finds Banana because case is ignored.
    fx.press("shift-b");
    EXPECT_EQ(fx.selected, (Keys { "banana" }));
    fx.wait(1s);
    auto result = fx.key_down("z");
    EXPECT_TRUE(result.propagate) << "a letter no row starts with goes on";
    fx.key_up("z");
    fx.wait(1s);
    // These events are built by hand to carry the characters as produced text. The second follows
    // without a pause, so the two make one prefix, 北海, which passes over Beijing and ends on the
    // row keyed beihai.
    fx.send(ivra::KeyDownEvent { ivra::Keystroke { {}, "北", std::string("北") }, false, false });
    fx.send(ivra::KeyDownEvent { ivra::Keystroke { {}, "海", std::string("海") }, false, false });
    EXPECT_EQ(fx.selected, (Keys { "beihai" }));
}

TEST(SelectableList, AnEchoKeepsTheCursorAndAnOutsideChangeMovesIt)
{
    ListFixture fx(numbered(6), {}, true);
    fx.focus_list();
    // With nothing selected the cursor starts on row 0, so two downs reach 2, and shift-down
    // extends from there to 3.
    fx.press("down");
    fx.press("down");
    fx.press("shift-down");
    EXPECT_EQ(fx.selected, (Keys { "2", "3" }));
    EXPECT_EQ(fx.ring(), "3") << "the host's echo of the list's own change leaves the cursor";
    // The host names 5 before 1, but first means first in row order, so the cursor goes to 1. The
    // next shift-down then selects 1 and 2 and drops 5.
    fx.selected = { "5", "1" };
    fx.redraw();
    EXPECT_EQ(fx.ring(), "1") << "the host's own change puts it on the first selected row";
    fx.press("shift-down");
    EXPECT_EQ(fx.selected, (Keys { "1", "2" })) << "and the anchor with it";
}

TEST(SelectableList, EnterActivatesOnKeyUpOnlyWhenPressedUnmodifiedOnTheList)
{
    ListFixture fx(phonetic(), { "c" });
    fx.focus_list();
    EXPECT_FALSE(fx.key_down("enter").propagate);
    EXPECT_TRUE(fx.activated.empty()) << "nothing on the way down";
    EXPECT_FALSE(fx.key_up("enter").propagate);
    EXPECT_EQ(fx.activated, (Keys { "c" }));
    EXPECT_EQ(ComponentFixture::logs(TARGET), (std::vector<std::string> { "INFO selectable list Name(\"fruit\"): activated c" }));
    for (auto chord : { "ctrl-enter", "shift-enter" }) {
        fx.key_down(chord);
        // The modifier is already up when enter is released, so the refusal has to come from how
        // the key was pressed.
        EXPECT_TRUE(fx.key_up("enter").propagate) << chord;
    }
    fx.press("tab");
    // Pressed on the box beside the list and released after shift-tab has brought the focus back,
    // so the list sees a release whose press it never had.
    fx.key_down("enter");
    fx.press("shift-tab");
    EXPECT_TRUE(fx.key_up("enter").propagate) << "pressed elsewhere";
    EXPECT_EQ(fx.activated, (Keys { "c" }));
}

TEST(SelectableList, ADoubleClickSelectsThenActivates)
{
    ListFixture fx(phonetic(), {});
    fx.click("d", {}, 1);
    fx.click("d", {}, 2);
    EXPECT_EQ(fx.selected, (Keys { "d" }));
    EXPECT_EQ(fx.activated, (Keys { "d" }));
    auto lines = ComponentFixture::logs(TARGET);
    // Stops the test on a wrong count, since the next check indexes the third record; the
    // activation has to come last.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "INFO selectable list Name(\"fruit\"): activated d");
    fx.click("f", {}, 2);
    EXPECT_EQ(fx.activated, (Keys { "d" })) << "a disabled row";
}

TEST(SelectableList, AnEmptyListPassesEveryKeyOn)
{
    ListFixture fx({}, {});
    fx.focus_list();
    // Lists with rows take these keys even at their ends; with no rows there is nothing to move
    // to, select or activate, so both press and release go on.
    for (auto key : { "down", "up", "home", "end", "space", "enter", "ctrl-a", "a" }) {
        EXPECT_TRUE(fx.key_down(key).propagate) << key;
        EXPECT_TRUE(fx.key_up(key).propagate) << key;
    }
    EXPECT_TRUE(fx.changes.empty());
}

TEST(SelectableList, RowsRemovedUnderTheCursorClampItAndTheScroll)
{
    ListFixture fx(numbered(500), {});
    fx.focus_list();
    fx.press("end");
    EXPECT_EQ(fx.selected, (Keys { "499" }));
    // Gives the middle of the row's mark, which is also the middle of the 32 px row. A last row
    // flush with the 200 px edge therefore has it at 200 - 16 = 184.
    auto bottom = [&](std::string const& key) { return fx.drawn.at(key).origin.y.value + 4; };
    fx.settles();
    ASSERT_TRUE(fx.drawn.contains("499"));
    EXPECT_NEAR(bottom("499"), 200 - 16, 2) << "scrolled to the end";
    // The cursor was on 499 and the last row is now 449, so the cursor and the scroll both have to
    // come back. The next up counts from the clamped place and gives 448.
    fx.rows.resize(450);
    fx.redraw();
    EXPECT_EQ(fx.ring(), "449");
    EXPECT_NEAR(bottom("449"), 200 - 16, 2) << "no blank space below the last row";
    fx.press("up");
    EXPECT_EQ(fx.selected, (Keys { "448" }));
}

// A thousand rows of 32 px and 2 px gaps in the 200 px list, labelled r0000 to r0999.
std::vector<Row> long_rows()
{
    std::vector<Row> rows;
    for (std::size_t i = 0; i < 1000; ++i)
        rows.push_back({ std::to_string(i), fmt::format("r{:04}", i) });
    return rows;
}

struct LongList : ListFixture {
    LongList()
        : ListFixture(long_rows(), {})
    {
        // Read before any scrolling, so it is the place of row 0's mark at offset 0, from which
        // the expected places of the others are counted.
        top = drawn.at("0").origin.y.value;
    }
    float top = 0;
    // A negative amount scrolls down, as with a wheel. The pointer is put over the list first, and
    // the scroll is left to settle before the rows' places are read.
    void scroll_by(float by)
    {
        move(100, 100);
        wheel(100, 100, 0, by);
        settles();
    }
    // Scrolled down by `offset`, each row stands where a full list puts it (34 px a row, its mark
    // 12 px below its top), and every row that reaches into the 200 px is drawn.
    void expect_rows_where_a_full_list_puts_them(float offset, std::string const& when)
    {
        // Without rows the loop below would check nothing and pass.
        ASSERT_FALSE(drawn.empty()) << when;
        for (auto const& [key, bounds] : drawn)
            EXPECT_NEAR(bounds.origin.y.value, top + float(std::stoul(key)) * 34 - offset, 0.5f) << when << ": row " << key;
        for (std::size_t row = 0; row < 1000; ++row) {
            float at = float(row) * 34 - offset;
            // Partly visible rows count. At offset 5 000 row 147 starts at -2 and row 152 at 168,
            // so 147 to 152 must be drawn; 146 ends at -4 and 153 starts at 202, so they may be
            // left out.
            if (at + 32 > 0 && at < 200) {
                EXPECT_TRUE(drawn.contains(std::to_string(row))) << when << ": row " << row << " in sight";
            }
        }
    }
};

TEST(SelectableList, ALongListDrawsEveryRowInSightWhereAFullListWouldPutIt)
{
    LongList fx;
    fx.expect_rows_where_a_full_list_puts_them(0, "at the top");
    // The full list's height less the list's: 1 000 rows and 999 gaps, 200 px shown.
    constexpr float END = 1000 * 34 - 2 - 200;
    // Each wheel starts from where the last one stopped: 5 000, then 5 003, then 5 003 - 1 234 = 3
    // 769. The two of 40 000 overshoot and must stop at END, which is 33 798, and at 0.
    for (auto [by, offset] : std::initializer_list<std::pair<float, float>> { { -5000, 5000 }, { -3, 5003 }, { 1234, 3769 }, { -40000, END }, { 40000, 0 }, { -17003, 17003 } }) {
        fx.scroll_by(by);
        fx.expect_rows_where_a_full_list_puts_them(offset, fmt::format("after a wheel of {}", by));
    }
    // 17 003 px down from the top: row 500 starts at 17 000, its mark 12 px lower, at 9 px.
    ASSERT_TRUE(fx.drawn.contains("500"));
    fx.click("501");
    EXPECT_EQ(fx.selected, (Keys { "501" })) << "a click reaches the row it lands on";
    EXPECT_EQ(fx.ring(), "501");

    // The screen reader has each row in sight with its place among all thousand.
    fx.platform_window().simulate_a11y_activation();
    fx.redraw();
    auto const& tree = fx.platform_window().a11y_updates().back();
    std::set<std::size_t> places;
    for (auto const& [id, node] : tree.nodes)
        if (node.role == ivra::a11y::Role::ListItem) {
            // The three fields are optional, so they are checked before the lines below read them.
            ASSERT_TRUE(node.label && node.position_in_set && node.size_of_set);
            EXPECT_EQ(*node.size_of_set, 1000u);
            // Places in the set count from 1 and rows from 0: row 501 has place 502 and the label
            // r0501.
            EXPECT_EQ(*node.label, fmt::format("r{:04}", *node.position_in_set - 1));
            places.insert(*node.position_in_set - 1);
        }
    for (auto const& [key, bounds] : fx.drawn)
        EXPECT_TRUE(places.contains(std::stoul(key))) << "row " << key << " in sight";
}

TEST(SelectableList, TheKeysAndTypingTakeALongListsCursorToRowsItHadNotBuilt)
{
    struct Step {
        std::vector<char const*> keys;
        char const* row;
        // Where the scroll brings it: to the list's bottom edge from below, to its top from above.
        float offset;
    };
    LongList fx;
    fx.focus_list();
    // The steps run on one list, each from where the last one left it. End needs 999 * 34 + 32 -
    // 200 = 33 798, the furthest scroll there is. Eight downs from 750 bring 758 to the bottom
    // edge at 25 604; twelve ups then pass the top of the view, so 746 lands on the top edge at 25
    // 364.
    for (auto const& step : std::initializer_list<Step> {
             { { "end" }, "999", 999 * 34 + 32 - 200 },
             { { "home" }, "0", 0 },
             { { "r", "0", "7", "5", "0" }, "750", 750 * 34 + 32 - 200 },
             { { "down", "down", "down", "down", "down", "down", "down", "down" }, "758", 758 * 34 + 32 - 200 },
             { { "up", "up", "up", "up", "up", "up", "up", "up", "up", "up", "up", "up" }, "746", 746 * 34 },
             { { "shift-end" }, "999", 999 * 34 + 32 - 200 },
         }) {
        for (auto key : step.keys)
            fx.press(key);
        fx.settles();
        std::string what = fmt::format("{} ending with {}", step.keys.size(), step.keys.back());
        EXPECT_EQ(fx.selected.front(), step.row) << what;
        EXPECT_EQ(fx.ring(), step.row) << what << ": the cursor's row is drawn, in sight";
        fx.expect_rows_where_a_full_list_puts_them(step.offset, what);
    }
    EXPECT_EQ(fx.selected.size(), 1u) << "a single list";
}

TEST(SelectableList, RowsTheHostDropsBetweenKeysClampTheCursor)
{
    ListFixture fx(numbered(10), {});
    fx.focus_list();
    // The host drops rows in its change callback, before the list draws again.
    fx.on_change_hook = [&] { fx.rows.resize(3); };
    // Sends each key straight to the window and asks for no frame, so that up arrives before the
    // shortened list has been drawn. End selected 9; clamped to the last of three rows that is 2,
    // and up gives 1.
    auto key = [&](char const* text) { fx.platform_window().simulate_input(ivra::KeyDownEvent { ivra::Keystroke::parse(text)->with_produced_text(), false, false }); };
    key("end");
    key("up");
    EXPECT_EQ(fx.changes, (std::vector<Keys> { { "9" }, { "1" } })) << "up goes from the cursor clamped to the new last row";
    fx.on_change_hook = nullptr;
    fx.frame();
    EXPECT_EQ(fx.ring(), "1");
}

TEST(SelectableList, RepeatedKeysWarnOnceAndTheFirstRowKeepsTheKey)
{
    ListFixture fx({ { "x", "First" }, { "y", "Second" } }, {});
    // Added after the fixture is set up, so the warning falls within the test. The two redraws
    // that follow must give one record, not one a frame.
    fx.rows.push_back({ "x", "Again" });
    fx.redraw();
    fx.redraw();
    auto lines = ComponentFixture::logs(TARGET);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARN selectable list Name(\"fruit\"): 1 rows repeat a key; the first row with a key keeps it");
    fx.focus_list();
    fx.press("end");
    EXPECT_EQ(fx.selected, (Keys { "y" })) << "the repeated row is not drawn";
}

}
}

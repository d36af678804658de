/*
 * Checks the menu's state and the pointer aim without drawing a menu: keys, activation and
 * hovering are passed straight to `Open` and `aim`. Most cases start from `sample`, open it
 * through the fixture's `start`, and compare the open path as text. Since no panel is drawn, a
 * test that needs the place of a submenu writes the bounds into the state itself. Delays pass only
 * through `advance`, so both sides of a limit can be checked to the millisecond.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/menus/menu.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::menus {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::SharedString;
using ivra::Window;
using menu::HoverTarget;
using menu::Open;
using model::Items;
using model::MenuItem;
using testing::ComponentFixture;

ivra::Bounds<ivra::Pixels> bounds(float x, float y, float w, float h)
{
    return { { ivra::px(x), ivra::px(y) }, { ivra::px(w), ivra::px(h) } };
}

ivra::Point<ivra::Pixels> point(float x, float y)
{
    return { ivra::px(x), ivra::px(y) };
}

MenuItem row(char const* label)
{
    return MenuItem::make_row(SharedString(label));
}

// Has an icon because a step is drawn as an icon button, and drawing one without an icon aborts.
MenuItem step(char const* label, bool disabled = false)
{
    return row(label).icon(1).disabled(disabled);
}

// Rows of every kind: 0 heading, 1 "New", 2 separator, 3 disabled, 4 stepped without an enabled
// step, 5 stepped with steps 1 and 2 enabled, 6 "Zoom" with a submenu, 7 "Quit".
menu::Model sample(std::vector<std::string>* ran = nullptr)
{
    // The callbacks keep the pointer and not the list, so the list passed in has to outlive the
    // model. With null the rows can still be activated and record nothing.
    auto note = [ran](char const* what) {
        return std::make_shared<std::function<void(Window&, App&)> const>([ran, what](Window&, App&) {
            if (ran)
                ran->push_back(what);
        });
    };
    Items items;
    items.push_back(MenuItem::heading(SharedString("File")));
    items.push_back(row("New").shortcut("secondary-n").on_activate(note("new")));
    items.push_back(MenuItem::separator());
    items.push_back(row("Gone").disabled(true));
    items.push_back(MenuItem::stepped({ step("Off", true), step("Out", true) }));
    items.push_back(MenuItem::stepped({ step("Cut", true), step("Copy"), step("Paste") }));
    items.push_back(row("Zoom").submenu({ MenuItem::separator(), row("In").on_activate(note("in")), row("Out").checked(true) }));
    items.push_back(row("Quit").on_activate(note("quit")));
    return std::make_shared<Items const>(std::move(items));
}

// Holds one `Open` entity that is opened again and again by `start`, and the close function that
// goes with it. The component it draws is an empty div.
struct MenuState : ::testing::Test, ComponentFixture {
    MenuState()
        : ComponentFixture([](Window&, App&) { return ivra::elements::div::div(); })
    {
        open = update([](App& app) { return app.new_entity<Open>([](auto&) { return Open {}; }); });
        // The close function is made for this entity, so the entity has to exist first. The id
        // "ctx" shows up in the log line for closing.
        closer = menu::close_menu(ivra::ElementId::name(SharedString("ctx")), *open);
    }
    Open const& state()
    {
        // The explicit return type hands out a reference; without it the lambda would return a
        // copy of the whole state.
        return update([this](App& app) -> Open const& { return app.read(*open); });
    }
    // Each level as "row:step" or "-" for no highlight.
    std::string path()
    {
        std::string out;
        for (auto const& level : state().path)
            out += (out.empty() ? "" : " ") + (level.highlight ? std::to_string(*level.highlight) + ":" + std::to_string(level.step) : std::string("-"));
        return out;
    }
    // Answers whether the menu took the key. It goes round the listeners, so "enter" acts at once
    // here, with no release to wait for.
    bool key(menu::Model const& model, std::string const& name)
    {
        return with_window([&](Window& window, App& app) { return Open::handle_key(*open, *model, name, closer, window, app); });
    }
    void start(menu::Model const& model, bool highlight_first = false)
    {
        update([&](App& app) { Open::open(*open, *model, menu::Placement::at_point(point(10, 10)), highlight_first, app); });
    }
    // Moves the pointer to (x, y) over `target` and runs the work that is ready. An opening or a
    // switch that waits on a delay stays pending until `advance`.
    void hover(menu::Model const& model, HoverTarget target, bool submenu, float x, float y)
    {
        update([&](App& app) { aim::hover_row(*open, model, target, submenu, point(x, y), app); });
        app.dispatcher->run_until_parked();
    }

    std::optional<ivra::Entity<Open>> open;
    menu::CloseFn closer;
};

TEST(MenuWrapSearch, SkipsWhatCannotBeHighlightedAndWrapsOnce)
{
    auto model = sample();
    struct Case {
        std::ptrdiff_t start;
        int direction;
        std::optional<std::size_t> found;
    };
    // The search begins one past `start` in the given direction, so -1 looks from row 0 and 8, the
    // number of rows, looks backwards from row 7. From 1 forwards it passes the separator, the
    // disabled row and the stepped row with no enabled step, and stops at 5. From 7 forwards it
    // wraps, passes the heading and stops at 1.
    for (auto [start, direction, found] : std::initializer_list<Case> {
             { -1, 1, 1 }, { 1, 1, 5 }, { 5, 1, 6 }, { 7, 1, 1 }, { 8, -1, 7 }, { 1, -1, 7 }, { 5, -1, 1 }, { 6, -1, 5 } })
        EXPECT_EQ(menu::wrap_search(*model, start, direction), found) << start << " " << direction;
    // With no row to land on the search has to end after one round instead of going on for ever;
    // an empty list has nothing to visit at all.
    Items dead { MenuItem::separator(), row("a").disabled(true), MenuItem::heading(SharedString("h")) };
    EXPECT_EQ(menu::wrap_search(dead, -1, 1), std::nullopt);
    EXPECT_EQ(menu::wrap_search(Items {}, -1, 1), std::nullopt);
}

TEST_F(MenuState, KeysWalkRowsStepsAndLevels)
{
    auto model = sample();
    start(model);
    EXPECT_EQ(path(), "-");
    struct Case {
        char const* key;
        bool handled;
        char const* path;
    };
    // Each case starts from the path the one before it left, so their order matters. Up with no
    // highlight takes the last row, 7, and Down from there wraps to 1. Row 5 is entered at step 1,
    // since its step 0 is disabled, and Right from step 2 passes step 0 and comes back to 1. The
    // submenu of row 6 opens on its row 1, as its row 0 is a separator. Escape closes only the
    // deepest level.
    for (auto [name, handled, after] : std::initializer_list<Case> {
             { "enter", false, "-" },
             { "right", false, "-" },
             { "up", true, "7:0" },
             { "down", true, "1:0" },
             { "down", true, "5:1" },
             { "right", true, "5:2" },
             { "right", true, "5:1" },
             { "left", true, "5:2" },
             { "down", true, "6:0" },
             { "left", false, "6:0" },
             { "right", true, "6:0 1:0" },
             { "down", true, "6:0 2:0" },
             { "down", true, "6:0 1:0" },
             { "left", true, "6:0" },
             { "enter", true, "6:0 1:0" },
             { "escape", true, "6:0" },
             { "x", false, "6:0" },
             { "down", true, "7:0" },
             { "down", true, "1:0" },
         }) {
        EXPECT_EQ(key(model, name), handled) << name;
        EXPECT_EQ(path(), after) << name;
    }
    EXPECT_TRUE(state().is_open());
    // At the root level Escape closes the menu itself. The path is empty then, and a closed menu
    // takes no keys.
    EXPECT_TRUE(key(model, "escape"));
    EXPECT_FALSE(state().is_open());
    EXPECT_EQ(path(), "");
    EXPECT_FALSE(key(model, "down"));
}

TEST_F(MenuState, AllDisabledMenuHandlesArrowsAndHighlightsNothing)
{
    auto model = std::make_shared<Items const>(Items { row("a").disabled(true), MenuItem::separator() });
    // Asks for the first row to be highlighted, which leaves the highlight empty as there is none
    // to take. The arrows still count as handled, so they go no further.
    start(model, true);
    EXPECT_EQ(path(), "-");
    EXPECT_TRUE(key(model, "down"));
    EXPECT_TRUE(key(model, "up"));
    EXPECT_EQ(path(), "-");
}

TEST_F(MenuState, ActivationClosesTheMenuBeforeTheRowRuns)
{
    std::vector<std::string> ran;
    // The row reports the menu's state at the moment it runs, which is how the order of closing
    // and running becomes visible.
    auto model = std::make_shared<Items const>(Items { row("Quit").on_activate(std::make_shared<std::function<void(Window&, App&)> const>(
        [this, &ran](Window&, App& app) { ran.push_back(app.read(*open).is_open() ? "ran open" : "ran closed"); })) });
    start(model, true);
    // Takes the lines logged so far, so the comparison below sees only those of the activation.
    logs("ulvo_ivra_component::menus::menu");
    EXPECT_TRUE(key(model, "enter"));
    EXPECT_EQ(ran, std::vector<std::string> { "ran closed" });
    EXPECT_EQ(logs("ulvo_ivra_component::menus::menu"), (std::vector<std::string> { "INFO menu: Quit", "INFO menu Name(\"ctx\"): closed" }));
}

TEST_F(MenuState, ActivatingASubmenuRowOpensItAtItsFirstRowAndAStalePressIsDropped)
{
    auto model = sample();
    start(model);
    with_window([&](Window& window, App& app) { Open::activate(*open, *model, 0, 6, 0, closer, window, app); });
    EXPECT_EQ(path(), "6:0 1:0");
    // The level keeps the label of its highlighted row. `revalidated` compares it with the model
    // to notice that another row has taken the same index.
    EXPECT_EQ(state().path[1].label, SharedString("In"));
    // The submenu has rows 0 to 2, so row 9 names nothing, and row 3 of the root below is
    // disabled. Neither press may change the path or close the menu.
    with_window([&](Window& window, App& app) { Open::activate(*open, *model, 1, 9, 0, closer, window, app); });
    with_window([&](Window& window, App& app) { Open::activate(*open, *model, 0, 3, 0, closer, window, app); });
    EXPECT_EQ(path(), "6:0 1:0");
    EXPECT_TRUE(state().is_open());
}

TEST_F(MenuState, EqualAnchorsNotifyOnce)
{
    int notified = 0;
    auto watch = update([&](App& app) {
        return app.observe(open->entity_id(), [&](App&) {
            ++notified;
            return true;
        });
    });
    update([&](App& app) {
        // The second call sets what is already there. Drawing reports bounds again and again, so
        // equal ones must not count as a change.
        Open::set_anchor(*open, bounds(1, 2, 3, 4), app);
        Open::set_anchor(*open, bounds(1, 2, 3, 4), app);
    });
    app.dispatcher->run_until_parked();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(state().anchor, bounds(1, 2, 3, 4));
}

TEST(MenuAim, TriangleTowardsTheNearEdgeIncludesItsEdges)
{
    auto right = bounds(100, 0, 50, 100);
    auto left = bounds(0, 0, 50, 100);
    struct Case {
        ivra::Bounds<ivra::Pixels> panel;
        ivra::Point<ivra::Pixels> from, to;
        bool inside;
    };
    // From (50, 50) the triangle spreads to the corners (100, 0) and (100, 100) of the right
    // panel. Halfway, at x 75, it spans y 25 to 75, so both of these are inside and 80 is not. At
    // x 60 it spans only 40 to 60, which leaves out (60, 10), and x 40 leads away from the panel.
    // For the left panel the near edge is its right one, at x 50.
    for (auto [panel, from, to, inside] : std::initializer_list<Case> {
             { right, point(50, 50), point(80, 50), true },
             { right, point(50, 50), point(100, 0), true },
             { right, point(50, 50), point(75, 25), true },
             { right, point(50, 50), point(75, 75), true },
             { right, point(50, 50), point(75, 80), false },
             { right, point(50, 50), point(40, 50), false },
             { right, point(50, 50), point(60, 10), false },
             { left, point(100, 50), point(70, 50), true },
             { left, point(100, 50), point(50, 0), true },
             { left, point(100, 50), point(110, 50), false },
         })
        EXPECT_EQ(aim::inside_aim(from, to, panel), inside) << from.x.value << "," << from.y.value << " -> " << to.x.value << "," << to.y.value;
}

TEST_F(MenuState, ASubmenuOpensAfterThePointerRestsAndNotWhenItLeaves)
{
    auto model = sample();
    start(model);
    HoverTarget zoom { 0, 6, 0 };
    hover(model, zoom, true, 20, 160);
    EXPECT_EQ(path(), "6:0");
    // The delay is 150 ms, so nothing has opened after 149. A submenu opened by resting has no
    // highlight, "6:0 -", while one opened by a key or an activation starts on its first usable
    // row.
    advance(149ms);
    EXPECT_EQ(path(), "6:0");
    advance(1ms);
    EXPECT_EQ(path(), "6:0 -");

    start(model);
    hover(model, zoom, true, 20, 160);
    // Leaving drops the pending opening but not the highlight, so row 6 stays marked with no
    // submenu.
    update([&](App& app) { aim::hover_leave(*open, zoom, app); });
    advance(500ms);
    EXPECT_EQ(path(), "6:0");
    EXPECT_FALSE(state().pending_switch);
}

TEST_F(MenuState, AimingAtAnOpenSubmenuWaitsAndAStopOnASiblingSwitches)
{
    auto model = sample();
    start(model);
    HoverTarget zoom { 0, 6, 0 }, quit { 0, 7, 0 };
    update([&](App& app) {
        Open::highlight(*open, *model, 0, 6, 0, true, app);
        // Stands in for a drawn submenu: its near edge runs from (200, 150) to (200, 270). Seen
        // from (150, 160), the triangle at x 170 spans y 156 to 204, so the move to (170, 170)
        // below is inside it.
        app.update_entity(*open, [](Open& state, auto&) { state.path[1].panel_bounds = bounds(200, 150, 100, 120); });
    });
    // Gives the aim its starting point; the next movement is judged from here.
    hover(model, zoom, true, 150, 160);
    logs("ulvo_ivra_component::menus::aim");
    // Heading down-right across "Quit" towards the submenu.
    hover(model, quit, false, 170, 170);
    EXPECT_EQ(path(), "6:0 -");
    EXPECT_EQ(logs("ulvo_ivra_component::menus::aim"), std::vector<std::string> { "DEBUG menu: row 7 of level 0 waits on the aim" });
    // The wait on the aim is 300 ms, twice the opening delay. The switch to "Quit" comes on its
    // last millisecond and drops the submenu.
    advance(299ms);
    EXPECT_EQ(path(), "6:0 -");
    advance(1ms);
    EXPECT_EQ(path(), "7:0");

    // Reaching a row of the submenu first takes the highlight there and drops the wait.
    update([&](App& app) { Open::highlight(*open, *model, 0, 6, 0, true, app); });
    // The switch to "Quit" dropped the submenu's level together with its bounds, so the new level
    // needs them again.
    update([&](App& app) { app.update_entity(*open, [](Open& state, auto&) { state.path[1].panel_bounds = bounds(200, 150, 100, 120); }); });
    hover(model, zoom, true, 150, 160);
    hover(model, quit, false, 170, 170);
    // This target is on level 1, so it belongs to the submenu that was being aimed at, and the
    // pending switch to "Quit" must not fire afterwards.
    hover(model, HoverTarget { 1, 1, 0 }, false, 210, 175);
    logs("ulvo_ivra_component::menus::aim");
    advance(300ms);
    EXPECT_EQ(path(), "6:0 1:0");
    EXPECT_EQ(logs("ulvo_ivra_component::menus::aim"), std::vector<std::string> {});
}

TEST_F(MenuState, AnUndrawnSubmenuOrAFirstMovementSwitchesAtOnce)
{
    auto model = sample();
    HoverTarget quit { 0, 7, 0 };
    // Zero panel bounds: no aim test.
    start(model);
    update([&](App& app) { Open::highlight(*open, *model, 0, 6, 0, true, app); });
    hover(model, HoverTarget { 0, 6, 0 }, true, 150, 160);
    hover(model, quit, false, 170, 170);
    EXPECT_EQ(path(), "7:0");
    // No earlier pointer position.
    start(model);
    update([&](App& app) {
        Open::highlight(*open, *model, 0, 6, 0, true, app);
        app.update_entity(*open, [](Open& state, auto&) { state.path[1].panel_bounds = bounds(200, 150, 100, 120); });
    });
    // The movement is the same as in the aiming test, but no hover went before it in this opening,
    // so there is no direction to judge.
    hover(model, quit, false, 170, 170);
    EXPECT_EQ(path(), "7:0");
}

TEST_F(MenuState, KeysCancelAPendingOpening)
{
    auto model = sample();
    start(model);
    hover(model, HoverTarget { 0, 6, 0 }, true, 20, 160);
    EXPECT_TRUE(state().pending_switch);
    // The key is not one the menu handles, and it still cancels the opening that the hover had
    // started.
    EXPECT_FALSE(key(model, "x"));
    EXPECT_FALSE(state().pending_switch);
    advance(300ms);
    EXPECT_EQ(path(), "6:0");
}

}
}
